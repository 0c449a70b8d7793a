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

void ZindravelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateFormat::readBinaryXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Before anything changes, so an open editor drops its per-file key first.
    ++hostStateRestoreCount;

    const auto treeType = parameters.state.getType();
    if (xml->getTagName().equalsIgnoreCase (treeType.toString()))
    {
        // The root's casing is the stored text's; saves must keep writing the tree's own.
        xml->setTagName (treeType);
        auto tree = juce::ValueTree::fromXml (*xml);

        const auto storedMappings = StateFormat::takeMappingChildren (tree);

        auto mappings = StateFormat::parseMappingsText (xml->getStringAttribute ("ccMappings"));
        if (! mappings.isValid())
            mappings = storedMappings;
        if (mappings.isValid())
            ccMappingManager.fromValueTree (mappings);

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
