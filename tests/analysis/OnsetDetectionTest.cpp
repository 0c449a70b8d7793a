/*
 * Tests the onset steps around the single-method detector: the variance-split position optimiser,
 * the minimum-spacing filter, and detectOnsets, which picks a path from OnsetSettings. A reference
 * scorer that recomputes both segment variances for every split checks that optimizeOnsetPosition
 * picks the same split on random signals. Small synthetic signals drive the table tests: a
 * decaying noise hit, and noise bursts from DrumFixtures. plainSettings turns optimisation and
 * spacing off, so each test switches on only the step it checks.
 */
#include <gtest/gtest.h>

#include "DrumFixtures.h"
#include "analysis/OnsetDetection.h"
#include "analysis/OnsetPositionOptimiser.h"
#include "analysis/OnsetSelection.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The optimisation as first written: every split scored with two full variances.
double optimizeLiterally (const std::vector<double>& x, double sampleRate, double t, double windowMs)
{
    // Signed types keep c - half and end - 6 meaningful for short or negative windows instead of
    // wrapping.
    const auto n = (long long) x.size();
    // Centre sample, truncated: t = 280/44100 at 44100 gives 280.
    const auto c = (long long) (sampleRate * t);
    // Half the window in samples, truncated twice: 100 ms at 44100 is 4410 samples, so half is
    // 2205. A negative window gives a negative half, so start ends up past end and the guard below
    // returns t.
    const auto half = (long long) (sampleRate * windowMs / 1000.0) / 2;
    const auto start = c > half ? c - half : 0;
    const auto end = std::min (n, c + half);
    // Too short a window returns t as given, not rounded to a sample, as the "under ten samples"
    // case expects.
    if (end - start < 10)
        return t;

    double best = std::numeric_limits<double>::lowest();
    // Used when no split is tried: with exactly ten samples the loop runs from start + 5 to start
    // + 4. The time then drops to the centre sample, which the "ten-sample window" case expects.
    auto bestIndex = c;
    // Each split leaves at least 5 samples before it and 6 in [i, end).
    for (auto i = start + 5; i <= end - 6; ++i)
    {
        // A quiet stretch followed by a loud one scores high. The strict > below keeps the
        // earliest split on ties, so an all-silent window picks start + 5.
        const double score = segmentVariance (x, (std::uint64_t) i, (std::uint64_t) end)
                           - segmentVariance (x, (std::uint64_t) start, (std::uint64_t) i);
        if (score > best)
        {
            best = score;
            bestIndex = i;
        }
    }
    return (double) bestIndex / sampleRate;
}

// Silence, then a hit: noise that dies away within about 20 ms.
std::vector<double> silenceThenHit (size_t n, size_t onsetSample, double sampleRate)
{
    // Fixed seed so every call builds the same signal.
    std::mt19937 rng (1);
    std::normal_distribution<double> dist (0.0, 0.3);
    std::vector<double> x (n, 0.0);
    for (size_t i = onsetSample; i < n; ++i)
        x[i] = dist (rng) * std::exp (-(double) (i - onsetSample) / sampleRate * 200.0);
    return x;
}

std::vector<double> bursts (double sampleRate, std::initializer_list<double> times)
{
    // Two seconds of signal with the fixture's default seed.
    return DrumFixtures::noiseBursts (sampleRate, 2.0, times);
}

OnsetSettings plainSettings (const std::string& method)
{
    OnsetSettings s;
    s.method = method;
    s.optimize = false;
    s.useMinimumSpacing = false;
    return s;
}
} // namespace

// Population variance of {1, 3, 1, 3} is 1. Empty, reversed or out-of-range ranges and a single
// sample all give 0.
TEST (OnsetPositionOptimiser, SegmentVariance)
{
    const std::vector<double> x { 1.0, 3.0, 1.0, 3.0, 10.0 };
    const struct
    {
        std::uint64_t start, end;
        double expected;
    } cases[] = { { 0, 4, 1.0 }, { 0, 1, 0.0 }, { 2, 2, 0.0 }, { 3, 2, 0.0 }, { 3, 6, 0.0 }, { 4, 5, 0.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (segmentVariance (x, c.start, c.end), c.expected) << c.start << ".." << c.end;
}

TEST (OnsetPositionOptimiser, LinearScanChoosesTheSameSplitAsTheLiteralScores)
{
    // Fixed seed so the 60 fixtures are the same on every run.
    std::mt19937 rng (2024);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (int fixture = 0; fixture < 60; ++fixture)
    {
        const auto n = (size_t) (200 + unit (rng) * 1500);
        std::normal_distribution<double> dist (0.0, 0.05 + unit (rng));
        std::vector<double> x (n);
        const auto onset = (size_t) (unit (rng) * (double) n);
        for (size_t i = 0; i < n; ++i)
            x[i] = dist (rng) * (i < onset ? 0.1 * unit (rng) : 1.0) + (fixture % 3 == 0 ? 0.2 : 0.0);

        const double rate = fixture % 2 == 0 ? 44100.0 : 48000.0;
        const double t = unit (rng) * (double) n / rate;
        // Windows of 0.2 to 40.2 ms. At 44.1 kHz 0.2 ms is 8 samples, so some fixtures take the
        // too-short path.
        const double windowMs = 0.2 + unit (rng) * 40.0;

        // Exact equality: both must choose the same sample index.
        EXPECT_EQ (optimizeOnsetPosition (x, rate, t, windowMs), optimizeLiterally (x, rate, t, windowMs))
            << "fixture " << fixture << " t " << t << " window " << windowMs;
    }
}

TEST (OnsetPositionOptimiser, WindowAroundTheOnset)
{
    const double rate = 44100.0;
    // 0.1 s at 44.1 kHz with the hit starting at sample 300.
    const auto x = silenceThenHit (4410, 300, rate);

    const struct
    {
        const char* name;
        double t;
        double windowMs;
        double expected;
    } cases[] = {
        // A 100 ms window reaches the onset from 5 ms before it.
        { "moves to the onset", 280.0 / rate, 100.0, 300.0 / rate },
        // Onset at 0 s with 10 ms: window [0, 220), splits 5 to 214; all silence, earliest wins.
        { "start of signal", 0.0, 10.0, 5.0 / rate },
        // Ten samples: no split to try, the time drops to its sample.
        { "ten-sample window", 100.7 / rate, 10.0 * 1000.0 / rate + 1e-9, 100.0 / rate },
        { "under ten samples", 100.7 / rate, 9.0 * 1000.0 / rate, 100.7 / rate },
        // Cut at the end of the signal: 9 of its 12 samples remain, too few to split.
        { "window past the end", 4407.5 / rate, 0.3, 4407.5 / rate },
        { "past the end", 2.0, 100.0, 2.0 },
        { "negative window", 280.0 / rate, -100.0, 280.0 / rate },
    };

    // DOUBLE_EQ because the expected times are quotients of sample counts.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (optimizeOnsetPosition (x, rate, c.t, c.windowMs), c.expected) << c.name;
}

TEST (OnsetDetection, MinimumSpacingComparesWithTheLastKeptOnset)
{
    const struct
    {
        std::vector<double> onsets;
        double spacingMs;
        std::vector<double> expected;
    } cases[] = {
        { { 0.00, 0.05, 0.09, 0.20 }, 80.0, { 0.00, 0.09, 0.20 } },
        { { 0.5 }, 80.0, { 0.5 } },
        { {}, 80.0, {} },
        { { 0.0, 0.03, 0.06, 0.09, 0.12 }, 50.0, { 0.0, 0.06, 0.12 } },
        { { 0.3, 0.1, 0.5 }, 80.0, { 0.3, 0.5 } },
        { { 0.1, 0.1, 0.2 }, 0.0, { 0.1, 0.1, 0.2 } },
    };
    // The cases expect each onset to be compared with the last kept one: at 80 ms, 0.05 is
    // dropped, but 0.09 is 0.09 after 0.00 and stays. No sorting happens, so 0.1 after 0.3 is
    // dropped. Zero spacing keeps duplicates.
    for (const auto& c : cases)
        EXPECT_EQ (applyMinimumSpacing (c.onsets, c.spacingMs), c.expected);
}

TEST (OnsetDetection, EntryChoosesThePathByMethodNameAndSliceCount)
{
    const double rate = 44100.0;
    // Eight bursts 0.2 s apart.
    const auto x = bursts (rate, { 0.1, 0.3, 0.5, 0.7, 0.9, 1.1, 1.3, 1.5 });

    const auto hfc = detectOnsetsWithMethod (x, rate, "hfc");
    // Guards the comparisons below against an hfc run that finds nothing.
    ASSERT_GE (hfc.size(), 8u);

    // An empty name and upper-case "HFC" both give the hfc result.
    EXPECT_EQ (detectOnsets (x, rate, plainSettings ("")), hfc);
    EXPECT_EQ (detectOnsets (x, rate, plainSettings ("HFC")), hfc);
    // Only the exact lower-case name means the consensus; others are unknown methods.
    EXPECT_EQ (detectOnsets (x, rate, plainSettings ("Consensus")), detectOnsetsWithMethod (x, rate, "no such method"));
    auto consensus = plainSettings ("consensus");
    EXPECT_EQ (detectOnsets (x, rate, consensus), detectConsensusOnsets (x, rate, consensus));

    auto four = plainSettings ("hfc");
    // A slice count routes to detectStrongestOnsets and yields exactly that many onsets here.
    four.numSlices = 4;
    EXPECT_EQ (detectOnsets (x, rate, four), detectStrongestOnsets (x, rate, 4, "hfc"));
    EXPECT_EQ (detectOnsets (x, rate, four).size(), 4u);
}

TEST (OnsetDetection, OptimisationAndSpacingFollowDetection)
{
    const double rate = 48000.0;
    // The bursts at 0.2 and 0.25 s are 50 ms apart, so the 80 ms spacing below has one to drop.
    const auto x = bursts (rate, { 0.2, 0.25, 0.6, 1.0 });

    auto settings = plainSettings ("energy");
    const auto raw = detectOnsets (x, rate, settings);

    settings.optimize = true;
    settings.optimizeWindowMs = 100.0;
    auto expected = raw;
    for (auto& t : expected)
        t = optimizeOnsetPosition (x, rate, t, 100.0);
    EXPECT_EQ (detectOnsets (x, rate, settings), expected);

    settings.useMinimumSpacing = true;
    settings.minimumSpacingMs = 80.0;
    const auto spaced = detectOnsets (x, rate, settings);
    // Spacing is expected to act on the optimised times, not the raw ones.
    EXPECT_EQ (spaced, applyMinimumSpacing (expected, 80.0));
    for (size_t i = 1; i < spaced.size(); ++i)
        EXPECT_GE (spaced[i] - spaced[i - 1], 0.08);

    // Silence and empty input give nothing even with both post-steps on.
    EXPECT_TRUE (detectOnsets (std::vector<double> (10000, 0.0), rate, settings).empty());
    EXPECT_TRUE (detectOnsets ({}, rate, settings).empty());
}

TEST (OnsetDetection, StopCheckReturnsPromptlyWithNothing)
{
    const double rate = 44100.0;
    const auto x = bursts (rate, { 0.1, 0.5, 0.9, 1.3 });

    for (const auto* method : { "hfc", "consensus" })
    {
        auto settings = plainSettings (method);
        settings.optimize = true;
        int polls = 0;
        // The stop check refuses from the sixth poll on.
        const auto onsets = detectOnsets (x, rate, settings, [&polls] { return ++polls > 5; });
        // A stopped run returns nothing rather than the onsets found so far.
        EXPECT_TRUE (onsets.empty()) << method;
        EXPECT_LE (polls, 8) << method; // the first refusal, then one check per level on the way out
    }
}
