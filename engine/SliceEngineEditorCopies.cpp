#include "SliceEngine.h"

#include <algorithm>

namespace
{
// Samples converted per hold of the lock: a few tens of microseconds, well inside a block.
constexpr int samplesPerLock = 16384;
} // namespace

bool SliceEngine::copyPlayChannelForAnalysis (std::vector<double>& destination,
                                              double& sampleRate,
                                              unsigned int& copiedSampleGeneration) const
{
    for (;;)
    {
        int numSamples = 0;
        unsigned int bufferGeneration = 0;
        {
            const juce::ScopedLock sl (lock);
            numSamples = playBuffer.getNumChannels() > 0 ? playBuffer.getNumSamples() : 0;
            bufferGeneration = playBufferGeneration.load();
            copiedSampleGeneration = sampleGeneration.load();
            sampleRate = fileSampleRate > 0.0 ? fileSampleRate : 44100.0;
        }

        if (numSamples <= 0)
        {
            destination.clear();
            return false;
        }

        // Sized outside the lock; the audio thread only ever waits for one chunk's conversion.
        destination.resize ((size_t) numSamples);

        bool swappedMeanwhile = false;

        for (int start = 0; start < numSamples && ! swappedMeanwhile; start += samplesPerLock)
        {
            const juce::ScopedLock sl (lock);

            if (playBufferGeneration.load() != bufferGeneration)
            {
                swappedMeanwhile = true;
                break;
            }

            const int count = std::min (samplesPerLock, numSamples - start);
            const float* source = playBuffer.getReadPointer (0, start);
            std::copy (source, source + count, destination.begin() + start);
        }

        // Other audio was installed between two chunks: the copy would mix two samples.
        if (! swappedMeanwhile)
            return true;
    }
}

bool SliceEngine::copyOriginalForStretch (juce::AudioBuffer<float>& destination,
                                          double& sampleRate,
                                          unsigned int& copiedSampleGeneration) const
{
    for (;;)
    {
        int channels = 0, samples = 0;
        {
            const juce::ScopedLock sl (lock);
            channels = originalBuffer.getNumChannels();
            samples = originalBuffer.getNumSamples();
        }

        if (channels <= 0 || samples <= 0)
        {
            destination.setSize (0, 0);
            return false;
        }

        // Allocated while the audio thread can still render.
        destination.setSize (channels, samples, false, false, true);

        const juce::ScopedLock sl (lock);

        // Another sample arrived while the lock was free: size to it and try again.
        if (originalBuffer.getNumChannels() != channels || originalBuffer.getNumSamples() != samples)
            continue;

        for (int ch = 0; ch < channels; ++ch)
            destination.copyFrom (ch, 0, originalBuffer, ch, 0, samples);

        sampleRate = fileSampleRate > 0.0 ? fileSampleRate : 44100.0;
        copiedSampleGeneration = sampleGeneration.load();
        return true;
    }
}

bool SliceEngine::setStretchedPlayBuffer (const juce::AudioBuffer<float>& buffer, unsigned int forSampleGeneration)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return false;

    juce::AudioBuffer<float> newPlay;
    newPlay.makeCopyOf (buffer);

    {
        const juce::ScopedLock sl (lock);

        // A stretch of the sample that a host restore has replaced must never play.
        if (sampleGeneration.load() != forSampleGeneration)
            return false;

        installBuffers (&newPlay, nullptr);
        reset();
    }

    return true; // the old audio, now in newPlay, is freed here, outside the lock
}
