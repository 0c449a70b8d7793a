/*
 * Turns MIDI controller messages into parameter changes. cacheControllerTargets fills both lookup
 * tables, so it has to run before handleController reads them. Learned mappings from
 * ccMappingManager come first, and the fixed default map acts only when no learned control takes
 * the message. While learning, the next controller message sets a mapping and has no other effect.
 */
#include "ZindravelAudioProcessor.h"

namespace
{
// One row of the fixed map: a controller number, the parameter it drives, and whether it acts as
// an on/off switch.
struct DefaultControllerEntry
{
    int controller;
    const char* parameterID;
    bool toggle;
};

// The fixed default controller map; controller 8 ("playbackMode") is banded separately.
// Controllers 0, 34 to 63 and 78 to 127 have no default action.
constexpr DefaultControllerEntry defaultControllerMap[] = {
    { 1, "outputVolume", false },
    { 2, "breakAmount", false },
    { 3, "zoltTrigger", true },
    { 4, "rate", false },
    { 5, "crossfade", false },
    { 6, "numSlices", false },
    { 7, "reverse", true },
    { 9, "sourceBPM", false },
    { 10, "targetBPM", false },
    { 11, "stretch", false },
    { 12, "stretchRate", false },
    { 13, "stutterTimes", false },
    { 14, "stutterRate", false },
    { 15, "sequencerNumSteps", false },
    { 16, "sequencerStepDuration", false },
    { 17, "stutterVolStart", false },
    { 18, "stutterVolEnd", false },
    { 19, "stutterPitchStart", false },
    { 20, "stutterPitchEnd", false },
    { 21, "stutterXfadeMs", false },
    { 22, "tapeStopOnTime", false },
    { 23, "tapeStopOffTime", false },
    { 24, "sequencerRerollBeats", false },
    { 25, "breakReverseProbability", false },
    { 26, "breakStutterProbability", false },
    { 27, "breakStretchProbability", false },
    { 28, "breakReverseDurationMin", false },
    { 29, "breakReverseDurationMax", false },
    { 30, "breakStutterStepsMin", false },
    { 31, "breakStutterStepsMax", false },
    { 32, "breakStretchDurationMin", false },
    { 33, "breakStretchDurationMax", false },
    { 64, "outputStereo", true },
    { 65, "pitchPreserve", true },
    { 66, "timestretchEnabled", true },
    { 67, "breakTrigger", true },
    { 68, "breakAllowReverse", true },
    { 69, "breakAllowStutter", true },
    { 70, "breakAllowTimestretch", true },
    { 71, "breakAllowTapestop", true },
    { 72, "breakAllowJump", true },
    { 73, "sequencerEnabled", true },
    { 74, "sequencerRandomize", true },
    { 75, "sequencerWithReplacement", true },
    { 76, "stutterEnabled", true },
    { 77, "tapeStopEnabled", true },
};

// This controller's value is cut into four bands instead of being scaled.
constexpr int playbackModeController = 8;

// Learned switches take on/off; every other learned control takes the value scaled to 0..1.
constexpr bool isLearnedToggle (int id) noexcept
{
    // Assumes the learned switch IDs run in one block from pitchPreserveButton to tapeStopButton,
    // both ends included.
    return id >= CCMappingManager::pitchPreserveButton && id <= CCMappingManager::tapeStopButton;
}

constexpr bool isControllerOn (int value) noexcept
{
    // Values from 64 to 127 mean on, and 0 to 63 mean off.
    return value >= 64;
}
} // namespace

void ZindravelAudioProcessor::cacheControllerTargets()
{
    // getParameter gives nullptr for an unknown ID. The setters check for this, so such an entry
    // does nothing.
    for (const auto& entry : defaultControllerMap)
        defaultControllerTargets[(size_t) entry.controller] = {
            entry.toggle ? ControllerAction::toggle : ControllerAction::normalised,
            parameters.getParameter (entry.parameterID)
        };

    // Set after the loop, so this banded action is what controller 8 does.
    defaultControllerTargets[(size_t) playbackModeController] = { ControllerAction::playbackModeBands,
                                                                  parameters.getParameter ("playbackMode") };

    for (int id = 0; id < CCMappingManager::numMappableControls; ++id)
    {
        const auto parameterID = CCMappingManager::getParameterID (id);
        // A control with no parameter ID gets a null entry, and handleController skips it.
        learnedControlParameters[(size_t) id] = parameterID.isEmpty() ? nullptr : parameters.getParameter (parameterID);
    }
}

// Audio thread. Takes the map's lock, never the engine lock (a pattern change takes that itself).
void ZindravelAudioProcessor::handleController (int controllerNumber, int value)
{
    if (ccMappingManager.isLearning())
    {
        // A completed learn consumes the message.
        ccMappingManager.setMapping (ccMappingManager.getLearnTarget(), controllerNumber);
        ccMappingManager.stopLearning();
        return;
    }

    // For example, a value of 64 scales to about 0.504.
    const float v = (float) value / 127.0f;
    bool handled = false;

    for (const int id : ccMappingManager.getControlsForCC (controllerNumber))
    {
        if (id == CCMappingManager::zoltKnob)
        {
            // The ZOLT knob drives the pattern directly and counts as handled even though it has
            // no parameter.
            patternFromControllerValue (v);
            handled = true;
            continue;
        }

        // AUTO and EVEN have no parameter: stored and shown, but the default map still acts.
        auto* parameter = learnedControlParameters[(size_t) id];
        if (parameter == nullptr)
            continue;

        if (isLearnedToggle (id))
            setToggleFromController (parameter, value);
        else
            setParameterFromController (parameter, v);

        handled = true;
    }

    // This includes a controller that is mapped only to controls without a parameter, which falls
    // through to its default action.
    if (! handled)
        applyDefaultControllerMap (controllerNumber, value);
}

void ZindravelAudioProcessor::applyDefaultControllerMap (int controllerNumber, int value)
{
    // Numbers outside the table are ignored, whatever its size.
    if (controllerNumber < 0 || controllerNumber >= (int) defaultControllerTargets.size())
        return;

    const auto& target = defaultControllerTargets[(size_t) controllerNumber];

    switch (target.action)
    {
        case ControllerAction::none:
            break;
        case ControllerAction::normalised:
            setParameterFromController (target.parameter, (float) value / 127.0f);
            break;
        case ControllerAction::toggle:
            setToggleFromController (target.parameter, value);
            break;
        case ControllerAction::playbackModeBands:
            // Four equal bands of the controller select the four modes in order.
            setParameterFromController (target.parameter, (float) juce::jlimit (0, 3, value / 32) / 3.0f);
            break;
    }
}

void ZindravelAudioProcessor::setParameterFromController (juce::RangedAudioParameter* parameter, float normalisedValue)
{
    // Takes a 0..1 value, which the parameter's own range turns into plain units.
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (normalisedValue);
}

void ZindravelAudioProcessor::setToggleFromController (juce::RangedAudioParameter* parameter, int value)
{
    // Writes exactly 0 or 1, so the switch sees no values in between.
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (isControllerOn (value) ? 1.0f : 0.0f);
}
