#pragma once

#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <cmath>

// The render's per-sample steps, inlined into both the full step and the held-note runs.

forcedinline SliceEngine::FadeTable* SliceEngine::fadeTableFor (int length) noexcept
{
    if (lastFadeTable != nullptr && lastFadeTable->length == length)
    {
        lastFadeTable->lastBlock = renderedBlocks;
        return lastFadeTable;
    }

    return findFadeTable (length);
}

// sin (fading in) or cos (fading out) of (k / length) * pi/2 in single precision: the one
// expression every fade gain comes from, so a table and the per-sample step agree bit for bit.
forcedinline float SliceEngine::equalPowerGain (int k, int length, bool fadeIn) noexcept
{
    const float angle = (float) k / (float) length * slice_engine_detail::halfPi;
    return fadeIn ? std::sin (angle) : std::cos (angle);
}

// The gain at counter, clamped to the fade, from the fade length's table where there is one.
forcedinline float SliceEngine::fadeGain (int counter, int length, bool fadeIn) noexcept
{
    const int k = juce::jlimit (0, length, counter);

    if (auto* table = fadeTableFor (length))
    {
        float& gain = (fadeIn ? table->sine : table->cosine)[(size_t) k];

        if (gain != gain)
            gain = equalPowerGain (k, length, fadeIn);

        return gain;
    }

    return equalPowerGain (k, length, fadeIn);
}

forcedinline float SliceEngine::fadeInGain (int counter, int length) noexcept
{
    return fadeGain (counter, length, true);
}

forcedinline float SliceEngine::fadeOutGain (int counter, int length) noexcept
{
    return fadeGain (counter, length, false);
}

forcedinline const float* SliceEngine::sourceChannel (int outputChannel) const noexcept
{
    return outputChannel < maxSourceChannels ? sourceChannels[outputChannel]
                                             : playBuffer.getReadPointer (bufferChannelFor (outputChannel));
}

forcedinline float SliceEngine::readAt (const float* data, const ReadPoint& p) noexcept
{
    // Catmull-Rom cubic through the four neighbours.
    const float y0 = data[p.i0], y1 = data[p.i1], y2 = data[p.i2], y3 = data[p.i3];
    const float a = 1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3;
    const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c = 0.5f * y2 - 0.5f * y0;
    return ((a * p.t + b) * p.t + c) * p.t + y1;
}

forcedinline SliceEngine::ReadPoint SliceEngine::readPointAt (double position, int lo, int top) noexcept
{
    ReadPoint p;
    p.i1 = juce::jlimit (lo, top - 1, (int) position);
    // A voice can stand outside its range until its next step (a ping-pong voice whose slice
    // shrank under it): the cubic must not extrapolate to it.
    p.t = juce::jlimit (0.0f, 1.0f, (float) (position - p.i1));
    p.i0 = juce::jlimit (lo, top - 1, p.i1 - 1);
    p.i2 = juce::jlimit (lo, top - 1, p.i1 + 1);
    p.i3 = juce::jlimit (lo, top - 1, p.i1 + 2);
    return p;
}

forcedinline SliceEngine::ReadPoint SliceEngine::wrappedReadPoint (const Voice& v) const noexcept
{
    return wrappedReadPointAt (v.position, playBuffer.getNumSamples());
}

forcedinline SliceEngine::ReadPoint SliceEngine::wrappedReadPointAt (double position, int n) noexcept
{
    // Positions are kept inside the buffer as voices move, so fmod is rarely needed.
    double wrapped = position;

    if (wrapped < 0.0 || wrapped >= (double) n)
    {
        wrapped = std::fmod (wrapped, (double) n);

        if (wrapped < 0.0)
            wrapped += n;
    }

    ReadPoint p;
    p.i1 = std::min ((int) wrapped, n - 1);
    p.t = (float) (wrapped - (int) wrapped);
    p.i0 = p.i1 > 0 ? p.i1 - 1 : n - 1;
    p.i2 = p.i1 + 1 < n ? p.i1 + 1 : 0;
    p.i3 = p.i2 + 1 < n ? p.i2 + 1 : 0;
    return p;
}

forcedinline SliceEngine::MainVoiceFrame SliceEngine::mainVoiceFrame() const noexcept
{
    const int n = playBuffer.getNumSamples();
    MainVoiceFrame frame;
    frame.fadeLength = getFadeLength (voice);
    frame.top = n;

    if (! voice.wrapAround && playMode != PlayMode::oneshotSample)
        std::tie (frame.lo, frame.top) = sliceSampleRange (n, voice.start, voice.end);

    return frame;
}

forcedinline void SliceEngine::moveWrapping (Voice& v, double increment) const noexcept
{
    v.position += v.reverse ? -increment : increment;
    keepInBuffer (v.position, playBuffer.getNumSamples());
}

forcedinline void SliceEngine::keepInBuffer (double& position, int n) noexcept
{
    if (position >= n || position < 0.0)
    {
        position = std::fmod (position, (double) n);

        if (position < 0.0)
            position += n;
    }
}

// Fading voices wrap through the whole buffer until their fade-out ends; finished ones leave the
// list in the same pass, the others keep their order.
forcedinline void SliceEngine::advanceFadingVoices (double speed) noexcept
{
    const size_t count = fadingVoices.size();
    size_t kept = 0;

    for (size_t k = 0; k < count; ++k)
    {
        auto& v = fadingVoices[k];
        const int length = fadingLengths[k];

        if (v.state == VoiceState::fadeIn || v.state == VoiceState::fadeOut)
        {
            ++v.fadeCounter;

            if (v.state == VoiceState::fadeIn && v.fadeCounter >= length)
                v.state = VoiceState::steady;
        }

        moveWrapping (v, (double) v.pitchRatio * speed);

        if (v.state == VoiceState::fadeOut && v.fadeCounter >= length)
            continue;

        if (kept != k)
        {
            fadingVoices[kept] = v;
            fadingLengths[kept] = length;
        }

        ++kept;
    }

    if (kept < count)
        fadingVoices.erase (fadingVoices.begin() + (std::ptrdiff_t) kept, fadingVoices.end());
}

// Whether the burst's countdown runs out at this sample. The first repeat comes at the burst's
// first sample.
forcedinline bool SliceEngine::stutterRepeatDue() const noexcept
{
    return ! (stutterCountdown - 1.0 > 0.0 && stutterCount >= 1);
}

//==============================================================================
// The grain heads step with every sample, so they live beside the sample loop.

// Moves one head by one sample. At its bound a looping or ping-pong head hands over to the other
// head (unless a hand-over is still crossfading); a one-shot head stops there.
forcedinline void SliceEngine::advanceStretchHead (int head, double increment, bool otherHead) noexcept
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
// The main voice's fade length is both the hand-over's length and the grain period.
forcedinline void SliceEngine::stepStretch (double increment, int mainFadeLength) noexcept
{
    advanceStretchHead (activeStretchHead, increment, false);
    const int fadeLength = mainFadeLength;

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
