#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// What a slice file gives back for one audio file; parts the file lacks stay as they were.
struct SliceFileState
{
    std::vector<float> slicePositions;
    juce::ValueTree parameterState;
    juce::ValueTree customSettings;
};
