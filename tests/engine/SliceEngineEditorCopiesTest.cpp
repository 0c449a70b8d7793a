/*
 * Checks that copyPlayChannelForAnalysis copies the first channel of the play buffer into doubles
 * and reports the file rate and sampleGeneration. It also checks that with nothing loaded it
 * returns false and leaves the vector empty, and that a copy taken while another thread keeps
 * swapping the play buffer comes whole from one buffer. The numbered helper makes every sample's
 * value give away both its index and its buffer, so exact comparison catches any shifted, dropped
 * or mixed sample.
 */
#include <gtest/gtest.h>

#include "engine/SliceEngine.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Channel 0 holds value + index, so every copied sample shows which buffer it came from.
juce::AudioBuffer<float> numbered (int numSamples, float base, int channels = 2)
{
    // Channel 0 counts up from base and every other channel holds -1, so copying the wrong channel
    // shows as -1. For example, numbered (3, 1.0e6f) puts 1e6, 1e6 + 1 and 1e6 + 2 in channel 0.
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, ch == 0 ? base + (float) i : -1.0f);
    return buffer;
}
} // namespace

TEST (SliceEngineEditorCopies, CopiesTheFirstChannelExactlyAcrossManyChunks)
{
    struct Case
    {
        int numSamples;
        double fileRate;
    };

    // One sample, a chunk's worth and a few chunks with a ragged end; rates of both kinds.
    for (const auto& c : { Case { 1, 48000.0 }, Case { 16384, 44100.0 }, Case { 70001, 96000.0 } })
    {
        SliceEngine engine;
        engine.loadBuffer (numbered (c.numSamples, 0.0f), c.fileRate);

        // Stale contents, a zero rate and generation 99 go in first, so the test only passes if
        // the call overwrites all three and replaces the vector rather than appending to it.
        std::vector<double> copy { 7.0, 7.0 };
        double rate = 0.0;
        unsigned int generation = 99;
        ASSERT_TRUE (engine.copyPlayChannelForAnalysis (copy, rate, generation)) << c.numSamples;

        ASSERT_EQ ((int) copy.size(), c.numSamples);
        EXPECT_EQ (rate, c.fileRate);
        EXPECT_EQ (generation, engine.sampleGeneration.load());
        // Each expected value is the float index widened to double, because the buffer stores
        // floats.
        for (int i = 0; i < c.numSamples; ++i)
            ASSERT_EQ (copy[(size_t) i], (double) (float) i) << "sample " << i << " of " << c.numSamples;
    }
}

TEST (SliceEngineEditorCopies, NothingLoadedGivesFalseAndAnEmptyCopy)
{
    SliceEngine engine;
    // The vector is pre-filled so that the empty result shows the call clears it on failure.
    std::vector<double> copy { 1.0, 2.0 };
    double rate = 0.0;
    unsigned int generation = 0;

    EXPECT_FALSE (engine.copyPlayChannelForAnalysis (copy, rate, generation));
    EXPECT_TRUE (copy.empty());
}

TEST (SliceEngineEditorCopies, ACopyNeverMixesTwoSamplesSwappedInMeanwhile)
{
    constexpr int numSamples = 200000; // a dozen chunks: plenty of gaps for a swap to land in
    SliceEngine engine;
    const auto a = numbered (numSamples, 0.0f, 1);
    // B is 5000 samples longer than A, so the copy's size tells which buffer it came from. Its
    // base of 1e6 keeps every value apart from A's, whose largest value is 199999.
    const auto b = numbered (numSamples + 5000, 1.0e6f, 1);
    engine.loadBuffer (a, 44100.0);

    std::atomic<bool> done { false };
    std::thread swapper ([&]
                         {
                             for (int i = 0; ! done.load(); ++i)
                             {
                                 // Even rounds install B and odd rounds install A, every 200
                                 // microseconds, for as long as the main thread keeps copying.
                                 engine.setPlayBuffer ((i % 2) == 0 ? b : a);
                                 std::this_thread::sleep_for (std::chrono::microseconds (200));
                             }
                         });

    for (int round = 0; round < 40; ++round)
    {
        std::vector<double> copy;
        double rate = 0.0;
        unsigned int generation = 0;
        ASSERT_TRUE (engine.copyPlayChannelForAnalysis (copy, rate, generation));

        // The size picks the source, and then every sample must equal that source's base + i. A
        // copy that mixes chunks from A and B fails either the size check or a sample check.
        const bool fromB = copy.size() == (size_t) b.getNumSamples();
        const float base = fromB ? 1.0e6f : 0.0f;
        ASSERT_TRUE (fromB || copy.size() == (size_t) numSamples);
        for (size_t i = 0; i < copy.size(); ++i)
            ASSERT_EQ (copy[i], (double) (base + (float) i)) << "round " << round << " sample " << i;
    }

    // The swapper must be stopped before the join, or the join would wait forever.
    done = true;
    swapper.join();
}
