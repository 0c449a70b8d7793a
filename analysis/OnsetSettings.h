#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>

// Options of one onset-detection run. The value-tree form leaves out numSlices,
// which always comes from the engine's slice count.
struct OnsetSettings
{
    int numSlices = 0;                 // 0 or less keeps every onset
    bool optimize = true;
    double optimizeWindowMs = 100.0;
    std::string method = "hfc";        // a method name, or "consensus"; empty means "hfc"
    int consensusCluster = 3;          // below 1 means 3
    bool useMinimumSpacing = true;
    double minimumSpacingMs = 80.0;

    juce::ValueTree toValueTree() const;

    // Properties present in a tree of the right type replace the fields;
    // anything else keeps them.
    void applyValueTree (const juce::ValueTree& tree);
};

namespace OnsetSettingsIds
{
extern const juce::Identifier type;
extern const juce::Identifier method;
extern const juce::Identifier optimize;
extern const juce::Identifier optimizeWindowMs;
extern const juce::Identifier consensusCluster;
extern const juce::Identifier useMinimumSpacing;
extern const juce::Identifier minimumSpacingMs;
} // namespace OnsetSettingsIds
