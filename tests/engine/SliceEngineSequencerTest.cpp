/*
 * Covers the step sequencer: step lengths from tempo and step duration, internal-clock timing,
 * straight and listed step orders, one-shot pending offsets, how a manual trigger interacts with
 * steps, grain mode, stopping, and generated random step lists. Steps arrive in two ways. With the
 * internal clock, renders take steps and raise stepEvent, which stepBlocks polls. With host sync,
 * the test calls advanceStep directly, and startHostSynced sets that up. Most cases read engine
 * fields directly to see the sequencer's state.
 */
#include <gtest/gtest.h>

#include "EngineFixtures.h"

#include <set>

using namespace engine_fixtures;

namespace
{
// Runs the internal clock over numBlocks blocks and returns the blocks in which a step was taken.
std::vector<int> stepBlocks (SliceEngine& engine, int numBlocks, int blockSize)
{
    std::vector<int> blocks;

    for (int b = 0; b < numBlocks; ++b)
    {
        render (engine, blockSize);

        // exchange reads the flag and clears it in one step, so each block reports only steps
        // since the previous poll. Several steps inside one block would still give a single entry.
        if (engine.stepEvent.exchange (false))
            blocks.push_back (b);
    }

    return blocks;
}

void startHostSynced (SliceEngine& engine)
{
    engine.setHostSynced (true);
    engine.setSequencerRunning (true);
}
} // namespace

TEST (SliceEngineSequencer, StepLengths)
{
    const struct
    {
        double hostRate;
        float bpm;
        double duration, expected;
    } cases[] = {
        { 44100.0, 120.0f, 1.0, 11025.0 },
        { 44100.0, 300.0f, 0.25, 1102.5 },
        { 48000.0, 120.0f, 2.0, 24000.0 },
        { 1000.0, 300.0f, 0.25, 64.0 }, // 25 samples raised to the minimum
    };

    for (const auto& c : cases)
    {
        SliceEngine engine;
        loadAt (engine, makeDc (1000), c.hostRate, 0.005f);
        engine.setTargetBpm (c.bpm);
        engine.setStepDuration (c.duration);
        engine.setSequencerRunning (true);
        render (engine, 16);
        EXPECT_DOUBLE_EQ (engine.stepLengthSamples, c.expected) << c.bpm << " " << c.duration;
    }
}

TEST (SliceEngineSequencer, InternalClockStepsFallOnTheirBlocks)
{
    SliceEngine engine;
    loadAt (engine, makeDc (44100), 44100.0, 0.005f);
    engine.setSequencerRunning (true);

    // Step 0 sounds at the start of the next render, then one every 11025 samples.
    EXPECT_EQ (stepBlocks (engine, 1, 512), (std::vector<int> { 0 }));
    EXPECT_EQ (engine.currentSlice, 0);
    EXPECT_TRUE (engine.isPlaying());

    // Steps at samples 11025, 22050 and 33075 fall in blocks 21, 43 and 64 (counted from
    // the first render; this call starts at block 1).
    const auto blocks = stepBlocks (engine, 80, 512);
    EXPECT_EQ (blocks, (std::vector<int> { 20, 42, 63 }));
    // Four steps have been taken, at 0, 11025, 22050 and 33075 samples, and straight order plays
    // slice 3 for step 3.
    EXPECT_EQ (engine.currentSlice, 3);
}

TEST (SliceEngineSequencer, StraightOrderWrapsBySlicesAndSteps)
{
    SliceEngine engine;
    loadAt (engine, makeDc (1000), 1000.0, 0.005f);
    engine.setEvenSlices (5);
    startHostSynced (engine);

    std::vector<int> played;

    for (int i = 0; i < 10; ++i)
    {
        engine.advanceStep();
        played.push_back (engine.currentSlice);
    }

    // The slice is the step modulo 5, and the step wraps at 8. Steps 5, 6 and 7 play slices 0, 1
    // and 2, and then step 0 comes round again.
    EXPECT_EQ (played, (std::vector<int> { 0, 1, 2, 3, 4, 0, 1, 2, 0, 1 }));
}

TEST (SliceEngineSequencer, PendingOffsetJumpsOnce)
{
    SliceEngine engine;
    loadAt (engine, makeDc (1000), 1000.0, 0.005f);
    startHostSynced (engine);

    for (int i = 0; i < 6; ++i)
        engine.advanceStep();

    engine.setPendingStepOffset (3);
    engine.advanceStep(); // step 6 + 3 wraps to slice 1
    EXPECT_EQ (engine.currentSlice, 1);
    // The offset is used up by that one step. The next step plays its own slice 7, which shows the
    // step counter itself never jumped.
    engine.advanceStep();
    EXPECT_EQ (engine.currentSlice, 7);

    engine.setPendingStepOffset (-3);
    engine.advanceStep(); // step 0 - 3 wraps to slice 5
    EXPECT_EQ (engine.currentSlice, 5);
}

TEST (SliceEngineSequencer, TriggerSkipsOnlyTheNextInternalStep)
{
    SliceEngine engine;
    loadAt (engine, makeDc (44100), 44100.0, 0.005f);
    engine.setSequencerRunning (true);
    render (engine, 512); // step 0
    engine.stepEvent = false;

    engine.triggerSlice (5, false);
    // A manual trigger while the internal clock runs sets skipNextStep.
    EXPECT_TRUE (engine.skipNextStep);

    stepBlocks (engine, 22, 512); // past the step at 11025
    // The step at 11025 samples is skipped: slice 5 keeps sounding, but currentStep still moves on
    // to 2, and the flag is cleared.
    EXPECT_EQ (engine.currentSlice, 5);
    EXPECT_EQ (engine.currentStep, 2);
    EXPECT_FALSE (engine.skipNextStep);

    stepBlocks (engine, 22, 512);
    EXPECT_EQ (engine.currentSlice, 2);

    // Host-synced steps ignore the flag.
    engine.setHostSynced (true);
    engine.triggerSlice (6, false);
    engine.advanceStep();
    // Host-synced, the earlier trigger of slice 6 is overridden at once: advanceStep plays step 3
    // as slice 3.
    EXPECT_EQ (engine.currentSlice, 3);
}

TEST (SliceEngineSequencer, GrainModeStepsRaiseTheEventButPlayNothing)
{
    SliceEngine engine;
    loadAt (engine, makeDc (1000), 1000.0, 0.005f);
    engine.setTimestretchEnabled (true);
    engine.setSequencerRunning (true);
    engine.setPendingStepOffset (2);

    // With the grain stretch on, a step raises stepEvent and advances currentStep. It starts no
    // voice and leaves the pending offset of 2 in place.
    render (engine, 16);
    EXPECT_TRUE (engine.stepEvent.exchange (false));
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.currentStep, 1);
    EXPECT_EQ (engine.pendingStepOffset, 2);
}

TEST (SliceEngineSequencer, StoppingSilencesAtOnce)
{
    SliceEngine engine;
    loadAt (engine, makeDc (1000), 1000.0, 0.005f);
    engine.triggerSlice (2, false);
    render (engine, 50);
    engine.setSequencerRunning (true);
    engine.skipNextStep = true;

    // Turning the sequencer off drops playback, the skip flag and the envelope together, so the
    // next render is silent. The advanceStep afterwards shows steps play nothing while stopped.
    engine.setSequencerRunning (false);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (engine.skipNextStep);
    EXPECT_EQ (engine.envelopeState, SliceEngine::EnvelopeState::idle);
    EXPECT_EQ (peak (render (engine, 64)), 0.0f);

    // Stopped: host steps play nothing.
    engine.advanceStep();
    EXPECT_FALSE (engine.isPlaying());
}

TEST (SliceEngineSequencer, OneshotSliceHoldsSilentUntilTheNextStep)
{
    SliceEngine engine;
    loadAt (engine, makeDc (800), 1000.0, 0.005f); // 100-sample slices
    engine.setPlayMode (SliceEngine::PlayMode::oneshotSlice);
    startHostSynced (engine);
    engine.advanceStep();

    // At rate 1000, the 100-sample slice ends after 100 samples. The voice then stays playing in
    // hold with silent output, checked over samples 110 to 199, until the next step plays slice 1
    // at the DC level of 1.
    const auto out = render (engine, 200);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (engine.envelopeState, SliceEngine::EnvelopeState::hold);
    EXPECT_EQ (out.getMagnitude (0, 110, 90), 0.0f);

    engine.advanceStep();
    EXPECT_EQ (engine.currentSlice, 1);
    EXPECT_GT (render (engine, 50).getSample (0, 49), 0.99f);
}

TEST (SliceEngineSequencer, ManyStepsInOneBlockStayBounded)
{
    // A host relocating forward while playing hands the engine hundreds of steps at once.
    SliceEngine engine;
    loadAt (engine, makeDc (8000), 1000.0, 0.04f);
    startHostSynced (engine);
    engine.advanceStep();
    render (engine, 200);

    for (int i = 0; i < 1000; ++i)
        engine.advanceStep();

    // One step plus 1000 more puts currentStep at 1001 mod 8 = 1. Only the voice that was sounding
    // may fade, and the output must stay within the equal-power peak of √2.
    EXPECT_EQ (engine.currentStep, 1001 % 8);
    EXPECT_LE (engine.fadingVoices.size(), 1u); // only the voice that was sounding fades
    EXPECT_LE (peak (render (engine, 100)), std::sqrt (2.0f) + 1e-4f);
}

TEST (SliceEngineSequencer, StepCountAndStepLists)
{
    SliceEngine engine;
    engine.setNumSteps (40);
    // setNumSteps clamps the count to the range 1 to 32.
    EXPECT_EQ (engine.numSteps, 32);
    engine.setNumSteps (0);
    EXPECT_EQ (engine.numSteps, 1);

    engine.setStepList ({ 3, 1, 2 }, true);
    // A list installed with true comes into use and sets numSteps to its length.
    EXPECT_EQ (engine.numSteps, 3);
    EXPECT_TRUE (engine.useStepList);

    engine.setStepList ({}, false); // ignored
    EXPECT_EQ (engine.stepList, (std::vector<int> { 3, 1, 2 }));
    EXPECT_TRUE (engine.useStepList);

    // A list in use follows a new step count.
    engine.setNumSteps (5);
    EXPECT_EQ (engine.stepList.size(), 5u);
    EXPECT_EQ (engine.currentStep, 0);
}

TEST (SliceEngineSequencer, InconsistentListFallsBackToStraightOrder)
{
    SliceEngine engine;
    loadAt (engine, makeDc (1000), 1000.0, 0.005f);
    engine.setStepList ({ 7, 7, 7 }, false);
    // With the list unused, it keeps its three entries of 7 while numSteps becomes 5. Forcing
    // useStepList on then hands advanceStep a list that no longer fits.
    engine.setNumSteps (5); // not in use, so not regenerated: the list no longer fits
    engine.useStepList = true;
    startHostSynced (engine);

    engine.advanceStep();
    EXPECT_EQ (engine.currentSlice, 0);
    // A list that does not fit is dropped: the step plays straight order, slice 0, and useStepList
    // is cleared.
    EXPECT_FALSE (engine.useStepList);

    engine.setStepList ({ 7, 6, 5, 4, 3 }, true);
    engine.advanceStep();
    // Step 1 of the valid list plays its entry, 6.
    EXPECT_EQ (engine.currentSlice, 6);
}

TEST (SliceEngineSequencer, RandomStepListsByStructure)
{
    for (unsigned int seed = 1; seed <= 20; ++seed)
    {
        SliceEngine engine;
        engine.seedSequenceRandom (seed);

        // Without replacement every run of numSlices steps is a permutation.
        engine.setEvenSlices (4);
        engine.randomizeStepOrder();
        EXPECT_TRUE (engine.useStepList);
        EXPECT_EQ (engine.currentStep, 0);
        // Four slices and the step count of 8 seen here give two full runs of the four slices.
        ASSERT_EQ (engine.stepList.size(), 8u);

        for (int half = 0; half < 2; ++half)
        {
            std::vector<int> run (engine.stepList.begin() + half * 4, engine.stepList.begin() + half * 4 + 4);
            std::sort (run.begin(), run.end());
            EXPECT_EQ (run, (std::vector<int> { 0, 1, 2, 3 })) << "seed " << seed;
        }

        // A partial last run holds distinct slices.
        engine.setEvenSlices (3);
        engine.randomizeStepOrder();
        EXPECT_EQ (std::set<int> (engine.stepList.begin(), engine.stepList.begin() + 3).size(), 3u);
        // Three slices across 8 steps make runs at steps 0 to 2, 3 to 5 and 6 to 7. The last run
        // holds 2 distinct slices.
        EXPECT_EQ (std::set<int> (engine.stepList.begin() + 6, engine.stepList.end()).size(), 2u);

        // With replacement: the right count, every entry a slice, and 8 draws from 4 repeat.
        engine.setEvenSlices (4);
        engine.setWithReplacement (true);
        engine.randomizeStepOrder();
        ASSERT_EQ (engine.stepList.size(), 8u);

        for (int s : engine.stepList)
            EXPECT_TRUE (s >= 0 && s < 4);

        // Eight draws from four slices must repeat at least one, so fewer than 8 distinct values
        // can appear.
        EXPECT_LT (std::set<int> (engine.stepList.begin(), engine.stepList.end()).size(), 8u);
    }
}

TEST (SliceEngineSequencer, WithReplacementCoversEverySlice)
{
    SliceEngine engine;
    engine.seedSequenceRandom (7);
    engine.setEvenSlices (6);
    engine.setWithReplacement (true);
    engine.setNumSteps (32);
    std::vector<int> counts (6, 0);

    for (int run = 0; run < 50; ++run)
    {
        engine.randomizeStepOrder();

        for (int s : engine.stepList)
            ++counts[(size_t) s];
    }

    // 50 lists of 32 steps give 1600 draws across 6 slices, about 267 each. A floor of 150 catches
    // a slice that is skipped or drawn far too rarely.
    for (int c : counts)
        EXPECT_GT (c, 150); // 1600 draws, about 267 each
}
