/*
 * Writes one good slice file through SlicePersistence and one good settings file through
 * XmlPropertiesFile. It then overwrites each file 1500 times with a seeded mutation of its own
 * bytes and reads it back. mutate stacks one to four random edits, and useLikeTheEditor walks
 * whatever a slice load returns. The slice test ends by checking that a fresh save overwrites the
 * damage. The settings test writes every eighth damaged file back and checks that it rereads with
 * the same entries.
 */
#include "ui/SlicePersistence.h"

#include "ScopedEnvironmentVariable.h"
#include "ScopedTemporaryFolder.h"
#include "analysis/OnsetSettings.h"
#include "ui/XmlPropertiesFile.h"

#include <gtest/gtest.h>

#include <cmath>

// Damaged slice and settings files, made by mutating good ones, are read as missing or in
// part, never with a crash or a non-finite slice position. Runs under the sanitizers.
namespace
{
// The save and every load use this key, so each load reads the file that was just damaged.
const juce::String key = "00112233445566778899aabbccddeeff";

// Case 3 of mutate inserts one of these whole: markup pieces, entities, number text that is not
// finite or is beyond float range, and VALUE elements shaped like the stored ones but with bad
// contents.
const char* const fragments[] = {
    "<", ">", "/>", "&", "&amp;", "&#0;", "&#xD800;", "\"", "'", "=", "<!--", "-->", "<![CDATA[", "]]>",
    "<!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>", "&b;",
    "<?xml version=\"1.0\"?>", "nan", "-nan", "inf", "1e39", "-1e308", "0x10", ",", ",,", "\xff", "\xc3",
    "<VALUE name=\"slicePositions\" val=\"0,nan,1\"/>", "<VALUE name=\"parameterState\"><PARAM/></VALUE>",
    "<VALUE name=\"customSettings\"><OnsetSettings optimizeWindowMs=\"nan\" consensusCluster=\"1e300\"/></VALUE>",
    "<VALUE/>", "<VALUE name=\"\"/>", "</PROPERTIES>", "<PROPERTIES>", "xmlns:x=\"y\"", "x:y=\"1\"",
};

// Returns a damaged copy and never changes original. Each step picks an offset at in [0, size) and
// one of six edits. Edits that need an existing byte or run are skipped on an empty block, because
// nextInt (size) needs size above zero.
juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
{
    juce::MemoryBlock data (original);
    const int steps = 1 + random.nextInt (4);

    for (int step = 0; step < steps; ++step)
    {
        const auto size = (int) data.getSize();
        const int at = size > 0 ? random.nextInt (size) : 0;

        switch (random.nextInt (6))
        {
            case 0: // flip a byte
                if (size > 0)
                    data[at] = (char) random.nextInt (256);
                break;
            case 1: // cut a run
                // The length is at most min(64, size - at), so the cut stays inside the block:
                // with size 10 and at 7 it removes 0 to 3 bytes.
                if (size > 0)
                    data.removeSection ((size_t) at, (size_t) random.nextInt (juce::jmin (64, size - at) + 1));
                break;
            case 2: // repeat a run
                if (size > 0)
                {
                    const auto length = (size_t) random.nextInt (juce::jmin (128, size - at) + 1);
                    // The run is copied into its own block before the insert, so its bytes are not
                    // read from the buffer being grown. The insert offset may equal size, which
                    // appends.
                    const juce::MemoryBlock run (data.begin() + at, length);
                    data.insert (run.getData(), run.getSize(), (size_t) random.nextInt (size + 1));
                }
                break;
            case 3: // a hostile fragment
            {
                const auto* fragment = fragments[random.nextInt ((int) std::size (fragments))];
                data.insert (fragment, std::strlen (fragment), (size_t) at);
                break;
            }
            case 4: // truncate
                // Keeps the first at bytes; with at 0 the block becomes empty and later steps can
                // only insert.
                data.setSize ((size_t) at);
                break;
            default: // deep nesting
            {
                juce::String nest;
                // Up to 299 opening tags, none of them closed.
                for (int i = random.nextInt (300); --i >= 0;)
                    nest << "<a>";
                data.insert (nest.toRawUTF8(), nest.getNumBytesAsUTF8(), (size_t) at);
                break;
            }
        }
    }

    return data;
}

void writeData (const juce::File& file, const juce::MemoryBlock& data)
{
    // Deleting first and appending the raw bytes leaves exactly the mutated data on disk with no
    // text conversion; an empty block still leaves an empty file.
    file.deleteFile();
    file.create();
    file.appendData (data.getData(), data.getSize());
}

// What the editor does with what a slice file gives back, short of applying it.
void useLikeTheEditor (const SliceFileState& state)
{
    // ASSERT_TRUE here only returns from this helper, so the caller checks HasFatalFailure to stop
    // and report the iteration.
    for (auto position : state.slicePositions)
        ASSERT_TRUE (std::isfinite (position));

    if (state.parameterState.isValid())
    {
        double value = 0.0;
        for (const auto& child : state.parameterState)
            SlicePersistence::readFiniteNumber (child["value"], value);
        if (auto xml = state.parameterState.createXml())
            xml->toString();
    }

    OnsetSettings settings;
    // The tree may be invalid or hold any properties, and the call must cope either way.
    settings.applyValueTree (state.customSettings);
    double number = 0.0;
    for (int i = 0; i < state.customSettings.getNumProperties(); ++i)
        SlicePersistence::readFiniteNumber (state.customSettings[state.customSettings.getPropertyName (i)], number);
}
} // namespace

TEST (SliceFileFuzz, MutatedSliceFilesNeverCrashTheStore)
{
    ScopedTemporaryFolder temp;
    // Points the store at the temporary folder, so getSliceFile below names a file inside it.
    const ScopedEnvironmentVariable sliceDir ("ZINDRAVEL_SLICE_DIR", temp.folder.getFullPathName());

    juce::ValueTree parameters ("ZindravelParams");
    for (const char* id : { "numSlices", "rate", "pitchPreserve" })
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", 0.5, nullptr);
        parameters.appendChild (param, nullptr);
    }

    SlicePersistence store;
    store.scheduleSave (key, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }, parameters, OnsetSettings().toValueTree());
    store.saveNow();

    const auto file = SlicePersistence::getSliceFile (key);
    juce::MemoryBlock good;
    ASSERT_TRUE (file.loadFileAsData (good));

    // A fixed seed repeats the same mutations on every run, so a reported iteration can be
    // reproduced.
    juce::Random random (20261216);
    int readable = 0;

    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        writeData (file, mutate (good, random));

        SliceFileState state;
        // The state is used even when load reports failure, so whatever it holds is checked either
        // way.
        if (store.load (key, state))
            ++readable;

        useLikeTheEditor (state);
        if (HasFatalFailure())
            FAIL() << "iteration " << iteration;
    }

    EXPECT_GT (readable, 0) << "some mutations keep parts of the file readable";

    // The next write replaces whatever damage is there.
    store.scheduleSave (key, { 0.0f, 0.5f, 1.0f }, {}, {});
    store.saveNow();

    SliceFileState state;
    ASSERT_TRUE (store.load (key, state));
    EXPECT_EQ (state.slicePositions, (std::vector<float> { 0.0f, 0.5f, 1.0f }));
}

TEST (SliceFileFuzz, MutatedSettingsFilesReadAsDefaultsOrInPart)
{
    ScopedTemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("ZINDRAVEL.settings");

    {
        XmlPropertiesFile settings (file);
        settings.setValue ("lastFilePath", "/home/me/breaks/amen.wav");
        settings.setValue ("slicePositions", "0.000000,0.250000,0.500000,0.750000,1.000000");
        settings.setValue ("disableTooltips", "1");
        // A value holding markup text, so the good file already contains escaped characters for
        // the mutations to break.
        settings.setValue ("fromALaterVersion", "<Extra a=\"1\"><b/></Extra>");
        ASSERT_TRUE (settings.save());
    }

    juce::MemoryBlock good;
    ASSERT_TRUE (file.loadFileAsData (good));
    juce::Random random (1216);

    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        writeData (file, mutate (good, random));

        XmlPropertiesFile settings (file);
        settings.getValue ("disableTooltips").getIntValue();
        settings.getValue ("lastFilePath");

        std::vector<float> positions;
        if (SlicePersistence::parseSlicePositions (settings.getValue ("slicePositions"), positions))
        {
            for (auto position : positions)
                ASSERT_TRUE (std::isfinite (position)) << "iteration " << iteration;
        }

        // Writing back what was read gives a file that reads the same. Every write is flushed
        // to disk, so only some of the damaged files are written back.
        if (iteration % 8 != 0)
            continue;

        // Changing a value makes sure there is something to save, so the damaged file really gets
        // rewritten.
        settings.setValue ("disableTooltips", "0");
        ASSERT_TRUE (settings.saveIfNeeded()) << "iteration " << iteration;
        const XmlPropertiesFile reread (file);
        EXPECT_EQ (reread.getValue ("disableTooltips"), "0") << "iteration " << iteration;
        // The entry count must survive the round trip: whatever the damaged file yielded is
        // written and read back in full.
        EXPECT_EQ (reread.size(), settings.size()) << "iteration " << iteration;
    }
}
