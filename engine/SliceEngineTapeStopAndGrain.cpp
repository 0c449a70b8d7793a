#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <algorithm>
#include <cmath>

using namespace slice_engine_detail;

// Tape stop and the grain time-stretch.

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
