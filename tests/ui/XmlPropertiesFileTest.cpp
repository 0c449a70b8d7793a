#include "ui/XmlPropertiesFile.h"

#include "engine/UntrustedXml.h"

#include "ScopedTemporaryFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
const char* const xmlValue = "<OnsetSettings method=\"kl\" optimize=\"1\"/>";

juce::PropertiesFile::Options xmlOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// What the framework writes for these values, on a file it has never read.
void writeWithFramework (const juce::File& file, const juce::StringPairArray& values)
{
    file.deleteFile();
    juce::PropertiesFile framework (file, xmlOptions());
    for (int i = 0; i < values.size(); ++i)
        framework.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
    ASSERT_TRUE (framework.saveIfNeeded());
}

juce::StringPairArray sampleValues()
{
    juce::StringPairArray values (false);
    values.set ("lastFilePath", "/home/me/breaks/amen <take 2> & \"more\".wav");
    values.set ("slicePositions", "0.000000,0.500000,1.000000");
    values.set ("customSettings", xmlValue);
    values.set ("Case", "upper");
    values.set ("case", "lower");
    return values;
}
} // namespace

TEST (XmlPropertiesFile, ReadsWhatTheFrameworkWrites)
{
    ScopedTemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("written.settings");
    writeWithFramework (file, sampleValues());

    const XmlPropertiesFile read (file);

    EXPECT_EQ (read.getValue ("lastFilePath"), sampleValues()["lastFilePath"]);
    EXPECT_EQ (read.getValue ("slicePositions"), "0.000000,0.500000,1.000000");
    EXPECT_EQ (read.getValue ("Case"), "upper");
    EXPECT_EQ (read.getValue ("case"), "lower");
    EXPECT_FALSE (read.containsKey ("CASE"));

    // An XML value is stored as a child element and comes back as single-line XML text.
    const auto settings = UntrustedXml::parse (read.getValue ("customSettings"));
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->isEquivalentTo (UntrustedXml::parse (xmlValue).get(), false));
    EXPECT_FALSE (read.needsToBeSaved());
}

TEST (XmlPropertiesFile, WritesTheSameBytesAsTheFramework)
{
    ScopedTemporaryFolder temp;
    const auto frameworkFile = temp.folder.getChildFile ("framework.settings");
    const auto ownFile = temp.folder.getChildFile ("own.settings");
    writeWithFramework (frameworkFile, sampleValues());

    XmlPropertiesFile own (ownFile);
    const auto values = sampleValues();
    for (int i = 0; i < values.size(); ++i)
        own.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
    ASSERT_TRUE (own.saveIfNeeded());

    EXPECT_EQ (ownFile.loadFileAsString(), frameworkFile.loadFileAsString());
}

TEST (XmlPropertiesFile, WritesOnlyWhenAValueChangesAndKeepsOtherKeys)
{
    ScopedTemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("deeper").getChildFile ("missing").getChildFile ("kept.settings");

    {
        XmlPropertiesFile first (file);
        first.setValue ("unknownKey", "from a later version");
        first.setValue ("disableTooltips", "0");
        ASSERT_TRUE (first.saveIfNeeded()); // creates the missing folders
    }

    ASSERT_TRUE (file.existsAsFile());
    const auto written = file.loadFileAsString();

    {
        XmlPropertiesFile same (file);
        same.setValue ("disableTooltips", "0");
        EXPECT_FALSE (same.needsToBeSaved());
        file.replaceWithText ("sentinel");
        EXPECT_TRUE (same.saveIfNeeded());
        EXPECT_EQ (file.loadFileAsString(), "sentinel") << "an unchanged set of values is not written";
        file.replaceWithText (written);
    }

    {
        XmlPropertiesFile changed (file);
        changed.setValue ("disableTooltips", "1");
        EXPECT_TRUE (changed.needsToBeSaved());
        EXPECT_TRUE (changed.saveIfNeeded());
    }

    const XmlPropertiesFile reread (file);
    EXPECT_EQ (reread.getValue ("unknownKey"), "from a later version");
    EXPECT_EQ (reread.getValue ("disableTooltips"), "1");
    EXPECT_EQ (reread.getAllProperties().getAllKeys()[0], "unknownKey") << "keys keep their order";
}

TEST (XmlPropertiesFile, DamagedOrForeignFilesReadAsEmptyAndAreReplacedByTheNextWrite)
{
    struct Case
    {
        const char* name;
        const char* contents;
    };

    const Case cases[] = {
        { "not XML", "lastFilePath=/x.wav\n" },
        { "truncated", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"lastFilePath\" val=\"/x" },
        { "another root", "<SETTINGS><VALUE name=\"lastFilePath\" val=\"/x.wav\"/></SETTINGS>" },
        { "empty", "" },
        { "binary", "\xff\xfe\x00\x01PROP" },
    };

    ScopedTemporaryFolder temp;

    for (const auto& c : cases)
    {
        const auto file = temp.folder.getChildFile ("damaged.settings");
        file.replaceWithData (c.contents, std::strlen (c.contents));

        {
            XmlPropertiesFile damaged (file);
            EXPECT_EQ (damaged.getAllProperties().size(), 0) << c.name;
            damaged.setValue ("disableTooltips", "0");
            EXPECT_TRUE (damaged.saveIfNeeded()) << c.name;
        }

        const XmlPropertiesFile replaced (file);
        EXPECT_EQ (replaced.getValue ("disableTooltips"), "0") << c.name;
        EXPECT_EQ (replaced.getAllProperties().size(), 1) << c.name;
    }

    EXPECT_EQ (XmlPropertiesFile (temp.folder.getChildFile ("never written")).getAllProperties().size(), 0);
}

TEST (XmlPropertiesFile, SkipsUnnamedEntriesAndReadsMissingValuesAsEmpty)
{
    ScopedTemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("partial.settings");
    file.replaceWithText ("<PROPERTIES>"
                          "<VALUE val=\"no name\"/>"
                          "<VALUE name=\"noValue\"/>"
                          "<OTHER name=\"ignored\" val=\"x\"/>"
                          "<VALUE name=\"kept\" val=\"yes\"/>"
                          "</PROPERTIES>");

    const XmlPropertiesFile read (file);

    EXPECT_EQ (read.getAllProperties().size(), 2);
    EXPECT_TRUE (read.containsKey ("noValue"));
    EXPECT_EQ (read.getValue ("noValue", "default"), "");
    EXPECT_EQ (read.getValue ("kept"), "yes");
    EXPECT_FALSE (read.containsKey ("ignored"));
}
