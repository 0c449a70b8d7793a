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
