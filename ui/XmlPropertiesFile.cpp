#include "XmlPropertiesFile.h"

#include "engine/UntrustedXml.h"

#include <cstring>

namespace
{
// The framework's names for the XML layout of a properties file.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// The characters the framework's XML writer leaves as they are; all others are escaped.
bool isPlainXmlChar (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c > 0 && c < 128 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
}

void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text, bool inAttribute)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isPlainXmlChar (c))
        {
            out.writeByte ((char) c);
            continue;
        }

        switch (c)
        {
            case '&': out << "&amp;"; break;
            case '"': out << "&quot;"; break;
            case '>': out << "&gt;"; break;
            case '<': out << "&lt;"; break;
            case '\n':
            case '\r':
                if (! inAttribute)
                {
                    out.writeByte ((char) c);
                    break;
                }
                [[fallthrough]];
            default: out << "&#" << (int) c << ';'; break;
        }
    }
}

// An element as single-line text without a header, as the framework's writer gives it for the
// files it writes. Its own writer is not used on what a file holds: an element that follows
// text makes it write a line break that single-line text does not have, a null string.
void writeSingleLine (juce::MemoryOutputStream& out, const juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        writeEscaped (out, element.getText(), false);
        return;
    }

    out << '<' << element.getTagName();

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        out << ' ' << element.getAttributeName (i) << "=\"";
        writeEscaped (out, element.getAttributeValue (i), true);
        out << '"';
    }

    const auto* child = element.getFirstChildElement();

    if (child == nullptr)
    {
        out << "/>";
        return;
    }

    out << '>';

    // Depth is bounded: the element came through UntrustedXml.
    for (; child != nullptr; child = child->getNextElement())
        writeSingleLine (out, *child);

    out << "</" << element.getTagName() << '>';
}

juce::String singleLineText (const juce::XmlElement& element)
{
    juce::MemoryOutputStream out;
    writeSingleLine (out, element);
    return out.toUTF8();
}
} // namespace

XmlPropertiesFile::XmlPropertiesFile (const juce::File& fileToUse)
    : file (fileToUse)
{
    // An empty file holds no properties; it is not handed to the parser at all.
    if (! file.existsAsFile() || file.getSize() == 0)
        return;

    if (auto root = UntrustedXml::parseFile (file))
        readProperties (*root);
}

int XmlPropertiesFile::indexOf (const juce::String& key) const
{
    const auto found = keyIndex.find (key);
    return found != keyIndex.end() ? found->second : -1;
}

bool XmlPropertiesFile::containsKey (const juce::String& key) const
{
    return indexOf (key) >= 0;
}

juce::String XmlPropertiesFile::getValue (const juce::String& key, const juce::String& defaultValue) const
{
    const int index = indexOf (key);
    return index >= 0 ? values[index] : defaultValue;
}

void XmlPropertiesFile::set (const juce::String& key, const juce::String& value)
{
    const auto [entry, added] = keyIndex.try_emplace (key, keys.size());

    if (added)
    {
        keys.add (key);
        values.add (value);
    }
    else
    {
        values.set (entry->second, value);
    }
}

void XmlPropertiesFile::setValue (const juce::String& key, const juce::String& value)
{
    if (key.isEmpty())
        return;

    const int index = indexOf (key);

    if (index < 0 || values[index] != value)
    {
        set (key, value);
        needsWriting = true;
    }
}

bool XmlPropertiesFile::saveIfNeeded()
{
    return ! needsWriting || save();
}

bool XmlPropertiesFile::save()
{
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // XmlElement::writeTo goes through a temporary file that then replaces the target, so a
    // reader never sees a half-written file.
    if (! createXml().writeTo (file, {}))
        return false;

    needsWriting = false;
    return true;
}

juce::XmlElement XmlPropertiesFile::createXml() const
{
    juce::XmlElement root (fileTag);

    // Prepended from the back: appending walks the whole child list each time.
    for (int i = keys.size(); --i >= 0;)
    {
        auto* element = new juce::XmlElement (valueTag);
        element->setAttribute (nameAttribute, keys[i]);

        // As the framework does: a value that is itself XML is stored as a child element.
        if (auto child = UntrustedXml::parse (values[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, values[i]);

        root.prependChildElement (element);
    }

    return root;
}

void XmlPropertiesFile::readProperties (const juce::XmlElement& root)
{
    if (! root.hasTagName (fileTag))
        return;

    for (auto* element : root.getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        if (auto* child = element->getFirstChildElement())
            set (name, singleLineText (*child));
        else
            set (name, element->getStringAttribute (valueAttribute));
    }
}
