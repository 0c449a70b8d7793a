#include "SliceEngine.h"

SliceEngine::SliceEngine()
{
    setEvenSlices (8);
}

void SliceEngine::prepare (double sampleRate)
{
    const juce::ScopedLock sl (lock);
    hostSampleRate = sampleRate;
}

void SliceEngine::stop()
{
    const juce::ScopedLock sl (lock);
    playing = false;
}

void SliceEngine::setEvenSlices (int n)
{
    const juce::ScopedLock sl (lock);
    numSlices = std::max (1, n);
    slicePoints.resize ((size_t) numSlices + 1);
    for (int i = 0; i <= numSlices; ++i)
        slicePoints[(size_t) i] = juce::jlimit (0.0f, 1.0f, (float) i / (float) numSlices);
}

std::vector<float> SliceEngine::getSlicePoints() const
{
    const juce::ScopedLock sl (lock);
    return slicePoints;
}
