// The editor's saves copy the engine's slice positions under the engine lock, which the audio
// thread takes for every block: the copy must not wait on the allocator there.
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/ZindravelAudioProcessor.h"
#include "ui/EditorEngineAccess.h"
#include "ui/ScopedEnvironmentVariable.h"
#include "ui/ScopedTemporaryFolder.h"
#include "ui/ZindravelAudioProcessorEditor.h"

#include <memory>

namespace
{
constexpr double rate = 44100.0;

juce::File writeNoise (const juce::File& file, int numSamples)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    juce::Random random (3);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, random.nextFloat() - 0.5f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}
} // namespace

TEST (EditorSaveAllocation, SavesCopyTheSlicesWithoutAllocatingUnderTheEngineLock)
{
    using allocation_counter::LockProbe;

    ScopedTemporaryFolder temp;
    const ScopedEnvironmentVariable home ("HOME", temp.folder.getFullPathName());
    const ScopedEnvironmentVariable sliceDir ("ZINDRAVEL_SLICE_DIR", temp.folder.getChildFile ("slices").getFullPathName());

    ZindravelAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    auto& engine = processor.engine;

    {
        // The probe sees an allocation made while the lock is held, and only that one.
        LockProbe probe (engine.lock);
        int* volatile outside = new int (1);
        delete outside;
        {
            const juce::ScopedLock sl (engine.lock);
            int* volatile inside = new int (2);
            delete inside;
        }
        ASSERT_EQ (probe.allocationsUnderLock(), 1);
    }

    const auto file = writeNoise (temp.folder.getChildFile ("break.wav"), (int) rate * 20);
    auto editor = std::make_unique<ZindravelAudioProcessorEditor> (processor);
    editor->filesDropped ({ file.getFullPathName() }, 0, 0);
    ASSERT_TRUE (editor->currentFileKey.isNotEmpty());

    // The usual slice counts, and a list installed with more slices than the parameter allows.
    for (const int slices : { 16, 64, 300 })
    {
        SCOPED_TRACE (slices);
        std::vector<float> points;
        for (int i = 0; i <= slices; ++i)
            points.push_back ((float) i / (float) slices);
        engine.setSlicePoints (points);
        ASSERT_EQ (engine.getSlicePoints().size(), points.size());

        std::vector<float> copied;
        {
            LockProbe probe (engine.lock);
            editor->savePerFileState();
            editor->saveGlobalSettings();
            copied = EditorEngineAccess::slicePositions (engine);
            EXPECT_EQ (probe.allocationsUnderLock(), 0);
        }

        EXPECT_EQ (copied, engine.getSlicePoints());
    }

    // A list shorter than the count reads as 0 where it has no entry.
    engine.setSlicePoints ({ 0.0f, 0.5f, 1.0f });
    {
        const juce::ScopedLock sl (engine.lock);
        engine.numSlices = 4;
    }
    EXPECT_EQ (EditorEngineAccess::slicePositions (engine), (std::vector<float> { 0.0f, 0.5f, 1.0f, 0.0f, 0.0f }));

    editor.reset();
}
