#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <random>
#include <utility>
#include <vector>

// Slice playback engine: the loaded sample, its slice positions, the voices, the step
// sequencer and the stutter, tape-stop and grain-stretch effects. One recursive lock
// guards all of it; the render holds it for the whole block.
class SliceEngine
{
public:
    enum class VoiceState : int { fadeIn = 0, steady = 1, fadeOut = 2 };
    enum class EnvelopeState : int { idle = 0, attack = 1, hold = 2, release = 3 };
    enum class PlayMode : int { looping = 0, oneshotSlice = 1, oneshotSample = 2, pingpong = 3 };

    struct Voice
    {
        double position = 0.0;
        float start = 0.0f, end = 1.0f;
        bool reverse = false;
        bool wrapAround = false;
        VoiceState state = VoiceState::fadeIn;
        int fadeCounter = 0;
        float pitchRatio = 1.0f;
        float gain = 1.0f;
        int fadeLengthOverride = -1;
    };

    struct StretchHead
    {
        double position = 0.0;
        float start = 0.0f, end = 1.0f;
        bool active = false;
        bool reverse = false;
    };

    struct Playheads
    {
        float mainPosition = 0.0f;
        bool mainPlaying = false;
        bool fadingActive = false;
        float fadingPosition = 0.0f;
    };

    struct VoiceBrightness
    {
        float main = 0.85f;
        float fading = 0.1f;
    };

    struct StretchHeadPositions
    {
        bool activeHeadActive = false;
        float activeHeadPosition = 0.0f;
        bool otherHeadActive = false;
        float otherHeadPosition = 0.0f;
    };

    struct StretchHeadBrightness
    {
        float activeHead = 0.7f;
        float otherHead = 0.1f;
    };

    SliceEngine();

    // Half-open sample range [lo, top) of the fractions (a, b) in a buffer of numSamples.
    static std::pair<int, int> sliceSampleRange (int numSamples, float a, float b) noexcept;
    // Unclamped slice length int(N*b) - int(N*a), at least 1; what the fades are capped by.
    static int sliceLength (int numSamples, float a, float b) noexcept;

    //==============================================================================
    // Life cycle and buffers
    void prepare (double sampleRate);
    void stop();
    void reset(); // caller holds lock
    void resetAndClearSkip();

    // These allocate: call them off the audio thread. The copy is made before the lock is
    // taken; the audio thread waits only for the swap, and the old audio is freed here.
    void loadBuffer (const juce::AudioBuffer<float>& buffer, double fileRate);
    void setPlayBuffer (const juce::AudioBuffer<float>& buffer);
    void restoreOriginalBuffer();
    void setPlayBufferStretched (bool stretched);

    //==============================================================================
    // Slice positions
    // A restored layout is the user's own: `enforceMinimumSpacing` false keeps markers
    // that were dragged closer than the 50 ms that analysed lists keep.
    void setSlicePoints (const std::vector<float>& positions, bool enforceMinimumSpacing = true);
    void setEvenSlices (int n);
    void setNumSlices (int n);
    void setSlicePoint (int index, float position);
    std::vector<float> getSlicePoints() const;
    void refitVoicesToSlice(); // caller holds lock

    // --- Copies for the editor (SliceEngineEditorCopies.cpp) ---
    // Channel 0 of the play buffer as doubles, with the file's rate (44100 when not above 0)
    // and the sampleGeneration it belongs to. Allocates outside the lock and converts a chunk
    // per hold of it; false, with an empty vector, when the play buffer holds no samples.
    bool copyPlayChannelForAnalysis (std::vector<double>& destination, double& sampleRate,
                                     unsigned int& copiedSampleGeneration) const;
    // The unstretched sample for a pitch-preserve job, with the file's rate (44100 when not
    // above 0) and its sampleGeneration: sized outside the lock, copied under it. False, with
    // an empty buffer, when no sample is loaded.
    bool copyOriginalForStretch (juce::AudioBuffer<float>& destination, double& sampleRate,
                                 unsigned int& copiedSampleGeneration) const;
    // Installs a stretch of the sample with that sampleGeneration as the play buffer: copied
    // outside the lock, swapped under it, playback reset; playBufferStretched is left alone.
    // False, changing nothing, when the buffer is empty or another sample has been loaded since.
    bool setStretchedPlayBuffer (const juce::AudioBuffer<float>& buffer, unsigned int forSampleGeneration);
    // --- end of copies for the editor ---

    //==============================================================================
    // Value setters (unlocked ones are called by the audio callback only)
    void setTargetBpm (float bpm) noexcept;
    void setSourceBpm (float bpm) noexcept;
    void setRate (float newRate) noexcept;
    void setCrossfadeSeconds (float seconds);
    void setStretchPeriodMs (float ms);
    void setStretchFactor (float factor) noexcept;
    void setStepDuration (double eighths);
    void setWithReplacement (bool shouldReplace);
    void setHostSynced (bool synced);
    void setNumSteps (int n);
    void setStutterEnabled (bool enabled);
    void setStutterTimes (int times);
    void setStutterRate (float repeatsPerBeat);
    void setStutterVolumeRange (float startDb, float endDb);
    void setStutterPitchRange (float startSt, float endSt);
    void setStutterXfadeMs (float ms);
    void setTapeStopEnabled (bool enabled);
    void setTapeStopOnTime (float ms);
    void setTapeStopOffTime (float ms);

    //==============================================================================
    // Reads for the editor
    bool isPlaying() const;
    Playheads getPlayheads() const;
    VoiceBrightness getVoiceBrightness() const;
    StretchHeadPositions getStretchHeadPositions() const;
    StretchHeadBrightness getStretchHeadBrightness() const;

    //==============================================================================
    // Voices, triggering and rendering
    void triggerSlice (int sliceIndex, bool fromStutter);
    void noteOff();
    void setReverse (bool shouldReverse);
    void setPlayMode (PlayMode mode);
    // Audio thread: adds the engine's output to every channel of output.
    void renderBlock (juce::AudioBuffer<float>& output) noexcept;
    // The same into the first numChannelsToRender channels only, the others left as they are:
    // output folded to mono needs only its first channel.
    void renderBlock (juce::AudioBuffer<float>& output, int numChannelsToRender) noexcept;
    void updateDerivedLengths();
    int getFadeLength (const Voice& v) const noexcept; // caller holds lock
    float readInterpolated (const Voice& v, int outputChannel, bool fadingVoice) const noexcept;
    void advanceVoice (Voice& v, double speed, bool fadingVoice) noexcept;
    // Tests only: false renders every sample through the per-sample step, so that a test can
    // hold the held-note runs to it bit for bit.
    void setHeldNoteRuns (bool enabled);

    //==============================================================================
    // Sequencer
    void setSequencerRunning (bool running);
    void advanceSequencer (int numSamples) noexcept;
    void advanceStep() noexcept;
    void sequencerStepToSlice() noexcept; // caller holds lock
    void regenerateStepList();            // caller holds lock; allocates when the list grows
    void randomizeStepOrder();
    void setStepList (const std::vector<int>& steps, bool useList);
    void setPendingStepOffset (int offset) noexcept;
    // Tests only: makes step lists and random sequences repeatable.
    void seedSequenceRandom (unsigned int seed);

    //==============================================================================
    // Stutter, tape stop and grain time-stretch
    void startStutter() noexcept;
    void stopStutter (bool restore) noexcept;
    void updateStutterState() noexcept;
    void stepStutter() noexcept;
    // The audio callback has switched the parameter off after a finished burst: the burst is
    // over for good, also when playback ended before a render could see the switch off.
    void clearStutterFinished();
    void updateTapeStopEnvelope (int numSamples) noexcept;
    void setTimestretchEnabled (bool enabled);
    void advanceStretchHead (int head, double increment, bool otherHead) noexcept;
    void stepStretch (double increment, int mainFadeLength) noexcept;
    void startGrain() noexcept;

    //==============================================================================
    // Data model, in declaration order. Everything is guarded by lock.
    bool skipNextStep = false;
    juce::AudioBuffer<float> playBuffer;
    juce::AudioBuffer<float> originalBuffer;
    double fileSampleRate = 44100.0;
    double hostSampleRate = 44100.0;
    bool playBufferStretched = false;
    float currentSliceStart = 0.0f, currentSliceEnd = 1.0f;
    std::vector<float> slicePoints;
    int numSlices = 8;
    int currentSlice = -1;
    Voice voice;
    std::vector<Voice> fadingVoices;
    float rate = 1.0f;
    bool reverse = false;
    bool playing = false;
    PlayMode playMode = PlayMode::looping;
    int fadeSamples = 128;
    int oneMsSamples = 44; // shortest fade: one millisecond at the host rate, at least one sample
    float crossfadeSeconds = 0.03f;
    float stretchPeriodMs = 30.0f;
    int stretchPeriodSamples = 0;
    float sourceBpm = 120.0f;
    float targetBpm = 120.0f;
    StretchHead stretchHeads[2];
    float stretchFactor = 1.0f;
    int activeStretchHead = 0;
    int stretchHeadFadeCounter = 0;
    bool stretchHeadCrossfading = false;
    bool timestretchEnabled = false;
    int grainCounter = 0;
    bool sequencerRunning = false;
    bool hostSynced = false;
    int numSteps = 8;
    double stepDuration = 1.0;
    bool useStepList = false;
    bool withReplacement = false;
    int pendingStepOffset = 0;
    double samplesToNextStep = 0.0;
    double stepLengthSamples = 0.0;
    int currentStep = 0;
    std::vector<int> stepList;
    bool savedTimestretchEnabled = false;
    std::mt19937 sequenceRandom;

    // Stutter settings and burst state
    bool stutterEnabled = false;
    int stutterTimes = 1;
    float stutterRate = 4.0f;
    float stutterVolStartDb = 0.0f;
    float stutterVolEndDb = 0.0f;
    float stutterPitchStartSt = 0.0f;
    float stutterPitchEndSt = 0.0f;
    float stutterXfadeMs = 30.0f;
    int stutterFadeSamples = 0;
    bool stutterActive = false;
    bool stutterFinished = false;
    int stutterCount = 0;
    double stutterIntervalSamples = 0.0;
    double stutterCountdown = 0.0;
    double stutterStartPosition = 0.0;
    bool stutterReverse = false;
    float savedPitchRatio = 1.0f;
    float savedGain = 1.0f;

    float triggerPitchRatio = 1.0f;
    float triggerGain = 1.0f;

    // Tape stop
    float tapeStopLevel = 1.0f;
    float tapeStopOnMs = 300.0f;
    float tapeStopOffMs = 300.0f;
    bool tapeStopEnabled = false;
    float outputGain = 1.0f;
    float outputGainTarget = 1.0f;
    bool tapeStopped = false;

    std::atomic<bool> stepEvent { false };

    // Raised on every change, so the editor notices what it did not do itself (automation
    // re-slicing, a host restore) and results made for an older sample can be recognised.
    std::atomic<unsigned int> sampleGeneration { 0 };      // a new sample was loaded
    std::atomic<unsigned int> playBufferGeneration { 0 };  // the audio that plays changed
    std::atomic<unsigned int> slicePointsGeneration { 0 }; // the slice positions changed
    EnvelopeState envelopeState = EnvelopeState::idle;
    float envelopeLevel = 0.0f;
    int envelopeCounter = 0;
    float envelopeReleaseLevel = 1.0f; // level the release falls from
    bool releaseAfterAttack = false;   // a note-off came during the attack

    juce::CriticalSection lock;

    // Fading voices beyond this are dropped, oldest first, so a burst of retriggers
    // can neither grow the list on the audio thread nor make the render cost unbounded.
    static constexpr int maxFadingVoices = 32;

private:
    void pushFadingCopy (const Voice& v) noexcept;
    double slicePosition (float s, float e, bool fromEnd) const noexcept;
    void startEnvelope (bool wasPlaying) noexcept;
    void advanceEnvelope (int fadeLength) noexcept;
    void startRelease() noexcept;
    void releaseNote() noexcept;
    // Where a voice reads this sample: four neighbouring indices and the fraction.
    struct ReadPoint
    {
        int i0 = 0, i1 = 0, i2 = 0, i3 = 0;
        float t = 0.0f;
    };

    // Equal-power fade gains of one fade length: sine[k] and cosine[k] for fade counter k, worked
    // out on first use with the very expression the render used before, and kept for later fades.
    struct FadeTable
    {
        int length = -1;
        unsigned int lastBlock = 0;
        std::vector<float> sine, cosine;
        int sineKnown = 0, cosineKnown = 0; // gains [0, known) are worked out
    };

    // The render's per-sample values of the main voice: its fade length and its read range.
    struct MainVoiceFrame
    {
        int fadeLength = 1;
        int lo = 0, top = 1;
    };

    void renderSamples (float* const* outputs, int numChannels, int numOut, double speed) noexcept;
    // Held-note runs (SliceEngineRenderRun.cpp): stretches of a held note in which no voice
    // starts or ends and no repeat or grain is due, rendered with each voice's values in locals.
    static constexpr int maxRunFading = 2;
    static constexpr int runCapacity = 512;
    struct RunVoice;
    struct Run;
    bool heldNoteRuns = true; // off only in tests, through setHeldNoteRuns
    bool runAllowed() const noexcept;
    int renderRun (float* const* outputs, int numChannels, int start, int numOut, double speed) noexcept;
    template <int numFading, int fixedChannels, bool mainMaybeSilent>
    int mixRun (Run& run, float* const* outputs, int numChannels, int start) noexcept;
    void fillFadeWeights (float* weights, int counter, int length, int count, bool fadeIn, float gain) noexcept;
    void finishFadingVoices() noexcept;
    void stepStretchRun (double increment, int mainFadeLength, int count) noexcept;
    static ReadPoint runReadPoint (double position, int lo, int top, bool wraps, int n) noexcept;
    bool stutterRepeatDue() const noexcept;
    MainVoiceFrame mainVoiceFrame() const noexcept;
    const float* sourceChannel (int outputChannel) const noexcept;
    void computeVoiceWeights (const MainVoiceFrame& frame) noexcept;
    float mixVoices (const float* data) const noexcept;
    int bufferChannelFor (int outputChannel) const noexcept;
    ReadPoint readPointFor (const Voice& v, bool fadingVoice) const noexcept;
    ReadPoint wrappedReadPoint (const Voice& v) const noexcept;
    static ReadPoint wrappedReadPointAt (double position, int n) noexcept;
    static ReadPoint readPointAt (double position, int lo, int top) noexcept;
    static float readAt (const float* data, const ReadPoint& p) noexcept;
    void advanceMainVoice (const MainVoiceFrame& frame, double speed) noexcept;
    void advanceFadingVoices (double speed) noexcept;
    void moveWrapping (Voice& v, double increment) const noexcept;
    static void keepInBuffer (double& position, int n) noexcept;
    void refreshFadingLengths() noexcept;
    static float equalPowerGain (int k, int length, bool fadeIn) noexcept;
    float fadeGain (int counter, int length, bool fadeIn) noexcept;
    float fadeInGain (int counter, int length) noexcept;
    float fadeOutGain (int counter, int length) noexcept;
    FadeTable* fadeTableFor (int length) noexcept;
    FadeTable* findFadeTable (int length) noexcept;
    void handleVoiceAtBound (Voice& v, int lo, int top) noexcept;
    void stopVoiceAtOnce() noexcept;
    void nextStepIndex() noexcept;
    float positionAsFraction (double position) const noexcept;
    double clampIntoSlice (double position, bool voiceReverse, int lo, int top) const noexcept;
    void installBuffers (juce::AudioBuffer<float>* newPlay, juce::AudioBuffer<float>* newOriginal);

    // Render scratch: each voice's fade weight and read point for the current sample,
    // worked out once and shared by every output channel.
    float mainWeight = 0.0f;
    ReadPoint mainReadPoint;
    float fadingWeights[maxFadingVoices] {};
    ReadPoint fadingReadPoints[maxFadingVoices];
    int fadingLengths[maxFadingVoices] {}; // each fading voice's fade length, kept beside it
    static constexpr int maxSourceChannels = 8;
    const float* sourceChannels[maxSourceChannels] {}; // the sample channel each output reads
    float runWeights[1 + maxRunFading][runCapacity] {}; // each run voice's weight per sample

    // Fade lengths longer than a table holds are worked out per sample.
    static constexpr int numFadeTables = 6;
    static constexpr int fadeTableCapacity = 16384;
    FadeTable fadeTables[numFadeTables];
    FadeTable* lastFadeTable = nullptr;
    unsigned int renderedBlocks = 0;
    std::vector<int> stepListPool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceEngine)
};

// Inline: the render asks for these every sample.
inline std::pair<int, int> SliceEngine::sliceSampleRange (int numSamples, float a, float b) noexcept
{
    if (numSamples <= 0)
        return { 0, 0 };

    const auto n = (float) numSamples;
    const int lo = juce::jlimit (0, numSamples - 1, (int) (n * a));
    const int top = std::max (lo + 1, std::min ((int) (n * b), numSamples));
    return { lo, top };
}

inline int SliceEngine::sliceLength (int numSamples, float a, float b) noexcept
{
    const auto n = (float) numSamples;
    return std::max (1, (int) (n * b) - (int) (n * a));
}
