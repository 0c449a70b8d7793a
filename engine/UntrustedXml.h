#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads XML that comes from outside (host state, settings and slice files) with pugixml,
// which never expands declared entities and was built and fuzzed for hostile input, and
// hands back the same juce::XmlElement tree the framework's own parser gives for
// well-formed text. The framework's parser never sees outside text: it loops forever or
// reads past the end on some damaged inputs.
class UntrustedXml
{
public:
    // Deeper documents are refused, so converting and later freeing the tree (both
    // recursive) cannot run out of stack.
    static constexpr int maxDepth = 128;
    // Settings, slice and state files are a few kilobytes; anything near this is not one.
    static constexpr juce::int64 maxFileBytes = juce::int64 (64) << 20;

    // The document's root element, or null when the text is not well-formed XML, is deeper
    // than maxDepth, or names an element or attribute in a way juce::XmlElement cannot hold.
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
    // The same for a file's content (UTF-8, or UTF-16 with a byte-order mark); null when
    // the file cannot be read, is larger than maxFileBytes or is not valid UTF-8.
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
};
