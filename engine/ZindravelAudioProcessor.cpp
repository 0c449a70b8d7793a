#include "ZindravelAudioProcessor.h"

#include "../ui/ZindravelAudioProcessorEditor.h"

#include <cstdint>
#include <iterator>

ZindravelAudioProcessor::ZindravelAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "ZindravelParams", createParameterLayout()),
      breakRandom (std::random_device{}())
{
    cacheControllerTargets();
    formatManager.registerBasicFormats();
}

ZindravelAudioProcessor::~ZindravelAudioProcessor() = default;

const juce::String ZindravelAudioProcessor::getName() const { return "ZINDRAVEL"; }

void ZindravelAudioProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate);

    if (randomSequence.empty())
        regenerateRandomSequence();

    applySequencerPattern (1, true);
}

void ZindravelAudioProcessor::releaseResources()
{
    engine.stop();
}

void ZindravelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

double ZindravelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool ZindravelAudioProcessor::acceptsMidi() const { return true; }
bool ZindravelAudioProcessor::producesMidi() const { return false; }
bool ZindravelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* ZindravelAudioProcessor::createEditor()
{
    return new ZindravelAudioProcessorEditor (*this);
}

bool ZindravelAudioProcessor::hasEditor() const { return true; }

int ZindravelAudioProcessor::getNumPrograms() { return 1; }
int ZindravelAudioProcessor::getCurrentProgram() { return 0; }
void ZindravelAudioProcessor::setCurrentProgram (int) {}
const juce::String ZindravelAudioProcessor::getProgramName (int) { return {}; }
void ZindravelAudioProcessor::changeProgramName (int, const juce::String&) {}

void ZindravelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void ZindravelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

bool ZindravelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorValueTreeState::ParameterLayout ZindravelAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    auto addFloat = [&params] (const char* id, const char* name, float start, float end,
                               float interval, float skew, float defaultValue)
    {
        params.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name,
            juce::NormalisableRange<float> (start, end, interval, skew), defaultValue));
    };
    auto addInt = [&params] (const char* id, const char* name, int minValue, int maxValue, int defaultValue)
    {
        params.push_back (std::make_unique<juce::AudioParameterInt> (
            juce::ParameterID { id, 1 }, name, minValue, maxValue, defaultValue));
    };
    auto addBool = [&params] (const char* id, const char* name, bool defaultValue)
    {
        params.push_back (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { id, 1 }, name, defaultValue));
    };

    addFloat ("rate", "Rate", 0.1f, 4.0f, 0.01f, 0.5f, 1.0f);
    addFloat ("outputVolume", "Output Volume", -100.0f, 24.0f, 0.1f, 2.0f, 0.0f);
    addBool ("outputStereo", "Output Stereo", false);
    addBool ("reverse", "Reverse", false);
    addInt ("numSlices", "Num Slices", 1, 128, 16);
    addFloat ("crossfade", "Crossfade", 0.0f, 5000.0f, 1.0f, 0.5f, 50.0f);
    params.push_back (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "playbackMode", 1 }, "Playback Mode",
        juce::StringArray { "Oneshot Slice", "Oneshot Sample", "Looping", "Pingpong" }, 2));
    addFloat ("sourceBPM", "Source BPM", 20.0f, 300.0f, 0.1f, 1.0f, 120.0f);
    addFloat ("targetBPM", "Target BPM", 20.0f, 300.0f, 0.1f, 1.0f, 175.0f);
    addBool ("pitchPreserve", "Preserve Pitch", false);
    addFloat ("stretch", "Stretch", 1.0f, 100.0f, 0.1f, 0.3f, 50.0f);
    addFloat ("stretchRate", "Stretch Rate", 1.0f, 1000.0f, 0.01f, 0.3f, 30.0f);
    addBool ("timestretchEnabled", "Timestretch Mode", false);
    addBool ("zoltTrigger", "Zolt Trigger", false);
    addBool ("breakTrigger", "Break Trigger", false);
    addFloat ("breakAmount", "Break Amount", 0.0f, 100.0f, 1.0f, 1.0f, 0.0f);
    addBool ("breakAllowReverse", "Break Allow Reverse", true);
    addBool ("breakAllowStutter", "Break Allow Stutter", true);
    addBool ("breakAllowTimestretch", "Break Allow Timestretch", true);
    addBool ("breakAllowTapestop", "Break Allow Tapestop", true);
    addBool ("breakAllowJump", "Break Allow Jump", true);
    addBool ("sequencerEnabled", "Sequencer", false);
    addInt ("sequencerNumSteps", "Seq Steps", 1, 128, 8);
    addFloat ("sequencerStepDuration", "Step Duration", 0.25f, 16.0f, 0.25f, 1.0f, 1.0f);
    addBool ("sequencerRandomize", "Randomize Order", false);
    addBool ("sequencerWithReplacement", "With Replacement", false);
    addInt ("sequencerRerollBeats", "Reroll Beats", 1, 64, 8);
    addBool ("stutterEnabled", "Stutter Enabled", false);
    addInt ("stutterTimes", "Stutter Times", 1, 64, 4);
    addFloat ("stutterRate", "Stutter Rate", 0.25f, 32.0f, 0.25f, 0.5f, 4.0f);
    addFloat ("stutterVolStart", "Vol Start dB", -60.0f, 6.0f, 0.1f, 1.0f, 0.0f);
    addFloat ("stutterVolEnd", "Vol End dB", -60.0f, 6.0f, 0.1f, 1.0f, 0.0f);
    addFloat ("stutterPitchStart", "Pitch Start st", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f);
    addFloat ("stutterPitchEnd", "Pitch End st", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f);
    addFloat ("stutterXfadeMs", "Stutter XFade", 1.0f, 2000.0f, 1.0f, 0.5f, 3.0f);
    addBool ("tapeStopEnabled", "Tape Stop", false);
    addFloat ("tapeStopOnTime", "Tape Stop On Time", 10.0f, 4000.0f, 1.0f, 0.5f, 300.0f);
    addFloat ("tapeStopOffTime", "Tape Stop Off Time", 10.0f, 4000.0f, 1.0f, 0.5f, 300.0f);
    addFloat ("breakReverseProbability", "Break Reverse Probability", 0.0f, 1.0f, 0.01f, 1.0f, 0.25f);
    addFloat ("breakStutterProbability", "Break Stutter Probability", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f);
    addFloat ("breakStretchProbability", "Break Stretch Probability", 0.0f, 1.0f, 0.01f, 1.0f, 0.35f);
    addFloat ("breakReverseDurationMin", "Break Reverse Duration Min", 100.0f, 3000.0f, 1.0f, 1.0f, 250.0f);
    addFloat ("breakReverseDurationMax", "Break Reverse Duration Max", 100.0f, 3000.0f, 1.0f, 1.0f, 1000.0f);
    addFloat ("breakStutterStepsMin", "Break Stutter Steps Min", 4.0f, 16.0f, 1.0f, 1.0f, 4.0f);
    addFloat ("breakStutterStepsMax", "Break Stutter Steps Max", 4.0f, 16.0f, 1.0f, 1.0f, 8.0f);
    addFloat ("breakStretchDurationMin", "Break Stretch Duration Min", 100.0f, 3000.0f, 1.0f, 1.0f, 300.0f);
    addFloat ("breakStretchDurationMax", "Break Stretch Duration Max", 100.0f, 3000.0f, 1.0f, 1.0f, 1200.0f);

    return { params.begin(), params.end() };
}

bool ZindravelAudioProcessor::loadAudioFile (const juce::File&)
{
    return false;
}

void ZindravelAudioProcessor::applySequencerPattern (int, bool) {}
void ZindravelAudioProcessor::regenerateRandomSequence() {}
void ZindravelAudioProcessor::setSequencerNumSteps (int) {}
void ZindravelAudioProcessor::patternFromControllerValue (float) {}

namespace
{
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

constexpr int playbackModeController = 8;

// Learned switches take on/off; every other learned control takes the value scaled to 0..1.
constexpr bool isLearnedToggle (int id) noexcept
{
    return id >= CCMappingManager::pitchPreserveButton && id <= CCMappingManager::tapeStopButton;
}

constexpr bool isControllerOn (int value) noexcept
{
    return value >= 64;
}
} // namespace

void ZindravelAudioProcessor::cacheControllerTargets()
{
    for (const auto& entry : defaultControllerMap)
        defaultControllerTargets[(size_t) entry.controller] = {
            entry.toggle ? ControllerAction::toggle : ControllerAction::normalised,
            parameters.getParameter (entry.parameterID)
        };

    defaultControllerTargets[(size_t) playbackModeController] = { ControllerAction::playbackModeBands,
                                                                  parameters.getParameter ("playbackMode") };

    for (int id = 0; id < CCMappingManager::numMappableControls; ++id)
    {
        const auto parameterID = CCMappingManager::getParameterID (id);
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

    const float v = (float) value / 127.0f;
    bool handled = false;

    for (const int id : ccMappingManager.getControlsForCC (controllerNumber))
    {
        if (id == CCMappingManager::zoltKnob)
        {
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

    if (! handled)
        applyDefaultControllerMap (controllerNumber, value);
}

void ZindravelAudioProcessor::applyDefaultControllerMap (int controllerNumber, int value)
{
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
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (normalisedValue);
}

void ZindravelAudioProcessor::setToggleFromController (juce::RangedAudioParameter* parameter, int value)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (isControllerOn (value) ? 1.0f : 0.0f);
}

ZindravelAudioProcessor::BreakParameter::BreakParameter (juce::AudioProcessorValueTreeState& state, const char* id)
    : parameter (state.getParameter (id)), raw (state.getRawParameterValue (id))
{
    jassert (parameter != nullptr && raw != nullptr);
}

void ZindravelAudioProcessor::BreakParameter::set (float plainValue) const
{
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

ZindravelAudioProcessor::BreakParameters::BreakParameters (juce::AudioProcessorValueTreeState& state)
    : amount (state, "breakAmount"),
      allowReverse (state, "breakAllowReverse"),
      allowStutter (state, "breakAllowStutter"),
      allowTimestretch (state, "breakAllowTimestretch"),
      allowTapestop (state, "breakAllowTapestop"),
      allowJump (state, "breakAllowJump"),
      reverse (state, "reverse"),
      stutterEnabled (state, "stutterEnabled"),
      stutterVolEnd (state, "stutterVolEnd"),
      stutterPitchEnd (state, "stutterPitchEnd"),
      stutterTimes (state, "stutterTimes"),
      stutterRate (state, "stutterRate"),
      timestretchEnabled (state, "timestretchEnabled"),
      tapeStopEnabled (state, "tapeStopEnabled")
{
}

void ZindravelAudioProcessor::seedBreakRandom (unsigned int seed)
{
    breakRandom.seed (seed);
}

double ZindravelAudioProcessor::randomPercent()
{
    // 53 random bits from two 32-bit draws: the high 32 from the second, the low 21 from the first.
    const auto a = (std::uint64_t) breakRandom();
    const auto b = (std::uint64_t) breakRandom();
    return (double) ((b << 21) + (a >> 11)) * 0x1.0p-53 * 100.0;
}

// Audio thread: a held effect is never switched off; one that a break event switches on is no
// longer held.
void ZindravelAudioProcessor::breakSwitch (const BreakParameter& effect, std::atomic<bool>& heldByUser,
                                           double onChance, double offChance)
{
    if (! effect.isOn())
    {
        if (randomPercent() < onChance)
        {
            effect.set (1.0f);
            heldByUser = false;
        }
    }
    else if (! heldByUser && randomPercent() < offChance)
    {
        effect.set (0.0f);
    }
}

// Audio thread: random end values and burst shape; the start values stay the user's.
void ZindravelAudioProcessor::breakStartStutter()
{
    static constexpr float stutterRateChoices[] = { 4.0f, 6.0f, 8.0f, 12.0f, 16.0f };
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    const auto volEnd = unit (breakRandom) < 0.25f ? std::uniform_real_distribution<float> (-6.0f, 0.0f) (breakRandom)
                                                   : 0.0f;
    breakParameters.stutterVolEnd.set (volEnd);

    const auto pitchEnd = unit (breakRandom) < 0.25f ? std::uniform_real_distribution<float> (-12.0f, 12.0f) (breakRandom)
                                                     : 0.0f;
    breakParameters.stutterPitchEnd.set (pitchEnd);

    breakParameters.stutterTimes.set ((float) std::uniform_int_distribution<int> (4, 16) (breakRandom));

    const auto choice = std::uniform_int_distribution<int> (0, (int) std::size (stutterRateChoices) - 1) (breakRandom);
    breakParameters.stutterRate.set (stutterRateChoices[choice]);

    breakParameters.stutterEnabled.set (1.0f);
}

void ZindravelAudioProcessor::triggerBreakEvents()
{
    const auto& p = breakParameters;
    const double b = p.amount.get() / 100.0;
    const double offChance = 90.0 - 40.0 * b;

    if (p.allowReverse.isOn())
        breakSwitch (p.reverse, reverseHeldByUser, 25.0 * b, offChance);

    // A burst ends by itself, so break events only ever start one.
    if (p.allowStutter.isOn() && ! p.stutterEnabled.isOn() && ! stutterHeldByUser
        && randomPercent() < 25.0 * b)
        breakStartStutter();

    if (p.allowTimestretch.isOn())
        breakSwitch (p.timestretchEnabled, timestretchHeldByUser, 5.0 * b, offChance);

    if (p.allowTapestop.isOn())
        breakSwitch (p.tapeStopEnabled, tapeStopHeldByUser, 5.0 * b, offChance);

    if (p.allowJump.isOn() && randomPercent() < 100.0 * b)
    {
        const juce::ScopedLock sl (engine.lock);
        if (engine.numSlices > 1)
            engine.setPendingStepOffset (std::uniform_int_distribution<int> (0, engine.numSlices - 1) (breakRandom));
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZindravelAudioProcessor();
}
