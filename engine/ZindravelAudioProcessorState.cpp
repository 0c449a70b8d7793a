#include "ZindravelAudioProcessor.h"

#include "StateFormat.h"

#include <vector>

void ZindravelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    juce::String path;
    std::vector<float> positions;
    {
        const juce::ScopedLock sl (engine.lock);
        path = loadedFilePath;
        positions = engine.getSlicePoints();
    }

    if (path.isNotEmpty())
        xml->setAttribute ("loadedFile", path);

    if (! positions.empty())
        xml->setAttribute ("slicePositions", StateFormat::slicePositionsToText (positions));

    if (const auto mappings = StateFormat::mappingsToText (ccMappingManager.toValueTree()); mappings.isNotEmpty())
        xml->setAttribute ("ccMappings", mappings);

    copyXmlToBinary (*xml, destData);
}

namespace
{
// The framework's binary XML holds its text as UTF-8 after a magic number and the text's length.
// Damaged UTF-8 would let the framework's string walkers step past the end of the text.
bool holdsValidText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // the framework refuses these itself

    const auto* bytes = static_cast<const char*> (data);
    const int length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    return length <= 0 || juce::CharPointer_UTF8::isValidString (bytes + 8, length);
}
} // namespace

void ZindravelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsValidText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Before anything changes, so an open editor drops its per-file key first.
    ++hostStateRestoreCount;

    if (xml->hasTagName (parameters.state.getType()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);

        auto mappings = StateFormat::parseMappingsText (xml->getStringAttribute ("ccMappings"));
        if (! mappings.isValid())
            mappings = tree.getChildWithName ("CCMappings");
        if (mappings.isValid())
            ccMappingManager.fromValueTree (mappings);

        for (auto child = tree.getChildWithName ("CCMappings"); child.isValid(); child = tree.getChildWithName ("CCMappings"))
            tree.removeChild (child, nullptr);
        tree.removeProperty ("ccMappings", nullptr);

        StateFormat::keepFiniteParameterValues (tree, parameters);
        parameters.replaceState (tree);
    }

    restoreSampleAndSlices (*xml);
}

void ZindravelAudioProcessor::restoreSampleAndSlices (const juce::XmlElement& xml)
{
    // Only an absolute path names a file here; a relative or foreign one must not be
    // resolved against whatever folder the host happens to run in.
    const auto path = xml.getStringAttribute ("loadedFile");
    if (! path.startsWithChar (juce::File::getSeparatorChar()))
        return;

    const juce::File file (path);
    if (! file.existsAsFile())
        return;

    // The stored slices are installed on whatever sample the engine holds afterwards.
    loadAudioFile (file);

    const auto text = xml.getStringAttribute ("slicePositions");
    if (text.isEmpty())
        return;

    const auto positions = StateFormat::parseSlicePositions (text);
    if (! positions.empty())
        engine.setSlicePoints (positions, false);
}
