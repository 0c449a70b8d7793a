#include <gtest/gtest.h>

#include "EffectsRig.h"
#include "ProcessorFixture.h"

#include <cmath>
#include <vector>

namespace
{
struct Repeat
{
    int sample;
    float pitchRatio, gain;
    double position;
};

// Plays slice 0 of one slice in a 1 s DC sample and records every repeat of the burst that the
// switch arms; stops one sample after the burst has ended.
std::vector<Repeat> recordBurst (EffectsRig& rig, int maxSamples = 200000)
{
    auto& e = rig.engine;
    std::vector<Repeat> repeats;
    int lastCount = 0;
    bool ended = false;

    for (int i = 0; i < maxSamples && ! ended; ++i)
        rig.renderSamples (1, [&] (int)
        {
            if (e.stutterCount != lastCount)
            {
                lastCount = e.stutterCount;
                repeats.push_back ({ i, e.voice.pitchRatio, e.voice.gain, e.voice.position });
            }
            ended = ! e.stutterActive;
        });

    return repeats;
}
// A 1 s DC sample in even slices with the burst's shape set; triggers and the switch are the test's.
struct StutterRig : EffectsRig
{
    StutterRig (int slices, int times, float repeatsPerBeat) : EffectsRig (44100)
    {
        engine.setEvenSlices (slices);
        engine.setStutterTimes (times);
        engine.setStutterRate (repeatsPerBeat);
    }
};

void expectVoiceRestored (const SliceEngine& e)
{
    EXPECT_FLOAT_EQ (e.voice.pitchRatio, 1.0f);
    EXPECT_FLOAT_EQ (e.voice.gain, 1.0f);
    EXPECT_EQ (e.voice.fadeLengthOverride, -1);
}
} // namespace

TEST (Stutter, RepeatsFallOneWholeSampleIntervalApartAndTheBurstEndsOneIntervalAfterTheLast)
{
    StutterRig rig (1, 4, 4.0f);
    auto& e = rig.engine;
    e.setTargetBpm (120.0f);
    e.triggerSlice (0, false);
    e.setStutterEnabled (true);

    int endSample = -1, i = 0;
    std::vector<int> repeatSamples;
    int lastCount = 0;
    rig.renderSamples (30000, [&] (int)
    {
        if (e.stutterCount != lastCount)
            repeatSamples.push_back (i);
        lastCount = e.stutterCount;
        if (endSample < 0 && e.stutterFinished)
            endSample = i;
        ++i;
    });

    // 60 / 120 / 4 * 44100 = 5512.5, counted down in whole samples.
    EXPECT_EQ (repeatSamples, (std::vector<int> { 0, 5513, 11026, 16539 }));
    EXPECT_EQ (endSample, 16539 + 5513);
    EXPECT_FALSE (e.stutterActive);

    // A finished burst does not re-arm while the switch stays on.
    EXPECT_EQ (repeatSamples.size(), 4u);
}

TEST (Stutter, PitchAndVolumeRampAcrossTheRepeatsAndAreRestoredAfterwards)
{
    const struct
    {
        int times;
        float pitchStart, pitchEnd, volStart, volEnd;
        std::vector<float> ratios, gains;
    } cases[] = {
        { 4, 0.0f, 12.0f, -60.0f, 0.0f,
          { 1.0f, std::pow (2.0f, 4.0f / 12.0f), std::pow (2.0f, 8.0f / 12.0f), 2.0f },
          { 0.001f, 0.01f, 0.1f, 1.0f } },
        { 1, -12.0f, 12.0f, -20.0f, 6.0f, { 0.5f }, { 0.1f } },
        { 3, 0.0f, -24.0f, 6.0f, 6.0f, { 1.0f, 0.5f, 0.25f }, { 1.9952623f, 1.9952623f, 1.9952623f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.times);
        StutterRig rig (1, c.times, 32.0f);
        auto& e = rig.engine;
        e.setStutterPitchRange (c.pitchStart, c.pitchEnd);
        e.setStutterVolumeRange (c.volStart, c.volEnd);
        e.triggerSlice (0, false);
        e.setStutterEnabled (true);

        const auto repeats = recordBurst (rig);
        ASSERT_EQ (repeats.size(), c.ratios.size());
        for (size_t r = 0; r < repeats.size(); ++r)
        {
            EXPECT_NEAR (repeats[r].pitchRatio, c.ratios[r], 1e-5f) << r;
            EXPECT_NEAR (repeats[r].gain, c.gains[r], 1e-6f) << r;
        }

        EXPECT_TRUE (e.stutterFinished);
        expectVoiceRestored (e);
        EXPECT_FLOAT_EQ (e.triggerPitchRatio, 1.0f);
        EXPECT_FLOAT_EQ (e.triggerGain, 1.0f);
    }
}

TEST (Stutter, EveryRepeatStartsWhereTheVoiceWasWhenTheBurstArmed)
{
    StutterRig rig (4, 3, 16.0f);
    auto& e = rig.engine;
    e.triggerSlice (1, false);
    rig.render (1000);
    const double armedAt = e.voice.position;
    ASSERT_NEAR (armedAt, 11025.0 + 1000.0, 1e-6);

    e.setStutterEnabled (true);
    const auto repeats = recordBurst (rig);

    ASSERT_EQ (repeats.size(), 3u);
    for (const auto& r : repeats)
        EXPECT_DOUBLE_EQ (r.position, armedAt + 1.0) << r.sample; // one sample played since the restart
}

TEST (Stutter, ATriggerMovesTheBurstToTheNewSliceStartAndKeepsTheCount)
{
    StutterRig rig (4, 4, 8.0f);
    auto& e = rig.engine;
    e.setStutterPitchRange (0.0f, 12.0f);
    e.triggerSlice (0, false);
    rig.render (500);
    e.setStutterEnabled (true);
    rig.render (10); // first repeat
    ASSERT_EQ (e.stutterCount, 1);

    e.skipNextStep = false;
    e.triggerSlice (2, false);
    EXPECT_EQ (e.currentSlice, 2);
    EXPECT_TRUE (e.skipNextStep);

    rig.render (1); // the moved repeat comes at the next sample
    EXPECT_EQ (e.stutterCount, 2);
    EXPECT_EQ (e.currentSlice, 2);
    EXPECT_NEAR (e.voice.position, 22050.0 + e.voice.pitchRatio, 1e-4);
    EXPECT_NEAR (e.voice.pitchRatio, std::pow (2.0f, 4.0f / 12.0f), 1e-5f);

    // In reverse the moved burst starts at the slice's last sample.
    e.setReverse (true);
    e.triggerSlice (1, false);
    rig.render (1);
    EXPECT_TRUE (e.voice.reverse);
    EXPECT_NEAR (e.voice.position, 22049.0 - e.voice.pitchRatio, 1e-4);
}

TEST (Stutter, RepeatFadeIsTheCrossfadeCappedByTheSliceLength)
{
    const struct
    {
        int sampleLength, slices;
        float xfadeMs;
        int expected;
    } cases[] = {
        { 44100, 1, 3.0f, 132 },
        { 800, 8, 3.0f, 100 },
        { 44100, 4, 2000.0f, 11025 },
    };

    for (const auto& c : cases)
    {
        EffectsRig rig (c.sampleLength);
        auto& e = rig.engine;
        e.setEvenSlices (c.slices);
        e.setStutterXfadeMs (c.xfadeMs);
        e.triggerSlice (0, false);
        e.setStutterEnabled (true);
        rig.render (1);
        EXPECT_EQ (e.stutterFadeSamples, c.expected) << c.xfadeMs << " ms, " << c.slices << " slices";
        EXPECT_EQ (e.voice.fadeLengthOverride, c.expected);
    }
}

TEST (Stutter, SwitchingOffCancelsAndRestoresWithoutMarkingFinished)
{
    StutterRig rig (1, 8, 4.0f);
    auto& e = rig.engine;
    e.setStutterPitchRange (7.0f, 7.0f);
    e.setStutterVolumeRange (-6.0f, -6.0f);
    e.triggerSlice (0, false);
    e.setStutterEnabled (true);
    rig.render (100);
    ASSERT_TRUE (e.stutterActive);
    ASSERT_GT (e.voice.pitchRatio, 1.4f);

    e.setStutterEnabled (false);
    rig.render (1);
    EXPECT_FALSE (e.stutterActive);
    EXPECT_FALSE (e.stutterFinished);
    expectVoiceRestored (e);
}

TEST (Stutter, GrainModeIsSuspendedDuringTheBurstAndRestoredAtItsEnd)
{
    StutterRig rig (1, 2, 32.0f);
    auto& e = rig.engine;
    e.setTimestretchEnabled (true);
    e.triggerSlice (0, false);
    e.setStutterEnabled (true);
    rig.render (1);
    EXPECT_TRUE (e.stutterActive);
    EXPECT_FALSE (e.timestretchEnabled);

    recordBurst (rig);
    EXPECT_TRUE (e.stutterFinished);
    EXPECT_TRUE (e.timestretchEnabled);
}

TEST (Stutter, SwitchOnWithNothingPlayingArmsAtTheFirstRenderWithAVoice)
{
    EffectsRig rig (44100);
    auto& e = rig.engine;
    e.setStutterEnabled (true);
    rig.render (2048);
    EXPECT_FALSE (e.stutterActive);

    e.triggerSlice (3, false);
    rig.render (1);
    EXPECT_TRUE (e.stutterActive);
    EXPECT_EQ (e.stutterCount, 1);
}

TEST (Stutter, ABurstEndsWithPlaybackAndLaterNotesPlayNormally)
{
    StutterRig rig (4, 64, 1.0f);
    auto& e = rig.engine;
    e.setStutterPitchRange (12.0f, 12.0f);
    e.triggerSlice (0, false);
    e.setStutterEnabled (true);
    rig.render (100);
    ASSERT_TRUE (e.stutterActive);

    e.noteOff();
    rig.render (4096); // the release ends long before the next repeat
    EXPECT_FALSE (e.isPlaying());
    EXPECT_FALSE (e.stutterActive);
    EXPECT_FALSE (e.stutterFinished);

    // Nothing was restored, but the next trigger is no longer taken by the burst.
    e.setStutterEnabled (false);
    e.triggerSlice (2, false);
    EXPECT_EQ (e.currentSlice, 2);
    EXPECT_TRUE (e.isPlaying());
}

TEST (Stutter, AFinishedFlagLeftByEndedPlaybackCanBeClearedSoTheSwitchArmsAgain)
{
    StutterRig rig (1, 1, 32.0f);
    auto& e = rig.engine;
    e.triggerSlice (0, false);
    e.setStutterEnabled (true);
    recordBurst (rig);
    ASSERT_TRUE (e.stutterFinished);

    // Playback ends before any render sees the switch off, so the render never clears the flag.
    e.stop();
    e.setStutterEnabled (false);
    rig.render (512);
    EXPECT_TRUE (e.stutterFinished);

    e.clearStutterFinished();
    e.setStutterEnabled (true);
    e.triggerSlice (0, false);
    rig.render (1);
    EXPECT_TRUE (e.stutterActive);
}

//==============================================================================
using StutterSwitch = ProcessorFixture;

TEST_F (StutterSwitch, PlaybackEndingWithTheBurstLeavesTheSwitchFreeToBeSwitchedOnAgain)
{
    // An 800-sample sample played through once: a one-repeat burst (750 samples at 120 BPM and
    // 32 per beat) ends in the second block, and the sample runs out in that same block.
    loadSample (engine_fixtures::makeDc (800));
    set ("sourceBPM", 120.0f);
    set ("targetBPM", 120.0f);
    set ("playbackMode", 1.0f); // "Oneshot Sample"
    set ("stutterTimes", 1.0f);
    set ("stutterRate", 32.0f);
    set ("stutterEnabled", 1.0f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 0, 1.0f), 0);
    runBlock();
    ASSERT_TRUE (processor.engine.stutterActive);
    runBlock();
    ASSERT_FALSE (processor.engine.isPlaying());
    ASSERT_LE (get ("stutterEnabled"), 0.5f);

    ParameterWriteCounter switchWrites (*processor.parameters.getParameter ("stutterEnabled"));
    runBlocks (4);
    EXPECT_EQ (switchWrites.writes, 0) << "the switch is written off once, not on every block";

    // Switched on while nothing plays, it stays on and arms once a voice plays.
    set ("stutterEnabled", 1.0f);
    runBlocks (4);
    EXPECT_GT (get ("stutterEnabled"), 0.5f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 0, 1.0f), 0);
    runBlock();
    EXPECT_TRUE (processor.engine.stutterActive);
}

// While a burst runs the sequencer never interrupts it: internal steps advance the step index
// silently, host-synced steps are dropped without advancing it; neither raises the step event.
TEST (Stutter, SequencerStepsDuringABurstPlayNothing)
{
    for (const bool hostSynced : { false, true })
    {
        SCOPED_TRACE (hostSynced ? "host-synced" : "internal clock");
        StutterRig rig (4, 64, 0.25f); // one repeat every 2 s at 120 BPM
        auto& e = rig.engine;
        e.setStepDuration (0.25); // a step every 2756.25 samples
        e.setSequencerRunning (true);
        rig.render (10);
        ASSERT_EQ (e.currentSlice, 0);

        e.setStutterEnabled (true);
        rig.render (1);
        ASSERT_TRUE (e.stutterActive);
        e.setHostSynced (hostSynced);
        e.stepEvent = false;
        const int stepBefore = e.currentStep;

        if (hostSynced)
            for (int i = 0; i < 3; ++i)
                e.advanceStep();
        rig.render (3 * 2757);

        ASSERT_TRUE (e.stutterActive);
        EXPECT_EQ (e.currentSlice, 0);
        EXPECT_FALSE (e.stepEvent.load());
        EXPECT_EQ (e.currentStep, hostSynced ? stepBefore : (stepBefore + 3) % e.numSteps);
    }
}

// A one-shot slice reaching its end normally fades out; during a burst, or in grain mode, it
// stops at once.
TEST (Stutter, OneshotSliceStopsAtOnceDuringABurstOrInGrainMode)
{
    const struct
    {
        const char* name;
        bool burst, grainMode, stopsAtOnce;
    } cases[] = {
        { "plain", false, false, false },
        { "burst", true, false, true },
        { "grain mode", false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StutterRig rig (4, 64, 0.25f);
        auto& e = rig.engine;
        e.setPlayMode (SliceEngine::PlayMode::oneshotSlice);
        e.triggerSlice (0, false);
        e.setStutterEnabled (c.burst);
        rig.render (1);
        ASSERT_EQ (e.stutterActive, c.burst);
        // As after a burst that ran in grain mode: the flag is back, the voice still a slice voice.
        e.timestretchEnabled = c.grainMode;

        int endedAt = -1;
        rig.renderSamples (11100, [&] (int i)
        {
            if (endedAt < 0 && (! e.playing || e.voice.state == SliceEngine::VoiceState::fadeOut))
                endedAt = i;
        });

        EXPECT_NEAR (endedAt, 11025 - 2, 2);
        EXPECT_EQ (! e.playing, c.stopsAtOnce);
    }
}
