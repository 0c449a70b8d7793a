#include <gtest/gtest.h>

#include "EffectsRig.h"

#include "engine/ZindravelAudioProcessor.h"

#include <vector>

namespace
{
using PlayMode = SliceEngine::PlayMode;

// A grain started in the sample just rendered when the main voice's fade restarted at 0
// (a trigger's fade has already counted one sample by then).
bool grainStarted (const SliceEngine& e) { return e.voice.fadeCounter == 0 && e.voice.wrapAround; }

// Grain mode with an 88-sample crossfade and grain period, so the heads' hand-over lasts 88 samples.
void useShortFades (SliceEngine& e)
{
    e.setCrossfadeSeconds (0.002f);
    e.setStretchPeriodMs (2.0f);
    ASSERT_EQ (e.fadeSamples, 88);
    ASSERT_EQ (e.stretchPeriodSamples, 88);
}

// Four even slices of the one-second sample with the grain settings the callback would pass.
void setUpGrains (SliceEngine& e, float crossfadeSeconds, float periodMs, float stretchFactor)
{
    e.setEvenSlices (4);
    e.setCrossfadeSeconds (crossfadeSeconds);
    e.setStretchPeriodMs (periodMs);
    e.setStretchFactor (stretchFactor);
}
} // namespace

TEST (GrainStretch, GrainsStartAtTheMovingHeadEveryGrainPeriodAfterTheTriggerFade)
{
    EffectsRig rig (engine_fixtures::makeRamp (44100));
    auto& e = rig.engine;
    setUpGrains (e, 0.02f, 10.0f, 0.25f);
    ASSERT_EQ (e.fadeSamples, 882);
    ASSERT_EQ (e.stretchPeriodSamples, 441);

    e.setTimestretchEnabled (true);
    e.triggerSlice (1, false);

    std::vector<int> starts;
    rig.renderSamples (3000, [&] (int i)
    {
        if (! grainStarted (e))
            return;
        starts.push_back (i);
        // The head moves at a quarter of the playback speed from the slice start.
        EXPECT_DOUBLE_EQ (e.voice.position, 11025.0 + 0.25 * (i + 1)) << i;
        EXPECT_EQ (e.voice.fadeLengthOverride, 441);
        EXPECT_FALSE (e.fadingVoices.empty());
    });

    // The trigger's own fade (882) times the first grain; then one grain period each.
    EXPECT_EQ (starts, (std::vector<int> { 881, 1322, 1763, 2204, 2645 }));
}

TEST (GrainStretch, HeadsHandOverAtTheSliceBoundByPlayMode)
{
    // Slice 2 of 8 in 8000 samples is [2000, 3000); heads move one sample per sample.
    const struct
    {
        PlayMode mode;
        bool reverse;
        bool switches;       // the other head takes over
        double newPosition;  // of the head that goes on
        bool newReverse;
    } cases[] = {
        { PlayMode::looping, false, true, 2000.0, false },
        { PlayMode::looping, true, true, 2999.0, true },
        { PlayMode::pingpong, false, true, 2999.0, true },
        { PlayMode::pingpong, true, true, 2000.0, false },
        { PlayMode::oneshotSlice, false, false, 2999.0, false },
        { PlayMode::oneshotSlice, true, false, 2000.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << (int) c.mode << (c.reverse ? " reverse" : " forward"));
        EffectsRig rig (8000);
        auto& e = rig.engine;
        useShortFades (e);
        e.setEvenSlices (8);
        e.setStretchFactor (1.0f);
        e.setPlayMode (c.mode);
        e.setReverse (c.reverse);
        e.setTimestretchEnabled (true);
        e.triggerSlice (2, false);
        const int first = e.activeStretchHead;

        rig.render (999, 1);
        ASSERT_EQ (e.activeStretchHead, first);
        ASSERT_TRUE (e.stretchHeads[first].active);

        rig.render (1, 1); // the 1000th sample reaches the bound
        const auto& bounded = e.stretchHeads[first];
        if (c.switches)
        {
            const int other = 1 - first;
            EXPECT_EQ (e.activeStretchHead, other);
            EXPECT_TRUE (e.stretchHeadCrossfading);
            EXPECT_TRUE (e.stretchHeads[other].active);
            EXPECT_DOUBLE_EQ (e.stretchHeads[other].position, c.newPosition);
            EXPECT_EQ (e.stretchHeads[other].reverse, c.newReverse);

            // The old head runs on past the bound for one fade length, then stops.
            EXPECT_TRUE (bounded.active);
            EXPECT_DOUBLE_EQ (bounded.position, c.reverse ? 1998.0 : 3001.0);
            rig.render (86, 1);
            EXPECT_TRUE (bounded.active);
            rig.render (1, 1);
            EXPECT_FALSE (bounded.active);
            EXPECT_FALSE (e.stretchHeadCrossfading);
        }
        else
        {
            EXPECT_EQ (e.activeStretchHead, first);
            EXPECT_FALSE (bounded.active);
            EXPECT_DOUBLE_EQ (bounded.position, c.newPosition);

            // No further grain starts; the last one sounds on.
            bool anyGrain = false;
            rig.renderSamples (500, [&] (int) { anyGrain = anyGrain || grainStarted (e); });
            EXPECT_FALSE (anyGrain);
            EXPECT_TRUE (e.isPlaying());
        }
    }
}

TEST (GrainStretch, OneshotSampleHeadRunsThroughTheWholeBufferBeforeStopping)
{
    EffectsRig rig (8000);
    auto& e = rig.engine;
    useShortFades (e);
    e.setEvenSlices (8);
    e.setStretchFactor (1.0f);
    e.setPlayMode (PlayMode::oneshotSample);
    e.setTimestretchEnabled (true);
    e.triggerSlice (2, false);
    const auto& head = e.stretchHeads[e.activeStretchHead];

    rig.render (1500, 1);
    EXPECT_TRUE (head.active);
    EXPECT_DOUBLE_EQ (head.position, 3500.0);

    rig.render (4500, 1);
    EXPECT_FALSE (head.active);
    EXPECT_DOUBLE_EQ (head.position, 7999.0);
    EXPECT_FALSE (e.stretchHeadCrossfading);
}

TEST (GrainStretch, SwitchingOnWhileASliceSoundsDoesNotCutIt)
{
    EffectsRig rig (engine_fixtures::makeRamp (44100));
    auto& e = rig.engine;
    setUpGrains (e, 0.01f, 5.0f, 0.5f);
    e.triggerSlice (1, false);
    rig.render (600);
    ASSERT_EQ (e.voice.state, SliceEngine::VoiceState::steady);
    const double position = e.voice.position;
    const int before = e.activeStretchHead;

    e.setTimestretchEnabled (true);
    EXPECT_TRUE (e.fadingVoices.empty());
    EXPECT_EQ (e.voice.state, SliceEngine::VoiceState::steady);
    EXPECT_DOUBLE_EQ (e.voice.position, position);
    EXPECT_TRUE (e.voice.wrapAround);
    EXPECT_NE (e.activeStretchHead, before);
    const auto& head = e.stretchHeads[e.activeStretchHead];
    EXPECT_TRUE (head.active);
    EXPECT_DOUBLE_EQ (head.position, position);
    EXPECT_FLOAT_EQ (head.start, 0.25f);
    EXPECT_FLOAT_EQ (head.end, 0.5f);

    // The first grain comes one fade length (441) later, where the head has got to.
    int firstGrain = -1;
    rig.renderSamples (600, [&] (int i)
    {
        if (firstGrain < 0 && grainStarted (e))
        {
            firstGrain = i;
            EXPECT_DOUBLE_EQ (e.voice.position, position + 0.5 * (i + 1));
        }
    });
    EXPECT_EQ (firstGrain, 440);

    // Off again: the heads stop and the voice is back inside its slice.
    e.setTimestretchEnabled (false);
    EXPECT_FALSE (e.stretchHeads[0].active);
    EXPECT_FALSE (e.stretchHeads[1].active);
    EXPECT_FALSE (e.voice.wrapAround);
    EXPECT_FLOAT_EQ (e.voice.start, 0.25f);
    EXPECT_FLOAT_EQ (e.voice.end, 0.5f);
    EXPECT_GE (e.voice.position, 11025.0);
    EXPECT_LE (e.voice.position, 22049.0);
}

TEST (GrainStretch, HeadsStandStillAndNoGrainStartsDuringAStutterBurst)
{
    EffectsRig rig (44100);
    auto& e = rig.engine;
    e.setEvenSlices (4);
    e.setStretchFactor (0.5f);
    e.setTimestretchEnabled (true);
    e.triggerSlice (1, false);
    rig.render (2000);

    e.setStutterTimes (16);
    e.setStutterRate (1.0f);
    e.setStutterEnabled (true);
    rig.render (1);
    ASSERT_TRUE (e.stutterActive);
    e.setTimestretchEnabled (true); // the callback's next block switches grain mode back on

    const auto heads = std::vector<double> { e.stretchHeads[0].position, e.stretchHeads[1].position };
    bool anyGrain = false;
    rig.renderSamples (5000, [&] (int) { anyGrain = anyGrain || grainStarted (e); });

    EXPECT_TRUE (e.stutterActive);
    EXPECT_FALSE (anyGrain);
    EXPECT_DOUBLE_EQ (e.stretchHeads[0].position, heads[0]);
    EXPECT_DOUBLE_EQ (e.stretchHeads[1].position, heads[1]);
}

TEST (GrainStretch, StretchParametersGiveTheHeadSpeedAndTheGrainPeriodInSamples)
{
    // "stretch" divides the head speed (every value from 10 up gives the floor of 0.1);
    // "stretchRate" is in grains per second.
    const struct
    {
        float stretch, stretchRate;
        float factor;
        int periodSamples;
    } cases[] = {
        { 50.0f, 30.0f, 0.1f, 1470 },
        { 10.0f, 30.0f, 0.1f, 1470 },
        { 4.0f, 1000.0f, 0.25f, 44 },
        { 1.0f, 1.0f, 1.0f, 44100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.stretch << ", " << c.stretchRate);
        ZindravelAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        for (const auto& [id, value] : { std::pair { "stretch", c.stretch }, std::pair { "stretchRate", c.stretchRate } })
        {
            auto* p = processor.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        juce::AudioBuffer<float> out (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (out, midi);

        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_FLOAT_EQ (processor.engine.stretchFactor, c.factor);
        EXPECT_EQ (processor.engine.stretchPeriodSamples, c.periodSamples);
    }
}

// What the waveform view draws of the heads: the active and the other head each with its flag
// and, when active, its position clamped into the sample and given as a fraction of it.
TEST (GrainStretch, HeadPositionsReportTheActiveAndTheOtherHead)
{
    const struct
    {
        const char* name;
        int activeHead;
        SliceEngine::StretchHead head0, head1;
        SliceEngine::StretchHeadPositions expected;
    } cases[] = {
        { "head 0 active", 0, { 441.0, 0.0f, 1.0f, true, false }, { 9999.0, 0.0f, 1.0f, false, false }, { true, 0.01f, false, 0.0f } },
        { "head 1 active, head 0 fading", 1, { 100.0, 0.0f, 1.0f, true, false }, { 22050.0, 0.0f, 1.0f, true, false },
          { true, 0.5f, true, 100.0f / 44100.0f } },
        { "none active", 1, { 100.0, 0.0f, 1.0f, false, false }, { 200.0, 0.0f, 1.0f, false, false }, { false, 0.0f, false, 0.0f } },
        { "positions clamped into the sample", 0, { 50000.0, 0.0f, 1.0f, true, false }, { -5.0, 0.0f, 1.0f, true, false },
          { true, 44099.0f / 44100.0f, true, 0.0f } },
    };

    for (const auto& c : cases)
    {
        EffectsRig rig (44100);
        auto& e = rig.engine;
        e.activeStretchHead = c.activeHead;
        e.stretchHeads[0] = c.head0;
        e.stretchHeads[1] = c.head1;

        const auto heads = e.getStretchHeadPositions();
        EXPECT_EQ (heads.activeHeadActive, c.expected.activeHeadActive) << c.name;
        EXPECT_FLOAT_EQ (heads.activeHeadPosition, c.expected.activeHeadPosition) << c.name;
        EXPECT_EQ (heads.otherHeadActive, c.expected.otherHeadActive) << c.name;
        EXPECT_FLOAT_EQ (heads.otherHeadPosition, c.expected.otherHeadPosition) << c.name;
    }

    SliceEngine empty;
    empty.stretchHeads[0] = { 10.0, 0.0f, 1.0f, true, false };
    const auto none = empty.getStretchHeadPositions();
    EXPECT_FALSE (none.activeHeadActive || none.otherHeadActive);
    EXPECT_EQ (none.activeHeadPosition + none.otherHeadPosition, 0.0f);
}
