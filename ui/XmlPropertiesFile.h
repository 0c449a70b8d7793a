#pragma once

#include <juce_core/juce_core.h>

#include <map>

// A key/value file in the layout juce::PropertiesFile writes in XML storage: a PROPERTIES
// root holding one VALUE element per key, with the text in its "val" attribute or, when
// the text is itself XML, as its child element. It is read through UntrustedXml, never
// through the framework's XML parser, because these files come from disk and may be damaged
// or hostile. Keys are case-sensitive and keep the order they were first set in.
class XmlPropertiesFile
{
public:
    // Reads the file at once. A missing file, or one that is not readable XML with a
    // PROPERTIES root, reads as empty; a later save replaces it.
    explicit XmlPropertiesFile (const juce::File& file);

    const juce::File& getFile() const noexcept { return file; }

    bool containsKey (const juce::String& key) const;
    juce::String getValue (const juce::String& key, const juce::String& defaultValue = {}) const;

    // Every key, in the order it was first set in.
    const juce::StringArray& getAllKeys() const noexcept { return keys; }
    int size() const noexcept { return keys.size(); }

    // Marks the file for writing only when the value differs from the one it holds.
    void setValue (const juce::String& key, const juce::String& value);

    bool needsToBeSaved() const noexcept { return needsWriting; }

    // Writes when a value changed; true when nothing needed writing or the write worked.
    bool saveIfNeeded();
    // Writes the whole file through a temporary one that then replaces it, creating the
    // folder when missing.
    bool save();

private:
    // The properties held by a PROPERTIES element; none for any other element.
    void readProperties (const juce::XmlElement& root);
    // The XML the file holds for its properties.
    juce::XmlElement createXml() const;

    int indexOf (const juce::String& key) const;
    // A key seen again keeps its place and takes the new value.
    void set (const juce::String& key, const juce::String& value);

    juce::File file;
    // Looked up through an ordered map: a file of many keys reads in one pass, and no crafted
    // set of names can make the lookups collide.
    juce::StringArray keys, values;
    std::map<juce::String, int> keyIndex;
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE (XmlPropertiesFile)
};
