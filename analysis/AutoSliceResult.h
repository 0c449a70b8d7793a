#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ZindravelAudioProcessorEditor;

// What the automatic-slicing worker posts to the message thread.
struct AutoSliceResult
{
    int jobId = 0;
    juce::Component::SafePointer<ZindravelAudioProcessorEditor> owner;
    std::vector<float> slicePositions;
    bool found = false;
};
