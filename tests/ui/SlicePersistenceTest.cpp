/*
 * Checks SlicePersistence against real files: where slice files are placed, how scheduled saves
 * are merged and flushed, and how load treats partial, damaged or non-finite contents. The fixture
 * gives each test its own temporary folder, slice folder and HOME. Tests drive the save timer by
 * calling timerCallback and saveNow directly instead of waiting. Small helpers build parameter and
 * onset trees and compare trees through their XML form.
 */
#include "ui/SlicePersistence.h"

#include "ScopedEnvironmentVariable.h"
#include "ScopedTemporaryFolder.h"
#include "analysis/OnsetSettings.h"
#include "engine/FinishesWithin.h"
#include "ui/XmlPropertiesFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Two distinct keys, for tests that need two slice files at once.
const juce::String keyA = "0123456789abcdef0123456789abcdef";
const juce::String keyB = "fedcba9876543210fedcba9876543210";

// Builds a ZindravelParams tree with one PARAM child per id, each holding its id and value, so
// tests can compare what load returns against a known tree.
juce::ValueTree parameterTree (float numSlices, float rate)
{
    juce::ValueTree tree ("ZindravelParams");
    for (auto [id, value] : { std::pair { "numSlices", numSlices }, std::pair { "rate", rate } })
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", value, nullptr);
        tree.appendChild (param, nullptr);
    }
    return tree;
}

// Goes through OnsetSettings::toValueTree, so the expected tree has exactly the form the store is
// given.
juce::ValueTree onsetTree (const char* method, double spacingMs)
{
    OnsetSettings settings;
    settings.method = method;
    settings.optimize = false;
    settings.minimumSpacingMs = spacingMs;
    return settings.toValueTree();
}

bool sameXml (const juce::ValueTree& a, const juce::ValueTree& b)
{
    const auto xa = a.createXml();
    const auto xb = b.createXml();
    // Trees are compared as XML with attribute order counted. An invalid tree has no XML, so
    // comparing it with anything gives false.
    return xa != nullptr && xb != nullptr && xa->isEquivalentTo (xb.get(), false);
}

// Every test runs with its own slice folder and home folder.
class SlicePersistenceTest : public testing::Test
{
protected:
    // Declared first, so it is destroyed last: both variables are restored before the folder is
    // deleted.
    ScopedTemporaryFolder temp;
    // Not created here. The store creates it on demand, and tests that write files by hand create
    // it first.
    juce::File sliceDir = temp.folder.getChildFile ("slices");
    ScopedEnvironmentVariable sliceDirVariable { "ZINDRAVEL_SLICE_DIR", sliceDir.getFullPathName() };
    // Setting HOME inside the temporary folder keeps the configuration-folder fallback away from
    // the real home.
    ScopedEnvironmentVariable home { "HOME", temp.folder.getChildFile ("home").getFullPathName() };

    // Mirrors the path getSliceFile gives, which the folder test checks for each case.
    juce::File sliceFile (const juce::String& key) const { return sliceDir.getChildFile (key + ".xml"); }

    juce::String storedValue (const juce::String& key, const char* name) const
    {
        // A fresh XmlPropertiesFile reads what is on disk at this moment.
        return XmlPropertiesFile (sliceFile (key)).getValue (name);
    }
};
} // namespace

TEST_F (SlicePersistenceTest, SliceFolderFollowsTheVariableOrTheConfigurationFolder)
{
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    const auto workDir = temp.folder.getChildFile ("work");
    workDir.createDirectory();
    // A relative variable is resolved against the working folder, so the test moves into its own
    // folder and moves back at the end.
    workDir.setAsCurrentWorkingDirectory();

    // With the fixture's HOME, the fallback when the variable is unset is
    // HOME/.config/ZINDRAVEL/slices.
    const auto configSlices = temp.folder.getChildFile ("home/.config/ZINDRAVEL/slices");

    struct Case
    {
        const char* name;
        std::optional<juce::String> variable;
        juce::File expected;
    };

    const Case cases[] = {
        { "missing nested folder is created", temp.folder.getChildFile ("a/b/c").getFullPathName(), temp.folder.getChildFile ("a/b/c") },
        { "relative to the working folder", juce::String ("relative/slices"), workDir.getChildFile ("relative/slices") },
        { "unset uses the configuration folder", std::nullopt, configSlices },
        { "empty counts as unset", juce::String(), configSlices },
    };

    for (const auto& c : cases)
    {
        // Overrides the fixture's value for this case only; the fixture's value comes back at the
        // end of each pass.
        const ScopedEnvironmentVariable variable ("ZINDRAVEL_SLICE_DIR", c.variable);

        EXPECT_EQ (SlicePersistence::getSliceDirectory(), c.expected) << c.name;
        // getSliceDirectory creates the folder, nested parents included.
        EXPECT_TRUE (c.expected.isDirectory()) << c.name;
        EXPECT_EQ (SlicePersistence::getSliceFile (keyA), c.expected.getChildFile (keyA + ".xml")) << c.name;
    }

    previousDirectory.setAsCurrentWorkingDirectory();
}

TEST_F (SlicePersistenceTest, ABurstOfChangesMakesOneWriteOfTheLatestState)
{
    SlicePersistence store;
    int writes = 0;
    store.onSaved = [&] { ++writes; };

    for (int i = 1; i <= 5; ++i)
    {
        // The middle position is 0.1 times i, so the last call (i = 5) saves 0.5 and a numSlices
        // of 5.
        store.scheduleSave (keyA, { 0.0f, 0.1f * (float) i, 1.0f }, parameterTree ((float) i, 1.0f), onsetTree ("hfc", 80.0));

        EXPECT_TRUE (store.isTimerRunning());
        // Each call restarts the 500 ms timer instead of writing, so five calls leave one pending
        // save.
        EXPECT_EQ (store.getTimerInterval(), 500);
    }

    EXPECT_EQ (writes, 0);
    EXPECT_FALSE (sliceFile (keyA).exists());

    // Firing the timer by hand writes the pending save at once.
    store.timerCallback();

    EXPECT_EQ (writes, 1);
    EXPECT_FALSE (store.isTimerRunning());
    EXPECT_FALSE (store.isPending());
    EXPECT_EQ (storedValue (keyA, "slicePositions"), "0.000000,0.500000,1.000000");

    SliceFileState state;
    ASSERT_TRUE (store.load (keyA, state));
    EXPECT_TRUE (sameXml (state.parameterState, parameterTree (5.0f, 1.0f)));

    // With nothing pending, neither the timer callback nor saveNow writes or calls onSaved.
    store.timerCallback();
    store.saveNow();
    EXPECT_EQ (writes, 1) << "nothing pending, nothing written";
}

TEST_F (SlicePersistenceTest, DestroyingTheStoreWritesAPendingChange)
{
    {
        SlicePersistence store;
        store.scheduleSave (keyA, { 0.0f, 0.25f, 1.0f }, {}, {});
        ASSERT_FALSE (sliceFile (keyA).exists());
    }

    // Only the store's destructor can have written this, since nothing called saveNow or the
    // timer.
    EXPECT_EQ (storedValue (keyA, "slicePositions"), "0.000000,0.250000,1.000000");

    {
        SlicePersistence idle; // nothing pending: no file
    }
    // Still one file, because the idle store wrote nothing.
    EXPECT_EQ (sliceDir.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (SlicePersistenceTest, AnotherFilesPendingChangeIsWrittenBeforeItIsReplaced)
{
    SlicePersistence store;
    int writes = 0;
    store.onSaved = [&] { ++writes; };

    store.scheduleSave (keyA, { 0.0f, 0.3f, 1.0f }, {}, {});
    // Scheduling for a different key writes keyA's pending save at once, which gives one write
    // before any timer fires; keyB then becomes the pending save.
    store.scheduleSave (keyB, { 0.0f, 0.7f, 1.0f }, {}, {});

    EXPECT_EQ (writes, 1);
    EXPECT_EQ (storedValue (keyA, "slicePositions"), "0.000000,0.300000,1.000000");
    EXPECT_TRUE (store.isPending());
    EXPECT_EQ (store.getPendingKey(), keyB);

    store.timerCallback();
    EXPECT_EQ (storedValue (keyB, "slicePositions"), "0.000000,0.700000,1.000000");
    EXPECT_EQ (storedValue (keyA, "slicePositions"), "0.000000,0.300000,1.000000");
}

TEST_F (SlicePersistenceTest, AnEmptyKeyStoresNothing)
{
    SlicePersistence store;
    // An empty key is dropped: nothing becomes pending and no timer starts.
    store.scheduleSave ({}, { 0.0f, 1.0f }, parameterTree (4.0f, 1.0f), {});

    EXPECT_FALSE (store.isPending());
    EXPECT_FALSE (store.isTimerRunning());

    SliceFileState state;
    EXPECT_FALSE (store.load ({}, state));
}

TEST_F (SlicePersistenceTest, PositionsParametersAndOnsetSettingsComeBack)
{
    // 0.999999 still comes back within 1e-6, even though the stored text keeps six decimals.
    const std::vector<float> positions { 0.0f, 0.125f, 0.4f, 0.999999f, 1.0f };

    {
        SlicePersistence store;
        store.scheduleSave (keyA, positions, parameterTree (4.0f, 0.75f), onsetTree ("specflux", 120.0));
        store.saveNow();
    }

    SlicePersistence store;
    SliceFileState state;
    ASSERT_TRUE (store.load (keyA, state));

    ASSERT_EQ (state.slicePositions.size(), positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_NEAR (state.slicePositions[i], positions[i], 1.0e-6f) << i;

    EXPECT_TRUE (sameXml (state.parameterState, parameterTree (4.0f, 0.75f)));

    OnsetSettings restored;
    restored.applyValueTree (state.customSettings);
    EXPECT_EQ (restored.method, "specflux");
    EXPECT_FALSE (restored.optimize);
    EXPECT_DOUBLE_EQ (restored.minimumSpacingMs, 120.0);
    // onsetTree never sets consensusCluster, so this is the value a default OnsetSettings stores.
    EXPECT_EQ (restored.consensusCluster, 3);
}

TEST_F (SlicePersistenceTest, AnInvalidTreeLeavesItsStoredTextAsItWas)
{
    SlicePersistence store;
    store.scheduleSave (keyA, { 0.0f, 1.0f }, parameterTree (4.0f, 1.0f), onsetTree ("kl", 80.0));
    store.saveNow();

    // Invalid trees leave the stored parameter and settings text untouched, while the positions
    // are replaced.
    store.scheduleSave (keyA, { 0.0f, 0.5f, 1.0f }, {}, {});
    store.saveNow();

    SliceFileState state;
    ASSERT_TRUE (store.load (keyA, state));
    EXPECT_EQ (state.slicePositions.size(), 3u);
    EXPECT_TRUE (sameXml (state.parameterState, parameterTree (4.0f, 1.0f)));
    EXPECT_TRUE (sameXml (state.customSettings, onsetTree ("kl", 80.0)));
}

TEST_F (SlicePersistenceTest, StoredPositionsAreUsedOnlyWhenEveryPieceIsAFiniteNumber)
{
    struct Case
    {
        const char* text;
        std::vector<float> expected; // empty: not usable
    };

    // A text is usable only when every comma-separated piece is a finite float. 1e39 lies beyond
    // float range, a single value is refused, and empty pieces, other separators or a second
    // decimal point fail the whole text.
    const Case cases[] = {
        { "0.000000,0.500000,1.000000", { 0.0f, 0.5f, 1.0f } },
        { "0, .25 ,1e0", { 0.0f, 0.25f, 1.0f } },
        { "-0.5,2", { -0.5f, 2.0f } }, // the engine clamps; the file only has to hold numbers
        { "0.500000", {} },
        { "", {} },
        { "0,abc,1", {} },
        { "0,nan,1", {} },
        { "0,inf,1", {} },
        { "0,1e39,1", {} },
        { "0,,1", {} },
        { "0;0.5;1", {} },
        { "0,0.5.5,1", {} },
    };

    for (const auto& c : cases)
    {
        // 42 is a marker: a rejected text must leave the vector as it was.
        std::vector<float> positions { 42.0f };
        const bool usable = SlicePersistence::parseSlicePositions (c.text, positions);

        EXPECT_EQ (usable, ! c.expected.empty()) << c.text;
        EXPECT_EQ (positions, usable ? c.expected : std::vector<float> { 42.0f }) << c.text;

        // The same text written into a slice file must make load agree with parseSlicePositions.
        XmlPropertiesFile file (sliceFile (keyA));
        file.setValue ("slicePositions", c.text);
        ASSERT_TRUE (file.save());

        SliceFileState state;
        EXPECT_EQ (SlicePersistence().load (keyA, state), usable) << c.text;
        // A fresh state gets no positions when the text is rejected.
        EXPECT_EQ (state.slicePositions, c.expected) << c.text;
    }
}

TEST_F (SlicePersistenceTest, UnreadablePartsOfASliceFileAreSkipped)
{
    sliceDir.createDirectory();
    sliceFile (keyA).replaceWithText ("<PROPERTIES>"
                                      "<VALUE name=\"slicePositions\" val=\"0,0.5,1\"/>"
                                      "<VALUE name=\"parameterState\" val=\"ZindravelParams numSlices=4\"/>"
                                      "<VALUE name=\"customSettings\"><OnsetSettings method=\"mkl\"/></VALUE>"
                                      "</PROPERTIES>");

    SliceFileState state;
    // Filled beforehand so the test can see that an unparsable parameterState leaves it alone.
    state.parameterState = parameterTree (8.0f, 1.0f);

    ASSERT_TRUE (SlicePersistence().load (keyA, state));
    EXPECT_EQ (state.slicePositions, (std::vector<float> { 0.0f, 0.5f, 1.0f }));
    EXPECT_TRUE (sameXml (state.parameterState, parameterTree (8.0f, 1.0f))) << "an unparsable part keeps what was there";
    EXPECT_EQ (state.customSettings.getProperty ("method").toString(), "mkl");

    sliceFile (keyB).createDirectory(); // a folder in the file's place
    EXPECT_FALSE (SlicePersistence().load (keyB, state));
}

TEST_F (SlicePersistenceTest, AValueWhoseElementFollowsTextNeitherCrashesTheLoadNorHidesTheRest)
{
    // A value's child element after text once took the host down with the break's load.
    const char* const damaged = "<PROPERTIES><VALUE name=\"a\"><x>t<y><z/></y></x></VALUE></PROPERTIES>";
    const auto withPositions = juce::String (damaged).replace (
        "</PROPERTIES>", "<VALUE name=\"slicePositions\" val=\"0,0.25,1\"/></PROPERTIES>");

    sliceDir.createDirectory();

    finishesWithin (10.0, "a slice file with an element after text", [&]
    {
        sliceFile (keyA).replaceWithText (damaged);
        SliceFileState state;
        // With only the damaged value, nothing usable remains and load reports false.
        EXPECT_FALSE (SlicePersistence().load (keyA, state));

        sliceFile (keyB).replaceWithText (withPositions);
        // The same damage next to a good slicePositions value still loads, and the positions come
        // back.
        ASSERT_TRUE (SlicePersistence().load (keyB, state));
        EXPECT_EQ (state.slicePositions, (std::vector<float> { 0.0f, 0.25f, 1.0f }));
    });
}

TEST_F (SlicePersistenceTest, AWriteReplacesADamagedFileAndAFailedOneIsDropped)
{
    sliceDir.createDirectory();
    // Bytes that are not XML at all, for the next save to replace.
    sliceFile (keyA).replaceWithText ("\x01garbage<<<");

    SlicePersistence store;
    store.scheduleSave (keyA, { 0.0f, 0.5f, 1.0f }, {}, {});
    store.saveNow();
    EXPECT_EQ (storedValue (keyA, "slicePositions"), "0.000000,0.500000,1.000000");

    // A slice folder that cannot exist (its parent is a file): the write fails silently.
    const auto blocker = temp.folder.getChildFile ("blocker");
    blocker.replaceWithText ("a file");
    // The folder path lies under a plain file, so neither the folder nor the slice file can be
    // created.
    const ScopedEnvironmentVariable impossible ("ZINDRAVEL_SLICE_DIR", blocker.getChildFile ("slices").getFullPathName());

    int writes = 0;
    store.onSaved = [&] { ++writes; };
    store.scheduleSave (keyA, { 0.0f, 1.0f }, {}, {});
    store.saveNow();

    // A failed write is dropped rather than retried: nothing stays pending, and onSaved is still
    // called once.
    EXPECT_FALSE (store.isPending());
    EXPECT_EQ (writes, 1);
    EXPECT_FALSE (blocker.getChildFile ("slices").exists());
}

TEST (SlicePersistenceNumbers, PositionTextAndStoredNumbers)
{
    // Six decimals, separated by commas with no spaces.
    EXPECT_EQ (SlicePersistence::formatSlicePositions ({ 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }),
               "0.000000,0.250000,0.500000,0.750000,1.000000");

    double number = -1.0;
    // Surrounding spaces in text are accepted, and so are integer vars.
    EXPECT_TRUE (SlicePersistence::readFiniteNumber (juce::var (" 12.5 "), number));
    EXPECT_DOUBLE_EQ (number, 12.5);
    EXPECT_TRUE (SlicePersistence::readFiniteNumber (juce::var (3), number));
    EXPECT_DOUBLE_EQ (number, 3.0);

    // Text nan, a number followed by a unit, a void var, a NaN or infinite double and empty text
    // are all refused, and each leaves number unchanged.
    for (const auto& bad : { juce::var ("nan"), juce::var ("12ms"), juce::var(), juce::var (std::nan ("")),
                             juce::var (HUGE_VAL), juce::var ("") })
    {
        number = -1.0;
        EXPECT_FALSE (SlicePersistence::readFiniteNumber (bad, number)) << bad.toString();
        EXPECT_DOUBLE_EQ (number, -1.0);
    }
}
