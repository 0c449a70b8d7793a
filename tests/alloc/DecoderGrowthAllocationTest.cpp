// A stream that states no length is read into a buffer that grows as it fills. Growing by a
// read's worth at a time copies the whole buffer on every read, and a long stream then takes
// minutes: the buffer doubles instead, and where memory cannot hold the doubled room it grows
// once, to what the memory rule allows.
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include "engine/AudioFileDecoder.h"
#include "engine/FinishesWithin.h"
#include "ui/ScopedTemporaryFolder.h"

#include <cmath>

namespace
{
// Two seconds of mono MP3 at 44.1 kHz without a tag: its 78 frames decode to this many.
constexpr juce::int64 framesPerCopy = 78 * 1152;

// The untagged fixture joined to itself `copies` times: one stream, no stated length.
juce::File joinedCopies (const ScopedTemporaryFolder& temp, int copies)
{
    juce::MemoryBlock once, joined;
    juce::File (ZINDRAVEL_FIXTURE_DIR).getChildFile ("vbr-untagged.mp3").loadFileAsData (once);
    for (int i = 0; i < copies; ++i)
        joined.append (once.getData(), once.getSize());

    const auto file = temp.folder.getChildFile ("joined-" + juce::String (copies) + ".mp3");
    file.replaceWithData (joined.getData(), joined.getSize());
    return file;
}

struct Decoded
{
    bool loaded = false;
    juce::int64 frames = 0;
    long allocations = 0;
};

Decoded decodeCounting (const juce::File& file, juce::int64 budgetBytes)
{
    Decoded result;
    AudioFileDecoder::Sample sample;
    {
        allocation_counter::CountAllocations counting;
        finishesWithin (10.0, "a joined stream", [&] { result.loaded = AudioFileDecoder::decode (file, sample, budgetBytes); });
        result.allocations = allocation_counter::allocations();
    }
    result.frames = sample.lengthInSamples;
    return result;
}
} // namespace

TEST (DecoderGrowthAllocation, AStreamWithoutALengthGrowsByDoublingWhenMemoryIsShortOfTheNextDoubling)
{
    ScopedTemporaryFolder temp;
    constexpr juce::int64 plentyOfMemory = juce::int64 (1) << 40;
    constexpr juce::int64 bytesPerFrameHeld = 3 * sizeof (float); // mono, three copies

    const auto once = decodeCounting (joinedCopies (temp, 1), plentyOfMemory);
    ASSERT_TRUE (once.loaded);
    ASSERT_EQ (once.frames, framesPerCopy);

    // 140 copies decode to 12.6M frames, between 2^23 and 2^24: the memory given holds them with a
    // quarter to spare, but not the doubled room of 2^24 frames.
    const int copies = 140;
    const auto frames = copies * framesPerCopy;
    const auto squeezed = frames * bytesPerFrameHeld * 5 / 4;
    ASSERT_LT (squeezed, (juce::int64 (1) << 24) * bytesPerFrameHeld);

    const auto file = joinedCopies (temp, copies);
    const auto ampleRun = decodeCounting (file, plentyOfMemory);
    const auto squeezedRun = decodeCounting (file, squeezed);
    ASSERT_TRUE (ampleRun.loaded);
    ASSERT_TRUE (squeezedRun.loaded);
    EXPECT_EQ (ampleRun.frames, frames);
    EXPECT_EQ (squeezedRun.frames, frames);

    // A doubling for each factor of two in length, past the first room; short of memory, the last
    // doubling gives way to one growth to what the rule allows.
    const auto doublings = (long) std::ceil (std::log2 ((double) copies));
    EXPECT_LE (ampleRun.allocations, once.allocations + doublings);
    EXPECT_LE (squeezedRun.allocations, ampleRun.allocations + 1);

    // Memory that cannot hold what is read refuses the file, after as few steps.
    const auto tooShort = decodeCounting (file, frames * bytesPerFrameHeld - 1);
    EXPECT_FALSE (tooShort.loaded);
    EXPECT_LE (tooShort.allocations, ampleRun.allocations + 1);
}
