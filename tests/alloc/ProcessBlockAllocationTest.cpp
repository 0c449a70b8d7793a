// The audio callback in steady playback must not touch the heap. This binary replaces the global
// operator new and delete to count every allocation made while counting is switched on.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "engine/ZindravelAudioProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void countOne() noexcept
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// JUCE's own buffers take their memory from malloc directly, so the C allocator is counted
// too (glibc lets the program interpose it), and operator new goes through it.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) { countOne(); return __libc_malloc (size); }
void* calloc (std::size_t n, std::size_t size) { countOne(); return __libc_calloc (n, size); }
void* realloc (void* p, std::size_t size) { countOne(); return __libc_realloc (p, size); }
void free (void* p) { __libc_free (p); }
}

namespace
{
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (alignment > alignof (std::max_align_t))
    {
        countOne();
        return __libc_memalign (alignment, size == 0 ? 1 : size);
    }
    return malloc (size == 0 ? 1 : size);
}

struct CountAllocations
{
    CountAllocations() { allocations = 0; counting = true; }
    ~CountAllocations() { counting = false; }
};

// Runs blocks 0 .. warmUp - 1 uncounted, then `counted` more while counting allocations.
template <typename RunBlock>
long allocationsAfterWarmUp (RunBlock&& runBlock, int warmUp, int counted)
{
    for (int i = 0; i < warmUp; ++i)
        runBlock (i);

    const CountAllocations count;
    for (int i = warmUp; i < warmUp + counted; ++i)
        runBlock (i);
    return allocations.load();
}

class PlayHead : public juce::AudioPlayHead
{
public:
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (128.04); // off the parameter's grid: must not cost a write per block
        info.setPpqPosition (ppq);
        return info;
    }
};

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

void* operator new (std::size_t size) { if (auto* p = allocate (size)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t size) { if (auto* p = allocate (size)) return p; throw std::bad_alloc(); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { if (auto* p = allocate (size, (std::size_t) a)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t size, std::align_val_t a) { if (auto* p = allocate (size, (std::size_t) a)) return p; throw std::bad_alloc(); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }

TEST (ProcessBlockAllocation, SteadyPlaybackMakesNoHeapAllocation)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    {
        // The counter sees both kinds of allocation.
        const CountAllocations count;
        int* volatile viaNew = new int[64];
        juce::HeapBlock<float> viaMalloc (64);
        delete[] viaNew;
        ASSERT_EQ (allocations.load(), 2);
    }

    ZindravelAudioProcessor processor;
    PlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);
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
    midi.ensureSize (256);

    // Host-synced sixteenths, a note and a controller now and then, break events running.
    auto runBlock = [&] (int index)
    {
        midi.clear();
        if (index % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + index % 24, 0.8f), 0);
        if (index % 11 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40), 3);
        if (index % 13 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 4, index % 128), 5);
        processor.processBlock (buffer, midi);
        playHead.ppq += blockSize / rate * (128.04 / 60.0);
    };

    EXPECT_EQ (allocationsAfterWarmUp (runBlock, 2000, 2000), 0);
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
    map.setMapping (CCMappingManager::rateDial, 40);
    map.setMapping (CCMappingManager::breakKnob, 40);
    map.setMapping (CCMappingManager::reverseButton, 41);
    map.setMapping (CCMappingManager::autoButton, 20);
    map.setMapping (CCMappingManager::zoltKnob, 42);
    int callbacks = 0;
    map.setOnMappingsChanged ([&callbacks] { ++callbacks; });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    auto runBlock = [&] (int index)
    {
        midi.clear();
        const int value = index % 128;
        for (const int controller : { 40, 41, 20, 8, 74, 1, 100 })
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + index % 16, controller, value), 0);
        // Straight and stored-sequence patterns; a re-roll draws a new sequence by design.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 42, index % 120), 0);
        if (index % 50 == 0)
            map.startLearning (CCMappingManager::stutterDial + index % 3);
        processor.processBlock (buffer, midi);
    };

    EXPECT_EQ (allocationsAfterWarmUp (runBlock, 500, 1000), 0);
    EXPECT_EQ (callbacks, 2 * 30) << "every learn armed was completed on the audio thread";
    map.setOnMappingsChanged ({});
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
