#include <gtest/gtest.h>

#include "EngineFixtures.h"

#include <cstring>
#include <functional>
#include <vector>

// The render reads one and two output channels four samples at a time where it can; any other
// channel count goes sample by sample. Both must give the very same bits, so the first two
// channels of a three-channel render are compared with a stereo render of the same play.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Noise, so that every cubic read and every weight leaves its trace in the output bits.
juce::AudioBuffer<float> makeNoise (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

struct PathCase
{
    const char* name;
    std::function<void (SliceEngine&)> setUp;
    // Called before each block; block counts from 0.
    std::function<void (SliceEngine&, int block)> beforeBlock;
};

std::vector<float> renderPlay (const PathCase& c, const juce::AudioBuffer<float>& sample, int numChannels, int numBlocks)
{
    SliceEngine engine;
    engine_fixtures::loadAt (engine, sample, rate, 0.02f);
    engine.setEvenSlices (8);
    c.setUp (engine);

    std::vector<float> played;
    juce::AudioBuffer<float> out (numChannels, blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        c.beforeBlock (engine, b);
        out.clear();
        engine.renderBlock (out);

        for (int ch = 0; ch < 2; ++ch)
            played.insert (played.end(), out.getReadPointer (ch), out.getReadPointer (ch) + blockSize);
    }

    return played;
}

// A retrigger every third block, cycling through the slices.
void retrigger (SliceEngine& e, int block)
{
    if (block % 3 == 0)
        e.triggerSlice ((block / 3) % 8, false);
}
} // namespace

TEST (SliceEngineRenderRun, FourAtOnceMatchesSampleBySampleBitForBit)
{
    const auto sample = makeNoise (96000);
    const auto noSetUp = [] (SliceEngine&) {};

    const PathCase cases[] = {
        { "retriggers", noSetUp, retrigger },
        { "half speed in reverse, ping-pong", [] (SliceEngine& e) { e.setRate (0.5f); e.setReverse (true); e.setPlayMode (SliceEngine::PlayMode::pingpong); }, retrigger },
        { "one-shot slices", [] (SliceEngine& e) { e.setRate (1.7f); e.setPlayMode (SliceEngine::PlayMode::oneshotSlice); }, retrigger },
        { "stutter bursts",
          [] (SliceEngine& e)
          {
              e.setStutterTimes (8);
              e.setStutterRate (16.0f);
              e.setStutterPitchRange (0.0f, 7.0f);
              e.setStutterVolumeRange (0.0f, -12.0f);
          },
          [] (SliceEngine& e, int block)
          {
              retrigger (e, block);
              e.setStutterEnabled (block % 20 >= 2 && block % 20 < 16);
          } },
        { "grain stretch",
          [] (SliceEngine& e) { e.setStretchFactor (0.25f); e.setStretchPeriodMs (30.0f); },
          [] (SliceEngine& e, int block)
          {
              if (block == 0)
                  e.triggerSlice (2, false);
              e.setTimestretchEnabled (block % 24 < 18);
          } },
        { "tape stop", noSetUp,
          [] (SliceEngine& e, int block)
          {
              retrigger (e, block);
              e.setTapeStopEnabled (block % 40 < 15);
          } },
    };

    for (const auto& c : cases)
    {
        const auto stereo = renderPlay (c, sample, 2, 120);
        const auto threeChannels = renderPlay (c, sample, 3, 120);
        ASSERT_EQ (stereo.size(), threeChannels.size());

        size_t firstDifference = stereo.size();
        for (size_t i = 0; i < stereo.size() && firstDifference == stereo.size(); ++i)
            if (std::memcmp (&stereo[i], &threeChannels[i], sizeof (float)) != 0)
                firstDifference = i;

        EXPECT_EQ (firstDifference, stereo.size()) << c.name;

        float loudest = 0.0f;
        for (auto v : stereo)
            loudest = std::max (loudest, std::abs (v));
        EXPECT_GT (loudest, 0.1f) << c.name << ": the play must sound";
    }
}
