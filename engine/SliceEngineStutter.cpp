#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <algorithm>
#include <cmath>

using namespace slice_engine_detail;

// The stutter: bursts of repeats of the sounding slice.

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
    refreshFadingLengths();
}

// Audio thread, at the sample where the burst's countdown runs out (the render counts it down),
// before the sample is read.
void SliceEngine::stepStutter() noexcept
{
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
