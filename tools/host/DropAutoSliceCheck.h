#pragma once

#include "PluginHost.h"

// Loading and slicing a break as a musician does it, end to end: opens the editor in a window,
// drags a WAV onto it from outside (XDND), clicks AUTO with the X server's mouse, waits for the
// automatic slicing, then checks that the detected boundaries lie on the break's hits and that
// MIDI notes play the detected slices. Needs an X server (xvfb-run). Files go to `outDir`.
int runDropAutoSliceCheck (PluginHost& host, const juce::File& outDir);
