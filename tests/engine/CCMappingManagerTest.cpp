/*
 * Checks CCMappingManager's fixed table of mappable controls, its learn state, its
 * control-to-controller map with the reverse lookup, the change callback and saving to and
 * restoring from a ValueTree. The saved form is a "CCMappings" tree with one "Mapping" child per
 * entry, holding "control" and "cc" properties. The helpers build such trees with either property
 * left out. They also sort the reverse lookup, so the tests can compare it with plain vectors.
 */
#include <gtest/gtest.h>

#include "engine/CCMappingManager.h"

#include <algorithm>
#include <optional>

namespace
{
// The order of getControlsForCC's list is not fixed by these tests, so it is sorted first:
// controller 30 then compares equal to {1, 10} however the manager stores it.
std::vector<int> controlsFor (const CCMappingManager& manager, int controller)
{
    const auto list = manager.getControlsForCC (controller);
    std::vector<int> ids (list.begin(), list.end());
    std::sort (ids.begin(), ids.end());
    return ids;
}

// Leaving out either property yields the incomplete children that fromValueTree has to skip.
juce::ValueTree mappingChild (std::optional<int> control, std::optional<int> cc)
{
    juce::ValueTree child ("Mapping");
    if (control)
        child.setProperty ("control", *control, nullptr);
    if (cc)
        child.setProperty ("cc", *cc, nullptr);
    return child;
}

// The type argument lets a test build a tree of another type, which fromValueTree must not take as
// mappings.
juce::ValueTree mappingsTree (std::initializer_list<juce::ValueTree> children, const char* type = "CCMappings")
{
    juce::ValueTree tree (type);
    for (const auto& child : children)
        tree.appendChild (child, nullptr);
    return tree;
}
} // namespace

// Ids 0 to 23 are the table's rows. Rows 0, 3 and 4 have an empty parameter ID, so no parameter
// stands behind them. Ids 24, -1 and 1000 lie outside the table and must come back as "Unknown"
// with an empty ID and default -1.
TEST (CCMappingManager, DescribesEveryRowAndRefusesOtherIds)
{
    const struct
    {
        int id;
        const char* name;
        const char* parameterID;
        int defaultCC;
    } rows[] = {
        { 0, "ZOLT knob", "", 3 },
        { 1, "BREAK knob", "breakAmount", 2 },
        { 2, "Mode ComboBox", "playbackMode", 8 },
        { 3, "AUTO button", "", 6 },
        { 4, "EVEN button", "", 9 },
        { 5, "PITCH PRESERVE", "pitchPreserve", 75 },
        { 6, "REVERSE!", "reverse", 7 },
        { 7, "STRETCH!", "timestretchEnabled", 74 },
        { 8, "STUTTER!", "stutterEnabled", 76 },
        { 9, "TAPESTOP!", "tapeStopEnabled", 77 },
        { 10, "RATE dial", "rate", 4 },
        { 11, "STRETCH RATE dial", "stretchRate", 12 },
        { 12, "STUTTER RATE dial", "stutterRate", 14 },
        { 13, "ON TIME dial", "tapeStopOnTime", 22 },
        { 14, "XFADE dial", "crossfade", 5 },
        { 15, "STRETCH dial", "stretch", 11 },
        { 16, "STUTTER dial", "stutterTimes", 13 },
        { 17, "OFF TIME dial", "tapeStopOffTime", 23 },
        { 18, "STUTTER VOL START (dB)", "stutterVolStart", 17 },
        { 19, "STUTTER VOL END (dB)", "stutterVolEnd", 18 },
        { 20, "STUTTER PITCH START (st)", "stutterPitchStart", 19 },
        { 21, "STUTTER PITCH END (st)", "stutterPitchEnd", 20 },
        { 22, "STUTTER X-FADE (ms)", "stutterXfadeMs", 21 },
        { 23, "VOLUME (dB)", "outputVolume", 1 },
        { 24, "Unknown", "", -1 },
        { -1, "Unknown", "", -1 },
        { 1000, "Unknown", "", -1 },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (CCMappingManager::getControlName (row.id), row.name) << row.id;
        EXPECT_EQ (CCMappingManager::getParameterID (row.id), row.parameterID) << row.id;
        EXPECT_EQ (CCMappingManager::getDefaultCC (row.id), row.defaultCC) << row.id;
    }
}

// A fresh manager reports -1 for each control, yet serialises to no children: -1 read back from an
// empty table is not a stored entry.
TEST (CCMappingManager, StartsEmptyAndNotLearning)
{
    CCMappingManager manager;
    EXPECT_FALSE (manager.isLearning());
    EXPECT_EQ (manager.getLearnTarget(), 0);
    for (int id = 0; id < CCMappingManager::numMappableControls; ++id)
        EXPECT_EQ (manager.getCCForControl (id), -1);
    EXPECT_EQ (manager.getControlsForCC (0).size, 0);
    EXPECT_EQ (manager.toValueTree().getNumChildren(), 0);
}

// The expected vectors show that breakKnob, stutterButton and rateDial are ids 1, 8 and 10.
TEST (CCMappingManager, RelearningReplacesAControlsControllerAndControlsMayShareOne)
{
    CCMappingManager manager;
    manager.setMapping (CCMappingManager::rateDial, 30);
    manager.setMapping (CCMappingManager::breakKnob, 30);
    manager.setMapping (CCMappingManager::stutterButton, 31);

    EXPECT_EQ (controlsFor (manager, 30), (std::vector<int> { 1, 10 }));
    EXPECT_EQ (controlsFor (manager, 31), (std::vector<int> { 8 }));

    // Remapping rateDial from 30 to 99 must also drop it from controller 30's reverse list,
    // leaving only breakKnob there.
    manager.setMapping (CCMappingManager::rateDial, 99);
    EXPECT_EQ (manager.getCCForControl (CCMappingManager::rateDial), 99);
    EXPECT_EQ (controlsFor (manager, 30), (std::vector<int> { 1 }));
    EXPECT_EQ (controlsFor (manager, 99), (std::vector<int> { 10 }));
}

// The count rises only on calls that change the table or end learning, so each step checks the
// exact running total.
TEST (CCMappingManager, CallbackRunsForEveryChangeAndForStoppingButNotForArming)
{
    CCMappingManager manager;
    int calls = 0;
    manager.setOnMappingsChanged ([&calls] { ++calls; });

    // Arming a control changes only the learn state and must not notify.
    manager.startLearning (5);
    EXPECT_EQ (calls, 0);
    manager.setMapping (5, 42);
    EXPECT_EQ (calls, 1);
    manager.stopLearning();
    EXPECT_EQ (calls, 2);
    // Even an empty "CCMappings" tree counts as a change, since restoring replaces the whole
    // table.
    manager.fromValueTree (juce::ValueTree ("CCMappings"));
    EXPECT_EQ (calls, 3);

    // An empty function switches notification off; later changes must neither call it nor fail.
    manager.setOnMappingsChanged ({});
    manager.setMapping (6, 7);
    manager.stopLearning();
    EXPECT_EQ (calls, 3);
}

TEST (CCMappingManager, ArmingAnotherRowMovesTheTargetAndStoppingDisarms)
{
    CCMappingManager manager;
    manager.startLearning (5);
    EXPECT_TRUE (manager.isLearning());
    EXPECT_EQ (manager.getLearnTarget(), 5);

    // Arming while already armed moves the target rather than being refused.
    manager.startLearning (7);
    EXPECT_TRUE (manager.isLearning());
    EXPECT_EQ (manager.getLearnTarget(), 7);

    manager.stopLearning();
    EXPECT_FALSE (manager.isLearning());
    // Stopping maps nothing to the last target.
    EXPECT_EQ (manager.getCCForControl (7), -1);
}

TEST (CCMappingManager, ValueTreeRoundTripKeepsEntriesThatActNowhere)
{
    CCMappingManager source;
    source.setMapping (5, 42);
    source.setMapping (23, 7);
    // setMapping with -1 still stores an entry, which toValueTree writes as its own child. That is
    // why the tree below holds four children.
    source.setMapping (7, -1);   // only a restored state holds such numbers
    source.setMapping (99, 3);   // an id without a row

    const auto tree = source.toValueTree();
    EXPECT_TRUE (tree.hasType ("CCMappings"));
    ASSERT_EQ (tree.getNumChildren(), 4);
    for (const auto& child : tree)
    {
        EXPECT_TRUE (child.hasType ("Mapping"));
        EXPECT_TRUE (child.hasProperty ("control"));
        EXPECT_TRUE (child.hasProperty ("cc"));
    }

    CCMappingManager restored;
    // This mapping for control 1 is absent from the saved tree, so finding -1 afterwards proves
    // the old table was cleared.
    restored.setMapping (1, 64);
    restored.fromValueTree (tree);

    EXPECT_EQ (restored.getCCForControl (5), 42);
    EXPECT_EQ (restored.getCCForControl (23), 7);
    EXPECT_EQ (restored.getCCForControl (7), -1);
    EXPECT_EQ (restored.getCCForControl (99), 3);
    EXPECT_EQ (restored.getCCForControl (1), -1) << "a restored table replaces the whole table";
    // Equivalence with the saved tree shows that restoring added nothing and reordered nothing.
    EXPECT_TRUE (restored.toValueTree().isEquivalentTo (tree));
    // Id 99 lies beyond the table's rows: the stored mapping survives, but the reverse lookup for
    // controller 3 must leave it out.
    EXPECT_EQ (controlsFor (restored, 3), std::vector<int>()) << "an id without a row acts nowhere";
}

TEST (CCMappingManager, FromValueTreeSkipsIncompleteChildrenAndLetsLaterOnesWin)
{
    const struct
    {
        const char* what;
        juce::ValueTree tree;
        bool callbackRuns;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        { "child without cc", mappingsTree ({ mappingChild (5, {}) }), true, {} },
        { "child without control", mappingsTree ({ mappingChild ({}, 42) }), true, {} },
        { "later child overwrites",
          mappingsTree ({ mappingChild (5, 42), mappingChild (5, 43), mappingChild (6, {}) }),
          true,
          { { 5, 43 } } },
        { "another type", mappingsTree ({ mappingChild (5, 42) }, "Something"), false, {} },
        { "invalid tree", juce::ValueTree(), false, {} },
    };

    // Each case starts with control 2 mapped to controller 8. Every expected list lacks that
    // entry, so even a tree of another type or an invalid tree must empty the table. Only a
    // "CCMappings" tree may fire the callback.
    for (const auto& c : cases)
    {
        CCMappingManager manager;
        manager.setMapping (2, 8);
        int calls = 0;
        manager.setOnMappingsChanged ([&calls] { ++calls; });

        // In "later child overwrites", 5→42 is replaced by 5→43 and the child for 6 without a cc
        // is skipped, leaving one entry.
        manager.fromValueTree (c.tree);

        EXPECT_EQ (calls, c.callbackRuns ? 1 : 0) << c.what;
        const auto tree = manager.toValueTree();
        // Comparing the child count rules out entries left over from the starting mapping.
        ASSERT_EQ ((size_t) tree.getNumChildren(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (manager.getCCForControl (c.expected[i].first), c.expected[i].second) << c.what;
    }
}
