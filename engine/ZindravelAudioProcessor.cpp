#include "ZindravelAudioProcessor.h"

#include "../ui/ZindravelAudioProcessorEditor.h"
#include "AudioFileDecoder.h"
#include "StateFormat.h"
#include "TempoDetection.h"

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

    {
        const juce::ScopedLock sl (engine.lock);

        // Room for the parameter's largest slice count, so that patterns applied from the
        // audio thread (controllers, slice-count changes) reuse storage instead of allocating.
        constexpr size_t maxSlices = 128;
        patternSteps.reserve (maxSlices);
        drawnSequence.reserve (maxSlices);
        randomSequence.reserve (maxSlices);

        if (randomSequence.empty())
            regenerateRandomSequence();
    }

    applySequencerPattern (1, true);
}

void ZindravelAudioProcessor::releaseResources()
{
    engine.stop();
}

void ZindravelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Flushes denormals for the whole block and restores the previous mode on return.
    juce::ScopedNoDenormals noDenormals;

    const auto values = readEngineParameters();

    juce::Optional<PositionInfo> position;
    if (auto* hostPlayHead = getPlayHead())
        position = hostPlayHead->getPosition();

    const float blockTargetBpm = followHostTempo (position, values.targetBpm);
    applyTempoAndRate (values, blockTargetBpm);
    engine.setReverse (values.reverse);
    followSliceCount (values.numSlices);
    applyVoiceSettings (values);

    const auto sequencer = readSequencerParameters();
    const bool hostIsPlaying = followHostTransport (position, sequencer.stepDurationEighths);
    applySequencerSettings (sequencer, hostIsPlaying);
    followRandomizeEdges (sequencer);

    applyStutterSettings();
    applyTapeStopSettings();
    handleMidi (midi, values.numSlices);

    buffer.clear();
    engine.renderBlock (buffer);
    applyOutputVolume (buffer);
    foldToMono (buffer);

    runBreakEvents();
    releaseFinishedStutter();
}

//==============================================================================
namespace
{
    // A host can hand over a value that is not a number; it reads as 0 and is then clamped.
    float asFloat (const std::atomic<float>& raw) noexcept
    {
        const float v = raw.load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : 0.0f;
    }
    bool isOn (const std::atomic<float>& raw) noexcept { return asFloat (raw) > 0.5f; }
    int asInt (const std::atomic<float>& raw) noexcept { return (int) asFloat (raw); }

    std::atomic<float>& rawValue (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        auto* raw = state.getRawParameterValue (id);
        jassert (raw != nullptr);
        return *raw;
    }

    juce::RangedAudioParameter& parameter (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        auto* p = state.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    void setNotifyingHost (juce::RangedAudioParameter& p, float plainValue)
    {
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    void setInGesture (juce::RangedAudioParameter& p, float plainValue)
    {
        p.beginChangeGesture();
        setNotifyingHost (p, plainValue);
        p.endChangeGesture();
    }
}

ZindravelAudioProcessor::CallbackParameters::CallbackParameters (juce::AudioProcessorValueTreeState& state)
    : rate (rawValue (state, "rate")),
      outputVolume (rawValue (state, "outputVolume")),
      outputStereo (rawValue (state, "outputStereo")),
      reverse (rawValue (state, "reverse")),
      numSlices (rawValue (state, "numSlices")),
      crossfade (rawValue (state, "crossfade")),
      playbackMode (rawValue (state, "playbackMode")),
      sourceBpm (rawValue (state, "sourceBPM")),
      targetBpm (rawValue (state, "targetBPM")),
      stretch (rawValue (state, "stretch")),
      stretchRate (rawValue (state, "stretchRate")),
      timestretchEnabled (rawValue (state, "timestretchEnabled")),
      sequencerEnabled (rawValue (state, "sequencerEnabled")),
      sequencerNumSteps (rawValue (state, "sequencerNumSteps")),
      sequencerStepDuration (rawValue (state, "sequencerStepDuration")),
      sequencerRandomize (rawValue (state, "sequencerRandomize")),
      sequencerWithReplacement (rawValue (state, "sequencerWithReplacement")),
      stutterEnabled (rawValue (state, "stutterEnabled")),
      stutterTimes (rawValue (state, "stutterTimes")),
      stutterRate (rawValue (state, "stutterRate")),
      stutterVolStart (rawValue (state, "stutterVolStart")),
      stutterVolEnd (rawValue (state, "stutterVolEnd")),
      stutterPitchStart (rawValue (state, "stutterPitchStart")),
      stutterPitchEnd (rawValue (state, "stutterPitchEnd")),
      stutterXfadeMs (rawValue (state, "stutterXfadeMs")),
      tapeStopEnabled (rawValue (state, "tapeStopEnabled")),
      tapeStopOnTime (rawValue (state, "tapeStopOnTime")),
      tapeStopOffTime (rawValue (state, "tapeStopOffTime")),
      targetBpmParameter (parameter (state, "targetBPM")),
      stutterEnabledParameter (parameter (state, "stutterEnabled")),
      sequencerNumStepsParameter (parameter (state, "sequencerNumSteps"))
{
}

ZindravelAudioProcessor::EngineValues ZindravelAudioProcessor::readEngineParameters() const noexcept
{
    const auto& p = callbackParameters;
    EngineValues v;
    v.rate = asFloat (p.rate);
    v.reverse = isOn (p.reverse);
    v.numSlices = asInt (p.numSlices);
    v.crossfadeMs = asFloat (p.crossfade);
    v.playbackMode = asInt (p.playbackMode);
    v.sourceBpm = asFloat (p.sourceBpm);
    v.targetBpm = asFloat (p.targetBpm);
    v.stretch = asFloat (p.stretch);
    v.stretchRate = asFloat (p.stretchRate);
    v.timestretchEnabled = isOn (p.timestretchEnabled);
    return v;
}

float ZindravelAudioProcessor::followHostTempo (const juce::Optional<PositionInfo>& position, float parameterBpm)
{
    if (! position.hasValue())
        return parameterBpm;

    const auto hostBpm = position->getBpm();
    if (! hostBpm.hasValue() || ! std::isfinite (*hostBpm) || *hostBpm <= 0.0)
        return parameterBpm;

    // Compare with what the parameter would hold: a tempo off its 0.1 BPM grid or outside its
    // range could never match, and writing it every block would flood the host's automation.
    auto& target = callbackParameters.targetBpmParameter;
    const float heldValue = target.getNormalisableRange().snapToLegalValue ((float) *hostBpm);
    if (std::abs (heldValue - parameterBpm) > 0.01f)
        setNotifyingHost (target, heldValue);

    return (float) *hostBpm;
}

void ZindravelAudioProcessor::applyTempoAndRate (const EngineValues& values, float blockTargetBpm) noexcept
{
    engine.setSourceBpm (juce::jlimit (20.0f, 300.0f, values.sourceBpm));
    engine.setTargetBpm (juce::jlimit (20.0f, 300.0f, blockTargetBpm));
    engine.setRate (juce::jlimit (0.1f, 4.0f, values.rate));
}

void ZindravelAudioProcessor::followSliceCount (int numSlicesParameter)
{
    engine.setNumSlices (numSlicesParameter);

    if (numSlicesParameter == previousNumSlices)
        return;

    // The first block only records the count: the pattern applied at preparation stands.
    if (previousNumSlices != -1)
        applySequencerPattern (lockedCurrentPattern(), true);

    previousNumSlices = numSlicesParameter;
}

void ZindravelAudioProcessor::applyVoiceSettings (const EngineValues& values)
{
    engine.setCrossfadeSeconds (juce::jlimit (0.0f, 5.0f, values.crossfadeMs * 0.001f));
    engine.setPlayMode (playModeFromChoice (values.playbackMode));
    engine.setStretchFactor (juce::jlimit (0.1f, 4.0f, 1.0f / std::max (values.stretch, 1.0f)));
    engine.setTimestretchEnabled (values.timestretchEnabled);
    engine.setStretchPeriodMs (juce::jlimit (1.0f, 1000.0f, 1000.0f / std::max (values.stretchRate, 1.0f)));
}

ZindravelAudioProcessor::SequencerValues ZindravelAudioProcessor::readSequencerParameters() const noexcept
{
    const auto& p = callbackParameters;
    SequencerValues v;
    v.enabled = isOn (p.sequencerEnabled);
    v.numSteps = asInt (p.sequencerNumSteps);
    v.stepDurationEighths = asFloat (p.sequencerStepDuration);
    v.randomize = isOn (p.sequencerRandomize);
    v.withReplacement = isOn (p.sequencerWithReplacement);
    return v;
}

int ZindravelAudioProcessor::stepsToTake (double boundariesCrossed) const
{
    if (! (boundariesCrossed > 0.0))
        return 0;

    // A forward jump of the host's position would otherwise take every step in between, all
    // in one block; only whole cycles of the step list are dropped, so it lands on the same step.
    int cycle;
    {
        const juce::ScopedLock sl (engine.lock);
        cycle = std::max (1, engine.numSteps);
    }
    if (boundariesCrossed <= (double) cycle)
        return (int) boundariesCrossed;

    return (int) std::fmod (boundariesCrossed - 1.0, (double) cycle) + 1;
}

bool ZindravelAudioProcessor::followHostTransport (const juce::Optional<PositionInfo>& position,
                                                   float stepDurationEighths)
{
    // Without a position the host counts as stopped for this block only.
    if (! position.hasValue())
        return false;

    const bool playing = position->getIsPlaying();

    if (playing != hostPlaying)
    {
        hostPlaying = playing;

        if (playing)
        {
            // The first step sounds in the very block the host starts.
            engine.setHostSynced (true);
            engine.setSequencerRunning (true);
            engine.advanceStep();
        }
    }

    if (! playing)
    {
        lastPpqPosition = -1.0;
        return false;
    }


    const auto ppq = position->getPpqPosition();
    if (! ppq.hasValue() || ! std::isfinite (*ppq))
        return true;

    const double stepQuarters = (double) stepDurationEighths * 0.5;

    // A previous position at or below -1 is a pre-roll (or none): no steps counted.
    if (lastPpqPosition > -1.0 && stepQuarters > 0.0)
    {
        // A jump backwards (a loop) gives a negative count and takes no step.
        const double crossed = std::floor (*ppq / stepQuarters) - std::floor (lastPpqPosition / stepQuarters);
        for (int i = stepsToTake (crossed); i > 0; --i)
            engine.advanceStep();
    }

    lastPpqPosition = *ppq;

    return true;
}

void ZindravelAudioProcessor::applySequencerSettings (const SequencerValues& values, bool hostIsPlaying)
{
    // Host playback runs the sequencer whatever its switch says.
    engine.setHostSynced (hostIsPlaying);
    engine.setSequencerRunning (hostIsPlaying || values.enabled);
    engine.setNumSteps (juce::jlimit (1, 32, values.numSteps));
    engine.setStepDuration (juce::jlimit (0.25, 16.0, (double) values.stepDurationEighths));
}

void ZindravelAudioProcessor::followRandomizeEdges (const SequencerValues& values)
{
    if (values.randomize && ! previousRandomize)
        engine.randomizeStepOrder();
    previousRandomize = values.randomize;

    if (values.withReplacement != previousWithReplacement)
    {
        // Draw the new sequence in the newly chosen mode; the steps parameter stays as it is.
        engine.setWithReplacement (values.withReplacement);
        regenerateRandomSequence();
        applySequencerPattern (lockedCurrentPattern(), false);
        previousWithReplacement = values.withReplacement;
    }
}

void ZindravelAudioProcessor::applyStutterSettings()
{
    const auto& p = callbackParameters;
    engine.setStutterEnabled (isOn (p.stutterEnabled));
    engine.setStutterTimes (juce::jlimit (1, 64, asInt (p.stutterTimes)));
    engine.setStutterRate (juce::jlimit (0.25f, 32.0f, asFloat (p.stutterRate)));
    engine.setStutterVolumeRange (juce::jlimit (-60.0f, 6.0f, asFloat (p.stutterVolStart)),
                                  juce::jlimit (-60.0f, 6.0f, asFloat (p.stutterVolEnd)));
    engine.setStutterPitchRange (juce::jlimit (-24.0f, 24.0f, asFloat (p.stutterPitchStart)),
                                 juce::jlimit (-24.0f, 24.0f, asFloat (p.stutterPitchEnd)));
    engine.setStutterXfadeMs (juce::jlimit (1.0f, 2000.0f, asFloat (p.stutterXfadeMs)));
}

void ZindravelAudioProcessor::applyTapeStopSettings()
{
    const auto& p = callbackParameters;
    engine.setTapeStopEnabled (isOn (p.tapeStopEnabled));
    engine.setTapeStopOnTime (juce::jlimit (10.0f, 4000.0f, asFloat (p.tapeStopOnTime)));
    engine.setTapeStopOffTime (juce::jlimit (10.0f, 4000.0f, asFloat (p.tapeStopOffTime)));
}

void ZindravelAudioProcessor::handleMidi (const juce::MidiBuffer& midi, int numSlicesParameter)
{
    // Every event acts at the block start; sample positions are not used.
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const auto* data = event.data;
        const int status = data[0] & 0xf0;
        const int number = data[1] & 0x7f;
        const int value = data[2] & 0x7f;

        if (status == 0x90 && value > 0)
        {
            if (numSlicesParameter > 0)
                engine.triggerSlice (number % numSlicesParameter, false);
        }
        else if (status == 0x80 || status == 0x90)
        {
            engine.noteOff();
        }
        else if (status == 0xb0)
        {
            handleController (number, value);
        }
    }
}

void ZindravelAudioProcessor::applyOutputVolume (juce::AudioBuffer<float>& buffer) const noexcept
{
    const float volumeDb = asFloat (callbackParameters.outputVolume);
    buffer.applyGain (volumeDb <= -99.0f ? 0.0f : std::pow (10.0f, volumeDb / 20.0f));
}

void ZindravelAudioProcessor::foldToMono (juce::AudioBuffer<float>& buffer) const noexcept
{
    if (isOn (callbackParameters.outputStereo))
        return;

    for (int channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
}

void ZindravelAudioProcessor::runBreakEvents()
{
    // Once per block however many steps it held.
    while (engine.stepEvent.exchange (false))
        triggerBreakEvents();
}

void ZindravelAudioProcessor::releaseFinishedStutter()
{
    bool finished;
    {
        const juce::ScopedLock sl (engine.lock);
        finished = engine.stutterFinished && ! engine.stutterActive;
    }

    // The STUTTER! switch falls back by itself once its burst has played. The burst is then over
    // for good: a render clears the flag only while a voice plays, so if playback ended with the
    // burst, the switch would be written off on every block and could not be switched on again.
    if (finished)
    {
        setInGesture (callbackParameters.stutterEnabledParameter, 0.0f);
        engine.clearStutterFinished();
    }
}

SliceEngine::PlayMode ZindravelAudioProcessor::playModeFromChoice (int choiceIndex) noexcept
{
    switch (choiceIndex)
    {
        case 0:  return SliceEngine::PlayMode::oneshotSlice;
        case 1:  return SliceEngine::PlayMode::oneshotSample;
        case 3:  return SliceEngine::PlayMode::pingpong;
        default: return SliceEngine::PlayMode::looping;
    }
}

int ZindravelAudioProcessor::lockedCurrentPattern() const
{
    const juce::ScopedLock sl (engine.lock);
    return currentPattern;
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
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    juce::String path;
    std::vector<float> positions;
    {
        const juce::ScopedLock sl (engine.lock);
        path = loadedFilePath;
        positions = engine.getSlicePoints();
    }

    if (path.isNotEmpty())
        xml->setAttribute ("loadedFile", path);

    if (! positions.empty())
        xml->setAttribute ("slicePositions", StateFormat::slicePositionsToText (positions));

    if (const auto mappings = StateFormat::mappingsToText (ccMappingManager.toValueTree()); mappings.isNotEmpty())
        xml->setAttribute ("ccMappings", mappings);

    copyXmlToBinary (*xml, destData);
}

namespace
{
// The framework's binary XML holds its text as UTF-8 after a magic number and the text's length.
// Damaged UTF-8 would let the framework's string walkers step past the end of the text.
bool holdsValidText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // the framework refuses these itself

    const auto* bytes = static_cast<const char*> (data);
    const int length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    return length <= 0 || juce::CharPointer_UTF8::isValidString (bytes + 8, length);
}
} // namespace

void ZindravelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsValidText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Before anything changes, so an open editor drops its per-file key first.
    ++hostStateRestoreCount;

    if (xml->hasTagName (parameters.state.getType()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);

        auto mappings = StateFormat::parseMappingsText (xml->getStringAttribute ("ccMappings"));
        if (! mappings.isValid())
            mappings = tree.getChildWithName ("CCMappings");
        if (mappings.isValid())
            ccMappingManager.fromValueTree (mappings);

        for (auto child = tree.getChildWithName ("CCMappings"); child.isValid(); child = tree.getChildWithName ("CCMappings"))
            tree.removeChild (child, nullptr);
        tree.removeProperty ("ccMappings", nullptr);

        StateFormat::keepFiniteParameterValues (tree, parameters);
        parameters.replaceState (tree);
    }

    restoreSampleAndSlices (*xml);
}

void ZindravelAudioProcessor::restoreSampleAndSlices (const juce::XmlElement& xml)
{
    // Only an absolute path names a file here; a relative or foreign one must not be
    // resolved against whatever folder the host happens to run in.
    const auto path = xml.getStringAttribute ("loadedFile");
    if (! path.startsWithChar (juce::File::getSeparatorChar()))
        return;

    const juce::File file (path);
    if (! file.existsAsFile())
        return;

    // The stored slices are installed on whatever sample the engine holds afterwards.
    loadAudioFile (file);

    const auto text = xml.getStringAttribute ("slicePositions");
    if (text.isEmpty())
        return;

    const auto positions = StateFormat::parseSlicePositions (text);
    if (! positions.empty())
        engine.setSlicePoints (positions, false);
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

bool ZindravelAudioProcessor::loadAudioFile (const juce::File& file)
{
    const juce::ScopedLock loading (loadLock);

    AudioFileDecoder::Sample sample;
    if (! AudioFileDecoder::decode (formatManager, file, sample))
        return false;

    engine.loadBuffer (sample.buffer, sample.sampleRate);

    double bpm = parseBpmFromFileName (file.getFileName());
    if (bpm <= 0.0 && sample.sampleRate > 0.0)
        bpm = estimateBpmFromDuration ((double) sample.lengthInSamples / sample.sampleRate);

    if (bpm > 0.0)
        if (auto* sourceBpm = parameters.getParameter ("sourceBPM"))
            sourceBpm->setValueNotifyingHost (sourceBpm->convertTo0to1 ((float) bpm));

    int count = 0;
    {
        const juce::ScopedLock sl (engine.lock);
        count = engine.numSlices;
    }
    engine.setEvenSlices (count);

    applySequencerPattern (1, true);

    const juce::ScopedLock sl (engine.lock);
    loadedFilePath = file.getFullPathName();
    return true;
}

void ZindravelAudioProcessor::applySequencerPattern (int choice, bool updateStepsParameter)
{
    if (choice < 1 || choice > 18)
        return;

    if (choice == 18)
    {
        // A re-roll: a new sequence, then the last fixed pattern again from it.
        regenerateRandomSequence();

        int fixedPattern;
        {
            const juce::ScopedLock sl (engine.lock);
            fixedPattern = lastFixedPattern;
        }
        applySequencerPattern (fixedPattern, updateStepsParameter);

        const juce::ScopedLock sl (engine.lock);
        currentPattern = 18;
        return;
    }

    int numSteps = 0;
    {
        const juce::ScopedLock sl (engine.lock);
        currentPattern = lastFixedPattern = choice;
        const int n = engine.numSlices;

        if (choice == 1)
        {
            numSteps = n;
            patternSteps.resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                patternSteps[(size_t) i] = i;
        }
        else
        {
            // A sequence drawn for far fewer slices would leave most of them unplayed.
            if (randomSequence.empty()
                || (n > 8 && *std::max_element (randomSequence.begin(), randomSequence.end()) < n / 2))
                regenerateRandomSequence();

            numSteps = choice - 1;
            patternSteps.resize ((size_t) numSteps);
            for (int i = 0; i < numSteps; ++i)
                patternSteps[(size_t) i] = juce::jlimit (0, n - 1, randomSequence[(size_t) i % randomSequence.size()]);
        }

        engine.setSequencerRunning (true);
        engine.setStepList (patternSteps, choice != 1);
    }

    // The host is told outside the engine lock.
    if (updateStepsParameter)
        setSequencerNumSteps (numSteps);
}

void ZindravelAudioProcessor::regenerateRandomSequence()
{
    const juce::ScopedLock sl (engine.lock);
    const int n = std::max (1, engine.numSlices);
    const int count = std::max (128, n);

    drawnSequence.clear();
    if (engine.withReplacement)
    {
        std::uniform_int_distribution<int> slice (0, n - 1);
        for (int i = 0; i < count; ++i)
            drawnSequence.push_back (slice (engine.sequenceRandom));
    }
    else
    {
        // Concatenated shuffles: every run of n entries from the start is a permutation.
        patternSteps.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            patternSteps[(size_t) i] = i;

        while ((int) drawnSequence.size() < count)
        {
            std::shuffle (patternSteps.begin(), patternSteps.end(), engine.sequenceRandom);
            const auto take = std::min<size_t> ((size_t) n, (size_t) count - drawnSequence.size());
            drawnSequence.insert (drawnSequence.end(), patternSteps.begin(), patternSteps.begin() + (long) take);
        }
    }

    randomSequence.swap (drawnSequence);
}

void ZindravelAudioProcessor::setSequencerNumSteps (int n)
{
    setInGesture (callbackParameters.sequencerNumStepsParameter, (float) juce::jlimit (1, 128, n));
}

void ZindravelAudioProcessor::patternFromControllerValue (float value)
{
    if (! std::isfinite (value))
        return;

    const int choice = juce::jlimit (1, 18, (int) std::roundf (value * 17.0f) + 1);
    applySequencerPattern (choice, true);
}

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
