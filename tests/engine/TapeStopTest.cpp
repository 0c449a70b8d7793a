#include <gtest/gtest.h>

#include "EffectsRig.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int tenSeconds = 441000;

// Renders until the tape-stop level first meets the test, block by block; returns the
// samples rendered, or -1 when it never does within maxSamples.
template <typename Test>
int renderUntil (EffectsRig& rig, int blockSize, int maxSamples, Test test)
{
    for (int done = 0; done < maxSamples; done += blockSize)
    {
        rig.render (blockSize, blockSize);
        if (test (rig.engine.tapeStopLevel))
            return done + blockSize;
    }
    return -1;
}

// The DC sample's one slice sounding steadily (past its fade-in), with 10 ms tape-stop glides.
void playSteadyWithQuickTapeStop (EffectsRig& rig)
{
    rig.engine.setEvenSlices (1);
    rig.engine.triggerSlice (0, false);
    rig.render (4096);
    rig.engine.setTapeStopOnTime (10.0f);
    rig.engine.setTapeStopOffTime (10.0f);
}
} // namespace

TEST (TapeStop, GlideHasTheSameTimeConstantAtEveryBlockSize)
{
    const struct
    {
        float onMs, offMs;
    } times[] = { { 300.0f, 300.0f }, { 50.0f, 1200.0f } };

    for (const auto& t : times)
    {
        for (const int blockSize : { 64, 1024 })
        {
            SCOPED_TRACE (testing::Message() << t.onMs << "/" << t.offMs << " ms, blocks of " << blockSize);
            EffectsRig rig (1024);
            auto& e = rig.engine;
            e.setTapeStopOnTime (t.onMs);
            e.setTapeStopOffTime (t.offMs);

            // Down: level = exp(-t / T), checked where both block sizes meet; stopped short of the snap.
            e.setTapeStopEnabled (true);
            const double onT = t.onMs * 0.001 * rate;
            double elapsed = 0.0;
            while (std::exp (-(elapsed + 1024.0) / onT) > 0.002)
            {
                rig.render (1024, blockSize);
                elapsed += 1024.0;
                ASSERT_NEAR (e.tapeStopLevel, std::exp (-elapsed / onT), 2e-5) << elapsed;
            }

            // Up from wherever it got: 1 - (1 - start) * exp(-t / T).
            const double start = e.tapeStopLevel;
            const double offT = t.offMs * 0.001 * rate;
            e.setTapeStopEnabled (false);
            for (int k = 1; k <= 8; ++k)
            {
                rig.render (1024, blockSize);
                ASSERT_NEAR (e.tapeStopLevel, 1.0 - (1.0 - start) * std::exp (-1024.0 * k / offT), 2e-5) << k;
            }
        }
    }
}

TEST (TapeStop, LevelSnapsToStandstillAndBackAfterLn1000TimeConstants)
{
    EffectsRig rig (1024);
    auto& e = rig.engine;
    e.setTapeStopOnTime (300.0f);
    e.setTapeStopOffTime (300.0f);
    const double snapSamples = 0.3 * rate * std::log (1000.0); // about 2.07 s

    e.setTapeStopEnabled (true);
    const int stoppedAfter = renderUntil (rig, 64, tenSeconds, [] (float level) { return level == 0.0f; });
    EXPECT_NEAR (stoppedAfter, snapSamples, 64.0);
    EXPECT_TRUE (e.tapeStopped);

    e.setTapeStopEnabled (false);
    const int movingAfter = renderUntil (rig, 64, tenSeconds, [] (float level) { return level == 1.0f; });
    EXPECT_NEAR (movingAfter, snapSamples, 64.0);
    EXPECT_FALSE (e.tapeStopped);

    // The level and the gains survive a reset of playback.
    e.setTapeStopEnabled (true);
    rig.render (4096);
    const float level = e.tapeStopLevel;
    {
        const juce::ScopedLock sl (e.lock);
        e.reset();
    }
    EXPECT_EQ (e.tapeStopLevel, level);
}

TEST (TapeStop, EveryVoiceMovesAtTheSpeedTimesTheLevel)
{
    EffectsRig rig (engine_fixtures::makeRamp (tenSeconds));
    auto& e = rig.engine;
    e.setEvenSlices (1);
    e.triggerSlice (0, false);
    e.setTapeStopEnabled (true);

    for (int block = 0; block < 20; ++block)
    {
        const double before = e.voice.position;
        rig.render (512, 512);
        EXPECT_NEAR ((e.voice.position - before) / 512.0, e.tapeStopLevel, 1e-9) << block;
    }
    EXPECT_LT (e.tapeStopLevel, 0.5f);
}

TEST (TapeStop, OutputFadesOutAtStandstillWith200MsAndReturnsWhenTheTapeMoves)
{
    EffectsRig rig (tenSeconds);
    auto& e = rig.engine;
    playSteadyWithQuickTapeStop (rig);
    e.setTapeStopEnabled (true);

    ASSERT_GT (renderUntil (rig, 64, tenSeconds, [] (float level) { return level == 0.0f; }), 0);
    const float gainAtStandstill = e.outputGain;
    EXPECT_NEAR (gainAtStandstill, 1.0f, 0.01f); // the gain only starts falling at standstill

    rig.render (8820, 64); // 200 ms
    EXPECT_NEAR (e.outputGain, gainAtStandstill * std::exp (-1.0f), 2e-3f);
    const float out = rig.render (64, 64);
    EXPECT_NEAR (out, e.outputGain, 1e-6f); // the DC sample comes out at that gain

    rig.render (88200); // another 2 s: silence
    EXPECT_LT (std::abs (rig.render (64)), 1e-4f);

    e.setTapeStopEnabled (false);
    rig.render (64, 64);
    EXPECT_GT (e.tapeStopLevel, 0.001f);
    EXPECT_GT (e.outputGain, 0.0f);
    rig.render (88200);
    EXPECT_NEAR (rig.render (64), 1.0f, 1e-3f);
}

TEST (TapeStop, QuickStopStartCyclesLeaveTheOutputLevelWhereItStarted)
{
    EffectsRig rig (tenSeconds);
    auto& e = rig.engine;
    playSteadyWithQuickTapeStop (rig);
    const float startLevel = rig.render (64);
    ASSERT_NEAR (startLevel, 1.0f, 1e-6f);

    for (int cycle = 0; cycle < 6; ++cycle)
    {
        e.setTapeStopEnabled (true);
        rig.render (6615); // 150 ms: standstill, and the output well into its fade
        ASSERT_TRUE (e.tapeStopped) << cycle;
        e.setTapeStopEnabled (false);
        rig.render (2205); // 50 ms: moving again before the output has recovered
        ASSERT_LT (e.outputGain, 0.99f) << cycle;
    }

    rig.render (132300); // 3 s
    EXPECT_NEAR (e.outputGain, 1.0f, 1e-4f);
    EXPECT_NEAR (rig.render (64), startLevel, 1e-4f);
}
