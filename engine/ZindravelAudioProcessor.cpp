/*
 * Sets up the sampler plugin's processor: its parameters with their ranges, skews and defaults, a
 * main output limited to mono or stereo, one fixed program, and the editor and factory the host
 * reaches it through. The constructor builds the parameter tree before the cached parameter
 * lookups that are declared after it. prepareToPlay readies the engine, reserves the pattern
 * buffers under the engine lock and then applies pattern 1.
 */
#include "ZindravelAudioProcessor.h"

#include "../ui/ZindravelAudioProcessorEditor.h"

// Members initialise in declaration order. breakParameters and callbackParameters are declared
// after parameters and look their parameters up in it, so parameters must stay declared before
// them. breakRandom is seeded from the system's random device, so break events differ between runs
// unless seedBreakRandom is called.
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

        // Only the first prepare draws a random order; later prepares, such as after a sample-rate
        // change, keep the existing one.
        if (randomSequence.empty())
            regenerateRandomSequence();
    }

    // This runs after the scoped lock is released, and the true argument asks the pattern to
    // update the step-count parameter as well.
    applySequencerPattern (1, true);
}

void ZindravelAudioProcessor::releaseResources()
{
    engine.stop();
}

double ZindravelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool ZindravelAudioProcessor::acceptsMidi() const { return true; }
bool ZindravelAudioProcessor::producesMidi() const { return false; }
bool ZindravelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* ZindravelAudioProcessor::createEditor()
{
    // The editor is given a reference to this processor, and the framework takes ownership of the
    // returned editor.
    return new ZindravelAudioProcessorEditor (*this);
}

bool ZindravelAudioProcessor::hasEditor() const { return true; }

// There is one fixed program at index 0 with no name; switching or renaming it does nothing.
int ZindravelAudioProcessor::getNumPrograms() { return 1; }
int ZindravelAudioProcessor::getCurrentProgram() { return 0; }
void ZindravelAudioProcessor::setCurrentProgram (int) {}
const juce::String ZindravelAudioProcessor::getProgramName (int) { return {}; }
void ZindravelAudioProcessor::changeProgramName (int, const juce::String&) {}

bool ZindravelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    // Any other main output, such as a surround layout, is refused.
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

    // With skew 0.5 the knob's midpoint maps to 0.1 + 3.9 × 0.5² ≈ 1.08, near the default of 1,
    // which leaves the lower half of the knob for slow rates.
    addFloat ("rate", "Rate", 0.1f, 4.0f, 0.01f, 0.5f, 1.0f);
    // Skew 2 favours the top of the range: the midpoint maps to -100 + 124 × √0.5 ≈ -12.3 dB.
    addFloat ("outputVolume", "Output Volume", -100.0f, 24.0f, 0.1f, 2.0f, 0.0f);
    addBool ("outputStereo", "Output Stereo", false);
    addBool ("reverse", "Reverse", false);
    // prepareToPlay reserves pattern storage for exactly this maximum of 128, so raising the
    // maximum means raising maxSlices there too.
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
    // Bool parameters appear as 0 or 1 in their raw values, which BreakParameter::isOn tests
    // against 0.5.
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
    // Each min and max is an independent parameter over the same range, so nothing here keeps a
    // min below its max.
    addFloat ("breakReverseDurationMin", "Break Reverse Duration Min", 100.0f, 3000.0f, 1.0f, 1.0f, 250.0f);
    addFloat ("breakReverseDurationMax", "Break Reverse Duration Max", 100.0f, 3000.0f, 1.0f, 1.0f, 1000.0f);
    addFloat ("breakStutterStepsMin", "Break Stutter Steps Min", 4.0f, 16.0f, 1.0f, 1.0f, 4.0f);
    addFloat ("breakStutterStepsMax", "Break Stutter Steps Max", 4.0f, 16.0f, 1.0f, 1.0f, 8.0f);
    addFloat ("breakStretchDurationMin", "Break Stretch Duration Min", 100.0f, 3000.0f, 1.0f, 1.0f, 300.0f);
    addFloat ("breakStretchDurationMax", "Break Stretch Duration Max", 100.0f, 3000.0f, 1.0f, 1.0f, 1200.0f);

    // The layout takes ownership of every parameter, moving each one out of params.
    return { params.begin(), params.end() };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plugin wrapper calls this for each instance and owns the returned processor.
    return new ZindravelAudioProcessor();
}
