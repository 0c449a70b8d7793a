#pragma once

#include "EngineFixtures.h"

#include <functional>

// An engine holding a generated sample at the host's rate (so the playback speed is 1 until
// rate, tempo or tape stop change it), rendered in blocks of any size.
struct EffectsRig
{
    explicit EffectsRig (const juce::AudioBuffer<float>& sample, double sampleRate = 44100.0)
    {
        engine.prepare (sampleRate);
        engine.loadBuffer (sample, sampleRate);
    }

    // A DC sample of numSamples.
    explicit EffectsRig (int numSamples) : EffectsRig (engine_fixtures::makeDc (numSamples)) {}

    // Renders numSamples in blocks of blockSize; returns the last output sample.
    float render (int numSamples, int blockSize = 512)
    {
        float last = 0.0f;
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = std::min (blockSize, numSamples - done);
            last = engine_fixtures::render (engine, n).getSample (0, n - 1);
        }
        return last;
    }

    // Renders one sample at a time and calls onSample (index) after each.
    void renderSamples (int numSamples, const std::function<void (int)>& onSample)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            engine_fixtures::render (engine, 1);
            onSample (i);
        }
    }

    SliceEngine engine;
};
