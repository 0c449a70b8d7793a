/*
 * Installs new sample audio and keeps the slice positions up to date. The load paths copy incoming
 * audio into local buffers before taking the lock, then swap them in through installBuffers, which
 * raises the generation counters, and reset playback. The old audio ends up in those locals and is
 * freed once they go out of scope. The slice setters normalise the positions and raise
 * slicePointsGeneration, then call refitVoicesToSlice. That function moves the main voice, the
 * fading voices and the active stretch heads into the current slice's new bounds. In pingpong it
 * can also turn the main voice around at a bound that moved past it.
 */
#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <algorithm>
#include <cmath>

using namespace slice_engine_detail;

// The two sample buffers and the slice positions.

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
        // Only a new original counts as a new sample; replacing just the play buffer, as a stretch
        // does, leaves sampleGeneration alone.
        ++sampleGeneration;
    }
}

void SliceEngine::loadBuffer (const juce::AudioBuffer<float>& buffer, double fileRate)
{
    // A file without samples installs an empty sample: silence. Audio without a rate cannot play.
    const bool empty = buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0;
    // Writing it as a negation also rejects a NaN rate. Non-empty audio with no usable rate
    // changes nothing.
    if (! empty && ! (fileRate > 0.0))
        return;

    juce::AudioBuffer<float> newPlay, newOriginal;
    // Two independent copies, so stretching or replacing the play buffer later leaves the original
    // intact.
    newPlay.makeCopyOf (buffer);
    newOriginal.makeCopyOf (buffer);

    // The locals are declared before the lock, so their destructors, which free the swapped-out
    // audio, run after the lock is released.
    const juce::ScopedLock sl (lock);
    installBuffers (&newPlay, &newOriginal);
    // An empty buffer loaded without a rate keeps the previous rate.
    fileSampleRate = fileRate > 0.0 ? fileRate : fileSampleRate;
    playBufferStretched = false;
    reset();
}

void SliceEngine::setPlayBuffer (const juce::AudioBuffer<float>& buffer)
{
    // Unlike loadBuffer, an empty buffer is ignored here rather than installed as silence.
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
    // Only the sizes are read under the lock, so the allocation below happens while the audio
    // thread runs freely.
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

    // If the original was emptied while the lock was free, nothing is installed.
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
    // At least two positions are needed to bound one slice.
    if (positions.size() < 2)
        return;

    std::vector<float> points (positions);

    for (auto& p : points)
        p = clampValue (p, 0.0f, 1.0f);

    // After sorting and dropping exact duplicates, the ends are forced to 0 and 1. For example,
    // {0.5, 0.25} becomes {0, 0.25, 0.5, 1}: three slices.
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

        // An inner point is kept only when it lies at least minGap past the last kept point. The
        // list always ends at 1: a kept point too close to the end is replaced by it. With a 44100
        // Hz file and 441000 samples, minGap is 0.005, so {0, 0.003, 0.5, 0.998, 1} becomes {0,
        // 0.5, 1}.
        for (size_t i = 1; i + 1 < points.size(); ++i)
            if ((double) (points[i] - kept.back()) >= minGap)
                kept.push_back (points[i]);

        const float last = points.back();

        // When only the first point survived, the end is appended anyway, so even audio shorter
        // than 50 ms keeps one slice.
        if ((double) (last - kept.back()) >= minGap || kept.size() == 1)
            kept.push_back (last);
        else
            kept.back() = last;

        points.swap (kept);
    }

    slicePoints.assign (points.begin(), points.end());
    numSlices = (int) slicePoints.size() - 1;
    ++slicePointsGeneration;

    // When the list shrinks, the current slice moves to the last one. A value of -1 stays as it
    // is.
    if (currentSlice >= numSlices)
        currentSlice = numSlices - 1;

    refitVoicesToSlice();
}

void SliceEngine::setEvenSlices (int n)
{
    const juce::ScopedLock sl (lock);
    // Counts below 1 become a single slice covering the whole buffer.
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

    // Asking for the count already set changes nothing, so markers placed by hand survive.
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

// In pingpong only the bound the voice moves away from is enforced. A voice left past the other
// bound is what refitVoicesToSlice checks to turn it around. With lo 100 and top 200, a forward
// pingpong voice at 250 stays at 250, while looping puts it at 199.
double SliceEngine::clampIntoSlice (double position, bool voiceReverse, int lo, int top) const noexcept
{
    if (playMode == PlayMode::pingpong)
        return voiceReverse ? std::min (position, (double) (top - 1)) : std::max (position, (double) lo);

    return position < lo ? (double) lo : std::min (position, (double) (top - 1));
}

void SliceEngine::refitVoicesToSlice()
{
    // With no current slice, even the stored slice bounds stay as they were.
    if (currentSlice < 0 || currentSlice + 1 >= (int) slicePoints.size())
        return;

    const float s = slicePoints[(size_t) currentSlice];
    const float e = slicePoints[(size_t) currentSlice + 1];
    // The old bounds are kept to tell whether moving the slice left the voice past its new bound.
    const float s0 = currentSliceStart, e0 = currentSliceEnd;
    currentSliceStart = s;
    currentSliceEnd = e;

    const int n = playBuffer.getNumSamples();

    if (n <= 0)
        return;

    const auto [lo, top] = sliceSampleRange (n, s, e);
    const auto [lo0, top0] = sliceSampleRange (n, s0, e0);
    const double lastSample = (double) (n - 1);

    // A wrapping voice only stays inside the buffer; any other takes the new slice's bounds.
    // True when the voice was bound to the slice.
    const auto refit = [&] (Voice& v)
    {
        if (v.wrapAround)
        {
            v.position = juce::jlimit (0.0, lastSample, v.position);
            return false;
        }

        v.start = s;
        v.end = e;
        v.position = clampIntoSlice (v.position, v.reverse, lo, top);
        return true;
    };

    // The turnaround happens only while playing and with no fading voice. Example: the old top is
    // 500, the new top is 300, and a forward voice sits at 400. The voice crosses the end, so a
    // copy fades out where it was while the main voice reverses at 299 and fades in.
    if (playing && refit (voice) && playMode == PlayMode::pingpong && fadingVoices.empty())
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

    for (auto& fading : fadingVoices)
        refit (fading);

    // Inactive heads are skipped and keep their old bounds.
    for (auto& head : stretchHeads)
    {
        if (! head.active)
            continue;

        head.start = s;
        head.end = e;
        head.position = clampIntoSlice (head.position, head.reverse, lo, top);
    }
}
