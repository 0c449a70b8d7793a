#include "HostFixture.h"
#include "PluginStateXml.h"
#include "SlicedTones.h"

// A sample of sixteen slices, each a tone of its own, restored from a state that names its WAV;
// the tones heard in the rendered audio tell which slices played.
class HostPlayback : public LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadedPlugin::SetUp();

        // The name gives the source tempo; the host plays at the same tempo, so pitch is kept.
        // One folder per test: ctest runs the tests in parallel processes.
        auto folder = artefactsFolder ("host-playback").getChildFile (testing::UnitTest::GetInstance()->current_test_info()->name());
        folder.createDirectory();
        const auto wav = folder.getChildFile ("tones_120bpm.wav");
        ASSERT_TRUE (PluginHost::writeWav (wav, SlicedTones::make (16), SlicedTones::sampleRate));

        auto state = pluginState (host.getState());
        ASSERT_NE (state, nullptr);
        setStateParameter (*state, "numSlices", 16);
        state->setAttribute ("loadedFile", wav.getFullPathName());
        host.setState (withPluginState (host.getState(), *state));

        host.prepare (SlicedTones::sampleRate, 512);
        host.transport.bpm = 120.0;
    }

    void expectTone (const juce::AudioBuffer<float>& out, int start, int slice)
    {
        // Measured after the 50 ms crossfade from the slice before.
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_NEAR (SlicedTones::frequencyAt (out, ch, start + 3072, 4096), SlicedTones::frequencyOfSlice (slice), 15.0)
                << "channel " << ch;
    }
};

TEST_F (HostPlayback, MidiNotesPlayTheirSlices)
{
    const int notes[] = { 60, 3, 17, 47, 36 };
    constexpr int spacing = 20 * 512;

    std::vector<PluginHost::TimedMidi> events;
    for (size_t i = 0; i < std::size (notes); ++i)
        events.push_back ({ (int64_t) (i * spacing), juce::MidiMessage::noteOn (1 + (int) i, notes[i], (juce::uint8) (20 + i)) });

    const auto out = host.render ((int64_t) std::size (notes) * spacing, events);
    ASSERT_TRUE (allFinite (out));

    for (size_t i = 0; i < std::size (notes); ++i)
    {
        SCOPED_TRACE (notes[i]);
        expectTone (out, (int) i * spacing, notes[i] % 16);
    }
}

TEST_F (HostPlayback, HostTransportDrivesTheSequencerInStraightOrder)
{
    // From the bar start, one step per eighth note: 0.25 s, one slice's length at 120 BPM.
    host.transport.playing = true;
    host.transport.ppq = 0.0;
    const auto out = host.render (8 * SlicedTones::samplesPerSlice + 1024);
    ASSERT_TRUE (allFinite (out));

    for (int step = 0; step < 8; ++step)
    {
        SCOPED_TRACE (step);
        expectTone (out, step * SlicedTones::samplesPerSlice, step);
    }

    // The host stopping with the sequencer switch off silences the instrument.
    host.transport.playing = false;
    host.render (2048);
    const auto after = host.render (2048);
    EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);
}
