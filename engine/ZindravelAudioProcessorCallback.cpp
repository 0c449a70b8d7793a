#include "ZindravelAudioProcessor.h"

#include <algorithm>
#include <cmath>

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

    // Runs of engine setters that tell the host nothing share one hold of the engine lock: each
    // setter then takes it again as its owner, which costs far less than taking it anew.
    {
        const juce::ScopedLock sl (engine.lock);
        applyVoiceSettings (values);
    }

    const auto sequencer = readSequencerParameters();
    const bool hostIsPlaying = followHostTransport (position, sequencer.stepDurationEighths);
    {
        const juce::ScopedLock sl (engine.lock);
        applySequencerSettings (sequencer, hostIsPlaying);
    }
    followRandomizeEdges (sequencer);

    {
        const juce::ScopedLock sl (engine.lock);
        applyStutterSettings();
        applyTapeStopSettings();
    }
    handleMidi (midi, values.numSlices);

    renderOutput (buffer);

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

    // 80 dB over full scale: beyond anything the loudest sample, stutter gain and output
    // volume can make together, so only broken output reaches it.
    constexpr float maxOutputLevel = 1.0e4f;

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

    // Only a changed count is applied: a value read before a pattern from another thread
    // arrived would differ from the new list's length and replace it with a random list.
    // A straight pattern longer than the engine's limit is still cut to it.
    {
        const juce::ScopedLock sl (engine.lock);
        if (values.numSteps != previousNumSteps || engine.numSteps > 32)
            engine.setNumSteps (juce::jlimit (1, 32, values.numSteps));
    }
    previousNumSteps = values.numSteps;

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

// Channels past those rendered are left as they are: folded to mono they are copies made after.
void ZindravelAudioProcessor::applyOutputVolume (juce::AudioBuffer<float>& buffer, int numChannelsRendered) const noexcept
{
    const float volumeDb = asFloat (callbackParameters.outputVolume);
    const float gain = volumeDb <= -99.0f ? 0.0f : std::pow (10.0f, volumeDb / 20.0f);

    // The same pass watches what leaves: a flag raised by any value that is not finite or too
    // large (NaN fails every comparison). An integer OR, unlike a float sum, vectorises.
    int outOfRange = 0;
    for (int channel = 0; channel < std::min (numChannelsRendered, buffer.getNumChannels()); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = samples[i] * gain;
            samples[i] = x;
            outOfRange |= ! (std::abs (x) <= maxOutputLevel) ? 1 : 0;
        }
    }

    // Whatever went wrong upstream, the host never receives it: such a block is silenced.
    if (outOfRange != 0)
        buffer.clear();
}

// The switch is read once for the render and the fold: folded to mono, only the first channel is
// rendered, and the fold copies it over the others.
void ZindravelAudioProcessor::renderOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    const bool stereoOutput = isOn (callbackParameters.outputStereo);
    const int numChannelsRendered = stereoOutput ? buffer.getNumChannels() : 1;
    buffer.clear();
    engine.renderBlock (buffer, numChannelsRendered);
    applyOutputVolume (buffer, numChannelsRendered);

    if (! stereoOutput)
        foldToMono (buffer);
}

void ZindravelAudioProcessor::foldToMono (juce::AudioBuffer<float>& buffer) const noexcept
{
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
