// The audio callback in steady playback must not touch the heap.
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include "engine/ZindravelAudioProcessor.h"

#include <cmath>

namespace
{
using allocation_counter::allocations;
using allocation_counter::CountAllocations;

// Runs blocks 0 .. warmUp - 1 uncounted, then `counted` more while counting allocations.
template <typename RunBlock>
long allocationsAfterWarmUp (RunBlock&& runBlock, int warmUp, int counted)
{
    // Warm-up blocks let any first-use growth happen uncounted.
    for (int i = 0; i < warmUp; ++i)
        runBlock (i);

    // Resets the total to zero; only the blocks after warm-up are counted.
    const CountAllocations count;
    for (int i = warmUp; i < warmUp + counted; ++i)
        runBlock (i);
    // Read before the counter's scope ends. The total covers every thread's allocations in that
    // span, not only this thread's.
    return allocations();
}

class PlayHead : public juce::AudioPlayHead
{
public:
    double ppq = 0.0;

    // A fresh PositionInfo is returned by value each call, so asking for the position allocates
    // nothing here.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (128.04); // off the parameter's grid: must not cost a write per block
        info.setPpqPosition (ppq);
        return info;
    }
};

// Four seconds of half-second beats: a decaying 60 Hz hit with an eighth-second noise hat. The hat
// is added on one channel and subtracted on the other, so the two sides differ.
juce::AudioBuffer<float> twoBarBreak (double rate)
{
    juce::AudioBuffer<float> sample (2, (int) (rate * 4.0));
    juce::Random random (7);
    for (int i = 0; i < sample.getNumSamples(); ++i)
    {
        const double t = std::fmod ((double) i / rate, 0.5);
        const float hit = (float) (std::exp (-t * 18.0) * std::sin (t * 2.0 * juce::MathConstants<double>::pi * 60.0));
        const float hat = (random.nextFloat() - 0.5f) * (float) std::exp (-std::fmod (t, 0.125) * 60.0);
        sample.setSample (0, i, 0.7f * hit + 0.3f * hat);
        sample.setSample (1, i, 0.7f * hit - 0.3f * hat);
    }
    return sample;
}
} // namespace

TEST (ProcessBlockAllocation, SteadyPlaybackMakesNoHeapAllocation)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    {
        // The counter sees both kinds of allocation.
        const CountAllocations count;
        // The volatile pointer keeps the allocation from being optimised away. new[] counts once
        // through malloc, and HeapBlock counts once through malloc directly, which makes 2.
        int* volatile viaNew = new int[64];
        juce::HeapBlock<float> viaMalloc (64);
        delete[] viaNew;
        ASSERT_EQ (allocations(), 2);
    }

    ZindravelAudioProcessor processor;
    PlayHead playHead;
    // The play head is in place before prepareToPlay, so every block can read host tempo and
    // position.
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);
    // loadBuffer bypasses file loading, so no source tempo or pattern is applied from a file name.
    processor.engine.loadBuffer (twoBarBreak (rate), rate);

    auto set = [&processor] (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("sequencerStepDuration", 0.5f);
    set ("outputVolume", -6.0f);
    set ("breakAmount", 40.0f);
    set ("crossfade", 50.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Room reserved up front, so adding events in counted blocks never grows the MIDI buffer.
    midi.ensureSize (256);

    // Host-synced sixteenths, a note and a controller now and then, break events running.
    auto runBlock = [&] (int index)
    {
        midi.clear();
        // Periods of 7, 11 and 13 blocks make notes and controllers coincide only now and then
        // over the 4000 blocks.
        if (index % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + index % 24, 0.8f), 0);
        if (index % 11 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40), 3);
        if (index % 13 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 4, index % 128), 5);
        processor.processBlock (buffer, midi);
        // Each block advances 512 / 48000 × 128.04 / 60 ≈ 0.0228 quarter notes, matching the
        // reported tempo.
        playHead.ppq += blockSize / rate * (128.04 / 60.0);
    };

    EXPECT_EQ (allocationsAfterWarmUp (runBlock, 2000, 2000), 0);
    // Holds if either the last block sounded or the engine has any slices.
    EXPECT_GT (buffer.getMagnitude (0, 0, blockSize) + processor.engine.numSlices, 0.0f);
}

TEST (ProcessBlockAllocation, ControllerMessagesAndLearningMakeNoHeapAllocation)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    ZindravelAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.engine.loadBuffer (twoBarBreak (rate), rate);

    // Several controls on one controller, a switch, a control without a parameter, the pattern knob.
    auto& map = processor.ccMappingManager;
    // Two controls share controller 40, so one message drives both.
    map.setMapping (CCMappingManager::rateDial, 40);
    map.setMapping (CCMappingManager::breakKnob, 40);
    map.setMapping (CCMappingManager::reverseButton, 41);
    map.setMapping (CCMappingManager::autoButton, 20);
    map.setMapping (CCMappingManager::zoltKnob, 42);
    int callbacks = 0;
    map.setOnMappingsChanged ([&callbacks] { ++callbacks; });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Larger reserve: eight controller events go in each block.
    midi.ensureSize (1024);

    auto runBlock = [&] (int index)
    {
        midi.clear();
        const int value = index % 128;
        // Controllers 8, 74, 1 and 100 are not mapped at setup. The channel cycles through 1 to
        // 16.
        for (const int controller : { 40, 41, 20, 8, 74, 1, 100 })
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + index % 16, controller, value), 0);
        // Straight and stored-sequence patterns; a re-roll draws a new sequence by design.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 42, index % 120), 0);
        // Across the 1500 blocks, arms happen at multiples of 50: 30 in all, 10 during warm-up and
        // 20 while counting.
        if (index % 50 == 0)
            map.startLearning (CCMappingManager::stutterDial + index % 3);
        processor.processBlock (buffer, midi);
    };

    EXPECT_EQ (allocationsAfterWarmUp (runBlock, 500, 1000), 0);
    EXPECT_EQ (callbacks, 2 * 30) << "every learn armed was completed on the audio thread";
    // Cleared because the lambda refers to callbacks, which is destroyed before the processor
    // declared ahead of it.
    map.setOnMappingsChanged ({});
}
