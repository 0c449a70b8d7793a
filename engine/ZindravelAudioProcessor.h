#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <random>
#include <vector>

#include "CCMappingManager.h"
#include "SliceEngine.h"

class ZindravelAudioProcessor : public juce::AudioProcessor
{
public:
    ZindravelAudioProcessor();
    ~ZindravelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Sample loading: decodes the whole file off the audio thread and installs it.
    bool loadAudioFile (const juce::File& file);

    // Sequencer patterns; callers on any thread, state guarded by the engine lock.
    void applySequencerPattern (int choice, bool updateStepsParameter);
    void regenerateRandomSequence();
    void setSequencerNumSteps (int n); // the host-notified step count; patterns call it when asked to
    void patternFromControllerValue (float value);

    // Break events, run by the audio callback after a block that took a step.
    double randomPercent();
    void triggerBreakEvents();
    // Tests only: makes break events repeatable (production seeds from std::random_device).
    void seedBreakRandom (unsigned int seed);

    SliceEngine engine;
    juce::AudioFormatManager formatManager;
    CCMappingManager ccMappingManager;
    juce::AudioProcessorValueTreeState parameters;

    bool previousRandomize = false;
    bool previousWithReplacement = false;
    int previousNumSlices = -1;
    int previousNumSteps = -1; // the "sequencerNumSteps" value seen by the previous block
    int currentPattern = 1;
    int lastFixedPattern = 1;
    std::vector<int> randomSequence;
    std::mt19937 breakRandom;

    std::atomic<bool> reverseHeldByUser { false };
    std::atomic<bool> stutterHeldByUser { false };
    std::atomic<bool> timestretchHeldByUser { false };
    std::atomic<bool> tapeStopHeldByUser { false };

    double lastPpqPosition = -1.0;
    bool hostPlaying = false;
    juce::String loadedFilePath;
    std::atomic<int> hostStateRestoreCount { 0 };

private:
    // Serialises loads (editor and host-state restore); the audio thread never takes it.
    juce::CriticalSection loadLock;

    void restoreSampleAndSlices (const juce::XmlElement& xml);

    // Controller messages (audio thread): MIDI learn, learned mappings, then the default map.
    enum class ControllerAction
    {
        none,
        normalised,
        toggle,
        playbackModeBands
    };

    struct DefaultControllerTarget
    {
        ControllerAction action = ControllerAction::none;
        juce::RangedAudioParameter* parameter = nullptr;
    };

    void cacheControllerTargets();
    void handleController (int controllerNumber, int value);
    void applyDefaultControllerMap (int controllerNumber, int value);
    static void setParameterFromController (juce::RangedAudioParameter* parameter, float normalisedValue);
    static void setToggleFromController (juce::RangedAudioParameter* parameter, int value);

    // Parameters looked up once, so a controller message never searches by ID.
    std::array<DefaultControllerTarget, 128> defaultControllerTargets {};
    std::array<juce::RangedAudioParameter*, CCMappingManager::numMappableControls> learnedControlParameters {};

    // A parameter the break events read as its raw plain value and write through the host.
    struct BreakParameter
    {
        BreakParameter (juce::AudioProcessorValueTreeState& state, const char* id);
        float get() const noexcept { return raw->load(); }
        bool isOn() const noexcept { return get() > 0.5f; }
        void set (float plainValue) const;

        juce::RangedAudioParameter* parameter;
        std::atomic<float>* raw;
    };

    // Looked up once, so the audio thread never searches the parameter tree by name.
    struct BreakParameters
    {
        explicit BreakParameters (juce::AudioProcessorValueTreeState& state);
        BreakParameter amount, allowReverse, allowStutter, allowTimestretch, allowTapestop, allowJump,
            reverse, stutterEnabled, stutterVolEnd, stutterPitchEnd, stutterTimes, stutterRate,
            timestretchEnabled, tapeStopEnabled;
    };

    void breakSwitch (const BreakParameter& effect, std::atomic<bool>& heldByUser, double onChance, double offChance);
    void breakStartStutter();

    BreakParameters breakParameters { parameters };

    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    // Raw values the audio callback reads, looked up by ID once.
    struct CallbackParameters
    {
        explicit CallbackParameters (juce::AudioProcessorValueTreeState& state);

        std::atomic<float>& rate;
        std::atomic<float>& outputVolume;
        std::atomic<float>& outputStereo;
        std::atomic<float>& reverse;
        std::atomic<float>& numSlices;
        std::atomic<float>& crossfade;
        std::atomic<float>& playbackMode;
        std::atomic<float>& sourceBpm;
        std::atomic<float>& targetBpm;
        std::atomic<float>& stretch;
        std::atomic<float>& stretchRate;
        std::atomic<float>& timestretchEnabled;
        std::atomic<float>& sequencerEnabled;
        std::atomic<float>& sequencerNumSteps;
        std::atomic<float>& sequencerStepDuration;
        std::atomic<float>& sequencerRandomize;
        std::atomic<float>& sequencerWithReplacement;
        std::atomic<float>& stutterEnabled;
        std::atomic<float>& stutterTimes;
        std::atomic<float>& stutterRate;
        std::atomic<float>& stutterVolStart;
        std::atomic<float>& stutterVolEnd;
        std::atomic<float>& stutterPitchStart;
        std::atomic<float>& stutterPitchEnd;
        std::atomic<float>& stutterXfadeMs;
        std::atomic<float>& tapeStopEnabled;
        std::atomic<float>& tapeStopOnTime;
        std::atomic<float>& tapeStopOffTime;

        // Parameters the callback and the patterns write back through the host-notifying path.
        juce::RangedAudioParameter& targetBpmParameter;
        juce::RangedAudioParameter& stutterEnabledParameter;
        juce::RangedAudioParameter& sequencerNumStepsParameter;
    };

    // The engine settings a block starts from.
    struct EngineValues
    {
        float rate, sourceBpm, targetBpm, crossfadeMs, stretch, stretchRate;
        bool reverse, timestretchEnabled;
        int numSlices, playbackMode;
    };

    // The sequencer settings a block starts from.
    struct SequencerValues
    {
        bool enabled;
        int numSteps;
        float stepDurationEighths;
        bool randomize, withReplacement;
    };

    // The audio callback's steps, in the order it runs them (audio thread only).
    EngineValues readEngineParameters() const noexcept;
    float followHostTempo (const juce::Optional<PositionInfo>& position, float parameterBpm);
    void applyTempoAndRate (const EngineValues& values, float blockTargetBpm) noexcept;
    void followSliceCount (int numSlicesParameter);
    void applyVoiceSettings (const EngineValues& values);
    SequencerValues readSequencerParameters() const noexcept;
    bool followHostTransport (const juce::Optional<PositionInfo>& position, float stepDurationEighths);
    int stepsToTake (double boundariesCrossed) const;
    void applySequencerSettings (const SequencerValues& values, bool hostIsPlaying);
    void followRandomizeEdges (const SequencerValues& values);
    void applyStutterSettings();
    void applyTapeStopSettings();
    void handleMidi (const juce::MidiBuffer& midi, int numSlicesParameter);
    void renderOutput (juce::AudioBuffer<float>& buffer) noexcept;
    void applyOutputVolume (juce::AudioBuffer<float>& buffer, int numChannelsRendered) const noexcept;
    void foldToMono (juce::AudioBuffer<float>& buffer) const noexcept;
    void runBreakEvents();
    void releaseFinishedStutter();

    static SliceEngine::PlayMode playModeFromChoice (int choiceIndex) noexcept;
    int lockedCurrentPattern() const;

    CallbackParameters callbackParameters { parameters };

    // Scratch lists reused by the patterns, so re-applying one seldom allocates.
    std::vector<int> patternSteps;
    std::vector<int> drawnSequence;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZindravelAudioProcessor)
};
