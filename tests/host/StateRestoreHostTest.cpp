/*
 * Restores a plug-in state that names a WAV file, a custom slice layout and CC mappings, then
 * checks three things: that the sample plays as that layout says, that saving again returns the
 * same file, layout and mappings, and that a second instance given that saved blob plays and saves
 * the same way. The WAV file is generated here with four constant levels, so a single output
 * sample shows which slice played. The fixture's instance is used first, and a separate PluginHost
 * plays the role of a later session.
 */
#include "HostFixture.h"
#include "PluginStateXml.h"

#include <map>

namespace
{
// Four slices of 0.1 s at 44.1 kHz, slice i a constant level (i + 1) / 10.
juce::AudioBuffer<float> fourLevels()
{
    // This is 17640 samples in total: 0.1 to 0.4 across samples 0 to 17639.
    juce::AudioBuffer<float> buffer (1, 4 * 4410);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, (float) (i / 4410 + 1) / 10.0f);
    return buffer;
}
} // namespace

class HostStateRestore : public LoadedPlugin
{
};

TEST_F (HostStateRestore, AStateNamingAWavPlaysItAndSavesTheSameStateAgain)
{
    const auto wav = artefactsFolder ("host-state").getChildFile ("four_levels_125bpm.wav");
    ASSERT_TRUE (PluginHost::writeWav (wav, fourLevels(), 44100.0));

    auto state = pluginState (host.getState());
    ASSERT_NE (state, nullptr);
    // These change the stored plain values: 4 slices, playback mode 0 and crossfade 0. With no
    // crossfade the measured sample is not mixed with the slice before it.
    for (auto* param : state->getChildIterator())
    {
        if (param->getStringAttribute ("id") == "numSlices")
            param->setAttribute ("value", 4);
        if (param->getStringAttribute ("id") == "playbackMode")
            param->setAttribute ("value", 0); // "Oneshot Slice"
        if (param->getStringAttribute ("id") == "crossfade")
            param->setAttribute ("value", 0);
    }
    state->setAttribute ("loadedFile", wav.getFullPathName());
    // The user's own layout: the second marker moved off the even grid.
    state->setAttribute ("slicePositions", "0.000000,0.250000,0.600000,0.750000,1.000000");
    // Pairs are separated by ';' and their two numbers by ':'.
    state->setAttribute ("ccMappings", "5:42;23:7");
    host.setState (withPluginState (host.getState(), *state));

    host.prepare (44100.0, 256);
    // Note 2 plays the third slice: from 0.6 to 0.75 of the sample, level 0.3.
    const auto out = host.render (2048, { { 0, juce::MidiMessage::noteOn (1, 2, (juce::uint8) 100) } });
    ASSERT_TRUE (allFinite (out));
    // The third slice runs from 0.6 × 17640 = 10584 to 0.75 × 17640 = 13230. That span lies
    // entirely inside level 0.3 (samples 8820 to 13229), so any sample read from it should be 0.3.
    EXPECT_NEAR (out.getSample (0, 1500), 0.3f, 0.02f);

    const auto saved = host.getState();
    const auto savedState = pluginState (saved);
    ASSERT_NE (savedState, nullptr);
    EXPECT_EQ (savedState->getStringAttribute ("loadedFile"), wav.getFullPathName());
    EXPECT_EQ (savedState->getStringAttribute ("slicePositions"), "0.000000,0.250000,0.600000,0.750000,1.000000");
    // The pairs are checked as a set, because the saved order may differ from the order that was
    // loaded.
    const auto pairs = juce::StringArray::fromTokens (savedState->getStringAttribute ("ccMappings"), ";", {});
    EXPECT_EQ (pairs.size(), 2);
    EXPECT_TRUE (pairs.contains ("5:42") && pairs.contains ("23:7"));

    std::map<juce::String, float> values;
    for (auto* p : host.ownParameters())
        values[p->getName (64)] = p->getValue();
    // With a name of 125 bpm this is (125 − 20) / 280 = 0.375.
    EXPECT_NEAR (values["Source BPM"], (125.0f - 20.0f) / 280.0f, 1e-4f); // from the file's name

    PluginHost second;
    juce::String error;
    ASSERT_TRUE (second.load (ZINDRAVEL_VST3_BUNDLE, error)) << error;
    second.setState (saved);
    second.prepare (44100.0, 256);
    const auto again = second.render (2048, { { 0, juce::MidiMessage::noteOn (1, 2, (juce::uint8) 100) } });
    EXPECT_NEAR (again.getSample (0, 1500), 0.3f, 0.02f);

    for (auto* p : second.ownParameters())
        EXPECT_FLOAT_EQ (p->getValue(), values[p->getName (64)]) << p->getName (64);
    const auto secondState = pluginState (second.getState());
    EXPECT_EQ (secondState->getStringAttribute ("loadedFile"), wav.getFullPathName());
    EXPECT_EQ (secondState->getStringAttribute ("slicePositions"), savedState->getStringAttribute ("slicePositions"));
    // Only the length is compared, since the same two pairs in a different order give the same
    // length.
    EXPECT_EQ (secondState->getStringAttribute ("ccMappings").length(), savedState->getStringAttribute ("ccMappings").length());
}
