/*
 * Checks that UntrustedXml::parse and UntrustedXml::parseFile accept well-formed text and refuse
 * everything else by returning nullptr. Accepted text is compared with the tree from
 * juce::parseXML. Refused input includes damaged text, text past the nesting limit and bytes that
 * are not valid UTF-8. Entity declarations must stay unexpanded, and large documents must be read
 * within fixed time limits. Each test builds its own input, so only the last test, with its
 * temporary folder, has any setup.
 */
#include "AudioFixtureFiles.h"

#include "engine/UntrustedXml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// Outside XML goes through pugixml, yet must come out as the very tree the framework's own
// parser gives for the same well-formed text, so stored states and settings read as before.

namespace
{
// Builds depth opening tags and then depth closing tags, so nested(2) is "<e><e></e></e>", a chain
// exactly depth elements deep; with a depth of zero the text is empty.
juce::String nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}
} // namespace

TEST (UntrustedXml, WellFormedTextGivesTheFrameworkParsersTree)
{
    // Every entry must first pass juce::parseXML, so a failed assertion on expected points at the
    // list rather than at UntrustedXml.
    const char* const documents[] = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b=\"1\" c=\"two\" a=\"3\"/>",
        "<a><b x=\"1\"/><c><d/></c><b x=\"2\"/></a>",
        "<a>  text with  blanks  <b/>more</a>",
        "<a>\n  <b/>\n  <c/>\n</a>",
        "<a>x &amp; y &lt;z&gt; &quot;q&quot; &apos;s&apos; &#65;&#x42;</a>",
        "<a v=\"&amp;&lt;&gt;&quot;&apos;&#10;&#13;&#9;\"/>",
        "<a><![CDATA[raw <text> & ]]></a>",
        "<a>before<![CDATA[cdata]]>after</a>",
        "<a><![CDATA[  ]]></a>",
        "<a>one<!-- comment -->two</a>",
        "<a>one <!-- comment --> </a>",
        "<a><!-- only a comment --></a>",
        "<a>line\r\nbreak\rhere</a>",
        "<a b=\"\xe2\x82\xac\">\xe6\x97\xa5\xe6\x9c\xac</a>",
        "<ns:a xml:lang=\"en\" b-c.d_e=\"\"/>",
        "<!-- leading comment --><?pi data?><a>x</a>",
        "<a>&#x20AC;&#8364;</a>",
        "<ZindravelParams loadedFile=\"/tmp/a b.wav\" slicePositions=\"0.000000,1.000000\">"
        "<PARAM id=\"numSlices\" value=\"8.0\"/><PARAM id=\"masterVolume\" value=\"0.75\"/></ZindravelParams>",
    };

    for (const char* document : documents)
    {
        const auto text = juce::String::fromUTF8 (document);
        const auto expected = juce::parseXML (text);
        ASSERT_NE (expected, nullptr) << document;

        const auto parsed = UntrustedXml::parse (text);
        ASSERT_NE (parsed, nullptr) << document;
        // With false as the second argument, the attributes must also appear in the same order as
        // in the framework's tree.
        EXPECT_TRUE (parsed->isEquivalentTo (expected.get(), false)) << document;
        // Comparing the serialised text as well catches differences in text nodes and whitespace
        // that the element comparison might let through.
        EXPECT_EQ (parsed->toString(), expected->toString()) << document;
    }
}

TEST (UntrustedXml, NamesBeyondAsciiAreReadWhereTheFrameworkAllowsThem)
{
    const auto parsed = UntrustedXml::parse (juce::String::fromUTF8 ("<caf\xc3\xa9 \xc3\xa9t\xc3\xa9=\"1\"/>"));
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getTagName(), juce::String::fromUTF8 ("caf\xc3\xa9"));
    EXPECT_EQ (parsed->getIntAttribute (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9")), 1);
}

TEST (UntrustedXml, DeclaredEntitiesAreNeverExpanded)
{
    // Recursive and exponential entity declarations: kept as written, read at once.
    const char* const documents[] = {
        "<!DOCTYPE a [<!ENTITY e \"ab;&\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e \"&xe;\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e \"&e;&e;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\">]><a>&f;</a>",
    };

    for (const char* document : documents)
    {
        // The five-second bound is there because expanding the recursive or doubling entities
        // would never finish or would grow very large.
        const auto started = std::chrono::steady_clock::now();
        const auto parsed = UntrustedXml::parse (document);
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5)) << document;
        ASSERT_NE (parsed, nullptr) << document;
        // Left unexpanded, the reference stays as its own text, such as "&f;", which starts with
        // "&" and is three characters long.
        EXPECT_TRUE (parsed->getAllSubText().startsWith ("&")) << document;
        EXPECT_LE (parsed->getAllSubText().length(), 3) << document;
    }
}

TEST (UntrustedXml, DamagedOrUnholdableTextIsRefused)
{
    // Each of these must give nullptr, including an empty string and a lone declaration with no
    // root element.
    const char* const documents[] = {
        "",
        "not xml",
        "<a>",
        "<a></b>",
        "<a b=\"1\" b=\"2\"/>",             // the same attribute twice
        "<a b=\"1></a>",
        "<a>x &#x",                         // unfinished character reference at the end
        "<a><b></a>",
        "<\xc3\x97/>",                      // U+00D7 cannot start an element name
        "<a \xc3\xb7=\"1\"/>",              // nor U+00F7 an attribute name
        "<a>&#x110000;</a>",
        "<?xml version=\"1.0\"?>",
    };

    for (const char* document : documents)
        EXPECT_EQ (UntrustedXml::parse (juce::String::fromUTF8 (document)), nullptr) << document;
}

TEST (UntrustedXml, NestingIsBoundedSoNothingRecursesTooDeep)
{
    auto atLimit = UntrustedXml::parse (nested (UntrustedXml::maxDepth));
    ASSERT_NE (atLimit, nullptr);
    // Counting starts at 1 for the root and adds one for each first child, so the count equals the
    // number of nested elements.
    int depth = 1;
    for (auto* e = atLimit.get(); e->getFirstChildElement() != nullptr; e = e->getFirstChildElement())
        ++depth;
    EXPECT_EQ (depth, UntrustedXml::maxDepth);

    // One level past maxDepth is refused; the million-level document checks that refusal comes
    // without exhausting the stack.
    EXPECT_EQ (UntrustedXml::parse (nested (UntrustedXml::maxDepth + 1)), nullptr);
    EXPECT_EQ (UntrustedXml::parse (nested (1000000)), nullptr);

    // Each "<![" inside the unclosed DOCTYPE opens a further section, so deeply nested DOCTYPE
    // content must be refused as well.
    std::string unclosedDoctype ("<!DOCTYPE a [");
    for (int i = 0; i < 200000; ++i)
        unclosedDoctype += "<![";
    EXPECT_EQ (UntrustedXml::parse (unclosedDoctype + "<a/>"), nullptr);
}

TEST (UntrustedXml, ManySiblingsKeepTheirOrderAndReadInLinearTime)
{
    // The n attribute numbers the siblings from 0, so the loop below checks their order as well as
    // their count.
    constexpr int count = 200000;
    std::string text ("<list>");
    for (int i = 0; i < count; ++i)
        text += "<i n=\"" + std::to_string (i) + "\"/>";
    text += "</list>";

    const auto started = std::chrono::steady_clock::now();
    const auto parsed = UntrustedXml::parse (text);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10));

    ASSERT_NE (parsed, nullptr);
    ASSERT_EQ (parsed->getNumChildElements(), count);
    int expected = 0;
    for (auto* child : parsed->getChildIterator())
        ASSERT_EQ (child->getIntAttribute ("n"), expected++);
}

TEST (UntrustedXml, FilesAreReadAsUtf8OrMarkedUtf16)
{
    AudioFixtureFiles files ("UntrustedXmlFiles");
    const auto text = juce::String::fromUTF8 ("<settings name=\"caf\xc3\xa9\"><v/></settings>");

    // Written as plain UTF-8 with no byte order mark, because both flags passed to replaceWithText
    // are false.
    auto plain = files.folder().getChildFile ("plain.xml");
    ASSERT_TRUE (plain.replaceWithText (text, false, false, nullptr));

    auto withMark = files.folder().getChildFile ("mark.xml");
    // The three bytes are the UTF-8 byte order mark, placed ahead of the same text.
    juce::MemoryBlock marked ("\xef\xbb\xbf", 3);
    marked.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_TRUE (withMark.replaceWithData (marked.getData(), marked.getSize()));

    auto utf16 = files.folder().getChildFile ("utf16.xml");
    // Passing true for both flags writes the text as UTF-16 with a byte order mark.
    ASSERT_TRUE (utf16.replaceWithText (text, true, true, nullptr));

    for (const auto& file : { plain, withMark, utf16 })
    {
        const auto parsed = UntrustedXml::parseFile (file);
        ASSERT_NE (parsed, nullptr) << file.getFileName();
        EXPECT_EQ (parsed->getStringAttribute ("name"), juce::String::fromUTF8 ("caf\xc3\xa9")) << file.getFileName();
        EXPECT_NE (parsed->getChildByName ("v"), nullptr) << file.getFileName();
    }

    auto notUtf8 = files.folder().getChildFile ("latin1.xml");
    // The lone byte 0xE9 is not valid UTF-8, so the file must be refused rather than read under
    // some other encoding.
    const char latin1[] = "<a b=\"caf\xe9\"/>";
    ASSERT_TRUE (notUtf8.replaceWithData (latin1, sizeof (latin1) - 1));

    EXPECT_EQ (UntrustedXml::parseFile (notUtf8), nullptr);

    // An empty file, a folder and a file that does not exist must all give nullptr.
    auto empty = files.folder().getChildFile ("empty.xml");
    ASSERT_TRUE (empty.replaceWithData ("", 0));
    EXPECT_EQ (UntrustedXml::parseFile (empty), nullptr);

    EXPECT_EQ (UntrustedXml::parseFile (files.folder()), nullptr);
    EXPECT_EQ (UntrustedXml::parseFile (files.folder().getChildFile ("missing.xml")), nullptr);
}
