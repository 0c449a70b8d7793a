#include "ProcessorFixture.h"

// Releasing resources stops the sound at once but keeps the sample, its slices and the
// parameters; after preparing again nothing sounds until a note starts a slice.
TEST_F (ProcessorFixture, ReleaseResourcesSilencesAtOnceAndKeepsTheSample)
{
    set ("targetBPM", 120.0f); // the sample's own tempo: one sample per sample
    loadSample (slicedLevels (16, 4800));
    midi.addEvent (juce::MidiMessage::noteOn (1, 3, (juce::uint8) 100), 0);
    runBlocks (4);
    ASSERT_GT (buffer.getMagnitude (0, 0, blockSize), 0.0f);

    const auto slicesBefore = processor.engine.getSlicePoints();
    processor.releaseResources();
    EXPECT_FALSE (processor.engine.isPlaying());

    processor.prepareToPlay (sampleRate, blockSize);
    runBlocks (2);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (processor.engine.getSlicePoints(), slicesBefore);

    // Past the 50 ms fade-in, slice 5 sounds at its own level.
    midi.addEvent (juce::MidiMessage::noteOn (1, 5, (juce::uint8) 100), 0);
    runBlocks (8);
    EXPECT_NEAR (buffer.getSample (0, blockSize - 1), 6.0f / 100.0f, 1e-4f);
}
