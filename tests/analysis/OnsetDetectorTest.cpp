/*
 * Tests the single-method OnsetDetector and detectOnsetsWithMethod(s). The checks cover the hop
 * count seen through stop-check polls, the dB silence gate, the start-of-signal and peak rules for
 * placing onsets, and delay subtraction. They also cover the minimum inter-onset interval,
 * repeatability, and that a run sharing one spectrum across methods matches separate runs. Several
 * tests set internal fields such as totalFrames and lastOnset directly, then call processHop or
 * decideOnset to check one decision alone. Signals are seeded Gaussian noise or one noise burst
 * copied at 0.25 s steps.
 */
#include <gtest/gtest.h>

#include "analysis/OnsetDetector.h"
#include "analysis/OnsetMethodTable.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<double> noise (size_t n, double level, unsigned seed = 3)
{
    // A given seed always gives the same vector.
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, level);
    std::vector<double> x (n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Noise bursts of 30 ms every 0.25 s after the given lead-in of silence.
std::vector<double> bursts (double sampleRate, double seconds, size_t silentLeadIn)
{
    std::vector<double> x ((size_t) (seconds * sampleRate), 0.0);
    // Generated once and copied, so every burst is identical.
    const auto burst = noise ((size_t) (0.03 * sampleRate), 0.3);
    // A burst is placed only while it ends strictly before the signal does. At 44.1 kHz a burst is
    // 1323 samples and the step is 11025.
    for (auto start = silentLeadIn; start + burst.size() < x.size(); start += (size_t) (0.25 * sampleRate))
        std::copy (burst.begin(), burst.end(), x.begin() + (std::ptrdiff_t) start);
    return x;
}
} // namespace

// One poll per processed hop. The counts match hops starting at s with s + 256 < n, so 512 samples
// give one hop: a final hop that exactly reaches the end is not processed either.
TEST (OnsetDetector, HopsCoverTheSignalWithoutItsLastPartialHop)
{
    const struct
    {
        size_t numSamples;
        int hops;
    } cases[] = { { 0, 0 }, { 256, 0 }, { 257, 1 }, { 512, 1 }, { 513, 2 }, { 768, 2 }, { 769, 3 } };

    for (const auto& c : cases)
    {
        int polls = 0;
        detectOnsetsWithMethod (std::vector<double> (c.numSamples, 0.5), 44100.0, "hfc",
                                [&polls] { ++polls; return false; });
        EXPECT_EQ (polls, c.hops) << c.numSamples << " samples";
    }
}

TEST (OnsetDetector, SilenceGateRefusesLevelsBelowTheThreshold)
{
    // A constant 0.5 sits exactly at 10 log10(0.25) dB.
    const double levelOfHalf = 10.0 * std::log10 (0.25);
    const struct
    {
        double sample;
        double thresholdDb;
        bool silent;
    } cases[] = {
        { 0.0, -70.0, true },   // all zeros count as -90 dB
        { 0.0, -95.0, false },
        { 0.5, levelOfHalf, false },
        { 0.5, levelOfHalf + 0.0001, true },
        { 3.2e-4, -70.0, false }, // -69.9 dB
        { 3.1e-4, -70.0, true },  // -70.2 dB
    };

    // Level equal to the threshold is not silent, level just below it is. All zeros count as -90
    // dB, so they pass a -95 dB threshold.
    for (const auto& c : cases)
    {
        const std::vector<double> hop (256, c.sample);
        // Full 256-sample hop of one constant value, so the level is that value's square in dB.
        EXPECT_EQ (isSilentHop (hop.data(), 256, c.thresholdDb), c.silent) << c.sample << " at " << c.thresholdDb;
    }
}

TEST (OnsetDetector, QuietSignalsGiveNoOnsets)
{
    for (const auto* method : consensusMethodNames)
    {
        // All zeros must give nothing for each of the nine consensus methods.
        EXPECT_TRUE (detectOnsetsWithMethod (std::vector<double> (44100, 0.0), 44100.0, method).empty()) << method;
        // About -76 dB: below the silence gate everywhere.
        EXPECT_TRUE (detectOnsetsWithMethod (noise (44100, 1.5e-4), 44100.0, method).empty()) << method;
    }
}

TEST (OnsetDetector, SoundFromTheFirstSampleGivesAnOnsetAtZero)
{
    for (const auto* method : consensusMethodNames)
    {
        const auto onsets = detectOnsetsWithMethod (noise (22050, 0.2), 44100.0, method);
        ASSERT_FALSE (onsets.empty()) << method;
        // Exactly zero, since sound in the first hop takes the start rule.
        EXPECT_EQ (onsets.front(), 0.0) << method;
    }
}

TEST (OnsetDetector, AfterASilentFirstHopTheStartRuleWaitsPastTheMinimumInterval)
{
    // Sound from sample 256: hop 256 is within 441 samples of the start, so the
    // first start-of-signal onset can only come at hop 512 (or a peak before it).
    const auto x = bursts (44100.0, 1.0, 256);
    OnsetDetector detector ("energy", 44100.0);
    std::vector<double> results;
    // Feeds hops by hand at starts 0, 256, 512, 768 and 1024. A result of 0 means no onset in that
    // hop.
    for (size_t start = 0; start + 256 < x.size() && start <= 1024; start += 256)
        results.push_back (detector.processHop (x.data() + start));

    EXPECT_EQ (results[0], 0.0);
    EXPECT_EQ (results[1], 0.0);
    ASSERT_GT (results[2], 0.0);
    // The start rule returns the delay in hops, 1100/256.
    EXPECT_EQ (results[2], 1100.0 / 256.0);
    // lastOnset is then 512 + 1100, and the reported time subtracts the delay to give sample 512.
    EXPECT_EQ (detector.getLastOnsetSeconds(), 512.0 / 44100.0);
}

TEST (OnsetDetector, OnsetsAreIncreasingAndMoreThanTheMinimumIntervalApart)
{
    // Noise whose level jumps every 15 ms: onsets everywhere, many of them close.
    auto x = noise (3 * 44100, 1.0, 11);
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> level (0.001, 0.5);
    // 661 samples is 15 ms at 44.1 kHz; each block gets its own random gain.
    for (size_t start = 0; start < x.size(); start += 661)
    {
        const double gain = level (rng);
        for (size_t i = start; i < std::min (x.size(), start + 661); ++i)
            x[i] *= gain;
    }
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const auto* method : consensusMethodNames)
        {
            const auto onsets = detectOnsetsWithMethod (x, rate, method);
            ASSERT_GT (onsets.size(), 1u) << method;
            // Minimum interval rounded to whole samples: 441 at 44.1 kHz, 480 at 48 kHz.
            const double minIoiSeconds = std::floor (0.01 * rate + 0.5) / rate;
            for (size_t i = 1; i < onsets.size(); ++i)
                EXPECT_GT (onsets[i] - onsets[i - 1], minIoiSeconds - 1e-12) << method << " " << i;
        }
    }
}

TEST (OnsetDetector, RunsShareNothingAndRepeatExactly)
{
    const auto x = bursts (48000.0, 2.0, 1000);
    for (const auto* method : consensusMethodNames)
        EXPECT_EQ (detectOnsetsWithMethod (x, 48000.0, method), detectOnsetsWithMethod (x, 48000.0, method)) << method;
}

TEST (OnsetDetector, PeakOnsetIsReportedWithTheDelaySubtracted)
{
    // A peak with J = 1 at the hop starting at T lands at T + 256 - delay.
    for (const auto* method : { "hfc", "complex" })
    {
        OnsetDetector detector (method, 44100.0);
        detector.lastOnset = 10000 + 256;
        // A delay already subtracted at placement is taken off again when converting to seconds.
        EXPECT_EQ (detector.getLastOnsetSeconds(), (10000.0 + 256.0 - (double) detector.delay) / 44100.0) << method;
        detector.lastOnset = detector.delay - 1;
        // A lastOnset below the delay reports 0 rather than a negative time.
        EXPECT_EQ (detector.getLastOnsetSeconds(), 0.0) << method;
    }
}

TEST (OnsetDetector, StopCheckAbandonsTheRunAtOnce)
{
    int polls = 0;
    const auto onsets = detectOnsetsWithMethod (bursts (44100.0, 2.0, 0), 44100.0, "hfc",
                                                [&polls] { return ++polls >= 3; });
    EXPECT_TRUE (onsets.empty());
    // The run stops at the first true and polls no more, so exactly three polls.
    EXPECT_EQ (polls, 3);
}

TEST (OnsetDetector, RunsSharingOneSpectrumEqualSeparateRuns)
{
    auto x = bursts (44100.0, 2.0, 700);
    // A floor of about -54 dB sits above the -70 dB gate, so every method sees sound in every hop.
    const auto floor = noise (x.size(), 0.002, 8);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += floor[i];

    const std::vector<std::string> methods (consensusMethodNames.begin(), consensusMethodNames.end());
    const auto shared = detectOnsetsWithMethods (x, 44100.0, methods);
    // One result per method, in the order given.
    ASSERT_EQ (shared.size(), methods.size());
    for (size_t m = 0; m < methods.size(); ++m)
        EXPECT_EQ (shared[m], detectOnsetsWithMethod (x, 44100.0, methods[m])) << methods[m];
}

// The onset decision on its own, at 44.1 kHz (delay 1100, minimum interval 441 samples).
TEST (OnsetDetector, OnsetDecisionTable)
{
    const std::vector<double> loud (256, 0.5), silent (256, 0.0);
    // The start rule's result: the 1100-sample delay in hops, 4.296875.
    const double startOnset = 1100.0 / 256.0;

    const struct
    {
        const char* name;
        double peak;
        std::uint64_t totalFrames, lastOnset;
        bool silentHop;
        double expected;
        std::uint64_t expectedLastOnset;
    } cases[] = {
        { "sound at the first hop", 0.0, 0, 0, false, startOnset, 1100 },
        { "silence at the first hop", 0.0, 0, 0, true, 0.0, 0 },
        { "start rule at the last hop before the delay", 0.0, 1024, 0, false, startOnset, 2124 },
        { "start rule at the delay itself", 0.0, 1100, 0, false, startOnset, 2200 },
        { "never after the delay", 0.0, 1280, 0, false, 0.0, 0 },
        { "start rule within the minimum interval", 0.0, 256, 0, false, 0.0, 0 },
        { "start rule just past the minimum interval", 0.0, 512, 0, false, startOnset, 1612 },
        { "start rule after an onset", 0.0, 768, 400, false, 0.0, 400 },
        { "peak", 1.0, 2048, 0, false, 1.0, 2304 },
        { "peak in a silent hop", 1.0, 2048, 0, true, 0.0, 0 },
        { "peak position rounds half up", 1.001953125, 2048, 0, false, 1.001953125, 2305 },
        { "peak position rounds down below the half", 1.0019, 2048, 0, false, 1.0019, 2304 },
        { "peak exactly the minimum interval after the last", 1.0, 2489, 2304, false, 0.0, 2304 },
        { "peak one sample more", 1.0, 2490, 2304, false, 1.0, 2746 },
        { "early peak counts from the delay", 1.0, 256, 0, false, 1.0, 1100 },
    };

    for (const auto& c : cases)
    {
        OnsetDetector detector ("hfc", 44100.0);
        // State set directly to stage each situation without running earlier hops.
        detector.totalFrames = c.totalFrames;
        detector.lastOnset = c.lastOnset;
        // The peak rule places onsets at totalFrames + 256·peak, rounded half up: 1.001953125·256
        // = 256.5 gives 2305. A peak must land more than 441 samples after the last onset, so 2745
        // after 2304 is refused and 2746 is kept. A position before the delay is raised to 1100.
        // The start rule sets totalFrames + 1100, and only at the first hop or more than 441
        // samples in, up to the delay. A silent hop refuses both rules.
        EXPECT_EQ (detector.decideOnset (c.peak, (c.silentHop ? silent : loud).data()), c.expected) << c.name;
        EXPECT_EQ (detector.lastOnset, c.expectedLastOnset) << c.name;
    }
}
