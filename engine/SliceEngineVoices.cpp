/*
 * Manages the main voice and its crossfade copies. Every trigger, direction change, mode change or
 * bound hit pushes a fade-out copy of the sounding voice onto fadingVoices, with that copy's fade
 * length kept in the parallel fadingLengths array, and then restarts the main voice with a
 * fade-in. triggerSlice also retargets a running stutter burst, moves the grain heads, and sets
 * skipNextStep so the sequencer does not at once replace a manual trigger. The envelope is driven
 * by startEnvelope, releaseNote and startRelease. Public entry points take the lock, and the
 * helpers run under their caller's.
 */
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

    // Without a sample rate the previous lengths are kept, only floored at 1 so neither is ever
    // zero.
    if (hostSampleRate <= 0.0)
    {
        fadeSamples = std::max (1, fadeSamples);
        stretchPeriodSamples = std::max (1, stretchPeriodSamples);
        return;
    }

    // Example: crossfadeSeconds 0.005 at 48 kHz gives lround (240.0) = 240 samples.
    fadeSamples = std::max (1, (int) std::lround (crossfadeSeconds * hostSampleRate));
    stretchPeriodSamples = std::max (1, (int) std::lround ((stretchPeriodMs * 0.001f) * hostSampleRate));
}

void SliceEngine::pushFadingCopy (const Voice& v) noexcept
{
    // A main voice that already fades out is silent: a copy at full level would pop up.
    if (v.state == VoiceState::fadeOut)
        return;

    Voice copy = v;
    copy.state = VoiceState::fadeOut;
    const int length = getFadeLength (v); // the copy's too: same range and override

    if (v.state == VoiceState::fadeIn)
    {
        // A voice still fading in hands over at the level it has reached: its fade-out
        // starts where cos meets that sin, so the crossfade stays equal-power.
        const int reached = std::min (v.fadeCounter, length);

        if (reached <= 0)
            return; // silent: nothing to fade out

        // Example: length 100 and reached 30 start the copy at 70, and cos (70/100 * pi/2) equals
        // sin (30/100 * pi/2).
        copy.fadeCounter = length - reached;
    }
    else
    {
        copy.fadeCounter = 0;
    }

    // When full, the oldest copy is dropped and fadingLengths shifts left with it, so index k
    // still pairs with voice k.
    if ((int) fadingVoices.size() >= maxFadingVoices)
    {
        fadingVoices.erase (fadingVoices.begin());
        std::copy (fadingLengths + 1, fadingLengths + maxFadingVoices, fadingLengths);
    }

    // The length is written before the push, at the index the new voice is about to take.
    fadingLengths[fadingVoices.size()] = length;
    fadingVoices.push_back (copy);
}

//==============================================================================
void SliceEngine::triggerSlice (int sliceIndex, bool fromStutter)
{
    const juce::ScopedLock sl (lock);
    const int n = playBuffer.getNumSamples();
    // Negative indices clamp to 0 and large ones to numSlices - 1. slicePoints is read at index +
    // 1, so it needs at least numSlices + 1 entries.
    const int index = sliceIndex < 0 ? 0 : std::min (sliceIndex, numSlices - 1);
    const float s = slicePoints[(size_t) index];
    const float e = slicePoints[(size_t) index + 1];

    // During a burst a manual trigger only retargets. A zero countdown makes the next repeat due
    // at the next sample, from the new slice's first sample (or its last when reversed). The
    // sequencer's next step is skipped.
    if (stutterActive && ! fromStutter)
    {
        currentSlice = index;
        stutterReverse = reverse;
        stutterStartPosition = reverse ? (double) ((int) (e * (float) n) - 1) : (double) (int) (s * (float) n);
        stutterCountdown = 0.0;
        skipNextStep = true;
        return;
    }

    // The sequencer's next step is skipped so it does not override this trigger. This happens only
    // when a slice was already current.
    if (sequencerRunning && currentSlice != -1)
        skipNextStep = true;

    if (n <= 0)
        return;

    // Triggering the slice that already sounds toggles it off through a release.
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

    // In grain mode the voice spans and wraps through the whole buffer. s and e still set its
    // start position and the new head's range.
    voice.start = timestretchEnabled ? 0.0f : s;
    voice.end = timestretchEnabled ? 1.0f : e;
    voice.reverse = reverse;
    voice.state = VoiceState::fadeIn;
    voice.fadeCounter = 0;
    voice.wrapAround = timestretchEnabled;
    voice.pitchRatio = triggerPitchRatio;
    voice.gain = triggerGain;
    // Repeats within a burst use the burst's fade length.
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
    // Example: s = 0.25, e = 0.5, n = 1000 start forward at 250 or reversed at 499.
    const int position = fromEnd ? (int) (e * (float) n) - 1 : (int) (s * (float) n);
    return (double) juce::jlimit (0, std::max (0, n - 1), position);
}

void SliceEngine::startEnvelope (bool wasPlaying) noexcept
{
    releaseAfterAttack = false; // a new note outlives the previous note's release

    // A retrigger during attack or hold continues the envelope instead of dropping it to zero.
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

    // The copy fades out moving the old way while the main voice fades in the new way from the
    // same position.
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

    // This is stored even when nothing plays, and later triggers read it.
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

        // The new range is the whole buffer for oneshotSample, otherwise the current slice's
        // points, otherwise the voice's existing range.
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

            // The voice is pulled inside the new range so it does not start outside it.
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
            // The head is clamped to the same range as the voice.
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
void SliceEngine::handleVoiceAtBound (Voice& v, int lo, int top) noexcept
{
    // Example: lo 100, top 200, forward: a restart goes to 100 and a stop to 199.
    const double restartPosition = v.reverse ? (double) (top - 1) : (double) lo;
    const double stopPosition = v.reverse ? (double) lo : (double) (top - 1);

    switch (playMode)
    {
        case PlayMode::looping:
            // Looping crossfades the end of the range into a restart at its beginning.
            pushFadingCopy (v);
            v.position = restartPosition;
            v.state = VoiceState::fadeIn;
            v.fadeCounter = 0;
            break;

        case PlayMode::oneshotSlice:
            // A voice already fading out just parks at its bound.
            if (v.state == VoiceState::fadeOut)
            {
                v.position = stopPosition;
            }
            else if (timestretchEnabled || stutterActive)
            {
                // In grain mode or during a burst the voice stops outright, with no fade-out copy.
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

                // With the sequencer running the envelope is not released, and the next step
                // retriggers.
                if (! sequencerRunning)
                    startRelease();
            }
            break;

        case PlayMode::oneshotSample:
            v.position = stopPosition;
            stopVoiceAtOnce();
            break;

        case PlayMode::pingpong:
            // Ping-pong flips direction and restarts from the end it reached, crossfading through
            // a copy.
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
    // Playback stops and the envelope falls from its current level.
    playing = false;
    startRelease();
    currentSlice = -1;
}

// A release that interrupts the attack falls from the level reached, not from full level,
// so a short note never jumps up before it fades.
void SliceEngine::startRelease() noexcept
{
    // This clears any deferred release, so it cannot start a second release later.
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
