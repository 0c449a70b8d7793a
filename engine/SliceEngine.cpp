/*
 * Holds the engine's life cycle, its clamped value setters and the locked reads the editor polls.
 * The constructor reserves the slice and step vectors and fills each fade table with zeroed gains,
 * so later changes up to those sizes do not allocate on the audio thread. It then sets eight even
 * slices, a step list that plays them in order, and a randomly seeded sequencer. prepare and the
 * length setters recompute the derived lengths under the lock the render holds. stop and reset
 * bring voices and envelope back to rest, and reset expects its caller to hold the lock. The
 * editor reads take the lock and turn sample positions into fractions of the play buffer.
 */
#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <algorithm>
#include <cmath>

using namespace slice_engine_detail;

// State, life cycle, value setters and the editor's reads.

namespace
{
// Room for the largest slice count and step list the parameters and patterns can ask
// for, so re-slicing and pattern changes on the audio thread do not allocate.
constexpr size_t slicePointCapacity = 129;
constexpr size_t stepListCapacity = 256;
} // namespace

SliceEngine::SliceEngine()
{
    slicePoints.reserve (slicePointCapacity);
    stepList.reserve (stepListCapacity);
    stepListPool.reserve (slicePointCapacity);
    fadingVoices.reserve ((size_t) maxFadingVoices);

    for (auto& table : fadeTables)
    {
        // Each table gets fadeTableCapacity + 1 entries, so a counter equal to fadeTableCapacity
        // still has a slot of its own.
        table.sine.assign ((size_t) fadeTableCapacity + 1, 0.0f);
        table.cosine.assign ((size_t) fadeTableCapacity + 1, 0.0f);
    }

    // The lock is recursive, so setEvenSlices can take it here; it must run first because the step
    // list below is built modulo numSlices.
    setEvenSlices (8);

    // With eight slices, i % numSlices is just i, giving steps 0 to 7. The modulo keeps every
    // entry a valid slice index.
    for (int i = 0; i < 8; ++i)
        stepList.push_back (i % numSlices);

    // A fresh seed for each engine; seedSequenceRandom replaces it when a test needs repeatable
    // sequences.
    std::random_device device;
    sequenceRandom.seed (device());
}

//==============================================================================
void SliceEngine::prepare (double sampleRate)
{
    const juce::ScopedLock sl (lock);
    hostSampleRate = sampleRate;
    // This runs after the rate is stored, so the lengths derived from it follow the new host rate.
    updateDerivedLengths();
}

// A softer stop than reset. The voice keeps its position and settings and is only rearmed to fade
// in from zero. Stutter and stretch-head state are left alone.
void SliceEngine::stop()
{
    const juce::ScopedLock sl (lock);
    playing = false;
    envelopeState = EnvelopeState::idle;
    envelopeLevel = 0.0f;
    envelopeCounter = 0;
    voice.state = VoiceState::fadeIn;
    voice.fadeCounter = 0;
    skipNextStep = false;
    fadingVoices.clear();
    // With no current slice, refitVoicesToSlice returns early until a slice is triggered again.
    currentSlice = -1;
    grainCounter = 0;
}

// This takes no lock of its own, and skipNextStep survives it. resetAndClearSkip adds both.
void SliceEngine::reset()
{
    playing = false;
    envelopeState = EnvelopeState::idle;
    envelopeLevel = 0.0f;
    envelopeCounter = 0;
    currentSlice = -1;

    voice = Voice {};
    // A fresh voice wraps around the buffer exactly when grain stretching is on.
    voice.wrapAround = timestretchEnabled;

    triggerPitchRatio = 1.0f;
    triggerGain = 1.0f;
    fadingVoices.clear();
    grainCounter = 0;
    stutterActive = false;
    stutterFinished = false;

    for (auto& head : stretchHeads)
        head = StretchHead {};

    activeStretchHead = 0;
    stretchHeadFadeCounter = 0;
    stretchHeadCrossfading = false;
}

void SliceEngine::resetAndClearSkip()
{
    const juce::ScopedLock sl (lock);
    reset();
    skipNextStep = false;
}

//==============================================================================
void SliceEngine::setTargetBpm (float bpm) noexcept { targetBpm = clampValue (bpm, 20.0f, 300.0f); }

void SliceEngine::setSourceBpm (float bpm) noexcept { sourceBpm = clampValue (bpm, 20.0f, 300.0f); }

void SliceEngine::setRate (float newRate) noexcept { rate = clampValue (newRate, 0.1f, 4.0f); }

void SliceEngine::setStretchFactor (float factor) noexcept { stretchFactor = clampValue (factor, 0.1f, 4.0f); }

// The value is stored before the lock is taken; only the recomputation runs under it.
void SliceEngine::setCrossfadeSeconds (float seconds)
{
    crossfadeSeconds = clampValue (seconds, 0.0f, 5.0f);
    const juce::ScopedLock sl (lock);
    updateDerivedLengths();
}

void SliceEngine::setStretchPeriodMs (float ms)
{
    stretchPeriodMs = clampValue (ms, 1.0f, 1000.0f);
    const juce::ScopedLock sl (lock);
    updateDerivedLengths();
}

void SliceEngine::setStepDuration (double eighths)
{
    const juce::ScopedLock sl (lock);
    stepDuration = clampValue (eighths, 0.25, 16.0);
}

void SliceEngine::setWithReplacement (bool shouldReplace)
{
    const juce::ScopedLock sl (lock);
    withReplacement = shouldReplace;
}

void SliceEngine::setHostSynced (bool synced)
{
    const juce::ScopedLock sl (lock);
    hostSynced = synced;
}

void SliceEngine::setNumSteps (int n)
{
    const juce::ScopedLock sl (lock);
    const int clamped = clampValue (n, 1, 32);

    // An unchanged count returns here, so the step list is not regenerated.
    if (clamped == numSteps)
        return;

    numSteps = clamped;

    if (useStepList)
        regenerateStepList();

    // A step past the new count restarts the pattern. For example, step 12 with the count cut to 8
    // goes back to step 0.
    if (currentStep >= numSteps)
        currentStep = 0;
}

void SliceEngine::setStutterEnabled (bool enabled)
{
    const juce::ScopedLock sl (lock);
    stutterEnabled = enabled;
}

void SliceEngine::setStutterTimes (int times)
{
    const juce::ScopedLock sl (lock);
    stutterTimes = clampValue (times, 1, 64);
}

void SliceEngine::setStutterRate (float repeatsPerBeat)
{
    const juce::ScopedLock sl (lock);
    stutterRate = clampValue (repeatsPerBeat, 0.25f, 32.0f);
}

void SliceEngine::setStutterVolumeRange (float startDb, float endDb)
{
    const juce::ScopedLock sl (lock);
    stutterVolStartDb = clampValue (startDb, -60.0f, 6.0f);
    stutterVolEndDb = clampValue (endDb, -60.0f, 6.0f);
}

void SliceEngine::setStutterPitchRange (float startSt, float endSt)
{
    const juce::ScopedLock sl (lock);
    stutterPitchStartSt = clampValue (startSt, -24.0f, 24.0f);
    stutterPitchEndSt = clampValue (endSt, -24.0f, 24.0f);
}

void SliceEngine::setStutterXfadeMs (float ms)
{
    const juce::ScopedLock sl (lock);
    stutterXfadeMs = clampValue (ms, 1.0f, 2000.0f);
}

void SliceEngine::setTapeStopEnabled (bool enabled)
{
    const juce::ScopedLock sl (lock);
    tapeStopEnabled = enabled;
}

void SliceEngine::setTapeStopOnTime (float ms)
{
    const juce::ScopedLock sl (lock);
    tapeStopOnMs = clampValue (ms, 10.0f, 4000.0f);
}

void SliceEngine::setTapeStopOffTime (float ms)
{
    const juce::ScopedLock sl (lock);
    tapeStopOffMs = clampValue (ms, 10.0f, 4000.0f);
}

//==============================================================================
float SliceEngine::positionAsFraction (double position) const noexcept
{
    const int n = playBuffer.getNumSamples();
    // The position is held to [0, n - 1] before dividing. With n = 1000, a position of 1200 reads
    // 0.999 and a negative one reads 0. Both callers return first when the buffer is empty.
    return (float) (juce::jlimit (0.0, (double) (n - 1), position) / n);
}

bool SliceEngine::isPlaying() const
{
    const juce::ScopedLock sl (lock);
    return playing;
}

SliceEngine::Playheads SliceEngine::getPlayheads() const
{
    const juce::ScopedLock sl (lock);
    Playheads result;

    if (playBuffer.getNumSamples() <= 0)
        return result;

    result.mainPosition = positionAsFraction (voice.position);
    result.mainPlaying = playing;

    // Only the oldest fading voice, at the front, is reported.
    if (! fadingVoices.empty())
    {
        result.fadingActive = true;
        result.fadingPosition = positionAsFraction (fadingVoices.front().position);
    }

    return result;
}

SliceEngine::VoiceBrightness SliceEngine::getVoiceBrightness() const
{
    const juce::ScopedLock sl (lock);
    VoiceBrightness result;

    if (! playing)
        return result;

    // Only a fading-in main voice dims: it starts at 0.1 when its counter is 0. In the steady and
    // fadeOut states the default of 0.85 stands.
    if (voice.state == VoiceState::fadeIn)
    {
        const float c = juce::jlimit (0.0f, 1.0f, (float) voice.fadeCounter / (float) getFadeLength (voice));
        result.main = 0.75f * std::sin (c * halfPi) + 0.1f;
    }

    if (! fadingVoices.empty())
    {
        const auto& first = fadingVoices.front();
        const float c = juce::jlimit (0.0f, 1.0f, (float) first.fadeCounter / (float) getFadeLength (first));
        // cos(0) is 1, so a fading voice starts at 0.85 and dims as its counter runs.
        result.fading = 0.75f * std::cos (c * halfPi) + 0.1f;
    }

    return result;
}

SliceEngine::StretchHeadPositions SliceEngine::getStretchHeadPositions() const
{
    const juce::ScopedLock sl (lock);
    StretchHeadPositions result;

    if (playBuffer.getNumSamples() <= 0)
        return result;

    const auto& active = stretchHeads[activeStretchHead];
    // activeStretchHead must be 0 or 1 for 1 - activeStretchHead to name the other head. An
    // inactive head reports position 0.
    const auto& other = stretchHeads[1 - activeStretchHead];
    result.activeHeadActive = active.active;
    result.activeHeadPosition = active.active ? positionAsFraction (active.position) : 0.0f;
    result.otherHeadActive = other.active;
    result.otherHeadPosition = other.active ? positionAsFraction (other.position) : 0.0f;
    return result;
}

SliceEngine::StretchHeadBrightness SliceEngine::getStretchHeadBrightness() const
{
    // This always returns the struct's defaults, 0.7 and 0.1, whatever state the heads are in.
    return {};
}
