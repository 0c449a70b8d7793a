/*
 * Tests `XmlPropertiesFile`, which must read and write the XML layout that `juce::PropertiesFile`
 * uses in `storeAsXML` mode. Reference files come from the framework itself through
 * `writeWithFramework`, so reading and byte-for-byte writing are both compared against it. Other
 * tests check that unchanged values are not rewritten, unknown keys and their order survive, and
 * damaged or foreign files read as empty and are replaced on the next save. They also cover
 * XML-valued entries round-tripping as single-line XML text. The tests for a pathological nesting
 * and for 100,000 keys run under `finishesWithin` with a time limit.
 */
#include "ui/XmlPropertiesFile.h"

#include "engine/UntrustedXml.h"

#include "ScopedTemporaryFolder.h"
#include "engine/FinishesWithin.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A value that is itself XML, which the framework stores as a child element rather than as an
// attribute.
const char* const xmlValue = "<OnsetSettings method=\"kl\" optimize=\"1\"/>";

juce::PropertiesFile::Options xmlOptions()
{
    juce::PropertiesFile::Options options;
    // Without `storeAsXML` the framework would use another storage format, and the byte comparison
    // would be meaningless.
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// What the framework writes for these values, on a file it has never read.
void writeWithFramework (const juce::File& file, const juce::StringPairArray& values)
{
    // Otherwise the framework's object would load keys from an older file and write them out too.
    file.deleteFile();
    juce::PropertiesFile framework (file, xmlOptions());
    for (int i = 0; i < values.size(); ++i)
        framework.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
    ASSERT_TRUE (framework.saveIfNeeded());
}

juce::StringPairArray sampleValues()
{
    // `false` makes keys case-sensitive, so "Case" and "case" stay two entries.
    juce::StringPairArray values (false);
    // The path holds `<`, `>`, `&` and double quotes, which must be escaped in an attribute and
    // restored on reading.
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
    // Key lookups are case-sensitive: neither stored key matches "CASE".
    EXPECT_FALSE (read.containsKey ("CASE"));

    // An XML value is stored as a child element and comes back as single-line XML text.
    const auto settings = UntrustedXml::parse (read.getValue ("customSettings"));
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->isEquivalentTo (UntrustedXml::parse (xmlValue).get(), false));
    // A file just read has nothing to save.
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

    // The whole file text must match, including escaping, element layout and key order.
    EXPECT_EQ (ownFile.loadFileAsString(), frameworkFile.loadFileAsString());
}

TEST (XmlPropertiesFile, WritesOnlyWhenAValueChangesAndKeepsOtherKeys)
{
    ScopedTemporaryFolder temp;
    // None of the parent folders exist yet.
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
        // The file is overwritten behind the object's back. If `saveIfNeeded` wrote anything, the
        // sentinel would be gone, yet the call still reports success.
        file.replaceWithText ("sentinel");
        EXPECT_TRUE (same.saveIfNeeded());
        EXPECT_EQ (file.loadFileAsString(), "sentinel") << "an unchanged set of values is not written";
        // The original contents are restored for the next block.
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
    // "unknownKey" was set first, and it stays first after the rewrite.
    EXPECT_EQ (reread.getAllKeys()[0], "unknownKey") << "keys keep their order";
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
            // Every case reads as an empty set of keys rather than failing.
            EXPECT_EQ (damaged.size(), 0) << c.name;
            damaged.setValue ("disableTooltips", "0");
            EXPECT_TRUE (damaged.saveIfNeeded()) << c.name;
        }

        const XmlPropertiesFile replaced (file);
        EXPECT_EQ (replaced.getValue ("disableTooltips"), "0") << c.name;
        // The damaged contents are replaced entirely; no keys from them survive.
        EXPECT_EQ (replaced.size(), 1) << c.name;
    }

    // A file that does not exist also reads as empty.
    EXPECT_EQ (XmlPropertiesFile (temp.folder.getChildFile ("never written")).size(), 0);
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

    // The entry without a name and the foreign `OTHER` element are skipped, leaving two keys.
    EXPECT_EQ (read.size(), 2);
    EXPECT_TRUE (read.containsKey ("noValue"));
    // The key exists with an empty value, so the default is not used.
    EXPECT_EQ (read.getValue ("noValue", "default"), "");
    EXPECT_EQ (read.getValue ("kept"), "yes");
    EXPECT_FALSE (read.containsKey ("ignored"));
}

// A file damaged so that a value's child element follows text: the framework's own single-line
// writer dereferenced a null line break on it, and the host died as the editor opened.
const char* const elementAfterText = "<PROPERTIES><VALUE name=\"a\"><x>t<y><z/></y></x></VALUE></PROPERTIES>";

TEST (XmlPropertiesFile, AChildElementAfterTextReadsAsItsText)
{
    ScopedTemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("ZINDRAVEL.settings");
    // This pins the fixture's exact bytes.
    ASSERT_EQ (std::strlen (elementAfterText), 68u);
    file.replaceWithText (elementAfterText);

    finishesWithin (10.0, "a child element after text", [&]
    {
        const XmlPropertiesFile read (file);
        // The child element comes back as its own XML text, with the text node before the nested
        // elements kept in place.
        EXPECT_EQ (read.getValue ("a"), "<x>t<y><z/></y></x>");
    });
}

TEST (XmlPropertiesFile, XmlValuesReadBackAsTheTextTheyWereSavedFrom)
{
    // What the plug-in stores: a tree turned into XML text, names and values of every kind.
    juce::XmlElement tree ("ZindravelParams");
    // The attribute holds non-ASCII characters, a backtick, `&`, `<`, `>` and both quote kinds.
    tree.setAttribute ("loadedFile", juce::CharPointer_UTF8 ("/home/m\u00eb/br\u00e9aks/`amen` & <take 2> \"\u20ac\" 'x'.wav"));
    tree.setAttribute ("slicePositions", "0.000000,0.500000,1.000000");
    // Newline, carriage return and tab must survive escaping inside an attribute.
    tree.setAttribute ("lines", "a\nb\rc\td");
    for (const char* id : { "rate", "numSlices" })
    {
        auto* param = tree.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", 0.25);
    }
    tree.createNewChildElement ("Inner")->addTextElement (juce::CharPointer_UTF8 ("text & more\nlines ^ \u00fc"));

    const auto singleLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    // The same tree in multi-line form with a header, in single-line form, and a short element:
    // all three must read back in one form.
    const juce::String values[] = {
        tree.toString(),
        tree.toString (singleLine),
        juce::String (xmlValue),
    };

    ScopedTemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("values.settings");
    {
        XmlPropertiesFile written (file);
        for (int i = 0; i < (int) std::size (values); ++i)
            written.setValue ("v" + juce::String (i), values[i]);
        // `save` writes unconditionally, unlike `saveIfNeeded`.
        ASSERT_TRUE (written.save());
    }

    const XmlPropertiesFile read (file);
    for (int i = 0; i < (int) std::size (values); ++i)
    {
        const auto stored = UntrustedXml::parse (values[i]);
        ASSERT_NE (stored, nullptr);
        const auto text = read.getValue ("v" + juce::String (i));
        // The single-line text the framework's writer gives for the same element, as it always was.
        EXPECT_EQ (text, stored->toString (singleLine)) << i;
        const auto reread = UntrustedXml::parse (text);
        ASSERT_NE (reread, nullptr) << i;
        // `false` means attribute order must match as well as names and values.
        EXPECT_TRUE (reread->isEquivalentTo (stored.get(), false)) << i;
    }
}

TEST (XmlPropertiesFile, AFileOfManyKeysIsReadAndWrittenInOnePass)
{
    // 100,000 keys (3 MB), the first one repeated at the end with another value: the last value
    // wins and the key keeps its first place, as it always did.
    constexpr int count = 100000;
    std::string text ("<PROPERTIES>");
    for (int i = 0; i < count; ++i)
        text += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
    text += "<VALUE name=\"k0\" val=\"last\"/></PROPERTIES>";

    ScopedTemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("many.settings");
    file.replaceWithData (text.data(), text.size());

    finishesWithin (20.0, "a file of many keys", [&]
    {
        XmlPropertiesFile read (file);
        // The duplicate "k0" collapses into one key, so there are exactly `count` keys.
        ASSERT_EQ (read.size(), count);
        EXPECT_EQ (read.getAllKeys()[0], "k0");
        EXPECT_EQ (read.getValue ("k0"), "last");
        EXPECT_EQ (read.getValue ("k99999"), "1");

        // Adding a new key makes a save needed, so the whole file is written and then read again.
        read.setValue ("disableTooltips", "1");
        ASSERT_TRUE (read.saveIfNeeded());

        const XmlPropertiesFile reread (file);
        EXPECT_EQ (reread.size(), count + 1);
        EXPECT_EQ (reread.getValue ("k0"), "last");
        EXPECT_EQ (reread.getValue ("disableTooltips"), "1");
    });
}
