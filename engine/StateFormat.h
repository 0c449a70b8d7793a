#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Text forms of the host-saved state's attributes, and the checks a restored tree gets
// before it reaches the parameters. Stored data is outside input: nothing here trusts it.
class StateFormat
{
public:
    // The element held in the framework's binary XML form ("VC2!", the text's length as a
    // 32-bit little-endian number, then the UTF-8 text), read with UntrustedXml: the
    // framework's own parser never sees outside text. Null when the data is too short,
    // has another magic or length, holds text that is not UTF-8, or text that is refused.
    static std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, int sizeInBytes);

    // Six decimals, "." as the point, joined by ",".
    static juce::String slicePositionsToText (const std::vector<float>& positions);
    // Every piece that reads as a finite number (a piece without a number reads as 0);
    // "nan", "inf" and overflowing pieces are dropped. Values come back clamped to 0..1.
    static std::vector<float> parseSlicePositions (const juce::String& text);

    // "control:cc" pairs joined by ";", from a "CCMappings" tree.
    static juce::String mappingsToText (const juce::ValueTree& mappings);
    // A "CCMappings" tree, or an invalid tree when no piece gives a mapping.
    static juce::ValueTree parseMappingsText (const juce::String& text);

    // Removes every "CCMappings" child of a restored tree, in one pass however many children it
    // has, and gives back the first of them (the older form of the mappings), or an invalid tree.
    static juce::ValueTree takeMappingChildren (juce::ValueTree& state);

    // Decimal integer as the C library reads it (whitespace, sign, digits), saturated to int.
    static int readInteger (const juce::String& text);

    // A stored parameter value that is not a finite number is replaced by the parameter's
    // current value, so that parameter stays as it was.
    static void keepFiniteParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);
};
