#include "XmlPropertiesFile.h"

#include "engine/UntrustedXml.h"

namespace
{
// The framework's names for the XML layout of a properties file.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
} // namespace

XmlPropertiesFile::XmlPropertiesFile (const juce::File& fileToUse)
    : file (fileToUse)
{
    // An empty file holds no properties; it is not handed to the parser at all.
    if (! file.existsAsFile() || file.getSize() == 0)
        return;

    if (auto root = UntrustedXml::parseFile (file))
        properties = readProperties (*root);
}

bool XmlPropertiesFile::containsKey (const juce::String& key) const
{
    return properties.containsKey (key);
}

juce::String XmlPropertiesFile::getValue (const juce::String& key, const juce::String& defaultValue) const
{
    return properties.getValue (key, defaultValue);
}

void XmlPropertiesFile::setValue (const juce::String& key, const juce::String& value)
{
    if (key.isEmpty())
        return;

    if (! properties.containsKey (key) || properties[key] != value)
    {
        properties.set (key, value);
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
    if (! createXml (properties).writeTo (file, {}))
        return false;

    needsWriting = false;
    return true;
}

juce::XmlElement XmlPropertiesFile::createXml (const juce::StringPairArray& propertiesToWrite)
{
    juce::XmlElement root (fileTag);
    const auto& keys = propertiesToWrite.getAllKeys();
    const auto& values = propertiesToWrite.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        auto* element = root.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, keys[i]);

        // As the framework does: a value that is itself XML is stored as a child element.
        if (auto child = UntrustedXml::parse (values[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, values[i]);
    }

    return root;
}

juce::StringPairArray XmlPropertiesFile::readProperties (const juce::XmlElement& root)
{
    juce::StringPairArray result { false };

    if (! root.hasTagName (fileTag))
        return result;

    for (auto* element : root.getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        if (auto* child = element->getFirstChildElement())
            result.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            result.set (name, element->getStringAttribute (valueAttribute));
    }

    return result;
}
