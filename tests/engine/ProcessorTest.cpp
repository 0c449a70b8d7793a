/*
 * Tests processor behaviour that needs no audio, then one loading case. The audio-free tests cover
 * the fixed identity and bus answers, the single program that nothing changes, which output
 * layouts are accepted, and the state a fresh processor starts in. ProcessorLoading writes real
 * files through AudioFixtureFiles and measures output peaks after a MIDI note. It uses these to
 * show that a file with no samples takes the file's name and tempo yet silences playback.
 */
#include "AudioFixtureFiles.h"
#include "ProcessorFixture.h"

#include <algorithm>

TEST (Processor, IdentityAndSmallOverrides)
{
    ZindravelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "ZINDRAVEL");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, HasOneUnnamedProgramThatNothingChanges)
{
    ZindravelAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Both calls must be no-ops: the index stays 0 and the name stays empty.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
}

TEST (Processor, AcceptsMonoAndStereoOutputOnly)
{
    ZindravelAudioProcessor processor;
    const struct
    {
        juce::AudioChannelSet set;
        bool supported;
    } cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Each case is a layout with one output bus and no input bus, matching the zero inputs
        // reported above.
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported) << c.set.getDescription();
    }
}

TEST (Processor, StartsWithoutAudioAndEightEvenSlices)
{
    ZindravelAudioProcessor processor;
    const auto points = processor.engine.getSlicePoints();
    // Nine points bound eight slices; point i is i/8, giving 0, 0.125 and so on up to 1.
    ASSERT_EQ (points.size(), 9u);
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_FLOAT_EQ (points[i], (float) i / 8.0f);
    EXPECT_EQ (processor.currentPattern, 1);
    // -1 lies below the numSlices parameter's range of 1..128.
    EXPECT_EQ (processor.previousNumSlices, -1);
    EXPECT_EQ (processor.hostStateRestoreCount.load(), 0);
    EXPECT_TRUE (processor.loadedFilePath.isEmpty());
}

//==============================================================================
class ProcessorLoading : public ProcessorFixture
{
protected:
    // Sends one note-on at sample 0, then returns the largest absolute sample, across all
    // channels, over four rendered blocks.
    float blockPeak()
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 100), 0);
        float peak = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            runBlock();
            peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
        }
        return peak;
    }

    AudioFixtureFiles fixtures { "processor-loading" };
};

// A file without samples is a sample of silence: the old audio must not keep playing under
// the new file's tempo and name, and the saved state must not name a file that is not loaded.
TEST_F (ProcessorLoading, AnEmptyFileReplacesTheSampleWithSilence)
{
    ASSERT_TRUE (processor.loadAudioFile (fixtures.write ("loud_140bpm.wav", AudioFixtureFiles::ramp (2, 48000), 48000)));
    ASSERT_GT (blockPeak(), 0.1f);

    const auto empty = fixtures.write ("empty_170bpm.wav", juce::AudioBuffer<float> (2, 0), 48000);
    ASSERT_TRUE (processor.loadAudioFile (empty));

    EXPECT_EQ (processor.loadedFilePath, empty.getFullPathName());
    // The tempo comes from "_170bpm" in the file name even though the file holds no samples.
    EXPECT_FLOAT_EQ (get ("sourceBPM"), 170.0f);
    {
        // Engine fields are read under the engine's lock, the same lock the fixture takes when it
        // reads currentSlice.
        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_EQ (processor.engine.playBuffer.getNumSamples(), 0);
        EXPECT_EQ (processor.engine.originalBuffer.getNumSamples(), 0);
        EXPECT_FALSE (processor.engine.playing);
    }
    // The same note that was loud before must now produce exact silence.
    EXPECT_EQ (blockPeak(), 0.0f);
}
