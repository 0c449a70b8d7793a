/*
 * Tests onset-based slicing. The static helpers turn onset times into a sorted list of boundaries
 * from 0 to 1 that fits the slice count and keeps pieces at least 50 ms long. The worker thread
 * analyses a buffer and posts one result per job through a callback, or nothing when told to stop.
 * The delivery step hands a result only to an editor that still exists. Noise bursts at 44.1 kHz
 * serve as drum hits.
 */
#include <gtest/gtest.h>

#include "DrumFixtures.h"
#include "analysis/AutoSliceThread.h"
#include "engine/ZindravelAudioProcessor.h"
#include "ui/ZindravelAudioProcessorEditor.h"

#include <random>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

std::vector<float> fit (const std::vector<double>& onsets, double seconds, int numSlices)
{
    // Length goes in samples: 10 s becomes 441000, and positions come back as fractions of it.
    return AutoSliceThread::computeSlicePositions (onsets, rate, (int) (seconds * rate), numSlices);
}

// A size mismatch ends only this helper, so the other cases in a table still run.
void expectPoints (const std::vector<float>& actual, const std::vector<float>& expected, const char* name)
{
    ASSERT_EQ (actual.size(), expected.size()) << name;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_FLOAT_EQ (actual[i], expected[i]) << name << " [" << i << "]";
}

std::vector<double> bursts (double seconds, std::initializer_list<double> times)
{
    return DrumFixtures::noiseBursts (rate, seconds, times, 4);
}

OnsetSettings settingsFor (int numSlices)
{
    OnsetSettings s;
    s.numSlices = numSlices;
    s.method = "energy";
    s.optimizeWindowMs = 10.0;
    return s;
}
} // namespace

TEST (AutoSliceThread, FitsOnsetsToTheSliceCount)
{
    // Example: onsets 1 to 4 in 10 s give boundaries 0, 0.1, 0.2, 0.3, 0.4 and 1, which is 5
    // slices. For 8, the 0.6 gap splits into two of 0.3, the left one splits first into 0.15s,
    // then the right one. Onsets 1 to 7 give 9 boundaries, which are picked down to indices 0, 2,
    // 4, 6 and 8.
    const struct
    {
        const char* name;
        std::vector<double> onsets;
        double seconds;
        int numSlices;
        std::vector<float> expected;
    } cases[] = {
        { "split at largest gaps, left first", { 1.0, 2.0, 3.0, 4.0 }, 10.0, 8,
          { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.4f + 0.6f * 0.25f, 0.4f + 0.6f * 0.5f, 0.4f + 0.6f * 0.75f, 1.0f } },
        { "resample 9 boundaries to 5", { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0 }, 10.0, 4,
          { 0.0f, 0.2f, 0.4f, 0.6f, 1.0f } },
        // Picks at 1.25, 2.5 and 3.75 of the 6 boundaries round to the nearest: 1, 3 and 4.
        { "resample 6 boundaries to 5", { 1.0, 2.0, 3.0, 4.0 }, 10.0, 4, { 0.0f, 0.1f, 0.3f, 0.4f, 1.0f } },
        { "exact count unchanged", { 2.5, 5.0, 7.5 }, 10.0, 4, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } },
        { "one slice", { 1.0, 2.0, 3.0 }, 10.0, 1, { 0.0f, 1.0f } },
        { "no slices", { 1.0, 2.0 }, 10.0, 0, { 0.0f, 1.0f } },
        { "negative count", { 1.0 }, 10.0, -3, { 0.0f, 1.0f } },
        { "no onsets", {}, 10.0, 4, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } },
        { "only time zero", { 0.0 }, 10.0, 3, { 0.0f, 0.25f, 0.5f, 1.0f } },
        { "past the end merges with the end", { 5.0, 12.0 }, 10.0, 1, { 0.0f, 1.0f } },
        { "past the end, more wanted", { 5.0, 12.0 }, 10.0, 2, { 0.0f, 0.5f, 1.0f } },
        { "negative times dropped", { -1.0, 5.0 }, 10.0, 2, { 0.0f, 0.5f, 1.0f } },
        { "shorter than 50 ms", { 0.01 }, 0.04, 4, { 1.0f } },
    };

    for (const auto& c : cases)
        expectPoints (fit (c.onsets, c.seconds, c.numSlices), c.expected, c.name);
}

TEST (AutoSliceThread, KeepsBoundariesFiftyMillisecondsApart)
{
    // Boundaries 30 ms apart in one second: every second one survives, and the
    // last kept one within 50 ms of the end gives way to the end.
    std::vector<float> points;
    // 34 boundaries every 30 ms, plus the end. Keeping every second one leaves 0 to 0.96 in steps
    // of 0.06. 0.96 lies only 40 ms from 1.0 and is dropped, leaving 16 plus the end, 17.
    for (int i = 0; i <= 33; ++i)
        points.push_back ((float) i * 0.03f);
    points.push_back (1.0f);

    AutoSliceThread::enforceMinimumSpacing (points, rate, (int) rate);
    ASSERT_EQ (points.size(), 17u);
    for (size_t i = 0; i + 1 < points.size(); ++i)
        EXPECT_FLOAT_EQ (points[i], (float) (2 * i) * 0.03f) << i;
    EXPECT_EQ (points.back(), 1.0f);

    // Asking for more slices than 50 ms pieces allow leaves fewer boundaries, all spaced.
    const auto fitted = fit ({ 0.2, 0.4 }, 1.0, 100);
    EXPECT_LT (fitted.size(), 101u);
    for (size_t i = 1; i < fitted.size(); ++i)
        EXPECT_GE ((double) (fitted[i] - fitted[i - 1]), 0.05 - 1e-6) << i;
}

TEST (AutoSliceThread, BoundaryListOperations)
{
    std::vector<float> points { 0.5f, -0.2f, 0.5f, 0.25f, 1.7f };
    AutoSliceThread::normalisePoints (points);
    expectPoints (points, { 0.0f, 0.25f, 0.5f, 1.0f }, "normalise clamps, sorts, dedupes");

    points = { 0.3f };
    AutoSliceThread::normalisePoints (points);
    expectPoints (points, { 0.0f, 0.3f, 1.0f }, "normalise adds both ends");

    const struct
    {
        int target;
        std::vector<float> expected;
    } splits[] = { { 5, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } }, { 4, { 0.0f, 0.25f, 0.5f, 1.0f } }, { 2, { 0.0f, 1.0f } } };
    for (const auto& s : splits)
    {
        points = { 0.0f, 1.0f };
        // The target counts boundaries, not slices. A target of 4 splits the whole range, then its
        // left half first.
        AutoSliceThread::splitLargestGaps (points, s.target);
        expectPoints (points, s.expected, "split");
    }

    // Reuses points from the last split; 4 boundaries give three even slices.
    AutoSliceThread::makeEvenPoints (points, 4);
    expectPoints (points, { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f }, "even");

    // 10 ms of audio per 0.01: minGap 0.05 here.
    points = { 0.0f, 0.03f, 0.06f, 0.96f, 1.0f };
    AutoSliceThread::enforceMinimumSpacing (points, rate, (int) rate);
    // 0.03 is 30 ms after 0 and goes; 0.96 is 40 ms before the end and goes.
    expectPoints (points, { 0.0f, 0.06f, 1.0f }, "spacing");
}

TEST (AutoSliceThread, RunPostsOneResultForItsJob)
{
    std::vector<AutoSliceResult> posted;
    AutoSliceThread worker (42, {}, bursts (4.0, { 1.0, 2.0, 3.0 }), rate, settingsFor (4),
                            [&posted] (AutoSliceResult r) { posted.push_back (std::move (r)); });
    worker.run();

    ASSERT_EQ (posted.size(), 1u);
    EXPECT_EQ (posted[0].jobId, 42);
    EXPECT_TRUE (posted[0].found);
    ASSERT_EQ (posted[0].slicePositions.size(), 5u);
    const float expected[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (posted[0].slicePositions[i], expected[i], 0.01f) << i;
}

TEST (AutoSliceThread, SilenceIsPostedAsNotFound)
{
    std::vector<AutoSliceResult> posted;
    // An all-zero buffer with rate 0. The worker takes the rate as 44.1 kHz, as the next check
    // shows, and falls back to even slices.
    AutoSliceThread worker (1, {}, std::vector<double> (44100, 0.0), 0.0, settingsFor (2),
                            [&posted] (AutoSliceResult r) { posted.push_back (std::move (r)); });
    EXPECT_EQ (worker.sampleRate, 44100.0);
    worker.run();
    ASSERT_EQ (posted.size(), 1u);
    EXPECT_FALSE (posted[0].found);
    expectPoints (posted[0].slicePositions, { 0.0f, 0.5f, 1.0f }, "even fallback");
}

TEST (AutoSliceThread, ExitRequestedBeforeTheChecksPostsNothing)
{
    int posts = 0;
    AutoSliceThread worker (1, {}, bursts (4.0, { 0.5, 1.5 }), rate, settingsFor (4), [&posts] (AutoSliceResult) { ++posts; });
    // run is called on this thread after the exit flag is already set.
    worker.signalThreadShouldExit();
    worker.run();
    EXPECT_EQ (posts, 0);
}

TEST (AutoSliceThread, ThreadStoppedWhileAnalysingPostsNothing)
{
    std::atomic<int> posts { 0 };
    // About a second of analysis: the stop lands well inside it.
    auto settings = settingsFor (16);
    settings.method = "consensus";
    AutoSliceThread worker (1, {}, bursts (100.0, { 1.0, 2.0, 3.0 }), rate, settings, [&posts] (AutoSliceResult) { ++posts; });
    worker.startThread();
    // A timeout of -1 waits as long as the thread takes; true means it stopped.
    EXPECT_TRUE (worker.stopThread (-1));
    EXPECT_EQ (posts.load(), 0);
}

TEST (AutoSliceThread, ThreadRunsToItsEndAndPostsOnce)
{
    std::atomic<int> posts { 0 };
    AutoSliceThread worker (1, {}, bursts (2.0, { 0.5, 1.0 }), rate, settingsFor (2), [&posts] (AutoSliceResult) { ++posts; });
    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (-1));
    EXPECT_EQ (posts.load(), 1);
}

TEST (AutoSliceThread, ResultReachesOnlyALiveEditor)
{
    ZindravelAudioProcessor processor;
    auto editor = std::make_unique<ZindravelAudioProcessorEditor> (processor);

    int delivered = 0;
    const AutoSliceThread::Delivery deliver = [&delivered, &editor] (ZindravelAudioProcessorEditor& e, const AutoSliceResult&)
    {
        EXPECT_EQ (&e, editor.get());
        ++delivered;
    };

    AutoSliceResult result;
    // Only the owner pointer is set; the rest of the result stays default.
    result.owner = editor.get();
    AutoSliceThread::deliverIfOwnerAlive (result, deliver);
    EXPECT_EQ (delivered, 1);

    editor.reset();
    // Once the editor is destroyed, a result naming it, or naming no owner at all, reaches nobody.
    AutoSliceThread::deliverIfOwnerAlive (result, deliver);
    AutoSliceThread::deliverIfOwnerAlive (AutoSliceResult {}, deliver);
    EXPECT_EQ (delivered, 1);
}
