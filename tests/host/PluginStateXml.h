#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host's state blob wraps the plug-in's own state (the "IComponent" part); host tests edit
// that part the way a project file from another session would carry it.
inline std::unique_ptr<juce::XmlElement> pluginState (const juce::MemoryBlock& hostState)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock component;
    if (! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

inline juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const juce::XmlElement& state)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (state, component);
    auto* part = head->getChildByName ("IComponent");
    part->deleteAllChildElements();
    part->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

// Sets a parameter's stored plain value in a plug-in state.
inline void setStateParameter (juce::XmlElement& state, const juce::String& id, double plainValue)
{
    for (auto* param : state.getChildIterator())
        if (param->getStringAttribute ("id") == id)
            param->setAttribute ("value", plainValue);
}

// Where a host test writes its files: the test artefacts folder, or the temp folder.
inline juce::File artefactsFolder (const char* name)
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZINDRAVEL_TEST_ARTEFACTS", {});
    auto dir = (env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory))
                   .getChildFile (name);
    dir.createDirectory();
    return dir;
}
