/*
 * Covers both halves of an offline stretch. copyOriginalForStretch hands out the unstretched
 * original with its rate and sampleGeneration. setStretchedPlayBuffer installs a result only if it
 * is non-empty and carries the generation of the sample that is still loaded. ramp scales each
 * channel differently, so sameAudio, which compares exactly, tells buffers and channel orders
 * apart.
 */
#include <gtest/gtest.h>

#include "engine/SliceEngine.h"

namespace
{
juce::AudioBuffer<float> ramp (int channels, int numSamples, float step)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (float) (ch + 1) * step * (float) i);
    return buffer;
}

bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}
} // namespace

TEST (SliceEngineStretchBuffer, CopiesTheUnstretchedSampleWithItsRateAndGeneration)
{
    SliceEngine engine;
    juce::AudioBuffer<float> copy (1, 10);
    double rate = 0.0;
    unsigned int generation = 99;

    // With nothing loaded, the call fails and leaves the copy with 0 samples, even though it had
    // 10 before.
    EXPECT_FALSE (engine.copyOriginalForStretch (copy, rate, generation));
    EXPECT_EQ (copy.getNumSamples(), 0);

    const auto original = ramp (2, 1000, 0.001f);
    engine.loadBuffer (original, 48000.0);
    engine.setPlayBuffer (ramp (2, 3000, 0.0005f)); // a stretch plays; the copy is of the original

    ASSERT_TRUE (engine.copyOriginalForStretch (copy, rate, generation));
    EXPECT_TRUE (sameAudio (copy, original));
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (generation, engine.sampleGeneration.load());

    {
        const juce::ScopedLock sl (engine.lock);
        // The rate is cleared under the engine's lock; the copy then reports 44100 in place of 0.
        engine.fileSampleRate = 0.0;
    }
    ASSERT_TRUE (engine.copyOriginalForStretch (copy, rate, generation));
    EXPECT_EQ (rate, 44100.0);
}

TEST (SliceEngineStretchBuffer, InstallsAStretchOnlyForTheSampleItWasMadeFrom)
{
    SliceEngine engine;
    engine.prepare (44100.0);
    const auto original = ramp (2, 1000, 0.001f);
    engine.loadBuffer (original, 44100.0);
    engine.setPlayBufferStretched (true);
    const auto generation = engine.sampleGeneration.load();

    const auto stretch = ramp (2, 1417, 0.0007f);

    // An empty result is refused, and so is a result stamped with a generation other than the
    // current one.
    EXPECT_FALSE (engine.setStretchedPlayBuffer (juce::AudioBuffer<float> (2, 0), generation));
    EXPECT_FALSE (engine.setStretchedPlayBuffer (stretch, generation + 1));

    engine.triggerSlice (0, false);
    {
        const juce::ScopedLock sl (engine.lock);
        ASSERT_TRUE (engine.playing);
    }
    const auto playGeneration = engine.playBufferGeneration.load();
    // Installing the stretch stops the playing voice and changes playBufferGeneration. The
    // original stays as it was.
    ASSERT_TRUE (engine.setStretchedPlayBuffer (stretch, generation));

    {
        const juce::ScopedLock sl (engine.lock);
        EXPECT_TRUE (sameAudio (engine.playBuffer, stretch));
        EXPECT_TRUE (sameAudio (engine.originalBuffer, original));
        EXPECT_TRUE (engine.playBufferStretched); // the tempo ratio stays out of the playback speed
        EXPECT_FALSE (engine.playing);
    }
    EXPECT_NE (engine.playBufferGeneration.load(), playGeneration);

    // A host restore loads another sample: a stretch of the old one is refused.
    engine.loadBuffer (ramp (1, 500, 0.002f), 44100.0);
    // The reload gives a new generation, so the stretch of the old sample is refused and the play
    // buffer stays the new mono 500-sample sample.
    EXPECT_FALSE (engine.setStretchedPlayBuffer (stretch, generation));
    const juce::ScopedLock sl (engine.lock);
    EXPECT_EQ (engine.playBuffer.getNumSamples(), 500);
    EXPECT_EQ (engine.playBuffer.getNumChannels(), 1);
}
