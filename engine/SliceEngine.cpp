#include "SliceEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float halfPi = 1.5707964f;

// Out-of-range values go to the nearest bound; NaN goes to the lower one, so a bad
// value can never reach a position or a speed.
template <typename T>
T clampValue (T value, T lo, T hi) noexcept
{
    return ! (value >= lo) ? lo : std::min (value, hi);
}

// Room for the largest slice count and step list the parameters and patterns can ask
// for, so re-slicing and pattern changes on the audio thread do not allocate.
constexpr size_t slicePointCapacity = 129;
constexpr size_t stepListCapacity = 256;

bool isSounding (SliceEngine::VoiceState s) noexcept
{
    return s == SliceEngine::VoiceState::fadeIn || s == SliceEngine::VoiceState::steady;
}
} // namespace

SliceEngine::SliceEngine()
{
    slicePoints.reserve (slicePointCapacity);
    stepList.reserve (stepListCapacity);
    stepListPool.reserve (slicePointCapacity);
    fadingVoices.reserve ((size_t) maxFadingVoices);

    setEvenSlices (8);

    for (int i = 0; i < 8; ++i)
        stepList.push_back (i % numSlices);

    std::random_device device;
    sequenceRandom.seed (device());
}

std::pair<int, int> SliceEngine::sliceSampleRange (int numSamples, float a, float b) noexcept
{
    if (numSamples <= 0)
        return { 0, 0 };

    const auto n = (float) numSamples;
    const int lo = juce::jlimit (0, numSamples - 1, (int) (n * a));
    const int top = std::max (lo + 1, std::min ((int) (n * b), numSamples));
    return { lo, top };
}

int SliceEngine::sliceLength (int numSamples, float a, float b) noexcept
{
    const auto n = (float) numSamples;
    return std::max (1, (int) (n * b) - (int) (n * a));
}

//==============================================================================
void SliceEngine::prepare (double sampleRate)
{
    const juce::ScopedLock sl (lock);
    hostSampleRate = sampleRate;
    updateDerivedLengths();
}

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
    currentSlice = -1;
    grainCounter = 0;
}

void SliceEngine::reset()
{
    playing = false;
    envelopeState = EnvelopeState::idle;
    envelopeLevel = 0.0f;
    envelopeCounter = 0;
    currentSlice = -1;

    voice = Voice {};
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
void SliceEngine::installBuffers (juce::AudioBuffer<float>* newPlay, juce::AudioBuffer<float>* newOriginal)
{
    // Swapping keeps the buffer objects (the waveform view holds a reference to
    // playBuffer) and hands the old audio back to the caller, who frees it after the lock.
    if (newPlay != nullptr)
    {
        std::swap (playBuffer, *newPlay);
        ++playBufferGeneration;
    }

    if (newOriginal != nullptr)
    {
        std::swap (originalBuffer, *newOriginal);
        ++sampleGeneration;
    }
}

void SliceEngine::loadBuffer (const juce::AudioBuffer<float>& buffer, double fileRate)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || ! (fileRate > 0.0))
        return;

    juce::AudioBuffer<float> newPlay, newOriginal;
    newPlay.makeCopyOf (buffer);
    newOriginal.makeCopyOf (buffer);

    const juce::ScopedLock sl (lock);
    installBuffers (&newPlay, &newOriginal);
    fileSampleRate = fileRate;
    playBufferStretched = false;
    reset();
}

void SliceEngine::setPlayBuffer (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return;

    juce::AudioBuffer<float> newPlay;
    newPlay.makeCopyOf (buffer);

    const juce::ScopedLock sl (lock);
    installBuffers (&newPlay, nullptr);
    reset();
}

void SliceEngine::restoreOriginalBuffer()
{
    int channels = 0, samples = 0;
    {
        const juce::ScopedLock sl (lock);
        channels = originalBuffer.getNumChannels();
        samples = originalBuffer.getNumSamples();
    }

    if (channels <= 0 || samples <= 0)
        return;

    juce::AudioBuffer<float> newPlay (channels, samples);

    const juce::ScopedLock sl (lock);

    if (originalBuffer.getNumSamples() <= 0)
        return;

    // The original may have been replaced while the lock was free; then size to it here.
    if (originalBuffer.getNumChannels() != channels || originalBuffer.getNumSamples() != samples)
        newPlay.makeCopyOf (originalBuffer);
    else
        for (int ch = 0; ch < channels; ++ch)
            newPlay.copyFrom (ch, 0, originalBuffer, ch, 0, samples);

    installBuffers (&newPlay, nullptr);
    reset();
}

void SliceEngine::setPlayBufferStretched (bool stretched)
{
    const juce::ScopedLock sl (lock);
    playBufferStretched = stretched;
}

//==============================================================================
void SliceEngine::setSlicePoints (const std::vector<float>& positions, bool enforceMinimumSpacing)
{
    if (positions.size() < 2)
        return;

    std::vector<float> points (positions);

    for (auto& p : points)
        p = clampValue (p, 0.0f, 1.0f);

    std::sort (points.begin(), points.end());
    points.erase (std::unique (points.begin(), points.end()), points.end());

    if (points.front() > 0.0f)
        points.insert (points.begin(), 0.0f);

    if (points.back() < 1.0f)
        points.push_back (1.0f);

    const juce::ScopedLock sl (lock);
    const int n = playBuffer.getNumSamples();

    if (enforceMinimumSpacing && n > 0 && fileSampleRate > 0.0)
    {
        // 50 ms of audio at the file's rate, as a share of the play buffer.
        const double minGap = 0.05 * fileSampleRate / n;
        std::vector<float> kept { points.front() };

        for (size_t i = 1; i + 1 < points.size(); ++i)
            if ((double) (points[i] - kept.back()) >= minGap)
                kept.push_back (points[i]);

        const float last = points.back();

        if ((double) (last - kept.back()) >= minGap || kept.size() == 1)
            kept.push_back (last);
        else
            kept.back() = last;

        points.swap (kept);
    }

    slicePoints.assign (points.begin(), points.end());
    numSlices = (int) slicePoints.size() - 1;
    ++slicePointsGeneration;

    if (currentSlice >= numSlices)
        currentSlice = numSlices - 1;

    refitVoicesToSlice();
}

void SliceEngine::setEvenSlices (int n)
{
    const juce::ScopedLock sl (lock);
    numSlices = std::max (1, n);
    slicePoints.resize ((size_t) numSlices + 1);

    for (int i = 0; i <= numSlices; ++i)
        slicePoints[(size_t) i] = juce::jlimit (0.0f, 1.0f, (float) i / (float) numSlices);

    ++slicePointsGeneration;
    refitVoicesToSlice();
}

void SliceEngine::setNumSlices (int n)
{
    const juce::ScopedLock sl (lock);

    if (std::max (1, n) != numSlices)
        setEvenSlices (std::max (1, n));
}

void SliceEngine::setSlicePoint (int index, float position)
{
    const juce::ScopedLock sl (lock);

    if (index < 0 || index >= (int) slicePoints.size())
        return;

    slicePoints[(size_t) index] = clampValue (position, 0.0f, 1.0f);
    ++slicePointsGeneration;
    refitVoicesToSlice();
}

std::vector<float> SliceEngine::getSlicePoints() const
{
    const juce::ScopedLock sl (lock);
    return slicePoints;
}

double SliceEngine::clampIntoSlice (double position, bool voiceReverse, int lo, int top) const noexcept
{
    if (playMode == PlayMode::pingpong)
        return voiceReverse ? std::min (position, (double) (top - 1)) : std::max (position, (double) lo);

    return position < lo ? (double) lo : std::min (position, (double) (top - 1));
}

void SliceEngine::refitVoicesToSlice()
{
    if (currentSlice < 0 || currentSlice + 1 >= (int) slicePoints.size())
        return;

    const float s = slicePoints[(size_t) currentSlice];
    const float e = slicePoints[(size_t) currentSlice + 1];
    const float s0 = currentSliceStart, e0 = currentSliceEnd;
    currentSliceStart = s;
    currentSliceEnd = e;

    const int n = playBuffer.getNumSamples();

    if (n <= 0)
        return;

    const auto [lo, top] = sliceSampleRange (n, s, e);
    const auto [lo0, top0] = sliceSampleRange (n, s0, e0);
    const double lastSample = (double) (n - 1);

    if (playing)
    {
        if (voice.wrapAround)
        {
            voice.position = juce::jlimit (0.0, lastSample, voice.position);
        }
        else
        {
            voice.start = s;
            voice.end = e;
            voice.position = clampIntoSlice (voice.position, voice.reverse, lo, top);

            if (playMode == PlayMode::pingpong && fadingVoices.empty())
            {
                const bool crossedEnd = ! voice.reverse && voice.position < top0 && voice.position >= top;
                const bool crossedStart = voice.reverse && voice.position > lo0 && voice.position <= lo;

                if (crossedEnd || crossedStart)
                {
                    pushFadingCopy (voice);
                    voice.reverse = ! voice.reverse;
                    voice.position = voice.reverse ? (double) (top - 1) : (double) lo;
                    voice.state = VoiceState::fadeIn;
                    voice.fadeCounter = 0;
                }
            }
        }
    }

    for (auto& fading : fadingVoices)
    {
        if (fading.wrapAround)
        {
            fading.position = juce::jlimit (0.0, lastSample, fading.position);
        }
        else
        {
            fading.start = s;
            fading.end = e;
            fading.position = clampIntoSlice (fading.position, fading.reverse, lo, top);
        }
    }

    for (auto& head : stretchHeads)
    {
        if (! head.active)
            continue;

        head.start = s;
        head.end = e;
        head.position = clampIntoSlice (head.position, head.reverse, lo, top);
    }
}

//==============================================================================
void SliceEngine::setTargetBpm (float bpm) noexcept { targetBpm = clampValue (bpm, 20.0f, 300.0f); }
void SliceEngine::setSourceBpm (float bpm) noexcept { sourceBpm = clampValue (bpm, 20.0f, 300.0f); }
void SliceEngine::setRate (float newRate) noexcept { rate = clampValue (newRate, 0.1f, 4.0f); }
void SliceEngine::setStretchFactor (float factor) noexcept { stretchFactor = clampValue (factor, 0.1f, 4.0f); }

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

    if (clamped == numSteps)
        return;

    numSteps = clamped;

    if (useStepList)
        regenerateStepList();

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

    if (voice.state == VoiceState::fadeIn)
    {
        const float c = juce::jlimit (0.0f, 1.0f, (float) voice.fadeCounter / (float) getFadeLength (voice));
        result.main = 0.75f * std::sin (c * halfPi) + 0.1f;
    }

    if (! fadingVoices.empty())
    {
        const auto& first = fadingVoices.front();
        const float c = juce::jlimit (0.0f, 1.0f, (float) first.fadeCounter / (float) getFadeLength (first));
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
    const auto& other = stretchHeads[1 - activeStretchHead];
    result.activeHeadActive = active.active;
    result.activeHeadPosition = active.active ? positionAsFraction (active.position) : 0.0f;
    result.otherHeadActive = other.active;
    result.otherHeadPosition = other.active ? positionAsFraction (other.position) : 0.0f;
    return result;
}

SliceEngine::StretchHeadBrightness SliceEngine::getStretchHeadBrightness() const
{
    return {};
}

//==============================================================================
void SliceEngine::updateDerivedLengths()
{
    // Worked out here rather than per sample: every voice asks for its fade length each sample.
    oneMsSamples = std::max (1, (int) (hostSampleRate / 1000.0 + 0.5));

    if (hostSampleRate <= 0.0)
    {
        fadeSamples = std::max (1, fadeSamples);
        stretchPeriodSamples = std::max (1, stretchPeriodSamples);
        return;
    }

    fadeSamples = std::max (1, (int) std::lround (crossfadeSeconds * hostSampleRate));
    stretchPeriodSamples = std::max (1, (int) std::lround ((stretchPeriodMs * 0.001f) * hostSampleRate));
}

int SliceEngine::getFadeLength (const Voice& v) const noexcept
{
    const int n = playBuffer.getNumSamples();

    if (n <= 0)
        return fadeSamples;

    const int wanted = v.fadeLengthOverride >= 0 ? v.fadeLengthOverride : fadeSamples;
    return std::max (oneMsSamples, std::min (sliceLength (n, v.start, v.end), wanted));
}

void SliceEngine::pushFadingCopy (const Voice& v) noexcept
{
    // A main voice that already fades out is silent: a copy at full level would pop up.
    if (v.state == VoiceState::fadeOut)
        return;

    Voice copy = v;
    copy.state = VoiceState::fadeOut;

    if (v.state == VoiceState::fadeIn)
    {
        // A voice still fading in hands over at the level it has reached: its fade-out
        // starts where cos meets that sin, so the crossfade stays equal-power.
        const int length = getFadeLength (v);
        const int reached = std::min (v.fadeCounter, length);

        if (reached <= 0)
            return; // silent: nothing to fade out

        copy.fadeCounter = length - reached;
    }
    else
    {
        copy.fadeCounter = 0;
    }

    if ((int) fadingVoices.size() >= maxFadingVoices)
        fadingVoices.erase (fadingVoices.begin());

    fadingVoices.push_back (copy);
}

void SliceEngine::triggerSlice (int sliceIndex, bool fromStutter)
{
    const juce::ScopedLock sl (lock);
    const int n = playBuffer.getNumSamples();
    const int index = sliceIndex < 0 ? 0 : std::min (sliceIndex, numSlices - 1);
    const float s = slicePoints[(size_t) index];
    const float e = slicePoints[(size_t) index + 1];

    if (stutterActive && ! fromStutter)
    {
        currentSlice = index;
        stutterReverse = reverse;
        stutterStartPosition = reverse ? (double) ((int) (e * (float) n) - 1) : (double) (int) (s * (float) n);
        stutterCountdown = 0.0;
        skipNextStep = true;
        return;
    }

    if (sequencerRunning && currentSlice != -1)
        skipNextStep = true;

    if (n <= 0)
        return;

    if (playing && index == currentSlice)
    {
        startRelease();
        currentSlice = -1;
        return;
    }

    const bool wasPlaying = playing;

    if (playing && isSounding (voice.state))
    {
        pushFadingCopy (voice);

        if (timestretchEnabled)
        {
            stretchHeadCrossfading = true;
            stretchHeadFadeCounter = 0;
        }
    }
    else
    {
        stretchHeadCrossfading = false;
    }

    voice.start = timestretchEnabled ? 0.0f : s;
    voice.end = timestretchEnabled ? 1.0f : e;
    voice.reverse = reverse;
    voice.state = VoiceState::fadeIn;
    voice.fadeCounter = 0;
    voice.wrapAround = timestretchEnabled;
    voice.pitchRatio = triggerPitchRatio;
    voice.gain = triggerGain;
    voice.fadeLengthOverride = stutterActive ? stutterFadeSamples : -1;
    voice.position = slicePosition (s, e, reverse);

    if (timestretchEnabled)
    {
        const int other = 1 - activeStretchHead;
        stretchHeads[other] = { voice.position, s, e, true, reverse };
        activeStretchHead = other;
    }

    currentSliceStart = s;
    currentSliceEnd = e;
    startEnvelope (wasPlaying);
    currentSlice = index;
    grainCounter = 0;
    playing = true;
}

double SliceEngine::slicePosition (float s, float e, bool fromEnd) const noexcept
{
    const int n = playBuffer.getNumSamples();
    const int position = fromEnd ? (int) (e * (float) n) - 1 : (int) (s * (float) n);
    return (double) juce::jlimit (0, std::max (0, n - 1), position);
}

void SliceEngine::startEnvelope (bool wasPlaying) noexcept
{
    if (wasPlaying && (envelopeState == EnvelopeState::attack || envelopeState == EnvelopeState::hold))
        return;

    envelopeState = EnvelopeState::attack;
    envelopeLevel = 0.0f;
    envelopeCounter = 0;
}

void SliceEngine::noteOff()
{
    const juce::ScopedLock sl (lock);

    if (playing && envelopeState != EnvelopeState::idle)
        startRelease();
}

void SliceEngine::setReverse (bool shouldReverse)
{
    const juce::ScopedLock sl (lock);

    if (shouldReverse == reverse)
        return;

    if (playing && isSounding (voice.state) && playBuffer.getNumSamples() > 0)
    {
        pushFadingCopy (voice);
        voice.reverse = shouldReverse;
        voice.state = VoiceState::fadeIn;
        voice.fadeCounter = 0;

        if (timestretchEnabled)
        {
            const auto& active = stretchHeads[activeStretchHead];
            const int other = 1 - activeStretchHead;
            stretchHeads[other] = { active.position, active.start, active.end, true, shouldReverse };
            stretchHeadCrossfading = true;
            stretchHeadFadeCounter = 0;
            activeStretchHead = other;
        }
    }

    reverse = shouldReverse;
}

void SliceEngine::setPlayMode (PlayMode mode)
{
    const juce::ScopedLock sl (lock);

    if (mode == playMode)
        return;

    if (playing && isSounding (voice.state))
    {
        pushFadingCopy (voice);

        float u = voice.start, v = voice.end;

        if (mode == PlayMode::oneshotSample)
        {
            u = 0.0f;
            v = 1.0f;
        }
        else if (currentSlice >= 0 && currentSlice + 1 < (int) slicePoints.size())
        {
            u = slicePoints[(size_t) currentSlice];
            v = slicePoints[(size_t) currentSlice + 1];
        }

        const int n = playBuffer.getNumSamples();
        int lo = 0, top = n;

        if (n > 0)
        {
            if (mode != PlayMode::oneshotSample)
                std::tie (lo, top) = sliceSampleRange (n, u, v);

            voice.position = juce::jlimit ((double) lo, (double) (top - 1), voice.position);
        }

        voice.start = u;
        voice.end = v;
        voice.wrapAround = timestretchEnabled;
        voice.state = VoiceState::fadeIn;
        voice.fadeCounter = 0;

        if (timestretchEnabled)
        {
            const auto& active = stretchHeads[activeStretchHead];
            const int other = 1 - activeStretchHead;
            const double headPosition = n > 0 ? juce::jlimit ((double) lo, (double) (top - 1), active.position) : active.position;
            stretchHeads[other] = { headPosition, u, v, true, active.reverse };
            stretchHeadCrossfading = true;
            stretchHeadFadeCounter = 0;
            activeStretchHead = other;
        }
        else
        {
            stretchHeadCrossfading = false;
        }
    }

    playMode = mode;
}

//==============================================================================
void SliceEngine::renderBlock (juce::AudioBuffer<float>& output) noexcept
{
    const juce::ScopedLock sl (lock);
    const int numOut = output.getNumSamples();
    const int numChannels = output.getNumChannels();
    const int n = playBuffer.getNumSamples();

    updateTapeStopEnvelope (numOut);

    if (sequencerRunning && n > 0)
        advanceSequencer (numOut);

    if (! playing || n <= 0 || ! (hostSampleRate > 0.0))
    {
        if (stutterActive && ! playing)
            stopStutter (false);

        return;
    }

    const double tempoRatio = playBufferStretched ? 1.0 : (double) targetBpm / (double) sourceBpm;
    const double speed = (fileSampleRate / hostSampleRate) * ((double) rate * tempoRatio) * (double) tapeStopLevel;

    updateStutterState();
    auto* const* outputs = output.getArrayOfWritePointers();

    for (int i = 0; i < numOut; ++i)
    {
        if (stutterActive)
            stepStutter();

        const int fadeLength = getFadeLength (voice);
        advanceEnvelope (fadeLength);

        if (! playing)
            break;

        computeVoiceWeights (fadeLength);

        const float level = envelopeLevel * outputGain;

        for (int ch = 0; ch < numChannels; ++ch)
            outputs[ch][i] += level * mixVoices (ch);

        advanceVoice (voice, speed, false);

        for (auto& fading : fadingVoices)
            advanceVoice (fading, speed, true);

        removeFinishedFadingVoices();

        if (timestretchEnabled && ! stutterActive)
            stepStretch ((double) stretchFactor * speed);
    }

    if (! playing)
    {
        grainCounter = 0;

        if (stutterActive)
            stopStutter (false);
    }
}

void SliceEngine::advanceEnvelope (int fadeLength) noexcept
{
    switch (envelopeState)
    {
        case EnvelopeState::attack:
            if (++envelopeCounter < fadeLength)
            {
                envelopeLevel = std::sin ((float) envelopeCounter / (float) fadeLength * halfPi);
            }
            else
            {
                envelopeLevel = 1.0f;
                envelopeState = EnvelopeState::hold;
            }
            break;

        case EnvelopeState::hold:
            envelopeLevel = 1.0f;
            break;

        case EnvelopeState::release:
            if (++envelopeCounter < fadeLength)
            {
                envelopeLevel = envelopeReleaseLevel * std::cos ((float) envelopeCounter / (float) fadeLength * halfPi);
            }
            else
            {
                envelopeState = EnvelopeState::idle;
                envelopeLevel = 0.0f;
                playing = false;
                currentSlice = -1;
            }
            break;

        case EnvelopeState::idle:
            envelopeLevel = 0.0f;
            break;
    }
}

void SliceEngine::computeVoiceWeights (int mainFadeLength) noexcept
{
    switch (voice.state)
    {
        case VoiceState::fadeIn:
        {
            const float c = juce::jlimit (0.0f, 1.0f, (float) voice.fadeCounter / (float) mainFadeLength);
            mainWeight = std::sin (c * halfPi) * voice.gain;
            break;
        }
        case VoiceState::steady: mainWeight = voice.gain; break;
        case VoiceState::fadeOut: mainWeight = 0.0f; break;
    }

    if (mainWeight != 0.0f)
        mainReadPoint = readPointFor (voice, false);

    for (size_t k = 0; k < fadingVoices.size(); ++k)
    {
        const auto& fading = fadingVoices[k];
        const float c = juce::jlimit (0.0f, 1.0f, (float) fading.fadeCounter / (float) getFadeLength (fading));
        fadingWeights[k] = std::cos (c * halfPi) * fading.gain;
        fadingReadPoints[k] = readPointFor (fading, true);
    }
}

float SliceEngine::mixVoices (int channel) const noexcept
{
    const float* data = playBuffer.getReadPointer (bufferChannelFor (channel));
    float sum = mainWeight != 0.0f ? readAt (data, mainReadPoint) * mainWeight : 0.0f;

    for (size_t k = 0; k < fadingVoices.size(); ++k)
        sum += readAt (data, fadingReadPoints[k]) * fadingWeights[k];

    return sum;
}

void SliceEngine::removeFinishedFadingVoices() noexcept
{
    fadingVoices.erase (std::remove_if (fadingVoices.begin(), fadingVoices.end(),
                                        [this] (const Voice& v)
                                        { return v.state == VoiceState::fadeOut && v.fadeCounter >= getFadeLength (v); }),
                        fadingVoices.end());
}

float SliceEngine::readInterpolated (const Voice& v, int outputChannel, bool fadingVoice) const noexcept
{
    if (playBuffer.getNumSamples() <= 0)
        return 0.0f;

    return readAt (playBuffer.getReadPointer (bufferChannelFor (outputChannel)), readPointFor (v, fadingVoice));
}

int SliceEngine::bufferChannelFor (int outputChannel) const noexcept
{
    // A mono sample feeds every output; outputs beyond the sample's channels read its last one.
    const int channels = playBuffer.getNumChannels();
    return channels <= 1 ? 0 : juce::jlimit (0, channels - 1, outputChannel);
}

SliceEngine::ReadPoint SliceEngine::readPointFor (const Voice& v, bool fadingVoice) const noexcept
{
    const int n = playBuffer.getNumSamples();
    ReadPoint p;

    if (v.wrapAround)
    {
        // Positions are kept inside the buffer as voices move, so fmod is rarely needed.
        double wrapped = v.position;

        if (wrapped < 0.0 || wrapped >= (double) n)
        {
            wrapped = std::fmod (wrapped, (double) n);

            if (wrapped < 0.0)
                wrapped += n;
        }

        p.i1 = std::min ((int) wrapped, n - 1);
        p.t = (float) (wrapped - (int) wrapped);
        p.i0 = (p.i1 - 1 + n) % n;
        p.i2 = (p.i1 + 1) % n;
        p.i3 = (p.i1 + 2) % n;
        return p;
    }

    int lo = 0, top = n;

    if (! fadingVoice && playMode != PlayMode::oneshotSample)
        std::tie (lo, top) = sliceSampleRange (n, v.start, v.end);

    p.i1 = juce::jlimit (lo, top - 1, (int) v.position);
    p.t = (float) (v.position - p.i1);
    p.i0 = juce::jlimit (lo, top - 1, p.i1 - 1);
    p.i2 = juce::jlimit (lo, top - 1, p.i1 + 1);
    p.i3 = juce::jlimit (lo, top - 1, p.i1 + 2);
    return p;
}

float SliceEngine::readAt (const float* data, const ReadPoint& p) noexcept
{
    // Catmull-Rom cubic through the four neighbours.
    const float y0 = data[p.i0], y1 = data[p.i1], y2 = data[p.i2], y3 = data[p.i3];
    const float a = 1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3;
    const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c = 0.5f * y2 - 0.5f * y0;
    return ((a * p.t + b) * p.t + c) * p.t + y1;
}

void SliceEngine::advanceVoice (Voice& v, double speed, bool fadingVoice) noexcept
{
    if (v.state == VoiceState::fadeIn || v.state == VoiceState::fadeOut)
    {
        ++v.fadeCounter;

        if (v.state == VoiceState::fadeIn && v.fadeCounter >= getFadeLength (v))
            v.state = VoiceState::steady;
    }

    const int n = playBuffer.getNumSamples();

    if (n <= 0)
        return;

    const double increment = (double) v.pitchRatio * speed;

    if (v.wrapAround || fadingVoice)
    {
        v.position += v.reverse ? -increment : increment;

        if (v.position >= n || v.position < 0.0)
        {
            v.position = std::fmod (v.position, (double) n);

            if (v.position < 0.0)
                v.position += n;
        }

        return;
    }

    int lo = 0, top = n;

    if (playMode != PlayMode::oneshotSample)
        std::tie (lo, top) = sliceSampleRange (n, v.start, v.end);

    if (! v.reverse)
    {
        v.position += increment;

        if (v.position >= top)
            handleVoiceAtBound (v, lo, top);
    }
    else
    {
        v.position -= increment;

        if (v.position < lo)
            handleVoiceAtBound (v, lo, top);
    }
}

void SliceEngine::handleVoiceAtBound (Voice& v, int lo, int top) noexcept
{
    const double restartPosition = v.reverse ? (double) (top - 1) : (double) lo;
    const double stopPosition = v.reverse ? (double) lo : (double) (top - 1);

    switch (playMode)
    {
        case PlayMode::looping:
            pushFadingCopy (v);
            v.position = restartPosition;
            v.state = VoiceState::fadeIn;
            v.fadeCounter = 0;
            break;

        case PlayMode::oneshotSlice:
            if (v.state == VoiceState::fadeOut)
            {
                v.position = stopPosition;
            }
            else if (timestretchEnabled || stutterActive)
            {
                v.position = stopPosition;
                stopVoiceAtOnce();
            }
            else
            {
                pushFadingCopy (v);
                v.position = stopPosition;
                v.state = VoiceState::fadeOut;
                v.fadeCounter = 0;
                currentSlice = -1;

                if (! sequencerRunning)
                    startRelease();
            }
            break;

        case PlayMode::oneshotSample:
            v.position = stopPosition;
            stopVoiceAtOnce();
            break;

        case PlayMode::pingpong:
            pushFadingCopy (v);
            v.reverse = ! v.reverse;
            v.position = v.reverse ? (double) (top - 1) : (double) lo;
            v.state = VoiceState::fadeIn;
            v.fadeCounter = 0;
            break;
    }
}

void SliceEngine::stopVoiceAtOnce() noexcept
{
    playing = false;
    startRelease();
    currentSlice = -1;
}

// A release that interrupts the attack falls from the level reached, not from full level,
// so a short note never jumps up before it fades.
void SliceEngine::startRelease() noexcept
{
    envelopeReleaseLevel = envelopeLevel;
    envelopeState = EnvelopeState::release;
    envelopeCounter = 0;
}

//==============================================================================
void SliceEngine::setSequencerRunning (bool running)
{
    const juce::ScopedLock sl (lock);

    if (running == sequencerRunning)
        return;

    if (running)
    {
        sequencerRunning = true;
        currentStep = 0;
        samplesToNextStep = 0.0;

        if (useStepList && stepList.empty())
            regenerateStepList();

        return;
    }

    sequencerRunning = false;
    skipNextStep = false;
    playing = false;
    envelopeState = EnvelopeState::idle;
    envelopeLevel = 0.0f;
    envelopeCounter = 0;
}

void SliceEngine::advanceSequencer (int numSamples) noexcept
{
    const juce::ScopedLock sl (lock);

    if (! sequencerRunning || ! (hostSampleRate > 0.0) || hostSynced || playBuffer.getNumSamples() <= 0)
        return;

    // One step is stepDuration eighth notes at the target tempo.
    stepLengthSamples = std::max (64.0, stepDuration * 60.0 / ((double) targetBpm * 2.0) * hostSampleRate);

    int remaining = numSamples;

    while (remaining > 0)
    {
        if (samplesToNextStep <= 0.0)
        {
            if (stutterActive)
                skipNextStep = false;
            else if (skipNextStep)
                skipNextStep = false;
            else if (! timestretchEnabled)
                sequencerStepToSlice();
            else
                stepEvent = true;

            nextStepIndex();
            samplesToNextStep = stepLengthSamples;
        }

        const int chunk = std::max (1, (int) std::min ((double) remaining, samplesToNextStep));
        samplesToNextStep -= chunk;
        remaining -= chunk;
    }
}

void SliceEngine::nextStepIndex() noexcept
{
    if (++currentStep >= numSteps)
        currentStep = 0;
}

void SliceEngine::advanceStep() noexcept
{
    const juce::ScopedLock sl (lock);

    if (! sequencerRunning || stutterActive)
        return;

    sequencerStepToSlice();
    nextStepIndex();
}

void SliceEngine::sequencerStepToSlice() noexcept
{
    const int sliceCount = std::max (1, numSlices);
    int slice = currentStep % sliceCount;

    if (useStepList)
    {
        const bool consistent = ! stepList.empty() && (int) stepList.size() == numSteps
                                && currentStep < (int) stepList.size();

        if (consistent)
            slice = stepList[(size_t) currentStep];
        else
            useStepList = false;
    }

    if (pendingStepOffset != 0)
    {
        slice = (slice + pendingStepOffset) % sliceCount;

        if (slice < 0)
            slice += sliceCount;

        pendingStepOffset = 0;
    }

    slice = juce::jlimit (0, sliceCount - 1, slice);
    stepEvent = true;

    if (timestretchEnabled || playBuffer.getNumSamples() <= 0)
        return;

    const float s = slicePoints[(size_t) slice];
    const float e = slicePoints[(size_t) slice + 1];
    const bool wasPlaying = playing;
    currentSlice = -1;

    if (playing && isSounding (voice.state))
        pushFadingCopy (voice);

    voice.start = s;
    voice.end = e;
    voice.reverse = reverse;
    voice.state = VoiceState::fadeIn;
    voice.fadeCounter = 0;
    voice.wrapAround = false;
    voice.pitchRatio = triggerPitchRatio;
    voice.gain = triggerGain;
    voice.fadeLengthOverride = -1;
    voice.position = slicePosition (s, e, reverse);

    currentSliceStart = s;
    currentSliceEnd = e;
    startEnvelope (wasPlaying);
    currentSlice = slice;
    grainCounter = 0;
    playing = true;
}

void SliceEngine::regenerateStepList()
{
    if (numSteps <= 0 || numSlices <= 0)
        return;

    stepList.clear();

    if (withReplacement)
    {
        std::uniform_int_distribution<int> pick (0, numSlices - 1);

        for (int i = 0; i < numSteps; ++i)
            stepList.push_back (pick (sequenceRandom));
    }
    else
    {
        // Every run of numSlices steps from the start is a permutation of the slices.
        stepListPool.clear();

        for (int i = 0; i < numSlices; ++i)
            stepListPool.push_back (i);

        while ((int) stepList.size() < numSteps)
        {
            std::shuffle (stepListPool.begin(), stepListPool.end(), sequenceRandom);
            const int needed = numSteps - (int) stepList.size();
            stepList.insert (stepList.end(), stepListPool.begin(), stepListPool.begin() + std::min (numSlices, needed));
        }
    }

    currentStep = 0;
}

void SliceEngine::randomizeStepOrder()
{
    const juce::ScopedLock sl (lock);
    regenerateStepList();
    useStepList = true;
    currentStep = 0;
}

void SliceEngine::setStepList (const std::vector<int>& steps, bool useList)
{
    const juce::ScopedLock sl (lock);

    if (steps.empty())
        return;

    stepList.assign (steps.begin(), steps.end());
    numSteps = (int) stepList.size();
    useStepList = useList;

    if (currentStep >= numSteps)
        currentStep = 0;
}

void SliceEngine::setPendingStepOffset (int offset) noexcept
{
    const juce::ScopedLock sl (lock);
    pendingStepOffset = offset;
}

void SliceEngine::seedSequenceRandom (unsigned int seed)
{
    const juce::ScopedLock sl (lock);
    sequenceRandom.seed (seed);
}

//==============================================================================
// Stutter

// Audio thread, once per block before its samples, while a voice plays: arms a burst on the
// switch, cancels it when the switch goes off.
void SliceEngine::updateStutterState() noexcept
{
    if (stutterEnabled)
    {
        if (! stutterActive && ! stutterFinished)
            startStutter();
        return;
    }

    if (stutterActive)
        stopStutter (true);

    stutterFinished = false;
}

void SliceEngine::startStutter() noexcept
{
    const int numSamples = playBuffer.getNumSamples();

    savedPitchRatio = voice.pitchRatio;
    savedGain = voice.gain;
    savedTimestretchEnabled = timestretchEnabled;
    timestretchEnabled = false;

    stutterStartPosition = voice.position;
    stutterReverse = voice.reverse;
    stutterCount = 0;

    const int repeatFade = (int) (stutterXfadeMs * 0.001f * (float) hostSampleRate);
    stutterFadeSamples = std::min (sliceLength (numSamples, voice.start, voice.end), repeatFade);

    // One beat at the target tempo divided by the repeats per beat.
    stutterIntervalSamples = 60.0 / (double) targetBpm / (double) stutterRate * hostSampleRate;
    stutterCountdown = 0.0;
    stutterActive = true;
}

// Ends the burst; with restore, the voice, the trigger values and grain mode return to where they
// were when the burst armed.
void SliceEngine::stopStutter (bool restore) noexcept
{
    stutterActive = false;

    if (! restore)
        return;

    voice.pitchRatio = savedPitchRatio;
    voice.gain = savedGain;
    voice.fadeLengthOverride = -1;

    for (auto& v : fadingVoices)
        v.fadeLengthOverride = -1;

    triggerPitchRatio = savedPitchRatio;
    triggerGain = savedGain;
    timestretchEnabled = savedTimestretchEnabled;
}

// Audio thread, once per sample while a burst runs, before the sample is read.
void SliceEngine::stepStutter() noexcept
{
    stutterCountdown -= 1.0;

    // The first repeat comes at the burst's first sample.
    if (stutterCountdown > 0.0 && stutterCount >= 1)
        return;

    if (stutterCount >= stutterTimes)
    {
        stopStutter (true);
        stutterFinished = true;
        return;
    }

    if (currentSlice < 0)
    {
        stopStutter (false);
        return;
    }

    const float t = stutterTimes < 2 ? 0.0f : (float) stutterCount / (float) (stutterTimes - 1);
    const float semitones = stutterPitchStartSt + (stutterPitchEndSt - stutterPitchStartSt) * t;
    const float decibels = stutterVolStartDb + (stutterVolEndDb - stutterVolStartDb) * t;

    // Cleared first so the repeat cannot toggle its own slice off.
    const int slice = currentSlice;
    currentSlice = -1;
    triggerSlice (slice, true);

    voice.position = stutterStartPosition;
    voice.reverse = stutterReverse;
    voice.wrapAround = false;
    voice.pitchRatio = std::pow (2.0f, semitones / 12.0f);
    voice.gain = std::pow (10.0f, decibels / 20.0f);

    ++stutterCount;
    stutterCountdown = stutterIntervalSamples;
}

void SliceEngine::clearStutterFinished()
{
    const juce::ScopedLock sl (lock);
    stutterFinished = false;
}

//==============================================================================
// Tape stop

// Audio thread, once per block before anything is rendered. A one-pole step with exp(-n / T)
// glides the same at every block size.
void SliceEngine::updateTapeStopEnvelope (int numSamples) noexcept
{
    if (hostSampleRate <= 0.0 || numSamples <= 0)
        return;

    const auto n = (float) numSamples;
    const float target = tapeStopEnabled ? 0.0f : 1.0f;
    const float timeConstant = (float) hostSampleRate * (tapeStopEnabled ? tapeStopOnMs : tapeStopOffMs) / 1000.0f;

    tapeStopLevel += (1.0f - std::exp (-n / timeConstant)) * (target - tapeStopLevel);
    tapeStopLevel = juce::jlimit (0.0f, 1.0f, tapeStopLevel);

    if (tapeStopEnabled && tapeStopLevel <= 0.001f)
        tapeStopLevel = 0.0f;
    else if (! tapeStopEnabled && tapeStopLevel >= 0.999f)
        tapeStopLevel = 1.0f;

    tapeStopped = tapeStopLevel <= 0.001f;

    // The gain always returns to outputGainTarget (1): taking the gain reached at standstill as
    // the new return value would ratchet the level down with every quick stop and start.
    const float gainTarget = tapeStopped ? 0.0f : outputGainTarget;
    constexpr float outputFadeMs = 200.0f;
    const float gainTimeConstant = (float) hostSampleRate * outputFadeMs / 1000.0f;
    outputGain += (1.0f - std::exp (-n / gainTimeConstant)) * (gainTarget - outputGain);
    outputGain = juce::jlimit (0.0f, 1.0f, outputGain);
}

//==============================================================================
// Grain time-stretch

void SliceEngine::setTimestretchEnabled (bool enabled)
{
    const juce::ScopedLock sl (lock);

    if (enabled == timestretchEnabled)
        return;

    timestretchEnabled = enabled;
    grainCounter = 0;
    voice.wrapAround = enabled;

    if (! playing)
        return;

    const int numSamples = playBuffer.getNumSamples();
    const bool sliceValid = currentSlice >= 0 && (size_t) currentSlice + 1 < slicePoints.size();
    const float s = sliceValid ? slicePoints[(size_t) currentSlice] : voice.start;
    const float e = sliceValid ? slicePoints[(size_t) currentSlice + 1] : voice.end;

    if (enabled)
    {
        if (numSamples <= 0)
            return;

        // The voice sounds on (wrapping) until the first grain starts from the new head.
        const int other = 1 - activeStretchHead;
        stretchHeads[other] = { voice.position, s, e, true, voice.reverse };
        stretchHeads[activeStretchHead].active = false;
        activeStretchHead = other;
    }
    else
    {
        stretchHeads[0].active = false;
        stretchHeads[1].active = false;

        if (sliceValid)
        {
            voice.start = s;
            voice.end = e;
            currentSliceStart = s;
            currentSliceEnd = e;

            if (numSamples > 0)
            {
                const auto [lo, top] = sliceSampleRange (numSamples, s, e);
                voice.position = juce::jlimit ((double) lo, (double) (top - 1), voice.position);
            }
        }
    }

    stretchHeadCrossfading = false;
    stretchHeadFadeCounter = 0;
}

// Moves one head by one sample. At its bound a looping or ping-pong head hands over to the other
// head (unless a hand-over is still crossfading); a one-shot head stops there.
void SliceEngine::advanceStretchHead (int head, double increment, bool otherHead) noexcept
{
    auto& h = stretchHeads[head];
    const int numSamples = playBuffer.getNumSamples();

    if (! h.active || numSamples <= 0)
        return;

    const bool wholeBuffer = otherHead || playMode == PlayMode::oneshotSample;
    const auto range = wholeBuffer ? std::pair<int, int> { 0, numSamples }
                                   : sliceSampleRange (numSamples, h.start, h.end);
    const auto lo = (double) range.first;
    const auto top = (double) range.second;

    h.position += h.reverse ? -increment : increment;
    const bool atBound = h.reverse ? h.position < lo : h.position >= top;

    if (atBound)
    {
        auto switchTo = [&] (bool newReverse, double newPosition)
        {
            if (stretchHeadCrossfading)
                return;

            const int other = 1 - head;
            stretchHeads[other] = { newPosition, h.start, h.end, true, newReverse };
            activeStretchHead = other;
            stretchHeadCrossfading = true;
            stretchHeadFadeCounter = 0;
        };

        switch (playMode)
        {
            case PlayMode::looping:
                switchTo (h.reverse, h.reverse ? top - 1.0 : lo);
                break;

            case PlayMode::oneshotSlice:
            case PlayMode::oneshotSample:
                h.position = h.reverse ? lo : top - 1.0;
                h.active = false;
                break;

            case PlayMode::pingpong:
                switchTo (! h.reverse, h.reverse ? lo : top - 1.0);
                break;
        }
    }

    h.position = juce::jlimit (0.0, (double) (numSamples - 1), h.position);
}

// Audio thread, once per sample after the voices moved, in grain mode while no burst runs.
void SliceEngine::stepStretch (double increment) noexcept
{
    advanceStretchHead (activeStretchHead, increment, false);

    // The main voice's fade length is both the hand-over's length and the grain period.
    const int fadeLength = getFadeLength (voice);

    if (stretchHeadCrossfading)
    {
        // After a hand-over the old head runs on for one fade length.
        const int other = 1 - activeStretchHead;

        if (stretchHeads[other].active)
            advanceStretchHead (other, increment, true);

        if (++stretchHeadFadeCounter >= fadeLength)
        {
            stretchHeadCrossfading = false;
            stretchHeads[other].active = false;
            stretchHeadFadeCounter = 0;
        }
    }

    if (++grainCounter >= std::max (1, fadeLength))
    {
        grainCounter = 0;

        if (timestretchEnabled && playing && stretchHeads[activeStretchHead].active
            && playBuffer.getNumSamples() > 0)
            startGrain();
    }
}

// The main voice becomes a grain at the active head, at normal speed; the previous grain fades out
// over the same period.
void SliceEngine::startGrain() noexcept
{
    pushFadingCopy (voice);

    const auto& head = stretchHeads[activeStretchHead];
    voice.position = head.position;
    voice.start = 0.0f;
    voice.end = 1.0f;
    voice.reverse = head.reverse;
    voice.wrapAround = true;
    voice.state = VoiceState::fadeIn;
    voice.fadeCounter = 0;
    voice.pitchRatio = 1.0f;
    voice.gain = 1.0f;
    voice.fadeLengthOverride = stretchPeriodSamples;
}
