#pragma once

#include <juce_core/juce_core.h>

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
    const juce::StringPairArray& getAllProperties() const noexcept { return properties; }

    // Marks the file for writing only when the value differs from the one it holds.
    void setValue (const juce::String& key, const juce::String& value);

    bool needsToBeSaved() const noexcept { return needsWriting; }

    // Writes when a value changed; true when nothing needed writing or the write worked.
    bool saveIfNeeded();
    // Writes the whole file through a temporary one that then replaces it, creating the
    // folder when missing.
    bool save();

    // The XML the file holds for a set of properties.
    static juce::XmlElement createXml (const juce::StringPairArray& properties);
    // The properties held by a PROPERTIES element; empty for any other element.
    static juce::StringPairArray readProperties (const juce::XmlElement& root);

private:
    juce::File file;
    juce::StringPairArray properties { false };
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE (XmlPropertiesFile)
};
