#include <gtest/gtest.h>

#include "EngineFixtures.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace engine_fixtures;

// The message thread moves markers, triggers slices, reads playheads and swaps the play
// buffer while the audio thread renders. Run under ThreadSanitizer this must be clean;
// in any build the output must stay finite and the engine consistent.
TEST (SliceEngineConcurrency, MessageThreadOperationsAgainstTheRender)
{
    SliceEngine engine;
    loadAt (engine, makeRamp (4096, 2), 48000.0, 0.002f);
    engine.setEvenSlices (8);
    engine.setPlayMode (SliceEngine::PlayMode::pingpong);

    const auto shortSample = makeDc (1500, { 0.25f, -0.25f });
    const auto longSample = makeRamp (6000);

    std::atomic<bool> done { false };
    std::atomic<int> blocksRendered { 0 };
    std::atomic<bool> outputFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 256);

        while (! done.load())
        {
            out.clear();
            engine.renderBlock (out);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    if (! std::isfinite (out.getSample (ch, i)))
                        outputFinite = false;

            blocksRendered.fetch_add (1);

            // A host leaves gaps between callbacks; without them an unfair mutex could
            // starve the message thread on a loaded machine.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (800);
    juce::Random random (42);
    int rounds = 0;

    while (std::chrono::steady_clock::now() < deadline)
    {
        engine.setSlicePoint (1 + random.nextInt (7), random.nextFloat());
        engine.triggerSlice (random.nextInt (10) - 1, false);
        const auto heads = engine.getPlayheads();
        EXPECT_TRUE (heads.mainPosition >= 0.0f && heads.mainPosition <= 1.0f) << heads.mainPosition;
        engine.getVoiceBrightness();

        if (rounds % 50 == 0)
            engine.setPlayBuffer (rounds % 100 == 0 ? shortSample : longSample);

        if (rounds % 200 == 0)
            engine.setEvenSlices (8);

        ++rounds;
        std::this_thread::yield();
    }

    done = true;
    audio.join();

    EXPECT_TRUE (outputFinite.load());
    EXPECT_GT (blocksRendered.load(), 0);
    EXPECT_GT (rounds, 10);
    EXPECT_EQ ((int) engine.getSlicePoints().size(), engine.numSlices + 1);
}
