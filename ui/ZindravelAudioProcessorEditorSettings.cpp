// The global settings file: the last file loaded through an editor, its slice positions and
// the tooltip switch, shared by every instance on the machine.

#include "ZindravelAudioProcessorEditor.h"

#include "EditorEngineAccess.h"
#include "XmlPropertiesFile.h"
#include "engine/ZindravelAudioProcessor.h"

namespace
{
const juce::String lastFilePathKey { "lastFilePath" };
const juce::String slicePositionsKey { "slicePositions" };
const juce::String disableTooltipsKey { "disableTooltips" };
} // namespace

juce::PropertiesFile::Options ZindravelAudioProcessorEditor::getSettingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ZINDRAVEL";
    options.folderName = "ZINDRAVEL";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;

   #if JUCE_LINUX || JUCE_BSD
    // The framework would put the folder straight into the home folder; an absolute folder
    // name puts it in the configuration folder instead, beside the per-file "slices" folder.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("ZINDRAVEL")
                             .getFullPathName();
   #endif

    return options;
}

void ZindravelAudioProcessorEditor::loadGlobalSettings()
{
    const XmlPropertiesFile settings (getSettingsFileOptions().getDefaultFile());

    optionsDialog.setDisableTooltips (settings.getValue (disableTooltipsKey).getIntValue() != 0);
    applyTooltipSetting();

    bool engineHoldsNoAudio = false;
    {
        const juce::ScopedLock sl (audioProcessor.engine.lock);
        const auto& buffer = audioProcessor.engine.playBuffer;
        engineHoldsNoAudio = buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0;
    }

    if (engineHoldsNoAudio)
        startLoad (settings.getValue (lastFilePathKey), settings.getValue (slicePositionsKey));
}

void ZindravelAudioProcessorEditor::saveGlobalSettings()
{
    XmlPropertiesFile settings (getSettingsFileOptions().getDefaultFile());

    // An editor that has loaded nothing (opened on audio the engine already held) knows no
    // file: it keeps the stored last file and its slices rather than erasing them.
    if (currentFilePath.isNotEmpty())
    {
        settings.setValue (lastFilePathKey, currentFilePath);
        settings.setValue (slicePositionsKey, SlicePersistence::formatSlicePositions (
                                                  EditorEngineAccess::slicePositions (audioProcessor.engine)));
    }

    settings.setValue (disableTooltipsKey, optionsDialog.getDisableTooltips() ? "1" : "0");

    // A failed write is dropped; the next change tries again.
    settings.saveIfNeeded();
}

void ZindravelAudioProcessorEditor::applyTooltipSetting()
{
    if (tooltipWindow != nullptr)
        setTooltipDelayMs (optionsDialog.getDisableTooltips() ? tooltipDelayDisabledMs : tooltipDelayDefaultMs);
}
