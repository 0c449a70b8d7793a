#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>

// Drum pads send short notes: a note-off in the block of its note-on, or one block later, still
// lands during the attack. Such a note must be heard, and its level must never jump up.
using ShortNote = ProcessorFixture;

TEST_F (ShortNote, IsHeardWithoutAJumpUp)
{
    struct Case
    {
        const char* name;
        int noteOffBlock; // block of the note-off, counted from the note-on's block
    };

    // Every slice holds a constant level; note 4 plays slice 4, level 0.05.
    constexpr float sliceLevel = 0.05f;
    constexpr int fadeLength = 2400; // 50 ms at 48 kHz
    // The steepest rise of the attack and the voice's fade-in, with room for rounding.
    const float largestRise = sliceLevel * 2.0f * std::sin (1.5707964f / (float) fadeLength) + 1.0e-6f;

    for (const auto& c : { Case { "same block", 0 }, Case { "next block", 1 }, Case { "after the attack", 6 } })
    {
        SCOPED_TRACE (c.name);
        processor.releaseResources();
        loadSample (slicedLevels (8, 9600));
        set ("numSlices", 8.0f);
        set ("crossfade", 50.0f);

        float previous = 0.0f, peak = 0.0f;
        int block = 0;

        for (; block < 40; ++block)
        {
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 4, 1.0f), 0);
            if (block == c.noteOffBlock)
                midi.addEvent (juce::MidiMessage::noteOff (1, 4), 10);

            runBlock();

            for (int i = 0; i < blockSize; ++i)
            {
                const float level = buffer.getSample (0, i);
                ASSERT_LE (level - previous, largestRise) << "block " << block << ", sample " << i;
                peak = std::max (peak, level);
                previous = level;
            }

            if (! processor.engine.isPlaying())
                break;
        }

        EXPECT_GT (peak, 0.99f * sliceLevel);
        EXPECT_FALSE (processor.engine.isPlaying()) << "the note never ended";
        EXPECT_EQ (previous, 0.0f);
    }
}
