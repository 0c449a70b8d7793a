/*
 * Converts onset-detection options to and from a juce::ValueTree of type OnsetSettings, with one
 * property per field except numSlices. toValueTree writes all six properties under the identifiers
 * below. applyValueTree reads back through the same identifiers, so a tree that lacks some
 * properties leaves those fields at their current values. Renaming an identifier changes the
 * stored key in both directions.
 */
#include "OnsetSettings.h"

namespace OnsetSettingsIds
{
const juce::Identifier type { "OnsetSettings" };
const juce::Identifier method { "method" };
const juce::Identifier optimize { "optimize" };
const juce::Identifier optimizeWindowMs { "optimizeWindowMs" };
const juce::Identifier consensusCluster { "consensusCluster" };
const juce::Identifier useMinimumSpacing { "useMinimumSpacing" };
const juce::Identifier minimumSpacingMs { "minimumSpacingMs" };
} // namespace OnsetSettingsIds

juce::ValueTree OnsetSettings::toValueTree() const
{
    juce::ValueTree tree (OnsetSettingsIds::type);
    // The std::string is stored as a juce::String property; applyValueTree converts it back with
    // toStdString.
    tree.setProperty (OnsetSettingsIds::method, juce::String (method), nullptr);
    tree.setProperty (OnsetSettingsIds::optimize, optimize, nullptr);
    tree.setProperty (OnsetSettingsIds::optimizeWindowMs, optimizeWindowMs, nullptr);
    tree.setProperty (OnsetSettingsIds::consensusCluster, consensusCluster, nullptr);
    tree.setProperty (OnsetSettingsIds::useMinimumSpacing, useMinimumSpacing, nullptr);
    tree.setProperty (OnsetSettingsIds::minimumSpacingMs, minimumSpacingMs, nullptr);
    return tree;
}

void OnsetSettings::applyValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (OnsetSettingsIds::type))
        return;

    if (tree.hasProperty (OnsetSettingsIds::method))
        method = tree[OnsetSettingsIds::method].toString().toStdString();
    if (tree.hasProperty (OnsetSettingsIds::optimize))
        optimize = (bool) tree[OnsetSettingsIds::optimize];
    if (tree.hasProperty (OnsetSettingsIds::optimizeWindowMs))
        optimizeWindowMs = (double) tree[OnsetSettingsIds::optimizeWindowMs];
    if (tree.hasProperty (OnsetSettingsIds::consensusCluster))
        consensusCluster = (int) tree[OnsetSettingsIds::consensusCluster];
    if (tree.hasProperty (OnsetSettingsIds::useMinimumSpacing))
        useMinimumSpacing = (bool) tree[OnsetSettingsIds::useMinimumSpacing];
    if (tree.hasProperty (OnsetSettingsIds::minimumSpacingMs))
        minimumSpacingMs = (double) tree[OnsetSettingsIds::minimumSpacingMs];
}
