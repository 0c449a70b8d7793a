#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <algorithm>
#include <cmath>

using namespace slice_engine_detail;

// Voices, triggering and the render.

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

//==============================================================================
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
        releaseNote();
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
    releaseAfterAttack = false; // a new note outlives the previous note's release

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
        releaseNote();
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

                if (releaseAfterAttack)
                    startRelease();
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
    // A voice can stand outside its range until its next step (a ping-pong voice whose slice
    // shrank under it): the cubic must not extrapolate to it.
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
    releaseAfterAttack = false;
    envelopeReleaseLevel = envelopeLevel;
    envelopeState = EnvelopeState::release;
    envelopeCounter = 0;
}

// A note released during its attack is released when the attack completes: a short note, as a
// drum pad sends, is heard in full and still never jumps up before it fades.
void SliceEngine::releaseNote() noexcept
{
    if (envelopeState == EnvelopeState::attack)
        releaseAfterAttack = true;
    else
        startRelease();
}
