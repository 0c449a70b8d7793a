#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A sample whose slices are sine tones of their own: slice i sounds at 300 + 100 i Hz, each a
// whole number of cycles long at 48 kHz and 0.25 s slices, so a looping slice stays in phase.
namespace SlicedTones
{
constexpr double sampleRate = 48000.0;
constexpr int samplesPerSlice = 12000;

inline double frequencyOfSlice (int slice) { return 300.0 + 100.0 * slice; }

inline juce::AudioBuffer<float> make (int numSlices)
{
    juce::AudioBuffer<float> sample (1, numSlices * samplesPerSlice);
    for (int i = 0; i < sample.getNumSamples(); ++i)
    {
        const double f = frequencyOfSlice (i / samplesPerSlice);
        sample.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * i / sampleRate));
    }
    return sample;
}

// The tone heard in [start, start + length) of one channel, from its zero crossings.
inline double frequencyAt (const juce::AudioBuffer<float>& out, int channel, int start, int length)
{
    int crossings = 0;
    for (int i = start + 1; i < start + length; ++i)
        if ((out.getSample (channel, i - 1) < 0.0f) != (out.getSample (channel, i) < 0.0f))
            ++crossings;
    return crossings * 0.5 * sampleRate / length;
}
} // namespace SlicedTones
