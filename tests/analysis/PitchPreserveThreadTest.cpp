/*
 * Checks PitchPreserveThread, which stretches an audio buffer by a time ratio clamped to 0.25..4
 * while keeping the pitch. It hands one PitchPreserveResult to its callback unless it is told to
 * exit. runJob calls run on the test thread so that results land in a plain vector, while the last
 * two tests start a real thread. StopAtCheck overrides exitRequested to stop the job at a chosen
 * check, and strongestFrequency measures the output pitch with a bank of Goertzel filters.
 */
#include <gtest/gtest.h>

#include "analysis/PitchPreserveThread.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

// A small break: tones under noise bursts every quarter second, the channels differing so a
// swapped or dropped channel shows.
juce::AudioBuffer<float> breakFixture (int channels, double seconds)
{
    const auto n = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> buffer (channels, n);
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    // At 44.1 kHz, bursts start every 11025 samples and last 1323 samples (30 ms).
    const int burstSpacing = (int) (0.25 * rate), burstLength = (int) (0.03 * rate);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            // Channel ch holds a tone at 110 + 55 * ch Hz, so channel 0 is at 110 Hz and channel 1
            // at 165 Hz.
            float x = 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * (110.0 + 55.0 * ch) * t);
            // All channels draw from one generator, so each channel gets different noise.
            if (i % burstSpacing < burstLength)
                x += noise (rng);
            buffer.setSample (ch, i, x);
        }

    return buffer;
}

juce::AudioBuffer<float> sineFixture (double frequency, double seconds)
{
    const auto n = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> buffer (1, n);
    for (int i = 0; i < n; ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
    return buffer;
}

// The strongest frequency between 400 and 480 Hz (0.25 Hz steps) in one second taken from
// the middle of the buffer, clear of the edges where the stretcher fades in and out.
double strongestFrequency (const juce::AudioBuffer<float>& buffer)
{
    const int length = (int) rate;
    // Centres a 44100-sample window; a buffer shorter than one second returns 0, which fails any
    // pitch check.
    const int begin = (buffer.getNumSamples() - length) / 2;
    if (begin < 0)
        return 0.0;

    const auto* x = buffer.getReadPointer (0, begin);
    double best = 0.0, bestPower = -1.0;
    // There are 321 candidates from 400 to 480 Hz, and on a tie the first strongest wins.
    for (double f = 400.0; f <= 480.0; f += 0.25)
    {
        // Goertzel over a Hann window.
        const double coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * f / rate);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < length; ++i)
        {
            // A symmetric Hann window over the one-second span tapers the cut edges, so leakage
            // does not pull the peak.
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
            const double s0 = x[i] * window + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // This is the squared magnitude of the Goertzel output at f after the last sample.
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower)
        {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

std::vector<PitchPreserveResult> runJob (const juce::AudioBuffer<float>& source, double sampleRate, double ratio)
{
    std::vector<PitchPreserveResult> posted;
    // The job id 7, the tempos 170 and 120 and the generation 3 are echoed in the result. The
    // callback runs inside run, so posted can be captured by reference.
    PitchPreserveThread worker (7, {}, source, sampleRate, ratio, 170.0f, 120.0f, 3u,
                                [&posted] (PitchPreserveResult r) { posted.push_back (std::move (r)); });
    worker.run();
    return posted;
}

// Stops at its n-th exit check (counting from 1); counts them all when n is 0.
class StopAtCheck : public PitchPreserveThread
{
public:
    StopAtCheck (const juce::AudioBuffer<float>& source, int stopAt, std::atomic<int>& posts)
        : PitchPreserveThread (1, {}, source, rate, 1.4167, 170.0f, 120.0f, 0u, [&posts] (PitchPreserveResult) { ++posts; }),
          stopAtCheck (stopAt)
    {
    }

    // Counts every exitRequested call, including the one that returns true.
    int checks = 0;

protected:
    // With stopAtCheck 0 the count, which starts at 1, never matches, so the job runs to its end.
    bool exitRequested() override { return ++checks == stopAtCheck; }

private:
    const int stopAtCheck;
};
} // namespace

TEST (PitchPreserveThread, OutputIsTheClampedRatioTimesAsLong)
{
    // Stereo output comes partly after the last process call; a short stereo clip comes
    // almost wholly after it.
    const struct
    {
        const char* name;
        int channels;
        double seconds;
        double ratio;
        double expectedRatio;
    } cases[] = {
        { "stereo 170 to 120", 2, 10.0, 170.0 / 120.0, 170.0 / 120.0 },
        { "mono 170 to 120", 1, 10.0, 170.0 / 120.0, 170.0 / 120.0 },
        { "stereo 300 to 20 uses 4", 2, 1.0, 300.0 / 20.0, 4.0 },
        { "mono 20 to 300 uses 0.25", 1, 4.0, 20.0 / 300.0, 0.25 },
        { "short stereo clip", 2, 0.1, 170.0 / 120.0, 170.0 / 120.0 },
        { "stereo shortened", 2, 3.0, 0.5, 0.5 },
        { "three channels", 3, 1.0, 1.25, 1.25 },
    };

    for (const auto& c : cases)
    {
        const auto source = breakFixture (c.channels, c.seconds);
        const auto posted = runJob (source, rate, c.ratio);

        ASSERT_EQ (posted.size(), 1u) << c.name;
        const auto& result = posted[0];
        EXPECT_TRUE (result.ok) << c.name;
        EXPECT_EQ (result.buffer.getNumChannels(), c.channels) << c.name;
        // The length must be within one sample of the source length times the clamped ratio:
        // 300/20 is 15 and becomes 4, and 20/300, about 0.067, becomes 0.25.
        EXPECT_NEAR (result.buffer.getNumSamples(), source.getNumSamples() * c.expectedRatio, 1.0) << c.name;
    }
}

TEST (PitchPreserveThread, ResultCarriesTheJobAndTheAudioOfEveryChannel)
{
    const auto source = breakFixture (2, 1.0);
    const auto posted = runJob (source, rate, 1.5);

    ASSERT_EQ (posted.size(), 1u);
    EXPECT_EQ (posted[0].jobId, 7);
    EXPECT_EQ (posted[0].sourceBpm, 170.0f);
    EXPECT_EQ (posted[0].targetBpm, 120.0f);
    // The job id, both tempos and the generation pass through unchanged.
    EXPECT_EQ (posted[0].sampleGeneration, 3u);

    // Both channels carry sound of their own, at about the source's level.
    const auto& out = posted[0].buffer;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float sourceRms = source.getRMSLevel (ch, 0, source.getNumSamples());
        // Each channel's RMS is within 30% of its source channel and the two channels differ, so
        // neither was dropped nor copied onto the other.
        EXPECT_NEAR (out.getRMSLevel (ch, 0, out.getNumSamples()), sourceRms, 0.3f * sourceRms) << ch;
    }
    const auto* l = out.getReadPointer (0);
    const auto* r = out.getReadPointer (1);
    EXPECT_FALSE (std::equal (l, l + out.getNumSamples(), r));
}

TEST (PitchPreserveThread, StretchKeepsThePitch)
{
    for (const double ratio : { 170.0 / 120.0, 0.5, 4.0 })
    {
        // For ratio 0.5 the two-second tone shrinks to exactly 44100 samples, so
        // strongestFrequency uses the whole output from sample 0. The tolerance of 4.4 Hz is 1% of
        // 440.
        const auto posted = runJob (sineFixture (440.0, 2.0), rate, ratio);
        ASSERT_EQ (posted.size(), 1u);
        EXPECT_NEAR (strongestFrequency (posted[0].buffer), 440.0, 4.4) << ratio;
    }
}

TEST (PitchPreserveThread, NothingToStretchPostsAnEmptyFailedResult)
{
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> source;
        double sampleRate;
    } cases[] = {
        { "no samples", juce::AudioBuffer<float> (2, 0), rate },
        { "no channels", juce::AudioBuffer<float> (), rate },
        { "rate 0", breakFixture (1, 0.5), 0.0 },
        { "negative rate", breakFixture (1, 0.5), -44100.0 },
        { "rate not a number", breakFixture (1, 0.5), std::numeric_limits<double>::quiet_NaN() },
    };

    for (const auto& c : cases)
    {
        // Empty buffers and rates that are 0, negative or NaN still post one result, marked failed
        // and empty.
        const auto posted = runJob (c.source, c.sampleRate, 1.5);
        ASSERT_EQ (posted.size(), 1u) << c.name;
        EXPECT_FALSE (posted[0].ok) << c.name;
        EXPECT_EQ (posted[0].buffer.getNumSamples(), 0) << c.name;
    }
}

TEST (PitchPreserveThread, FilesAtOddRatesStillStretchToTheRightLength)
{
    // Far below audio rates the library on its own never returns from the stretch.
    for (const double oddRate : { 50.0, 150.0, 1.0e12, 1.0e300 })
    {
        const auto source = breakFixture (2, 0.5);
        const auto posted = runJob (source, oddRate, 1.5);
        ASSERT_EQ (posted.size(), 1u) << oddRate;
        EXPECT_TRUE (posted[0].ok) << oddRate;
        // Rates of 50 and 150 Hz and huge rates alike must give 1.5 times the source length.
        EXPECT_NEAR (posted[0].buffer.getNumSamples(), source.getNumSamples() * 1.5, 1.0) << oddRate;
    }
}

TEST (PitchPreserveThread, RatioIsClampedToAQuarterAndFour)
{
    const struct
    {
        double ratio, expected;
    } cases[] = {
        { 15.0, 4.0 }, { 4.0, 4.0 }, { 0.0667, 0.25 }, { 0.0, 0.25 }, { -2.0, 0.25 }, { 1.4167, 1.4167 },
        { std::numeric_limits<double>::infinity(), 4.0 }, { std::numeric_limits<double>::quiet_NaN(), 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PitchPreserveThread::clampTimeRatio (c.ratio), c.expected) << c.ratio;
}

TEST (PitchPreserveThread, ExitAtAnyCheckPostsNothing)
{
    // Mono runs without the stretcher's own threads, so the checks come in the same order
    // every run: the start, after each block of both passes, and before posting.
    const auto source = breakFixture (1, 2.0);
    // Ceiling division gives the number of blockFrames blocks that cover the source.
    const int blocks = (source.getNumSamples() + PitchPreserveThread::blockFrames - 1) / PitchPreserveThread::blockFrames;

    std::atomic<int> posts { 0 };
    StopAtCheck counting (source, 0, posts);
    counting.run();
    ASSERT_EQ (posts.load(), 1);
    // A full run posts once and checks at least twice per block, plus once at the start and once
    // at the end.
    EXPECT_GE (counting.checks, 2 * blocks + 2);

    // Stopping at each check in turn must post nothing and make no further checks.
    for (int stopAt = 1; stopAt <= counting.checks; ++stopAt)
    {
        posts = 0;
        StopAtCheck stopping (source, stopAt, posts);
        stopping.run();
        EXPECT_EQ (posts.load(), 0) << "stopped at check " << stopAt;
        EXPECT_EQ (stopping.checks, stopAt) << "ran on after check " << stopAt;
    }
}

TEST (PitchPreserveThread, ThreadStoppedWhileStretchingPostsNothing)
{
    std::atomic<int> posts { 0 };
    PitchPreserveThread worker (1, {}, breakFixture (2, 60.0), rate, 1.4167, 170.0f, 120.0f, 0u,
                                [&posts] (PitchPreserveResult) { ++posts; });
    worker.startThread();
    juce::Thread::sleep (20);
    // stopThread with -1 waits with no time limit and must report the thread stopped; 20 ms into a
    // 60 s stereo job, nothing has been posted.
    EXPECT_TRUE (worker.stopThread (-1));
    EXPECT_EQ (posts.load(), 0);
}

TEST (PitchPreserveThread, ThreadRunsToItsEndAndPostsOnce)
{
    std::atomic<int> posts { 0 };
    PitchPreserveThread worker (1, {}, breakFixture (2, 0.5), rate, 0.8, 100.0f, 125.0f, 0u,
                                [&posts] (PitchPreserveResult) { ++posts; });
    worker.startThread();
    // waitForThreadToExit with -1 waits until the run ends, and by then the job has posted once.
    ASSERT_TRUE (worker.waitForThreadToExit (-1));
    EXPECT_EQ (posts.load(), 1);
}
