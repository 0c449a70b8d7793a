/*
 * Converts the saved state's attributes between trees and compact text, and checks restored data
 * before it is used. Binary XML is unwrapped and its text is handed to UntrustedXml. Slice and
 * mapping text is split into pieces, and each piece is parsed on its own, so a malformed piece is
 * dropped without failing the rest. readInteger is the number reader for mapping pieces. Restored
 * trees lose stray mapping children and any parameter values that float cannot hold.
 */
#include "StateFormat.h"

#include "UntrustedXml.h"

#include <cmath>
#include <cstring>
#include <vector>

std::unique_ptr<juce::XmlElement> StateFormat::readBinaryXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!" read as a little-endian number
    // At least one byte of text must follow the 8-byte header of magic and length.
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return nullptr;

    // A stored length of 2^31 or more turns negative in this cast and is refused here, along with
    // zero.
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength <= 0)
        return nullptr;

    // As the framework reads it: no more than the data holds, and up to a terminating zero.
    const auto* text = bytes + 8;
    // Example: 100 bytes of data whose header claims 500 give at most 92 bytes of text. A zero at
    // text offset 40 then cuts that to 40.
    auto length = (size_t) juce::jmin (sizeInBytes - 8, storedLength);
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, length)))
        length = (size_t) (zero - text);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return nullptr;

    return UntrustedXml::parse (juce::String::fromUTF8 (text, (int) length));
}

juce::String StateFormat::slicePositionsToText (const std::vector<float>& positions)
{
    juce::StringArray pieces;
    for (const float p : positions)
        pieces.add (juce::String (p, 6));
    return pieces.joinIntoString (",");
}

std::vector<float> StateFormat::parseSlicePositions (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ",", {});

    std::vector<float> positions;
    positions.reserve ((size_t) pieces.size());

    for (const auto& piece : pieces)
    {
        const double value = piece.getDoubleValue();
        // Only finite numbers are kept, and the clamp maps 1.7 to 1 and -0.2 to 0. The result can
        // therefore hold fewer values than the text has pieces.
        if (std::isfinite (value))
            positions.push_back ((float) juce::jlimit (0.0, 1.0, value));
    }

    return positions;
}

juce::String StateFormat::mappingsToText (const juce::ValueTree& mappings)
{
    juce::StringArray pairs;
    // Children of any other type are skipped. A missing property converts to 0, so such a mapping
    // is written as "0:0".
    for (const auto& mapping : mappings)
        if (mapping.hasType ("Mapping"))
            pairs.add (juce::String ((int) mapping.getProperty ("control")) + ":"
                       + juce::String ((int) mapping.getProperty ("cc")));
    return pairs.joinIntoString (";");
}

juce::ValueTree StateFormat::parseMappingsText (const juce::String& text)
{
    juce::ValueTree tree ("CCMappings");

    juce::StringArray pieces;
    pieces.addTokens (text, ";", {});

    for (const auto& piece : pieces)
    {
        if (piece.trim().isEmpty())
            continue;

        juce::StringArray parts;
        // Blank parts are dropped before counting. So "x:" leaves one part and "1:2:3" leaves
        // three, and both pieces are skipped.
        for (const auto& part : juce::StringArray::fromTokens (piece, ":", {}))
            if (part.trim().isNotEmpty())
                parts.add (part);

        if (parts.size() != 2)
            continue;

        juce::ValueTree mapping ("Mapping");
        // readInteger skips leading blanks and stops at the first non-digit. So "5 : 20" gives
        // control 5 and cc 20, while "a:b" still adds a 0:0 mapping.
        mapping.setProperty ("control", readInteger (parts[0]), nullptr);
        mapping.setProperty ("cc", readInteger (parts[1]), nullptr);
        tree.appendChild (mapping, nullptr);
    }

    return tree.getNumChildren() > 0 ? tree : juce::ValueTree();
}

juce::ValueTree StateFormat::takeMappingChildren (juce::ValueTree& state)
{
    static const juce::Identifier mappingsType ("CCMappings");

    juce::ValueTree first;
    std::vector<juce::ValueTree> kept;
    kept.reserve ((size_t) state.getNumChildren());

    for (const auto& child : state)
    {
        if (! child.hasType (mappingsType))
            kept.push_back (child);
        else if (! first.isValid())
            first = child;
    }

    // When there is no mappings child, the tree is left untouched and the returned tree is
    // invalid.
    if (kept.size() == (size_t) state.getNumChildren())
        return first;

    // Removing children one by one searches the list for each; the others are put back instead.
    state.removeAllChildren (nullptr);

    for (auto& child : kept)
        state.appendChild (child, nullptr);

    return first;
}

int StateFormat::readInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    juce::int64 value = 0;
    // The running value is capped at 2^32, so the 64-bit product never overflows however many
    // digits follow. The clamp below then saturates: "99999999999" gives 2147483647, and
    // "-99999999999" gives the int minimum.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<juce::int64> (value * 10 + (*p - '0'), juce::int64 (1) << 32);

    value = negative ? -value : value;
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

void StateFormat::keepFiniteParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : state)
    {
        if (! child.hasProperty ("value"))
            continue;

        // Beyond float's range the parameter would see infinity.
        const double value = child.getProperty ("value");
        // NaN fails this comparison, as do infinity and magnitudes above float's maximum, so all
        // three fall through to replacement.
        if (std::abs (value) <= (double) std::numeric_limits<float>::max())
            continue;

        // Without a parameter of that id there is no current value to put back, so the property is
        // removed.
        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }
}
