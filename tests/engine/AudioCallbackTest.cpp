/*
 * Checks how the processor's audio callback turns MIDI, host transport and parameters into engine
 * state and output. Most tests use the AudioCallback fixture, which loads 16 slices of 4800
 * samples. Each of these tests queues MIDI, sets playHead fields or parameters, runs blocks, and
 * then reads engine fields under engine.lock or inspects the buffer. The output-gain and mono-fold
 * tests build their own processors through renderHeldNote instead. That helper sets a bus layout
 * and renders four 512-sample blocks of one held note.
 */
#include "ProcessorFixture.h"
#include "SlicedTones.h"

#include <limits>
#include <vector>

namespace
{
constexpr int samplesPerSlice = 4800; // 100 ms at 48 kHz

struct NoteCase
{
    // expectedSlice is the note modulo the fixture's 16 slices: 60 % 16 = 12, 127 % 16 = 15, 31 %
    // 16 = 15, 16 % 16 = 0.
    int channel, note, velocity, expectedSlice;
};
} // namespace

class AudioCallback : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        loadSample (slicedLevels (16, samplesPerSlice));
    }

    // Returns a copy of the envelope state taken while the engine lock is held.
    SliceEngine::EnvelopeState envelope() const
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.envelopeState;
    }
};

TEST_F (AudioCallback, NoteOnPlaysNoteModuloSliceCountOnAnyChannelAndVelocity)
{
    const NoteCase cases[] = {
        { 1, 60, 100, 12 },
        { 5, 16, 1, 0 },
        { 16, 127, 127, 15 },
        { 10, 31, 64, 15 },
        { 2, 0, 20, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        // Each case starts from a stopped engine.
        processor.engine.stop();
        // The note is stamped at sample 100, and its slice is expected after this single block.
        midi.addEvent (juce::MidiMessage::noteOn (c.channel, c.note, (juce::uint8) c.velocity), 100);
        runBlock();
        EXPECT_EQ (currentSlice(), c.expectedSlice);
    }
}

TEST_F (AudioCallback, NoteOffOrVelocityZeroOfAnyNoteReleasesTheSoundingSlice)
{
    const juce::MidiMessage releases[] = {
        juce::MidiMessage::noteOff (1, 60),
        juce::MidiMessage::noteOff (9, 3),
        juce::MidiMessage::noteOn (4, 61, (juce::uint8) 0),
    };

    for (const auto& release : releases)
    {
        SCOPED_TRACE (release.getDescription());
        processor.engine.stop();
        // Every case uses the same note-on. The releases come on other channels and notes, and the
        // third release is a note-on with velocity 0.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        runBlock();
        ASSERT_EQ (envelope(), SliceEngine::EnvelopeState::attack);

        midi.addEvent (release, 0);
        runBlock();
        // Released during the attack, the note releases once the attack completes.
        for (int block = 0; block < 8 && envelope() == SliceEngine::EnvelopeState::attack; ++block)
            runBlock();
        // Up to eight extra blocks let the attack finish; a state still in attack after those
        // blocks fails this check.
        EXPECT_EQ (envelope(), SliceEngine::EnvelopeState::release);
    }
}

TEST_F (AudioCallback, MidiActsAtTheBlockStartWhateverItsSamplePosition)
{
    // A note stamped at the block's last sample is heard from the first one.
    midi.addEvent (juce::MidiMessage::noteOn (1, 2, 1.0f), blockSize - 1);
    runBlock();
    // Sample 100 comes before the event's stamp of blockSize - 1. A non-zero value there shows the
    // note started at the block start.
    EXPECT_GT (std::abs (buffer.getSample (0, 100)), 0.0f);
}

TEST_F (AudioCallback, ControllerInTheSameBlockReachesTheEngineOnlyInTheNextBlock)
{
    constexpr int reverseController = 7;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, reverseController, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 3, 1.0f), 0);
    runBlock();

    {
        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_GT (get ("reverse"), 0.5f);
        // After the first block, the parameter already reflects controller value 127, but the
        // voice started in the same block is not reversed. One more block sets the engine's
        // reverse flag.
        EXPECT_FALSE (processor.engine.voice.reverse) << "the note plays with the previous block's setting";
    }

    runBlock();
    const juce::ScopedLock sl (processor.engine.lock);
    EXPECT_TRUE (processor.engine.reverse);
}

//==============================================================================
TEST_F (AudioCallback, HostTempoBecomesTheTargetAndIsWrittenBackOnlyWhenTheParameterWouldChange)
{
    // Each row gives the host data, the parameter before and after four blocks, the engine target
    // and the number of writes expected. Missing, absent, zero or negative tempi leave everything
    // at 175. A tempo of 174.995 is within 0.01 of 175, so nothing is written, yet it still
    // becomes the engine target. A tempo of 128.04 reaches the engine unrounded while the
    // parameter holds 128. A tempo of 400 is clamped to 300 in both places, and 5 against a
    // parameter of 20 writes nothing.
    const struct
    {
        const char* name;
        bool hasPosition;
        std::optional<double> hostBpm;
        float parameterBefore, parameterAfter, engineTarget;
        int writes;
    } cases[] = {
        { "no position", false, 140.0, 175.0f, 175.0f, 175.0f, 0 },
        { "no tempo", true, std::nullopt, 175.0f, 175.0f, 175.0f, 0 },
        { "zero tempo", true, 0.0, 175.0f, 175.0f, 175.0f, 0 },
        { "negative tempo", true, -20.0, 175.0f, 175.0f, 175.0f, 0 },
        { "new tempo", true, 140.0, 175.0f, 140.0f, 140.0f, 1 },
        { "within 0.01", true, 174.995, 175.0f, 175.0f, 174.995f, 0 },
        { "off the 0.1 grid", true, 128.04, 128.0f, 128.0f, 128.04f, 0 },
        { "off the grid, new", true, 128.04, 175.0f, 128.0f, 128.04f, 1 },
        { "above the range", true, 400.0, 300.0f, 300.0f, 300.0f, 0 },
        { "above the range, new", true, 400.0, 175.0f, 300.0f, 300.0f, 1 },
        { "below the range", true, 5.0, 20.0f, 20.0f, 20.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("targetBPM", c.parameterBefore);
        playHead.hasPosition = c.hasPosition;
        playHead.bpm = c.hostBpm;

        // The counter is created after set(), and the count it reports is checked over the four
        // blocks below.
        ParameterWriteCounter counter (*processor.parameters.getParameter ("targetBPM"));
        runBlocks (4); // one write at most, never one per block

        EXPECT_EQ (counter.writes, c.writes);
        EXPECT_NEAR (get ("targetBPM"), c.parameterAfter, 1.0e-3f);
        EXPECT_NEAR (processor.engine.targetBpm, c.engineTarget, 1.0e-3f);
    }
}

//==============================================================================
namespace
{
// One block of host transport and the steps counted so far (the engine's step index,
// which never wraps here: 32 steps).
struct TransportBlock
{
    bool playing;
    std::optional<double> ppq;
    int stepsSoFar;
};

struct TransportCase
{
    const char* name;
    // Eighth notes per step. At 1.0 a step boundary falls every 0.5 ppq: 4.0 to 5.1 crosses 4.5
    // and 5.0. At 2.0, 0.0 to 3.5 crosses 1, 2 and 3. At 0.25, 0.0 to 0.5 crosses 0.125, 0.25,
    // 0.375 and 0.5.
    float stepDurationEighths;
    std::vector<TransportBlock> blocks;
};
} // namespace

TEST_F (AudioCallback, HostPositionCountsStepBoundariesCrossedSinceThePreviousBlock)
{
    // The count starts at 1 because a host start plays step 0 at once. Landing exactly on a
    // boundary, as at 4.0, counts that boundary. A backward jump adds nothing, and in pre-roll,
    // -1.0 and -0.5 add nothing either. After a stop, the restart at 2.0 resets the count to 1.
    const TransportCase cases[] = {
        { "start at 3.7: step 0 at once, next at 4.0", 1.0f,
          { { true, 3.7, 1 }, { true, 3.9, 1 }, { true, 4.0, 2 }, { true, 4.2, 2 }, { true, 4.5, 3 } } },
        { "4.0 to 5.1 takes two steps", 1.0f,
          { { true, 3.9, 1 }, { true, 4.0, 2 }, { true, 5.1, 4 } } },
        { "a loop back takes none", 1.0f,
          { { true, 15.8, 1 }, { true, 16.0, 2 }, { true, 0.0, 2 }, { true, 0.5, 3 } } },
        { "pre-roll counts nothing until past -1", 1.0f,
          { { true, -2.0, 1 }, { true, -1.0, 1 }, { true, -0.5, 1 }, { true, 0.0, 2 } } },
        { "a block without ppq counts nothing and keeps the last position", 1.0f,
          { { true, 4.0, 1 }, { true, std::nullopt, 1 }, { true, 5.0, 3 } } },
        { "two eighths per step", 2.0f,
          { { true, 0.0, 1 }, { true, 0.9, 1 }, { true, 3.5, 4 } } },
        { "a quarter of an eighth per step", 0.25f,
          { { true, 0.0, 1 }, { true, 0.5, 5 } } },
        { "stop forgets the position; restart plays step 0 again", 1.0f,
          { { true, 0.0, 1 }, { true, 1.0, 3 }, { false, 1.2, 3 }, { true, 2.0, 1 }, { true, 2.5, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Detaching the play head and preparing again gives every case a fresh start with no host
        // position.
        processor.setPlayHead (nullptr);
        processor.prepareToPlay (sampleRate, blockSize);
        ParameterWriteCounter ignoreTempo (*processor.parameters.getParameter ("targetBPM"));
        set ("sequencerNumSteps", 32.0f);
        set ("sequencerStepDuration", c.stepDurationEighths);
        runBlock(); // the step settings reach the engine before the host starts
        processor.setPlayHead (&playHead);

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));
            playHead.playing = c.blocks[b].playing;
            playHead.ppq = c.blocks[b].ppq;
            runBlock();
            const juce::ScopedLock sl (processor.engine.lock);
            EXPECT_EQ (processor.engine.currentStep, c.blocks[b].stepsSoFar);
        }

        // The host is stopped after each case, so the next case begins from a stopped transport.
        playHead.playing = false;
        runBlock();
    }
}

TEST_F (AudioCallback, HostStartPlaysStepZeroInItsFirstBlock)
{
    // Starting at 3.7, between two boundaries, still plays slice 0 at once, and it is audible at
    // sample 10 of this same block.
    playHead.playing = true;
    playHead.ppq = 3.7;
    runBlock();

    const juce::ScopedLock sl (processor.engine.lock);
    EXPECT_TRUE (processor.engine.hostSynced);
    EXPECT_TRUE (processor.engine.sequencerRunning);
    EXPECT_EQ (processor.engine.currentSlice, 0);
    EXPECT_GT (std::abs (buffer.getSample (0, 10)), 0.0f);
}

TEST_F (AudioCallback, HostStopKeepsTheSequencerOnlyWhenItsSwitchIsOn)
{
    // In both passes the host stop ends host sync. With the switch off, the sequencer and its
    // sounding slice stop too; with it on, both continue.
    for (const bool switchOn : { false, true })
    {
        SCOPED_TRACE (switchOn ? "switch on" : "switch off");
        set ("sequencerEnabled", switchOn ? 1.0f : 0.0f);
        playHead.playing = true;
        playHead.ppq = 0.0;
        runBlocks (2);

        playHead.playing = false;
        runBlock();

        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_FALSE (processor.engine.hostSynced);
        EXPECT_EQ (processor.engine.sequencerRunning, switchOn);
        EXPECT_EQ (processor.engine.playing, switchOn) << "a stopped sequencer silences its slice";
    }
}

TEST_F (AudioCallback, WithoutPositionTheHostCountsAsStoppedForThatBlockOnly)
{
    set ("sequencerNumSteps", 32.0f);
    playHead.playing = true;
    playHead.ppq = 0.0;
    runBlock();

    // For the engine, a block without position counts as stopped. The processor's hostPlaying and
    // lastPpqPosition are left as they were, though.
    playHead.hasPosition = false;
    runBlock();
    {
        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_FALSE (processor.engine.hostSynced);
        EXPECT_FALSE (processor.engine.sequencerRunning);
    }

    // The processor still remembers the host as playing, at its last position.
    EXPECT_TRUE (processor.hostPlaying);
    EXPECT_EQ (processor.lastPpqPosition, 0.0);
}

TEST_F (AudioCallback, HostJumpFarForwardLandsOnTheSameStepWithoutTakingEveryStep)
{
    set ("sequencerNumSteps", 8.0f);
    playHead.playing = true;
    playHead.ppq = 0.0;
    runBlock();

    // 10^6 boundaries crossed: the same step as 10^6 single steps, taken within one cycle.
    playHead.ppq = 500000.0;
    runBlock();
    const juce::ScopedLock sl (processor.engine.lock);
    // The block at ppq 0 gives step index 1. Moving to 500000 ppq at 0.5 ppq per step crosses 10^6
    // boundaries, and 1000001 % 8 = 1.
    EXPECT_EQ (processor.engine.currentStep, (1 + 1000000) % 8);
}

//==============================================================================
TEST_F (AudioCallback, SliceCountFollowsTheParameterFromTheFirstBlock)
{
    // Before any block the engine holds 8 slices. The first block applies the parameter value of
    // 16 and records it in previousNumSlices, without writing sequencerNumSteps.
    EXPECT_EQ (processor.engine.numSlices, 8);
    runBlock();
    EXPECT_EQ (processor.engine.numSlices, 16);
    EXPECT_EQ (processor.previousNumSlices, 16);
    EXPECT_EQ (get ("sequencerNumSteps"), 8.0f) << "the first block does not re-apply the pattern";

    // A list of another count is replaced by even slices on the next block.
    processor.engine.setSlicePoints ({ 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 1.0f });
    // Twelve points make 11 slices, which no longer matches the parameter's 16, so the next block
    // puts back 16 even slices.
    ASSERT_EQ (processor.engine.numSlices, 11);
    runBlock();
    EXPECT_EQ (processor.engine.numSlices, 16);

    ParameterWriteCounter steps (*processor.parameters.getParameter ("sequencerNumSteps"));
    set ("numSlices", 12.0f);
    runBlock();
    const auto points = processor.engine.getSlicePoints();
    // 12 slices give 13 points, with the middle one at 6 / 12 = 0.5. The steps parameter follows
    // to 12 in a single gesture.
    ASSERT_EQ (points.size(), 13u);
    EXPECT_FLOAT_EQ (points[6], 0.5f);
    EXPECT_EQ (get ("sequencerNumSteps"), 12.0f);
    EXPECT_EQ (steps.gestures, 1) << "the current pattern is re-applied with the steps parameter";
}

TEST_F (AudioCallback, SliceCountChangeWithSequencerOffSilencesTheSoundingSlice)
{
    // The first block settles the slice count, so the later change to 8 is the only change.
    runBlock();
    midi.addEvent (juce::MidiMessage::noteOn (1, 3, 1.0f), 0);
    runBlock();
    ASSERT_TRUE (processor.engine.isPlaying());

    // Going from 16 to 8 slices with the sequencer off stops the sounding slice and leaves the
    // sequencer stopped.
    set ("numSlices", 8.0f);
    runBlock();
    EXPECT_FALSE (processor.engine.isPlaying());
    EXPECT_FALSE (processor.engine.sequencerRunning);
}

TEST_F (AudioCallback, ParametersReachTheEngineMappedAndClamped)
{
    // Values out of range are clamped: 100 steps become 32, and stretch 100 gives 0.1, the same as
    // stretch 10. stretchFactor is 1 / stretch, so 2 gives 0.5. stretchPeriodMs is 1000 /
    // stretchRate, so 30 gives 33.3. Crossfade milliseconds become seconds, and playbackMode 0..3
    // maps to the four PlayMode values in order.
    const struct
    {
        const char* id;
        float value;
        double (*engineValue) (const SliceEngine&);
        double expected;
    } cases[] = {
        { "sequencerNumSteps", 100.0f, [] (const SliceEngine& e) { return (double) e.numSteps; }, 32.0 },
        { "sequencerNumSteps", 5.0f, [] (const SliceEngine& e) { return (double) e.numSteps; }, 5.0 },
        { "stretch", 1.0f, [] (const SliceEngine& e) { return (double) e.stretchFactor; }, 1.0 },
        { "stretch", 2.0f, [] (const SliceEngine& e) { return (double) e.stretchFactor; }, 0.5 },
        { "stretch", 10.0f, [] (const SliceEngine& e) { return (double) e.stretchFactor; }, 0.1 },
        { "stretch", 100.0f, [] (const SliceEngine& e) { return (double) e.stretchFactor; }, 0.1 },
        { "stretchRate", 1.0f, [] (const SliceEngine& e) { return (double) e.stretchPeriodMs; }, 1000.0 },
        { "stretchRate", 30.0f, [] (const SliceEngine& e) { return (double) e.stretchPeriodMs; }, 1000.0 / 30.0 },
        { "stretchRate", 1000.0f, [] (const SliceEngine& e) { return (double) e.stretchPeriodMs; }, 1.0 },
        { "crossfade", 50.0f, [] (const SliceEngine& e) { return (double) e.crossfadeSeconds; }, 0.05 },
        { "crossfade", 5000.0f, [] (const SliceEngine& e) { return (double) e.crossfadeSeconds; }, 5.0 },
        { "crossfade", 0.0f, [] (const SliceEngine& e) { return (double) e.crossfadeSeconds; }, 0.0 },
        { "rate", 0.1f, [] (const SliceEngine& e) { return (double) e.rate; }, 0.1 },
        { "rate", 4.0f, [] (const SliceEngine& e) { return (double) e.rate; }, 4.0 },
        { "sourceBPM", 95.5f, [] (const SliceEngine& e) { return (double) e.sourceBpm; }, 95.5 },
        { "sequencerStepDuration", 16.0f, [] (const SliceEngine& e) { return e.stepDuration; }, 16.0 },
        { "sequencerStepDuration", 0.25f, [] (const SliceEngine& e) { return e.stepDuration; }, 0.25 },
        { "stutterTimes", 64.0f, [] (const SliceEngine& e) { return (double) e.stutterTimes; }, 64.0 },
        { "stutterRate", 0.25f, [] (const SliceEngine& e) { return (double) e.stutterRate; }, 0.25 },
        { "stutterVolStart", -60.0f, [] (const SliceEngine& e) { return (double) e.stutterVolStartDb; }, -60.0 },
        { "stutterVolEnd", 6.0f, [] (const SliceEngine& e) { return (double) e.stutterVolEndDb; }, 6.0 },
        { "stutterPitchStart", -24.0f, [] (const SliceEngine& e) { return (double) e.stutterPitchStartSt; }, -24.0 },
        { "stutterPitchEnd", 12.5f, [] (const SliceEngine& e) { return (double) e.stutterPitchEndSt; }, 12.5 },
        { "stutterXfadeMs", 3.0f, [] (const SliceEngine& e) { return (double) e.stutterXfadeMs; }, 3.0 },
        { "tapeStopOnTime", 4000.0f, [] (const SliceEngine& e) { return (double) e.tapeStopOnMs; }, 4000.0 },
        { "tapeStopOffTime", 10.0f, [] (const SliceEngine& e) { return (double) e.tapeStopOffMs; }, 10.0 },
        { "reverse", 1.0f, [] (const SliceEngine& e) { return e.reverse ? 1.0 : 0.0; }, 1.0 },
        { "timestretchEnabled", 1.0f, [] (const SliceEngine& e) { return e.timestretchEnabled ? 1.0 : 0.0; }, 1.0 },
        { "sequencerWithReplacement", 1.0f, [] (const SliceEngine& e) { return e.withReplacement ? 1.0 : 0.0; }, 1.0 },
        { "playbackMode", 0.0f, [] (const SliceEngine& e) { return (double) e.playMode; }, (double) SliceEngine::PlayMode::oneshotSlice },
        { "playbackMode", 1.0f, [] (const SliceEngine& e) { return (double) e.playMode; }, (double) SliceEngine::PlayMode::oneshotSample },
        { "playbackMode", 2.0f, [] (const SliceEngine& e) { return (double) e.playMode; }, (double) SliceEngine::PlayMode::looping },
        { "playbackMode", 3.0f, [] (const SliceEngine& e) { return (double) e.playMode; }, (double) SliceEngine::PlayMode::pingpong },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + std::to_string (c.value));
        set (c.id, c.value);
        runBlock();
        const juce::ScopedLock sl (processor.engine.lock);
        // The tolerance of 1e-4 absorbs float storage of values such as 1000 / 30.
        EXPECT_NEAR (c.engineValue (processor.engine), c.expected, 1.0e-4);
    }
}

//==============================================================================
namespace
{
// Renders a few blocks of one held note and returns the output.
juce::AudioBuffer<float> renderHeldNote (ZindravelAudioProcessor& processor, float volumeDb, bool stereoOut,
                                         int busChannels, const juce::AudioBuffer<float>& sample)
{
    // A single output bus of one or two channels is set before prepareToPlay, so the processor's
    // layout matches the block buffers below.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (busChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.prepareToPlay (48000.0, 512);
    processor.engine.loadBuffer (sample, 48000.0);

    auto setPlain = [&processor] (const char* id, float v)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    setPlain ("outputVolume", volumeDb);
    setPlain ("outputStereo", stereoOut ? 1.0f : 0.0f);

    // Four blocks of 512 samples are copied end to end into a 2048-sample buffer. Only the first
    // block carries the note-on, for note 1.
    juce::AudioBuffer<float> out (busChannels, 4 * 512);
    juce::AudioBuffer<float> block (busChannels, 512);
    for (int b = 0; b < 4; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 1, 1.0f), 0);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < busChannels; ++ch)
            out.copyFrom (ch, b * 512, block, ch, 0, 512);
    }
    return out;
}

juce::AudioBuffer<float> stereoOpposites()
{
    // Left rises, right falls: the two channels never agree.
    juce::AudioBuffer<float> sample (2, 16 * 4800);
    for (int i = 0; i < sample.getNumSamples(); ++i)
    {
        // The level rises from 0.1 at sample 0 to just under 0.9. Every sample is at least 0.1 in
        // size, and the two channels always have opposite signs.
        const float level = 0.1f + 0.8f * (float) i / (float) sample.getNumSamples();
        sample.setSample (0, i, level);
        sample.setSample (1, i, -level);
    }
    return sample;
}
} // namespace

TEST (AudioCallbackOutput, OutputVolumeScalesEveryChannel)
{
    const struct
    {
        // Gain is 10^(dB / 20): -6 dB gives 0.501187, 24 dB gives 15.8489 and -98.9 dB gives
        // 1.135e-5. At -99 dB and below the output is silent.
        float volumeDb, gain;
    } cases[] = {
        { -100.0f, 0.0f }, { -99.0f, 0.0f }, { -98.9f, 1.135e-5f }, { -6.0f, 0.501187f }, { 0.0f, 1.0f }, { 24.0f, 15.8489f },
    };

    const auto sample = stereoOpposites();
    ZindravelAudioProcessor reference;
    // A processor at 0 dB renders the reference. Each case must equal gain times the reference at
    // every 37th sample, with the tolerance growing with any gain above 1.
    const auto unity = renderHeldNote (reference, 0.0f, true, 2, sample);
    ASSERT_GT (unity.getMagnitude (0, 0, unity.getNumSamples()), 0.05f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.volumeDb);
        ZindravelAudioProcessor processor;
        const auto out = renderHeldNote (processor, c.volumeDb, true, 2, sample);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); i += 37)
                ASSERT_NEAR (out.getSample (ch, i), c.gain * unity.getSample (ch, i), 1.0e-3f * std::max (1.0f, c.gain));
    }
}

TEST (AudioCallbackOutput, MonoFoldCopiesChannelZeroUnlessStereoOutputIsOn)
{
    const auto sample = stereoOpposites();
    {
        ZindravelAudioProcessor processor;
        // With stereo output off on a stereo bus, channel 1 must be an exact copy of channel 0 at
        // every sample.
        const auto folded = renderHeldNote (processor, 0.0f, false, 2, sample);
        ASSERT_GT (folded.getMagnitude (0, 0, folded.getNumSamples()), 0.05f);
        for (int i = 0; i < folded.getNumSamples(); ++i)
            ASSERT_EQ (folded.getSample (1, i), folded.getSample (0, i)) << i;
    }
    {
        ZindravelAudioProcessor processor;
        const auto stereo = renderHeldNote (processor, 0.0f, true, 2, sample);
        // With stereo output on, sample 1000 keeps the source's signs: positive on the left,
        // negative on the right.
        EXPECT_GT (stereo.getSample (0, 1000), 0.05f);
        EXPECT_LT (stereo.getSample (1, 1000), -0.05f);
    }
    {
        // A mono bus plays the sample's first channel; there is nothing to fold.
        ZindravelAudioProcessor processor;
        const auto mono = renderHeldNote (processor, 0.0f, false, 1, sample);
        EXPECT_EQ (mono.getNumChannels(), 1);
        EXPECT_GT (mono.getSample (0, 1000), 0.05f);
    }
}

TEST_F (AudioCallback, EmptyBlocksAndNoSampleStillRunEveryControlStep)
{
    // This processor has no sample loaded, and its first block has zero samples.
    ZindravelAudioProcessor empty;
    empty.setPlayHead (&playHead);
    empty.prepareToPlay (sampleRate, blockSize);
    playHead.playing = true;
    playHead.bpm = 140.0;
    playHead.ppq = 0.0;

    juce::AudioBuffer<float> none (2, 0);
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    empty.processBlock (none, notes);

    // Even without audio, that one block applies the slice count, writes the host's 140 BPM into
    // targetBPM and starts the sequencer.
    EXPECT_EQ (empty.engine.numSlices, 16);
    EXPECT_NEAR (empty.parameters.getRawParameterValue ("targetBPM")->load(), 140.0f, 1.0e-3f);
    EXPECT_TRUE (empty.engine.sequencerRunning);

    juce::AudioBuffer<float> out (2, blockSize);
    out.setSample (0, 0, 1.0f); // whatever the host left there is discarded
    empty.processBlock (out, notes);
    // Sample 0 held 1.0 before the call, so a zero magnitude shows the whole buffer was
    // overwritten.
    EXPECT_EQ (out.getMagnitude (0, 0, blockSize), 0.0f);
}

//==============================================================================
TEST_F (AudioCallback, StutterSwitchFallsBackAfterItsBurstAndArmsAgain)
{
    midi.addEvent (juce::MidiMessage::noteOn (1, 4, 1.0f), 0);
    runBlock();
    // Two repeats at rate 32 keep the burst short, well inside the 200-block cap below.
    set ("stutterTimes", 2.0f);
    set ("stutterRate", 32.0f);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ParameterWriteCounter switchWrites (*processor.parameters.getParameter ("stutterEnabled"));
        set ("stutterEnabled", 1.0f);
        runBlock();
        ASSERT_TRUE (processor.engine.stutterActive);

        int blocks = 0;
        // The loop runs until the switch parameter falls back off, or until 200 blocks have run.
        while (get ("stutterEnabled") > 0.5f && blocks++ < 200)
            runBlock();

        EXPECT_LE (get ("stutterEnabled"), 0.5f);
        EXPECT_EQ (switchWrites.gestures, 1) << "the fall-back is one gesture";
        // One more block after the fall-back must clear stutterFinished, so the second round can
        // arm the stutter again.
        runBlock();
        EXPECT_FALSE (processor.engine.stutterFinished);
    }
}

TEST_F (AudioCallback, BreakEventsRunOnceAfterEveryBlockThatTookASequencerStep)
{
    // With only the jump allowed at amount 0, each run of the break events takes exactly one
    // random percentage (two draws) and changes nothing.
    for (const char* id : { "breakAllowReverse", "breakAllowStutter", "breakAllowTimestretch", "breakAllowTapestop" })
        set (id, 0.0f);
    set ("breakAmount", 0.0f);
    set ("sequencerNumSteps", 32.0f);
    runBlock();

    // With 32 steps at 0.5 ppq per step, ppq 0.0 is the host start and counts one run, and 0.2
    // crosses nothing. 0.5 crosses one boundary; 0.5 to 1.6 crosses 1.0 and 1.5 yet still runs the
    // events only once; 1.7 crosses nothing.
    const struct
    {
        double ppq;
        int runs;
    } blocks[] = { { 0.0, 1 }, { 0.2, 0 }, { 0.5, 1 }, { 1.6, 1 }, { 1.7, 0 } };

    playHead.playing = true;
    for (const auto& b : blocks)
    {
        SCOPED_TRACE (b.ppq);
        // The expected generator is a copy of breakRandom advanced two draws per run. Comparing
        // whole generator states shows exactly how many draws the block took.
        auto expected = processor.breakRandom;
        expected.discard (2 * (unsigned long long) b.runs);
        playHead.ppq = b.ppq;
        runBlock();
        EXPECT_TRUE (processor.breakRandom == expected);
        // stepEvent must be clear after every block.
        EXPECT_FALSE (processor.engine.stepEvent.load());
    }
}

//==============================================================================
TEST_F (AudioCallback, NotesAndTheHostSyncedSequencerPlayTheSlicesHeard)
{
    namespace T = SlicedTones;
    // Each slice of this sample holds a tone of its own frequency, so the frequency measured
    // identifies the slice that played.
    loadSample (T::make (16), T::sampleRate);
    set ("sourceBPM", 120.0f);
    playHead.bpm = 120.0; // target = source: the tones keep their pitch

    // Collects whole blocks so a window can span several.
    juce::AudioBuffer<float> out (2, 0);
    // Appends each block to out, keeping earlier samples. While the host plays, ppq advances by
    // blockSize / sampleRate seconds times 2 quarter notes per second, as at 120 BPM.
    auto render = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            runBlock();
            const int at = out.getNumSamples();
            out.setSize (2, at + blockSize, true, false, true);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, at, buffer, ch, 0, blockSize);
            if (playHead.playing)
                *playHead.ppq += blockSize / T::sampleRate * 2.0;
        }
    };

    // Windows start after the 50 ms crossfade from the previous slice.
    for (const int note : { 60, 3, 17, 47 })
    {
        SCOPED_TRACE (note);
        // The frequency is measured over 4096 samples, starting 2560 samples into the note. Both
        // channels must be within 15 Hz of the tone for slice note % 16.
        const int start = out.getNumSamples();
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
        render (20);
        EXPECT_NEAR (T::frequencyAt (out, 0, start + 2560, 4096), T::frequencyOfSlice (note % 16), 15.0);
        EXPECT_NEAR (T::frequencyAt (out, 1, start + 2560, 4096), T::frequencyOfSlice (note % 16), 15.0);
    }

    // Host playback from the bar start: one step per eighth note, slices in straight order.
    processor.applySequencerPattern (1, true);
    playHead.playing = true;
    playHead.ppq = 0.0;
    const int start = out.getNumSamples();
    // This renders six slices' worth of blocks plus two. The measurement offsets assume a step
    // spans T::samplesPerSlice samples, so step n is measured 3072 samples into that span.
    render (6 * T::samplesPerSlice / blockSize + 2);

    for (int step = 0; step < 6; ++step)
    {
        SCOPED_TRACE (step);
        EXPECT_NEAR (T::frequencyAt (out, 0, start + step * T::samplesPerSlice + 3072, 4096),
                     T::frequencyOfSlice (step), 15.0);
    }
}

// Whatever the engine makes of a sample, the host never receives values that are not finite or
// absurdly large; loud but real output passes untouched.
TEST_F (AudioCallback, OutputThatIsNotFiniteOrAbsurdIsSilenced)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        // Full scale at 24 dB peaks at 15.848932 and passes untouched. A level of 1e3 at 24 dB,
        // 1e30, the infinities and NaN all give a peak of zero.
        float sampleValue, volumeDb, expectedPeak;
    } cases[] = {
        { 1.0f, 24.0f, 15.848932f },
        { -1.0f, 0.0f, 1.0f },
        { 1.0e30f, 0.0f, 0.0f },
        { 1.0e3f, 24.0f, 0.0f },
        { inf, 0.0f, 0.0f },
        { -inf, -100.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleValue << " at " << c.volumeDb << " dB");
        juce::AudioBuffer<float> sample (1, 48000);
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (0, i, c.sampleValue);
        loadSample (sample);
        set ("outputVolume", c.volumeDb);
        set ("crossfade", 0.0f);
        midi.addEvent (juce::MidiMessage::noteOn (1, 0, 1.0f), 0);
        runBlocks (2);

        bool allFinite = true;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                allFinite = allFinite && std::isfinite (buffer.getSample (ch, i));
        ASSERT_TRUE (allFinite);
        EXPECT_NEAR (buffer.getMagnitude (0, buffer.getNumSamples()), c.expectedPeak, 1.0e-3f);
    }
}

// "Randomize Order" draws a new step order when it is switched on, not in every block while it
// stays on (the order would change under every step), and not when it is switched off.
TEST_F (AudioCallback, RandomizeDrawsANewOrderOnlyWhenSwitchedOn)
{
    // A fixed seed makes the drawn orders repeatable.
    processor.engine.seedSequenceRandom (11);
    runBlock();

    // Rows 0 and 5 switch the option on, and each draws a new order. Staying on, switching off and
    // staying off all keep the current list.
    const struct
    {
        float randomize;
        bool newOrder;
    } blocks[] = {
        { 1.0f, true }, { 1.0f, false }, { 1.0f, false }, { 0.0f, false }, { 0.0f, false }, { 1.0f, true }, { 1.0f, false },
    };

    for (size_t b = 0; b < std::size (blocks); ++b)
    {
        SCOPED_TRACE (b);
        set ("sequencerRandomize", blocks[b].randomize);
        std::vector<int> before;
        {
            const juce::ScopedLock sl (processor.engine.lock);
            before = processor.engine.stepList;
        }

        runBlock();

        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_TRUE (processor.engine.useStepList);
        // useStepList stays true throughout. stepList differs from the copy taken before the block
        // only in the rows that expect a new order.
        EXPECT_EQ (processor.engine.stepList != before, blocks[b].newOrder);
    }
}
