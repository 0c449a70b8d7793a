#include "UntrustedXml.h"

#include <pugixml.hpp>

#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace
{
// Comments are kept while parsing only so that text on both sides of one joins up, as the
// framework's parser joins it; processing instructions end a run of text there too.
// Whitespace-only text is kept so a run's blanks survive; whole runs of it are dropped below.
// No DOCTYPE is parsed and no declared entity is expanded: "&name;" stays as written.
constexpr unsigned parseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol
                                  | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;

// Setting an attribute walks the element's list, so a crafted element with a great many
// would take quadratic time; the instrument's own files use two or three per element.
constexpr int maxAttributesPerElement = 512;

// Character references can spell code points beyond U+10FFFF, whose bytes are not UTF-8
// that juce::String can take.
bool readText (const pugi::char_t* text, juce::String& result)
{
    const auto length = std::strlen (text);
    if (length > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return false;

    result = juce::String::fromUTF8 (text, (int) length);
    return true;
}

std::unique_ptr<juce::XmlElement> convertElement (const pugi::xml_node& source, int depth)
{
    if (depth > UntrustedXml::maxDepth)
        return nullptr;

    juce::String tag;
    if (! readText (source.name(), tag) || ! juce::XmlElement::isValidXmlName (tag))
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (tag);

    int attributeCount = 0;
    std::unordered_set<std::string> seen;
    for (const auto& attribute : source.attributes())
    {
        juce::String name, value;
        if (++attributeCount > maxAttributesPerElement || ! readText (attribute.name(), name)
            || ! readText (attribute.value(), value) || ! juce::XmlElement::isValidXmlName (name)
            || ! seen.insert (attribute.name()).second)
            return nullptr;

        element->setAttribute (juce::Identifier (name), value);
    }

    // Collected in order, then prepended from the back: appending walks the child list.
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    juce::String run;

    auto endRun = [&]
    {
        if (run.containsNonWhitespaceChars())
            children.emplace_back (juce::XmlElement::createTextElement (run));
        run.clear();
    };

    for (const auto& child : source.children())
    {
        switch (child.type())
        {
            case pugi::node_pcdata:
            {
                juce::String text;
                if (! readText (child.value(), text))
                    return nullptr;
                run += text;
                break;
            }

            case pugi::node_comment:
                break;

            case pugi::node_cdata:
            {
                juce::String text;
                if (! readText (child.value(), text))
                    return nullptr;
                endRun();
                children.emplace_back (juce::XmlElement::createTextElement (text));
                break;
            }

            case pugi::node_element:
            {
                endRun();
                auto converted = convertElement (child, depth + 1);
                if (converted == nullptr)
                    return nullptr;
                children.push_back (std::move (converted));
                break;
            }

            case pugi::node_null:
            case pugi::node_document:
            case pugi::node_pi:
            case pugi::node_declaration:
            case pugi::node_doctype:
            default:
                endRun();
                break;
        }
    }

    endRun();

    for (auto it = children.rbegin(); it != children.rend(); ++it)
        element->prependChildElement (it->release());

    return element;
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t size)
{
    pugi::xml_document document;
    if (! document.load_buffer (data, size, parseOptions, pugi::encoding_utf8))
        return nullptr;

    const auto root = document.document_element();
    if (root.empty())
        return nullptr;

    return convertElement (root, 1);
}
} // namespace

std::unique_ptr<juce::XmlElement> UntrustedXml::parse (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return parseUtf8 (utf8, std::strlen (utf8));
}

std::unique_ptr<juce::XmlElement> UntrustedXml::parseFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxFileBytes)
        return nullptr;

    // An empty file holds no document (and an empty block has no data to scan).
    if (bytes.getSize() == 0)
        return nullptr;

    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();

    // UTF-16 with a byte-order mark, as the framework's own file reading accepts it.
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
        return parse (juce::String::createStringFromData (data, (int) size));

    size_t start = 0;
    if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
        start = 3;

    // Text that is not UTF-8 would reach juce::String through pugixml unchecked.
    const auto* text = reinterpret_cast<const char*> (data + start);
    const auto length = size - start;
    if (std::memchr (text, 0, length) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return nullptr;

    return parseUtf8 (text, length);
}
