/*
 * Renders the engine's voices into an output buffer while holding the engine's lock. renderBlock
 * updates the tape-stop envelope and the sequencer, then works out one read speed for the block
 * from the sample rates, rate, tempo and tape-stop level. renderSamples then walks the block.
 * Where runAllowed holds, renderRun takes many samples at once. Otherwise each sample steps the
 * stutter and the note envelope, computes voice weights and read points once, mixes them into
 * every channel, and moves the main and fading voices. Fading fade lengths are cached once per
 * block, and findFadeTable gives out per-length gain tables, reusing ones not touched in the
 * current block.
 */
#include "SliceEngine.h"
#include "SliceEngineInternal.h"
#include "SliceEngineRenderSteps.h"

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

    // With an empty buffer there is no slice length to clamp against, so the setting is returned
    // as it is.
    if (n <= 0)
        return fadeSamples;

    const int wanted = v.fadeLengthOverride >= 0 ? v.fadeLengthOverride : fadeSamples;
    // The result is bounded below by oneMsSamples and above by the slice length. With a wanted
    // length of 441 and one-ms of 44, a 200-sample slice gives 200, while a 20-sample slice gives
    // 44 because the lower bound wins.
    return std::max (oneMsSamples, std::min (sliceLength (n, v.start, v.end), wanted));
}

forcedinline void SliceEngine::advanceEnvelope (int fadeLength) noexcept
{
    switch (envelopeState)
    {
        case EnvelopeState::attack:
            // The counter is incremented first, so the attack yields fadeInGain at 1 to
            // fadeLength-1, then snaps to 1 and holds.
            if (++envelopeCounter < fadeLength)
            {
                envelopeLevel = fadeInGain (envelopeCounter, fadeLength);
            }
            else
            {
                envelopeLevel = 1.0f;
                envelopeState = EnvelopeState::hold;

                // A release asked for during the attack begins only once the attack has reached
                // full level.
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
                // The release gain is scaled by envelopeReleaseLevel and reaches zero when the
                // counter hits fadeLength.
                envelopeLevel = envelopeReleaseLevel * fadeOutGain (envelopeCounter, fadeLength);
            }
            else
            {
                // The end of the release stops playback; renderSamples then breaks out, and
                // renderBlock clears the grain counter and any stutter.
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

    // The read point is only computed when the main voice is audible; mixVoices tests the same
    // weight, so a stale point is never read.
    if (mainWeight != 0.0f)
        mainReadPoint = voice.wrapAround ? wrappedReadPoint (voice) : readPointAt (voice.position, frame.lo, frame.top);

    const int n = playBuffer.getNumSamples();

    for (size_t k = 0; k < fadingVoices.size(); ++k)
    {
        const auto& fading = fadingVoices[k];
        fadingWeights[k] = fadeOutGain (fading.fadeCounter, fadingLengths[k]) * fading.gain;
        // Fading voices read over the whole buffer, not their slice, as readPointFor does for
        // fading voices.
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

// advanceVoice for the main voice, with the fade length and range of this sample's frame.
forcedinline void SliceEngine::advanceMainVoice (const MainVoiceFrame& frame, double speed) noexcept
{
    if (voice.state == VoiceState::fadeIn || voice.state == VoiceState::fadeOut)
    {
        ++voice.fadeCounter;

        if (voice.state == VoiceState::fadeIn && voice.fadeCounter >= frame.fadeLength)
            voice.state = VoiceState::steady;
    }

    // The increment is always positive; reverse playback subtracts it below.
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

//==============================================================================
void SliceEngine::renderBlock (juce::AudioBuffer<float>& output) noexcept
{
    renderBlock (output, output.getNumChannels());
}

void SliceEngine::renderBlock (juce::AudioBuffer<float>& output, int numChannelsToRender) noexcept
{
    const juce::ScopedLock sl (lock);
    const int numOut = output.getNumSamples();
    // A request above the output's channel count is cut to it, and a negative request gives 0.
    const int numChannels = juce::jlimit (0, output.getNumChannels(), numChannelsToRender);
    const int n = playBuffer.getNumSamples();

    updateTapeStopEnvelope (numOut);

    if (sequencerRunning && n > 0)
        advanceSequencer (numOut);

    // With nothing to play, or no valid host rate (NaN fails this test too), the output is left
    // untouched. A stutter still active after playback stopped is ended.
    if (! playing || n <= 0 || ! (hostSampleRate > 0.0))
    {
        if (stutterActive && ! playing)
            stopStutter (false);

        return;
    }

    // A stretched buffer is already at the target tempo, so only rate and tape stop apply.
    // Example: file 48000, host 44100, rate 1, target 120, source 100 gives 1.0884 × 1.2 ≈ 1.306
    // samples per output sample.
    const double tempoRatio = playBufferStretched ? 1.0 : (double) targetBpm / (double) sourceBpm;
    const double speed = (fileSampleRate / hostSampleRate) * ((double) rate * tempoRatio) * (double) tapeStopLevel;

    updateStutterState();

    // Fade lengths follow settings and slice positions changed since the last block.
    ++renderedBlocks;
    refreshFadingLengths();
    // Samples are added into the output, so whatever it already holds is mixed with, not replaced.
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
    // Source pointers are cached for at most maxSourceChannels outputs.
    for (int ch = 0; ch < std::min (numChannels, maxSourceChannels); ++ch)
        sourceChannels[ch] = playBuffer.getReadPointer (bufferChannelFor (ch));

    int i = 0;

    while (i < numOut)
    {
        // Held notes with at most two voices fading out go through runs.
        if (runAllowed())
        {
            // renderRun returns the index of the next unrendered sample, so the loop resumes
            // there.
            i = renderRun (outputs, numChannels, i, numOut, speed);
            continue;
        }

        if (stutterActive)
        {
            // Whether a repeat is due is read before the countdown drops, so the repeat fires on
            // the sample it was due.
            const bool due = stutterRepeatDue();
            stutterCountdown -= 1.0;

            if (due)
                stepStutter();
        }

        const auto frame = mainVoiceFrame();
        // The envelope moves before mixing, so the first attack sample already uses counter 1.
        advanceEnvelope (frame.fadeLength);

        // Once the release has finished, the rest of the block gets nothing added.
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

        // Grains do not advance while a stutter is active.
        if (timestretchEnabled && ! stutterActive)
            stepStretch ((double) stretchFactor * speed, frame.fadeLength);

        ++i;
    }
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
    // For example, a stereo sample feeding four outputs reads channels 0, 1, 1, 1.
    return channels <= 1 ? 0 : juce::jlimit (0, channels - 1, outputChannel);
}

SliceEngine::ReadPoint SliceEngine::readPointFor (const Voice& v, bool fadingVoice) const noexcept
{
    if (v.wrapAround)
        return wrappedReadPoint (v);

    const int n = playBuffer.getNumSamples();
    int lo = 0, top = n;

    // The main voice is limited to its slice except in oneshotSample mode; fading voices use the
    // whole buffer.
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

    // Fading voices always wrap round the buffer and so never meet a slice bound.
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
    // Lengths outside 1 to fadeTableCapacity get no table, and callers compute gains per sample.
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

        // The spare is the least recently used table among those not touched this block. Fades
        // sharing a block never evict each other, and if every table was used this block, none is
        // handed out.
        if (table.lastBlock != renderedBlocks && (spare == nullptr || table.lastBlock < spare->lastBlock))
            spare = &table;
    }

    if (spare == nullptr)
        return nullptr;

    // NaN marks a gain not worked out yet: sin and cos of a fade position never give it.
    const float unset = std::numeric_limits<float>::quiet_NaN();
    // length + 1 entries cover fade positions 0 through length inclusive.
    std::fill_n (spare->sine.begin(), length + 1, unset);
    std::fill_n (spare->cosine.begin(), length + 1, unset);
    spare->length = length;
    // Zero known entries means no computed prefix yet; fillFadeWeights grows it as fades run.
    spare->sineKnown = spare->cosineKnown = 0;
    spare->lastBlock = renderedBlocks;
    lastFadeTable = spare;
    return spare;
}
