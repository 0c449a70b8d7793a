#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace slice_engine_detail;

// The render: every sounding voice read with 4-point interpolation, with its equal-power fade,
// the note envelope and the gains, sample by sample. Each voice's values for a sample (fade
// length, read range, weight, read point) are worked out once and shared by every channel.

int SliceEngine::getFadeLength (const Voice& v) const noexcept
{
    const int n = playBuffer.getNumSamples();

    if (n <= 0)
        return fadeSamples;

    const int wanted = v.fadeLengthOverride >= 0 ? v.fadeLengthOverride : fadeSamples;
    return std::max (oneMsSamples, std::min (sliceLength (n, v.start, v.end), wanted));
}

forcedinline SliceEngine::FadeTable* SliceEngine::fadeTableFor (int length) noexcept
{
    if (lastFadeTable != nullptr && lastFadeTable->length == length)
    {
        lastFadeTable->lastBlock = renderedBlocks;
        return lastFadeTable;
    }

    return findFadeTable (length);
}

// sin and cos of (counter / length) * pi/2, the counter clamped to the fade: the same float
// expression as worked out per sample, so a table gives the very same gains.
forcedinline float SliceEngine::fadeInGain (int counter, int length) noexcept
{
    const int k = juce::jlimit (0, length, counter);

    if (auto* table = fadeTableFor (length))
    {
        float& gain = table->sine[(size_t) k];

        if (gain != gain)
            gain = std::sin ((float) k / (float) length * halfPi);

        return gain;
    }

    return std::sin ((float) k / (float) length * halfPi);
}

forcedinline float SliceEngine::fadeOutGain (int counter, int length) noexcept
{
    const int k = juce::jlimit (0, length, counter);

    if (auto* table = fadeTableFor (length))
    {
        float& gain = table->cosine[(size_t) k];

        if (gain != gain)
            gain = std::cos ((float) k / (float) length * halfPi);

        return gain;
    }

    return std::cos ((float) k / (float) length * halfPi);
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
    const int n = playBuffer.getNumSamples();

    // Positions are kept inside the buffer as voices move, so fmod is rarely needed.
    double wrapped = v.position;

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

forcedinline void SliceEngine::advanceEnvelope (int fadeLength) noexcept
{
    switch (envelopeState)
    {
        case EnvelopeState::attack:
            if (++envelopeCounter < fadeLength)
            {
                envelopeLevel = fadeInGain (envelopeCounter, fadeLength);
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
                envelopeLevel = envelopeReleaseLevel * fadeOutGain (envelopeCounter, fadeLength);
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

forcedinline void SliceEngine::computeVoiceWeights (const MainVoiceFrame& frame) noexcept
{
    switch (voice.state)
    {
        case VoiceState::fadeIn: mainWeight = fadeInGain (voice.fadeCounter, frame.fadeLength) * voice.gain; break;
        case VoiceState::steady: mainWeight = voice.gain; break;
        case VoiceState::fadeOut: mainWeight = 0.0f; break;
    }

    if (mainWeight != 0.0f)
        mainReadPoint = voice.wrapAround ? wrappedReadPoint (voice) : readPointAt (voice.position, frame.lo, frame.top);

    const int n = playBuffer.getNumSamples();

    for (size_t k = 0; k < fadingVoices.size(); ++k)
    {
        const auto& fading = fadingVoices[k];
        fadingWeights[k] = fadeOutGain (fading.fadeCounter, fadingLengths[k]) * fading.gain;
        fadingReadPoints[k] = fading.wrapAround ? wrappedReadPoint (fading) : readPointAt (fading.position, 0, n);
    }
}

forcedinline float SliceEngine::mixVoices (const float* data) const noexcept
{
    float sum = mainWeight != 0.0f ? readAt (data, mainReadPoint) * mainWeight : 0.0f;

    for (size_t k = 0; k < fadingVoices.size(); ++k)
        sum += readAt (data, fadingReadPoints[k]) * fadingWeights[k];

    return sum;
}

forcedinline void SliceEngine::moveWrapping (Voice& v, double increment) const noexcept
{
    const int n = playBuffer.getNumSamples();
    v.position += v.reverse ? -increment : increment;

    if (v.position >= n || v.position < 0.0)
    {
        v.position = std::fmod (v.position, (double) n);

        if (v.position < 0.0)
            v.position += n;
    }
}

// advanceVoice for the main voice, with the fade length and range of this sample's frame.
forcedinline void SliceEngine::advanceMainVoice (const MainVoiceFrame& frame, double speed) noexcept
{
    if (voice.state == VoiceState::fadeIn || voice.state == VoiceState::fadeOut)
    {
        ++voice.fadeCounter;

        if (voice.state == VoiceState::fadeIn && voice.fadeCounter >= frame.fadeLength)
            voice.state = VoiceState::steady;
    }

    const double increment = (double) voice.pitchRatio * speed;

    if (voice.wrapAround)
    {
        moveWrapping (voice, increment);
        return;
    }

    if (! voice.reverse)
    {
        voice.position += increment;

        if (voice.position >= frame.top)
            handleVoiceAtBound (voice, frame.lo, frame.top);
    }
    else
    {
        voice.position -= increment;

        if (voice.position < frame.lo)
            handleVoiceAtBound (voice, frame.lo, frame.top);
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

//==============================================================================
void SliceEngine::renderBlock (juce::AudioBuffer<float>& output) noexcept
{
    renderBlock (output, output.getNumChannels());
}

void SliceEngine::renderBlock (juce::AudioBuffer<float>& output, int numChannelsToRender) noexcept
{
    const juce::ScopedLock sl (lock);
    const int numOut = output.getNumSamples();
    const int numChannels = juce::jlimit (0, output.getNumChannels(), numChannelsToRender);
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

    // Fade lengths follow settings and slice positions changed since the last block.
    ++renderedBlocks;
    refreshFadingLengths();
    renderSamples (output.getArrayOfWritePointers(), numChannels, numOut, speed);

    if (! playing)
    {
        grainCounter = 0;

        if (stutterActive)
            stopStutter (false);
    }
}

void SliceEngine::renderSamples (float* const* outputs, int numChannels, int numOut, double speed) noexcept
{
    for (int ch = 0; ch < std::min (numChannels, maxSourceChannels); ++ch)
        sourceChannels[ch] = playBuffer.getReadPointer (bufferChannelFor (ch));

    int i = 0;

    while (i < numOut)
    {
        // One steady voice in a held note, nothing fading and no effect stepping per sample.
        if (! stutterActive && ! timestretchEnabled && envelopeState == EnvelopeState::hold
            && voice.state == VoiceState::steady && ! voice.wrapAround && fadingVoices.empty())
        {
            i = renderSteadyRun (outputs, numChannels, i, numOut, speed);
            continue;
        }

        // The main voice, alone or with one voice fading out under it, in a held note.
        if ((! stutterActive || ! stutterRepeatDue()) && envelopeState == EnvelopeState::hold && fadingVoices.size() <= 1
            && voice.state != VoiceState::fadeOut
            && (fadingVoices.empty() || fadingVoices.front().state == VoiceState::fadeOut))
        {
            i = renderCrossfadeRun (outputs, numChannels, i, numOut, speed);
            continue;
        }

        if (stutterActive)
        {
            const bool due = stutterRepeatDue();
            stutterCountdown -= 1.0;

            if (due)
                stepStutter();
        }

        const auto frame = mainVoiceFrame();
        advanceEnvelope (frame.fadeLength);

        if (! playing)
            break;

        computeVoiceWeights (frame);

        const float level = envelopeLevel * outputGain;

        if (fadingVoices.size() == 1)
        {
            // One voice fading out under the main voice, the common crossfade: weights and read
            // points kept in locals, which the output stores cannot overwrite.
            const float weight = mainWeight, fadingWeight = fadingWeights[0];
            const auto point = mainReadPoint, fadingPoint = fadingReadPoints[0];

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* data = sourceChannel (ch);
                float sum = weight != 0.0f ? readAt (data, point) * weight : 0.0f;
                sum += readAt (data, fadingPoint) * fadingWeight;
                outputs[ch][i] += level * sum;
            }
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                outputs[ch][i] += level * mixVoices (sourceChannel (ch));
        }

        advanceMainVoice (frame, speed);
        advanceFadingVoices (speed);

        if (timestretchEnabled && ! stutterActive)
            stepStretch ((double) stretchFactor * speed, frame.fadeLength);

        ++i;
    }
}

// The main voice alone and steady under a held envelope: the same arithmetic as the full step,
// without the parts that cannot change until the voice meets its bound. Returns the next sample.
int SliceEngine::renderSteadyRun (float* const* outputs, int numChannels, int start, int numOut, double speed) noexcept
{
    const int n = playBuffer.getNumSamples();
    int lo = 0, top = n;

    if (playMode != PlayMode::oneshotSample)
        std::tie (lo, top) = sliceSampleRange (n, voice.start, voice.end);

    envelopeLevel = 1.0f;
    const float level = envelopeLevel * outputGain;
    const float weight = voice.gain;
    const double increment = (double) voice.pitchRatio * speed;
    const bool backwards = voice.reverse;
    double position = voice.position;

    for (int i = start; i < numOut; ++i)
    {
        if (weight != 0.0f)
        {
            const auto point = readPointAt (position, lo, top);

            for (int ch = 0; ch < numChannels; ++ch)
                outputs[ch][i] += level * (readAt (sourceChannel (ch), point) * weight);
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                outputs[ch][i] += level * 0.0f;
        }

        position += backwards ? -increment : increment;

        if (backwards ? position < lo : position >= top)
        {
            voice.position = position;
            handleVoiceAtBound (voice, lo, top);
            advanceFadingVoices (speed);
            return i + 1;
        }
    }

    voice.position = position;
    return numOut;
}

// The main voice fading in or steady, alone or with one voice fading out, a held envelope and no
// repeat due: the same arithmetic as the full step, with the frame, the fade tables and the gains
// held for the run. It ends when a voice meets its bound, the fading voice ends, a grain starts or
// a repeat is due.
int SliceEngine::renderCrossfadeRun (float* const* outputs, int numChannels, int start, int numOut, double speed) noexcept
{
    const int n = playBuffer.getNumSamples();
    const auto frame = mainVoiceFrame();
    const bool withFading = ! fadingVoices.empty();
    auto& fading = withFading ? fadingVoices.front() : voice; // stands for nothing when alone
    const int fadingLength = withFading ? fadingLengths[0] : 1;

    // Both tables are marked used in this block before either is searched for, so neither can
    // take over the other.
    FadeTable* const mainTable = fadeTableFor (frame.fadeLength);
    FadeTable* const fadingTable = withFading ? fadeTableFor (fadingLength) : nullptr;

    envelopeLevel = 1.0f;
    const float level = envelopeLevel * outputGain;
    const float mainGain = voice.gain, fadingGain = fading.gain;
    const double mainIncrement = (double) voice.pitchRatio * speed;
    const double fadingIncrement = (double) fading.pitchRatio * speed;
    const double stretchIncrement = (double) stretchFactor * speed;
    const bool stretching = timestretchEnabled && ! stutterActive;
    const bool bursting = stutterActive;

    for (int i = start; i < numOut; ++i)
    {
        // A due repeat retriggers the voice: the full step takes that sample.
        if (bursting)
        {
            if (stutterRepeatDue())
                return i;

            stutterCountdown -= 1.0;
        }

        float weight = mainGain;

        if (voice.state == VoiceState::fadeIn)
        {
            const int k = juce::jlimit (0, frame.fadeLength, voice.fadeCounter);
            float gain;

            if (mainTable != nullptr)
            {
                float& entry = mainTable->sine[(size_t) k];

                if (entry != entry)
                    entry = std::sin ((float) k / (float) frame.fadeLength * halfPi);

                gain = entry;
            }
            else
            {
                gain = std::sin ((float) k / (float) frame.fadeLength * halfPi);
            }

            weight = gain * mainGain;
        }

        float fadingWeight = 0.0f;
        ReadPoint fadingPoint;

        if (withFading)
        {
            const int k = juce::jlimit (0, fadingLength, fading.fadeCounter);
            float gain;

            if (fadingTable != nullptr)
            {
                float& entry = fadingTable->cosine[(size_t) k];

                if (entry != entry)
                    entry = std::cos ((float) k / (float) fadingLength * halfPi);

                gain = entry;
            }
            else
            {
                gain = std::cos ((float) k / (float) fadingLength * halfPi);
            }

            fadingWeight = gain * fadingGain;
            fadingPoint = fading.wrapAround ? wrappedReadPoint (fading) : readPointAt (fading.position, 0, n);
        }

        ReadPoint point;

        if (weight != 0.0f)
            point = voice.wrapAround ? wrappedReadPoint (voice) : readPointAt (voice.position, frame.lo, frame.top);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* data = sourceChannel (ch);
            float sum = weight != 0.0f ? readAt (data, point) * weight : 0.0f;

            if (withFading)
                sum += readAt (data, fadingPoint) * fadingWeight;

            outputs[ch][i] += level * sum;
        }

        // advanceMainVoice, with the bound it may meet made known.
        if (voice.state == VoiceState::fadeIn && ++voice.fadeCounter >= frame.fadeLength)
            voice.state = VoiceState::steady;

        bool atBound = false;

        if (voice.wrapAround)
        {
            moveWrapping (voice, mainIncrement);
        }
        else if (! voice.reverse)
        {
            voice.position += mainIncrement;
            atBound = voice.position >= frame.top;
        }
        else
        {
            voice.position -= mainIncrement;
            atBound = voice.position < frame.lo;
        }

        // At its bound the voice may turn, jump, fade out or stop: the rest of the sample takes
        // the full step.
        if (atBound)
        {
            handleVoiceAtBound (voice, frame.lo, frame.top);
            advanceFadingVoices (speed);

            if (timestretchEnabled && ! stutterActive)
                stepStretch (stretchIncrement, frame.fadeLength);

            return i + 1;
        }

        bool fadingEnded = false;

        if (withFading)
        {
            ++fading.fadeCounter;
            moveWrapping (fading, fadingIncrement);
            fadingEnded = fading.fadeCounter >= fadingLength;

            if (fadingEnded)
                fadingVoices.clear();
        }

        if (stretching)
        {
            stepStretch (stretchIncrement, frame.fadeLength);

            if (grainCounter == 0)
                return i + 1;
        }

        if (fadingEnded)
            return i + 1;
    }

    return numOut;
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
    if (v.wrapAround)
        return wrappedReadPoint (v);

    const int n = playBuffer.getNumSamples();
    int lo = 0, top = n;

    if (! fadingVoice && playMode != PlayMode::oneshotSample)
        std::tie (lo, top) = sliceSampleRange (n, v.start, v.end);

    return readPointAt (v.position, lo, top);
}

//==============================================================================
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
        moveWrapping (v, increment);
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

void SliceEngine::refreshFadingLengths() noexcept
{
    for (size_t k = 0; k < fadingVoices.size(); ++k)
        fadingLengths[k] = getFadeLength (fadingVoices[k]);
}

//==============================================================================
// The table of a fade length, filled as fades of that length run. A table not used in this block
// is taken over by a new length; lengths beyond the tables are worked out per sample.
SliceEngine::FadeTable* SliceEngine::findFadeTable (int length) noexcept
{
    if (length < 1 || length > fadeTableCapacity)
        return nullptr;

    FadeTable* spare = nullptr;

    for (auto& table : fadeTables)
    {
        if (table.length == length)
        {
            table.lastBlock = renderedBlocks;
            lastFadeTable = &table;
            return &table;
        }

        if (table.lastBlock != renderedBlocks && (spare == nullptr || table.lastBlock < spare->lastBlock))
            spare = &table;
    }

    if (spare == nullptr)
        return nullptr;

    // NaN marks a gain not worked out yet: sin and cos of a fade position never give it.
    const float unset = std::numeric_limits<float>::quiet_NaN();
    std::fill_n (spare->sine.begin(), length + 1, unset);
    std::fill_n (spare->cosine.begin(), length + 1, unset);
    spare->length = length;
    spare->lastBlock = renderedBlocks;
    lastFadeTable = spare;
    return spare;
}
