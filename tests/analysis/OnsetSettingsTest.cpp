/*
 * Checks the OnsetSettings defaults and its round trip through a juce::ValueTree. toValueTree
 * writes six properties in a fixed order and leaves out numSlices; applyValueTree copies back only
 * the properties it finds, and only from a tree of type OnsetSettings.
 */
#include <gtest/gtest.h>

#include "analysis/OnsetSettings.h"

TEST (OnsetSettings, DefaultsOfARecordMadeWithoutThePanel)
{
    const OnsetSettings s;
    EXPECT_EQ (s.numSlices, 0);
    EXPECT_TRUE (s.optimize);
    EXPECT_EQ (s.optimizeWindowMs, 100.0);
    EXPECT_EQ (s.method, "hfc");
    EXPECT_EQ (s.consensusCluster, 3);
    EXPECT_TRUE (s.useMinimumSpacing);
    EXPECT_EQ (s.minimumSpacingMs, 80.0);
}

TEST (OnsetSettings, ValueTreeHoldsEveryFieldButTheSliceCountInOrder)
{
    OnsetSettings s;
    s.numSlices = 12;
    s.method = "consensus";
    s.optimize = false;
    s.optimizeWindowMs = 250.0;
    s.consensusCluster = 5;
    s.useMinimumSpacing = false;
    s.minimumSpacingMs = 40.0;

    // The expected names give the order in which toValueTree writes its properties; numSlices is
    // not among them.
    const auto tree = s.toValueTree();
    EXPECT_EQ (tree.getType().toString(), "OnsetSettings");
    ASSERT_EQ (tree.getNumProperties(), 6);
    const char* names[] = { "method", "optimize", "optimizeWindowMs", "consensusCluster", "useMinimumSpacing", "minimumSpacingMs" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), names[i]);
    // method must stay a string and optimize a bool, rather than being stored as numbers.
    EXPECT_TRUE (tree["method"].isString());
    EXPECT_TRUE (tree["optimize"].isBool());

    // Through XML text, as the per-file store keeps it.
    const auto restoredTree = juce::ValueTree::fromXml (tree.toXmlString());
    OnsetSettings restored;
    // Setting 7 before applying shows the tree neither carries nor resets numSlices.
    restored.numSlices = 7;
    restored.applyValueTree (restoredTree);
    EXPECT_EQ (restored.numSlices, 7);
    EXPECT_EQ (restored.method, "consensus");
    EXPECT_FALSE (restored.optimize);
    EXPECT_EQ (restored.optimizeWindowMs, 250.0);
    EXPECT_EQ (restored.consensusCluster, 5);
    EXPECT_FALSE (restored.useMinimumSpacing);
    EXPECT_EQ (restored.minimumSpacingMs, 40.0);
}

TEST (OnsetSettings, PartialOrForeignTreesKeepTheCurrentValues)
{
    OnsetSettings s;
    s.method = "kl";

    // Only minimumSpacingMs is present, so method and optimize keep their values.
    juce::ValueTree partial ("OnsetSettings");
    partial.setProperty ("minimumSpacingMs", 120.0, nullptr);
    s.applyValueTree (partial);
    EXPECT_EQ (s.method, "kl");
    EXPECT_TRUE (s.optimize);
    EXPECT_EQ (s.minimumSpacingMs, 120.0);

    // A tree of another type and an invalid default tree both leave every field alone.
    juce::ValueTree foreign ("Other");
    foreign.setProperty ("method", "energy", nullptr);
    s.applyValueTree (foreign);
    s.applyValueTree (juce::ValueTree());
    EXPECT_EQ (s.method, "kl");
}
