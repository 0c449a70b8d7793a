#pragma once

#include <gtest/gtest.h>

#include "engine/ZindravelAudioProcessor.h"

#include <cmath>
#include <optional>

// What the host reports for the next block; a test changes it between blocks.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    bool playing = false;
    std::optional<double> bpm;
    std::optional<double> ppq;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        if (bpm.has_value())
            info.setBpm (*bpm);
        if (ppq.has_value())
            info.setPpqPosition (*ppq);
        return info;
    }
};

// A sample of `numSlices` equal parts, each a constant level of its own (slice i holds
// (i + 1) / 100), so the level heard names the slice that sounds.
inline juce::AudioBuffer<float> slicedLevels (int numSlices, int samplesPerSlice, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, numSlices * samplesPerSlice);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (float) (i / samplesPerSlice + 1) / 100.0f);
    return buffer;
}

// A processor prepared at 48 kHz with a play head the test drives, rendering 512-sample
// blocks into a stereo buffer.
class ProcessorFixture : public testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void loadSample (const juce::AudioBuffer<float>& sample, double rate = sampleRate)
    {
        processor.engine.loadBuffer (sample, rate);
    }

    void set (const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float get (const char* id) const
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void runBlock (int numSamples = blockSize)
    {
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    void runBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
            runBlock();
    }

    int currentSlice() const
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.currentSlice;
    }

    ZindravelAudioProcessor processor;
    FakePlayHead playHead;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

// Counts the host notifications of one parameter.
class ParameterWriteCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterWriteCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWriteCounter() override { parameter.removeListener (this); }

    int writes = 0;
    int gestures = 0;

private:
    void parameterValueChanged (int, float) override { ++writes; }
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }

    juce::AudioProcessorParameter& parameter;
};
