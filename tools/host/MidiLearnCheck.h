#pragma once

#include "PluginHost.h"

// MIDI learn end to end, as a musician does it: opens the editor in a window, opens SETTINGS,
// scrolls to the MIDI rows and clicks LISTEN with the X server's mouse, sends a controller,
// then checks that the controller moves the learned parameter, also in a new instance restored
// from the saved state. Needs an X server (xvfb-run). Pictures of each step go to `outDir`.
int runMidiLearnCheck (PluginHost& host, const juce::String& bundlePath, const juce::File& outDir);
