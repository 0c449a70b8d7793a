#include "HostFixture.h"

namespace
{
juce::MidiMessage controller (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// JUCE 7's VST3 host passes the plug-in's own parameter changes to the plug-in's controller but
// refreshes its parameter objects from that controller only when it loads a state.
void refreshHostParameters (PluginHost& host)
{
    host.setState (host.getState());
}
} // namespace

// The host turns controllers of a MIDI track into the plug-in's hidden controller parameters,
// the plug-in turns them back into controller messages, and the values the instrument sets
// from them must reach the host as its parameters.
TEST_F (LoadedPlugin, ControllerMessagesMoveTheHostVisibleParameters)
{
    host.prepare (44100.0, 512);

    auto* randomize = host.findParameter ("Randomize Order");
    auto* mode = host.findParameter ("Playback Mode");
    auto* volume = host.findParameter ("Output Volume");
    ASSERT_NE (randomize, nullptr);
    ASSERT_NE (mode, nullptr);
    ASSERT_NE (volume, nullptr);
    ASSERT_EQ (randomize->getValue(), 0.0f);

    host.render (1024, { { 0, controller (1, 74, 100) },
                         { 100, controller (16, 8, 40) },
                         { 600, controller (3, 1, 0) } });
    refreshHostParameters (host);

    EXPECT_EQ (randomize->getValue(), 1.0f);
    EXPECT_EQ (mode->getText (mode->getValue(), 64), "Oneshot Sample");
    EXPECT_EQ (volume->getValue(), 0.0f);

    host.render (512, { { 10, controller (1, 74, 63) } });
    refreshHostParameters (host);
    EXPECT_EQ (randomize->getValue(), 0.0f);
}
