#include <gtest/gtest.h>

#include "engine/ZindravelAudioProcessor.h"

#include <map>
#include <set>

struct ProcessorTestAccess
{
    static void handleController (ZindravelAudioProcessor& processor, int controller, int value)
    {
        processor.handleController (controller, value);
    }
};

namespace
{
using Controls = CCMappingManager;

void sendController (ZindravelAudioProcessor& processor, int controller, int value)
{
    ProcessorTestAccess::handleController (processor, controller, value);
}

float plain (ZindravelAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

std::map<juce::String, float> snapshot (ZindravelAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

// The parameters whose value differs between two snapshots.
std::set<juce::String> changed (const std::map<juce::String, float>& before, const std::map<juce::String, float>& after)
{
    std::set<juce::String> ids;
    for (const auto& [id, value] : after)
        if (before.at (id) != value)
            ids.insert (id);
    return ids;
}
} // namespace

TEST (ControllerHandling, DefaultMapSetsOneParameterPerMessage)
{
    const struct
    {
        int controller;
        int value;
        const char* parameterID;
        float expected;
    } cases[] = {
        { 74, 100, "sequencerRandomize", 1.0f },
        { 64, 64, "outputStereo", 1.0f },
        { 68, 63, "breakAllowReverse", 0.0f },
        { 8, 40, "playbackMode", 1.0f },
        { 8, 31, "playbackMode", 0.0f },
        { 8, 96, "playbackMode", 3.0f },
        { 3, 127, "zoltTrigger", 1.0f },
        { 1, 127, "outputVolume", 24.0f },
        { 1, 0, "outputVolume", -100.0f },
        { 6, 0, "numSlices", 1.0f },
        { 9, 127, "sourceBPM", 300.0f },
        { 33, 0, "breakStretchDurationMax", 100.0f },
    };

    for (const auto& c : cases)
    {
        ZindravelAudioProcessor processor;
        const auto before = snapshot (processor);

        sendController (processor, c.controller, c.value);

        EXPECT_EQ (changed (before, snapshot (processor)), std::set<juce::String> { c.parameterID })
            << "controller " << c.controller << " value " << c.value;
        EXPECT_NEAR (plain (processor, c.parameterID), c.expected, 1.0e-4f)
            << "controller " << c.controller << " value " << c.value;
        EXPECT_EQ (processor.currentPattern, 1) << "no default controller changes the pattern";
    }
}

TEST (ControllerHandling, SwitchThresholdAndModeBandsFollowEachMessage)
{
    ZindravelAudioProcessor processor;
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
        sendController (processor, step.controller, step.value);
        EXPECT_EQ (plain (processor, step.parameterID), step.expected) << step.controller << " " << step.value;
    }
}

TEST (ControllerHandling, EveryParameterAnswersToExactlyOneDefaultController)
{
    ZindravelAudioProcessor processor;
    std::map<juce::String, std::set<int>> controllersOf;
    std::set<int> silentControllers;

    for (int controller = 0; controller < 128; ++controller)
    {
        std::set<juce::String> moved;
        for (const int value : { 0, 127 })
        {
            const auto before = snapshot (processor);
            sendController (processor, controller, value);
            for (const auto& id : changed (before, snapshot (processor)))
                moved.insert (id);
        }

        EXPECT_LE (moved.size(), 1u) << "controller " << controller;
        if (moved.empty())
            silentControllers.insert (controller);
        for (const auto& id : moved)
            controllersOf[id].insert (controller);
    }

    EXPECT_EQ (controllersOf.size(), 47u);
    for (const auto& [id, controllers] : controllersOf)
        EXPECT_EQ (controllers.size(), 1u) << id;

    std::set<int> expectedSilent { 0 };
    for (int c = 34; c <= 63; ++c)
        expectedSilent.insert (c);
    for (int c = 78; c <= 127; ++c)
        expectedSilent.insert (c);
    EXPECT_EQ (silentControllers, expectedSilent);
}

TEST (ControllerHandling, LearnedControlTakesPrecedenceOverTheDefaultMap)
{
    ZindravelAudioProcessor processor;
    processor.ccMappingManager.setMapping (Controls::stretchButton, 20);
    const auto before = snapshot (processor);

    sendController (processor, 20, 64);

    EXPECT_EQ (changed (before, snapshot (processor)), std::set<juce::String> { "timestretchEnabled" });
    EXPECT_EQ (plain (processor, "timestretchEnabled"), 1.0f);
}

TEST (ControllerHandling, ControlsWithoutParameterStillLetTheDefaultMapAct)
{
    for (const int id : { (int) Controls::autoButton, (int) Controls::evenButton, 24 })
    {
        ZindravelAudioProcessor processor;
        processor.ccMappingManager.setMapping (id, 20);
        const auto before = snapshot (processor);

        sendController (processor, 20, 127);

        EXPECT_EQ (processor.ccMappingManager.getCCForControl (id), 20) << id;
        EXPECT_EQ (changed (before, snapshot (processor)), std::set<juce::String> { "stutterPitchEnd" }) << id;
        EXPECT_FLOAT_EQ (plain (processor, "stutterPitchEnd"), 24.0f) << id;
    }
}

TEST (ControllerHandling, ControlsSharingAControllerAllMove)
{
    ZindravelAudioProcessor processor;
    processor.ccMappingManager.setMapping (Controls::rateDial, 50);
    processor.ccMappingManager.setMapping (Controls::breakKnob, 50);
    processor.ccMappingManager.setMapping (Controls::reverseButton, 50);
    processor.ccMappingManager.setMapping (Controls::autoButton, 50);
    const auto before = snapshot (processor);

    sendController (processor, 50, 127);

    EXPECT_EQ (changed (before, snapshot (processor)), (std::set<juce::String> { "rate", "breakAmount", "reverse" }));
    EXPECT_FLOAT_EQ (plain (processor, "rate"), 4.0f);
    EXPECT_FLOAT_EQ (plain (processor, "breakAmount"), 100.0f);
    EXPECT_EQ (plain (processor, "reverse"), 1.0f);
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
        { Controls::stutterButton, 63, "stutterEnabled", 0.0f },
        { Controls::volumeControl, 0, "outputVolume", -100.0f },
        { Controls::xfadeDial, 127, "crossfade", 5000.0f },
        { Controls::stutterDial, 0, "stutterTimes", 1.0f },
    };

    for (const auto& c : cases)
    {
        ZindravelAudioProcessor processor;
        processor.ccMappingManager.setMapping (c.id, 90);
        if (c.expected == 0.0f)
            processor.parameters.getParameter (c.parameterID)->setValueNotifyingHost (1.0f);

        sendController (processor, 90, c.value);

        EXPECT_NEAR (plain (processor, c.parameterID), c.expected, 1.0e-3f) << "control " << c.id << " value " << c.value;
    }
}

TEST (ControllerHandling, CompletedLearnConsumesTheMessage)
{
    // Controller 7 is also REVERSE! in the default map: the learning message must not reach it.
    for (const int controller : { 42, 7 })
    {
        ZindravelAudioProcessor processor;
        int callbacks = 0;
        processor.ccMappingManager.setOnMappingsChanged ([&callbacks] { ++callbacks; });
        processor.ccMappingManager.startLearning (Controls::pitchPreserveButton);
        const auto before = snapshot (processor);

        sendController (processor, controller, 127);

        EXPECT_FALSE (processor.ccMappingManager.isLearning());
        EXPECT_EQ (processor.ccMappingManager.getCCForControl (Controls::pitchPreserveButton), controller);
        EXPECT_EQ (callbacks, 2) << "once for the mapping, once for the end of learning";
        EXPECT_TRUE (changed (before, snapshot (processor)).empty()) << controller;

        sendController (processor, controller, 127);

        EXPECT_EQ (changed (before, snapshot (processor)), std::set<juce::String> { "pitchPreserve" }) << controller;
        EXPECT_EQ (callbacks, 2);
        processor.ccMappingManager.setOnMappingsChanged ({});
    }
}
