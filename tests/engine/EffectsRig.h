#pragma once

#include "engine/SliceEngine.h"

#include <functional>

// An engine holding a generated mono sample at the host's rate (so the playback speed is 1
// until rate, tempo or tape stop change it), rendered in blocks of any size.
struct EffectsRig
{
    explicit EffectsRig (int numSamples, std::function<float (int)> sampleAt = [] (int) { return 1.0f; },
                         double sampleRate = 44100.0)
    {
        juce::AudioBuffer<float> sample (1, numSamples);
        for (int i = 0; i < numSamples; ++i)
            sample.setSample (0, i, sampleAt (i));

        engine.prepare (sampleRate);
        engine.loadBuffer (sample, sampleRate);
    }

    // Renders numSamples in blocks of blockSize; returns the last block's last output sample.
    float render (int numSamples, int blockSize = 512)
    {
        float last = 0.0f;
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = std::min (blockSize, numSamples - done);
            juce::AudioBuffer<float> out (1, n);
            out.clear();
            engine.renderBlock (out);
            last = out.getSample (0, n - 1);
        }
        return last;
    }

    // Renders one sample at a time and calls onSample (index) after each.
    void renderSamples (int numSamples, const std::function<void (int)>& onSample)
    {
        juce::AudioBuffer<float> out (1, 1);
        for (int i = 0; i < numSamples; ++i)
        {
            out.clear();
            engine.renderBlock (out);
            lastOutput = out.getSample (0, 0);
            onSample (i);
        }
    }

    SliceEngine engine;
    float lastOutput = 0.0f;
};
