#include <gtest/gtest.h>

#include "EngineFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

// Held notes render in runs, four samples at once on one or two channels; everything else takes
// the per-sample step. A run must give the very bits the per-sample step gives, so each play is
// rendered both ways and compared sample for sample.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 72;

// Slice lengths in samples, uneven as detected onsets leave them: a fade handed over from a long
// slice outlasts a short one, so voices still fade when the next meets its bound. The first and
// last are short, for the bounds of the whole buffer.
constexpr int sliceLengths[] = { 150, 1500, 2600, 1100, 900, 2200, 700, 1800,
                                 1300, 2500, 800, 1600, 1000, 2100, 1200, 150 };

int totalLength()
{
    int total = 0;
    for (int length : sliceLengths)
        total += length;
    return total;
}

std::vector<float> slicePoints()
{
    std::vector<float> points { 0.0f };
    int end = 0;

    for (int length : sliceLengths)
    {
        end += length;
        points.push_back ((float) end / (float) totalLength());
    }

    return points;
}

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

struct Play
{
    SliceEngine::PlayMode mode;
    float speed;
    bool reverse;
    float crossfadeSeconds;

    std::string name() const
    {
        static const char* const modes[] = { "looping", "one-shot slice", "one-shot sample", "ping-pong" };
        std::ostringstream s;
        s << modes[(int) mode] << ", rate " << speed << (reverse ? ", reverse" : ", forward")
          << ", crossfade " << crossfadeSeconds * 1000.0f << " ms";
        return s.str();
    }
};

// Retriggers close together, and a short slice three blocks after a long one; gaps long enough
// for a voice at rate 0.5 to meet its bounds; then a stutter burst, the grain stretch and a tape
// stop each take a turn with retriggers during them, and the speed glides back from the stop.
void playEvents (SliceEngine& e, int block)
{
    struct Trigger
    {
        int block, slice;
    };

    static const Trigger triggers[] = {
        { 0, 3 },   { 2, 8 },   { 3, 13 }, { 6, 9 }, { 9, 15 }, { 12, 2 }, { 15, 0 }, // plain
        { 24, 7 },  { 27, 12 }, { 31, 1 },                                          // stutter burst
        { 36, 6 },  { 41, 11 }, { 44, 5 },                                          // grain stretch
        { 49, 10 }, { 53, 14 }, { 55, 0 },                                          // tape stop
    };

    for (const auto& t : triggers)
        if (t.block == block)
            e.triggerSlice (t.slice, false);

    e.setStutterEnabled (block >= 24 && block < 34);
    e.setTimestretchEnabled (block >= 36 && block < 46);
    e.setTapeStopEnabled (block >= 48 && block < 56);
}

// Every output channel, block after block.
std::vector<float> render (const Play& play, const juce::AudioBuffer<float>& sample, int numChannels, bool heldNoteRuns)
{
    SliceEngine engine;
    engine_fixtures::loadAt (engine, sample, rate, play.crossfadeSeconds);
    engine.setHeldNoteRuns (heldNoteRuns);
    engine.setSlicePoints (slicePoints(), false);
    engine.setRate (play.speed);
    engine.setReverse (play.reverse);
    engine.setPlayMode (play.mode);
    engine.setStutterTimes (6);
    engine.setStutterRate (24.0f);
    engine.setStutterPitchRange (0.0f, 7.0f);
    engine.setStutterVolumeRange (0.0f, -12.0f);
    engine.setStutterXfadeMs (8.0f);
    engine.setStretchFactor (0.25f);
    engine.setStretchPeriodMs (12.0f);
    engine.setTapeStopOnTime (60.0f);
    engine.setTapeStopOffTime (40.0f);

    std::vector<float> played;
    juce::AudioBuffer<float> out (numChannels, blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        playEvents (engine, b);
        out.clear();
        engine.renderBlock (out);

        for (int ch = 0; ch < numChannels; ++ch)
            played.insert (played.end(), out.getReadPointer (ch), out.getReadPointer (ch) + blockSize);
    }

    return played;
}

// Where two renders first part; empty when every bit agrees.
std::string firstDifference (const std::vector<float>& runs, const std::vector<float>& stepped, int numChannels)
{
    for (size_t i = 0; i < runs.size(); ++i)
    {
        if (std::memcmp (&runs[i], &stepped[i], sizeof (float)) == 0)
            continue;

        const auto blockLength = (size_t) (numChannels * blockSize);
        std::ostringstream s;
        s << std::setprecision (9) << "block " << i / blockLength << ", channel " << (i % blockLength) / blockSize
          << ", sample " << i % blockSize << ": runs give " << runs[i] << ", the per-sample step " << stepped[i];
        return s.str();
    }

    return {};
}
} // namespace

TEST (SliceEngineRenderRun, RunsGiveTheBitsOfThePerSampleStepInEveryPlay)
{
    const auto sample = makeNoise (totalLength());
    using Mode = SliceEngine::PlayMode;

    for (auto mode : { Mode::looping, Mode::oneshotSlice, Mode::oneshotSample, Mode::pingpong })
        for (float speed : { 0.5f, 1.0f, 1.7f })
            for (bool reverse : { false, true })
                for (float crossfadeSeconds : { 0.002f, 0.05f }) // 96 samples; beyond every slice
                {
                    const Play play { mode, speed, reverse, crossfadeSeconds };
                    float loudest = 0.0f;

                    // One, two and more channels each have their own run kernels.
                    for (int numChannels : { 1, 2, 3 })
                    {
                        const auto runs = render (play, sample, numChannels, true);
                        const auto stepped = render (play, sample, numChannels, false);
                        ASSERT_EQ (runs.size(), stepped.size());

                        const auto difference = firstDifference (runs, stepped, numChannels);
                        EXPECT_TRUE (difference.empty()) << play.name() << ", " << numChannels << " channel(s): " << difference;

                        for (auto v : runs)
                            loudest = std::max (loudest, std::abs (v));
                    }

                    EXPECT_GT (loudest, 0.1f) << play.name() << ": the play must sound";
                }
}
