#pragma once

#include <gtest/gtest.h>

#include "PluginHost.h"

// Loads the built bundle afresh for each test, as a DAW creates an instance.
class LoadedPlugin : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE (host.load (ZINDRAVEL_VST3_BUNDLE, error)) << error;
    }

    static bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    PluginHost host;
};
