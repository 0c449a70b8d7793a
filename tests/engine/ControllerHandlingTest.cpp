/*
 * Tests how the processor turns MIDI controller messages into parameter changes. A fixed default
 * map drives controllers 1 to 33 and 64 to 77, and learned mappings from ccMappingManager take
 * precedence over it. Switches turn on at 64, the mode control splits values into bands, the
 * learned zolt knob selects a pattern, and the message that completes a learn is consumed.
 * ControllerRig prepares a processor at 48 kHz with 512-sample blocks and puts each message at
 * offset 0 of a block. It compares snapshots of every ranged parameter's plain value before and
 * after, to find exactly which parameters moved.
 */
#include <gtest/gtest.h>

#include "engine/ZindravelAudioProcessor.h"

#include <map>
#include <set>

namespace
{
using Controls = CCMappingManager;
using Snapshot = std::map<juce::String, float>;

// A prepared processor whose controllers arrive as a host sends them: in the MIDI buffer of a
// block. One block has run already, so a later block holds only the message's own effects.
struct ControllerRig
{
    ControllerRig()
    {
        processor.prepareToPlay (48000.0, 512);
        runBlock();
    }

    // The message sits at sample 0 and its block is rendered at once, so its effect is visible as
    // soon as send returns.
    void send (int controller, int value, int channel = 1)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, value), 0);
        runBlock();
    }

    void runBlock()
    {
        processor.processBlock (buffer, midi);
        // Clearing keeps a message from being handled again in the next block.
        midi.clear();
    }

    float plain (const char* id)
    {
        // The raw parameter value is the plain, unnormalised one, e.g. 24 dB for outputVolume, not
        // a 0 to 1 fraction.
        return processor.parameters.getRawParameterValue (id)->load();
    }

    // Values are converted from the normalised 0 to 1 form to plain units, so they compare
    // directly with plain().
    Snapshot snapshot()
    {
        Snapshot values;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
        return values;
    }

    // The parameters that moved since `before`.
    std::set<juce::String> changedSince (const Snapshot& before)
    {
        std::set<juce::String> ids;
        for (const auto& [id, value] : snapshot())
            if (before.at (id) != value)
                ids.insert (id);
        return ids;
    }

    ZindravelAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
};

using Changed = std::set<juce::String>;
} // namespace

// Each case uses a fresh rig, so only the one message acts, and exactly one parameter must move.
TEST (ControllerHandling, DefaultMapSetsOneParameterOnAnyChannel)
{
    const struct
    {
        int controller;
        int value;
        int channel;
        const char* parameterID;
        float expected;
    } cases[] = {
        { 74, 100, 1, "sequencerRandomize", 1.0f },
        { 64, 64, 16, "outputStereo", 1.0f },
        { 68, 63, 5, "breakAllowReverse", 0.0f },
        { 8, 40, 1, "playbackMode", 1.0f },
        { 8, 31, 1, "playbackMode", 0.0f },
        { 8, 96, 9, "playbackMode", 3.0f },
        { 3, 127, 1, "zoltTrigger", 1.0f },
        { 1, 127, 1, "outputVolume", 24.0f },
        { 1, 0, 2, "outputVolume", -100.0f },
        { 6, 0, 1, "numSlices", 1.0f },
        { 9, 127, 1, "sourceBPM", 300.0f },
        { 33, 0, 1, "breakStretchDurationMax", 100.0f },
    };

    // Mode bands: 31 gives 0, 40 gives 1, 96 gives 3. Volume spans -100 dB at 0 to 24 dB at 127.
    for (const auto& c : cases)
    {
        ControllerRig rig;
        const auto before = rig.snapshot();

        rig.send (c.controller, c.value, c.channel);

        const auto where = "controller " + std::to_string (c.controller) + " value " + std::to_string (c.value);
        EXPECT_EQ (rig.changedSince (before), Changed { c.parameterID }) << where;
        EXPECT_NEAR (rig.plain (c.parameterID), c.expected, 1.0e-4f) << where;
        // The processor's pattern starts at 1, and it must still be 1 after any default
        // controller.
        EXPECT_EQ (rig.processor.currentPattern, 1) << "no default controller changes the pattern; " << where;
    }
}

// One rig is reused, so each step checks that a message sets the value outright, whatever came
// before: 63 turns the switch off again, and 31 returns the mode to 0 from 3.
TEST (ControllerHandling, SwitchThresholdAndModeBandsFollowEachMessage)
{
    ControllerRig rig;
    const struct
    {
        int controller;
        int value;
        const char* parameterID;
        float expected;
    } steps[] = {
        { 74, 100, "sequencerRandomize", 1.0f },
        { 74, 63, "sequencerRandomize", 0.0f },
        { 74, 64, "sequencerRandomize", 1.0f },
        { 74, 0, "sequencerRandomize", 0.0f },
        { 8, 0, "playbackMode", 0.0f },
        { 8, 32, "playbackMode", 1.0f },
        { 8, 63, "playbackMode", 1.0f },
        { 8, 64, "playbackMode", 2.0f },
        { 8, 95, "playbackMode", 2.0f },
        { 8, 127, "playbackMode", 3.0f },
        { 8, 31, "playbackMode", 0.0f },
    };

    for (const auto& step : steps)
    {
        rig.send (step.controller, step.value);
        EXPECT_EQ (rig.plain (step.parameterID), step.expected) << step.controller << " " << step.value;
    }
}

// Which parameter each controller drives: a misspelt ID leaves a controller dead, and two
// swapped entries would still give every parameter exactly one controller.
TEST (ControllerHandling, EveryDefaultControllerDrivesItsOwnParameter)
{
    // The map holds 33 controllers from 1 to 33 and 14 from 64 to 77, 47 in all.
    std::map<int, juce::String> expected {
        { 1, "outputVolume" }, { 2, "breakAmount" }, { 3, "zoltTrigger" }, { 4, "rate" }, { 5, "crossfade" },
        { 6, "numSlices" }, { 7, "reverse" }, { 8, "playbackMode" }, { 9, "sourceBPM" }, { 10, "targetBPM" },
        { 11, "stretch" }, { 12, "stretchRate" }, { 13, "stutterTimes" }, { 14, "stutterRate" },
        { 15, "sequencerNumSteps" }, { 16, "sequencerStepDuration" }, { 17, "stutterVolStart" },
        { 18, "stutterVolEnd" }, { 19, "stutterPitchStart" }, { 20, "stutterPitchEnd" }, { 21, "stutterXfadeMs" },
        { 22, "tapeStopOnTime" }, { 23, "tapeStopOffTime" }, { 24, "sequencerRerollBeats" },
        { 25, "breakReverseProbability" }, { 26, "breakStutterProbability" }, { 27, "breakStretchProbability" },
        { 28, "breakReverseDurationMin" }, { 29, "breakReverseDurationMax" }, { 30, "breakStutterStepsMin" },
        { 31, "breakStutterStepsMax" }, { 32, "breakStretchDurationMin" }, { 33, "breakStretchDurationMax" },
        { 64, "outputStereo" }, { 65, "pitchPreserve" }, { 66, "timestretchEnabled" }, { 67, "breakTrigger" },
        { 68, "breakAllowReverse" }, { 69, "breakAllowStutter" }, { 70, "breakAllowTimestretch" },
        { 71, "breakAllowTapestop" }, { 72, "breakAllowJump" }, { 73, "sequencerEnabled" },
        { 74, "sequencerRandomize" }, { 75, "sequencerWithReplacement" }, { 76, "stutterEnabled" },
        { 77, "tapeStopEnabled" },
    };

    std::set<juce::String> driven;
    for (int controller = 0; controller < 128; ++controller)
    {
        Changed moved;
        // Both extremes are sent, each to a fresh rig, so a parameter that already sits at one end
        // still shows movement at the other.
        for (const int value : { 0, 127 })
        {
            ControllerRig rig;
            const auto before = rig.snapshot();
            rig.send (controller, value);
            const auto changed = rig.changedSince (before);
            moved.insert (changed.begin(), changed.end());
        }

        // Controllers 0, 34 to 63 and 78 to 127 have no default action.
        const auto entry = expected.find (controller);
        EXPECT_EQ (moved, entry == expected.end() ? Changed {} : Changed { entry->second }) << "controller " << controller;
        driven.insert (moved.begin(), moved.end());
    }

    // 47 distinct parameters for 47 controllers means no two controllers drive the same parameter.
    EXPECT_EQ (driven.size(), 47u);
}

// Controller 20 drives stutterPitchEnd by default. Once stretchButton learns it, only
// timestretchEnabled may move, and 64 is enough to switch it on.
TEST (ControllerHandling, LearnedControlTakesPrecedenceOverTheDefaultMap)
{
    ControllerRig rig;
    rig.processor.ccMappingManager.setMapping (Controls::stretchButton, 20);
    const auto before = rig.snapshot();

    rig.send (20, 64);

    EXPECT_EQ (rig.changedSince (before), Changed { "timestretchEnabled" });
    EXPECT_EQ (rig.plain ("timestretchEnabled"), 1.0f);
}

TEST (ControllerHandling, ControlsWithoutParameterStillLetTheDefaultMapAct)
{
    // autoButton, evenButton and id 24 have no parameter. Mapping them keeps the entry, but
    // controller 20 still reaches its default, where 127 gives 24 semitones.
    for (const int id : { (int) Controls::autoButton, (int) Controls::evenButton, 24 })
    {
        ControllerRig rig;
        rig.processor.ccMappingManager.setMapping (id, 20);
        const auto before = rig.snapshot();

        rig.send (20, 127);

        EXPECT_EQ (rig.processor.ccMappingManager.getCCForControl (id), 20) << id;
        EXPECT_EQ (rig.changedSince (before), Changed { "stutterPitchEnd" }) << id;
        EXPECT_FLOAT_EQ (rig.plain ("stutterPitchEnd"), 24.0f) << id;
    }
}

// autoButton has no parameter, so four controls on controller 50 move three parameters. 127 takes
// rate and breakAmount to their maxima of 4 and 100.
TEST (ControllerHandling, ControlsSharingAControllerAllMove)
{
    ControllerRig rig;
    auto& map = rig.processor.ccMappingManager;
    map.setMapping (Controls::rateDial, 50);
    map.setMapping (Controls::breakKnob, 50);
    map.setMapping (Controls::reverseButton, 50);
    map.setMapping (Controls::autoButton, 50);
    const auto before = rig.snapshot();

    rig.send (50, 127);

    EXPECT_EQ (rig.changedSince (before), (Changed { "rate", "breakAmount", "reverse" }));
    EXPECT_FLOAT_EQ (rig.plain ("rate"), 4.0f);
    EXPECT_FLOAT_EQ (rig.plain ("breakAmount"), 100.0f);
    EXPECT_EQ (rig.plain ("reverse"), 1.0f);
}

TEST (ControllerHandling, LearnedControlsScaleTheValueOrSwitchAt64)
{
    const struct
    {
        int id;
        int value;
        const char* parameterID;
        float expected;
    } cases[] = {
        // The mode control hands the scaled value to the choice, which rounds it.
        { Controls::modeComboBox, 21, "playbackMode", 0.0f },
        { Controls::modeComboBox, 22, "playbackMode", 1.0f },
        { Controls::modeComboBox, 63, "playbackMode", 1.0f },
        { Controls::modeComboBox, 64, "playbackMode", 2.0f },
        { Controls::modeComboBox, 105, "playbackMode", 2.0f },
        { Controls::modeComboBox, 106, "playbackMode", 3.0f },
        { Controls::pitchPreserveButton, 64, "pitchPreserve", 1.0f },
        { Controls::tapeStopButton, 127, "tapeStopEnabled", 1.0f },
        { Controls::reverseButton, 63, "reverse", 0.0f },
        { Controls::volumeControl, 0, "outputVolume", -100.0f },
        { Controls::xfadeDial, 127, "crossfade", 5000.0f },
        { Controls::stutterDial, 0, "stutterTimes", 1.0f },
    };

    for (const auto& c : cases)
    {
        ControllerRig rig;
        rig.processor.ccMappingManager.setMapping (c.id, 90);
        // A parameter expected to end at 0 is first raised to its maximum, so 0 shows the message
        // moved it rather than leaving a default in place.
        if (c.expected == 0.0f)
            rig.processor.parameters.getParameter (c.parameterID)->setValueNotifyingHost (1.0f);

        rig.send (90, c.value);

        EXPECT_NEAR (rig.plain (c.parameterID), c.expected, 1.0e-3f) << "control " << c.id << " value " << c.value;
    }
}

TEST (ControllerHandling, LearnedZoltKnobSelectsThePattern)
{
    const struct
    {
        int value;
        int pattern;
    } cases[] = { { 0, 1 }, { 3, 1 }, { 4, 2 }, { 64, 10 }, { 123, 17 }, { 124, 18 }, { 127, 18 } };

    for (const auto& c : cases)
    {
        ControllerRig rig;
        rig.processor.ccMappingManager.setMapping (Controls::zoltKnob, 1);
        const float volumeBefore = rig.plain ("outputVolume");

        rig.send (1, c.value);

        EXPECT_EQ (rig.processor.currentPattern, c.pattern) << c.value;
        // Controller 1 is outputVolume's default. The learned zolt knob must take the message,
        // leaving the volume exactly as it was.
        EXPECT_EQ (rig.plain ("outputVolume"), volumeBefore) << "controller 1's default must not act; value " << c.value;
    }
}

TEST (ControllerHandling, CompletedLearnConsumesTheMessage)
{
    // Controller 7 is also REVERSE! in the default map: the learning message must not reach it.
    for (const int controller : { 42, 7 })
    {
        ControllerRig rig;
        auto& map = rig.processor.ccMappingManager;
        int callbacks = 0;
        map.setOnMappingsChanged ([&callbacks] { ++callbacks; });
        map.startLearning (Controls::pitchPreserveButton);
        const auto before = rig.snapshot();

        // This message only completes the learn and must change no parameter, even on controller
        // 7, which defaults to REVERSE!.
        rig.send (controller, 127);

        EXPECT_FALSE (map.isLearning());
        EXPECT_EQ (map.getCCForControl (Controls::pitchPreserveButton), controller);
        EXPECT_EQ (callbacks, 2) << "once for the mapping, once for the end of learning";
        EXPECT_TRUE (rig.changedSince (before).empty()) << controller;

        // The same message now reaches pitchPreserve through the new mapping. For controller 7 the
        // default REVERSE! must stay still too.
        rig.send (controller, 127);

        EXPECT_EQ (rig.changedSince (before), Changed { "pitchPreserve" }) << controller;
        EXPECT_EQ (callbacks, 2);
        map.setOnMappingsChanged ({});
    }
}

TEST (ControllerHandling, NotesNeitherCompleteNorCancelLearning)
{
    ControllerRig rig;
    auto& map = rig.processor.ccMappingManager;
    map.startLearning (Controls::stutterDial);

    // A note-on, a note-off and pitch wheel at offsets 0, 10 and 20 check that only controller
    // messages end a learn.
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    rig.midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 20);
    rig.runBlock();

    EXPECT_TRUE (map.isLearning());
    EXPECT_EQ (map.getCCForControl (Controls::stutterDial), -1);

    // Within one block the first controller completes the learn and the next one is mapped.
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 55, 0), 0);
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 55, 127), 1);
    rig.runBlock();

    EXPECT_FALSE (map.isLearning());
    EXPECT_EQ (map.getCCForControl (Controls::stutterDial), 55);
    // The second message, at offset 1, already drives the freshly learned stutterDial, where 127
    // gives 64 stutter times.
    EXPECT_EQ (rig.plain ("stutterTimes"), 64.0f);
}
