#pragma once

#include "engine/SliceEngine.h"

#include <algorithm>
#include <cmath>

// Small synthetic samples for the engine tests: a ramp (value = sample index) shows
// positions, a DC buffer shows gains.
namespace engine_fixtures
{
inline juce::AudioBuffer<float> makeRamp (int numSamples, int numChannels = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (float) i);

    return buffer;
}

inline juce::AudioBuffer<float> makeDc (int numSamples, std::initializer_list<float> channelValues = { 1.0f })
{
    juce::AudioBuffer<float> buffer ((int) channelValues.size(), numSamples);
    int ch = 0;

    for (auto value : channelValues)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch++), value, numSamples);

    return buffer;
}

// Loads a sample whose file rate equals the host rate, so with the default tempi and
// rate a voice moves exactly one sample per output sample.
inline void loadAt (SliceEngine& engine, const juce::AudioBuffer<float>& sample, double rate, float crossfadeSeconds)
{
    engine.prepare (rate);
    engine.loadBuffer (sample, rate);
    engine.setCrossfadeSeconds (crossfadeSeconds);
}

inline juce::AudioBuffer<float> render (SliceEngine& engine, int numSamples, int numChannels = 1)
{
    juce::AudioBuffer<float> out (numChannels, numSamples);
    out.clear();
    engine.renderBlock (out);
    return out;
}

inline float peak (const juce::AudioBuffer<float>& buffer)
{
    float result = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        result = std::max (result, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return result;
}
} // namespace engine_fixtures
