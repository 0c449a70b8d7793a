// Per-file slice memory: each audio file loaded through the editor keeps its slices,
// parameters and onset settings under the key of its contents.

#include "ZindravelAudioProcessorEditor.h"

#include "EditorEngineAccess.h"
#include "analysis/OnsetSettings.h"
#include "engine/StateFormat.h"
#include "engine/ZindravelAudioProcessor.h"

#include <limits>

void ZindravelAudioProcessorEditor::savePerFileState()
{
    if (currentFileKey.isEmpty() || isRestoringState)
        return;

    // The host restored a state since this key was set: the engine's sample and slices need
    // no longer be this file's, so nothing more is stored for it.
    if (audioProcessor.hostStateRestoreCount.load() != fileKeyRestoreCount)
    {
        currentFileKey = {};
        return;
    }

    slicePersistence.scheduleSave (currentFileKey, EditorEngineAccess::slicePositions (audioProcessor.engine),
                                   audioProcessor.parameters.copyState(), createOnsetSettingsTree());
}

void ZindravelAudioProcessorEditor::restorePerFileState (const juce::String& fallbackSliceText)
{
    const juce::ScopedValueSetter<bool> restoring (isRestoringState, true);

    // A change still waiting for its debounce is written first, so that reloading the same
    // file reads it back and loading another file does not lose it.
    slicePersistence.saveNow();

    bool slicesInstalled = false;
    SliceFileState state;

    if (currentFileKey.isNotEmpty() && slicePersistence.load (currentFileKey, state))
    {
        if (state.parameterState.isValid() && state.parameterState.hasType (audioProcessor.parameters.state.getType()))
            applyParameterStateTree (state.parameterState);

        if (state.customSettings.isValid() && state.customSettings.hasType (OnsetSettingsIds::type))
            applyOnsetSettingsTree (state.customSettings);

        if (state.slicePositions.size() >= 2)
        {
            audioProcessor.engine.setSlicePoints (state.slicePositions);
            slicesInstalled = true;
        }
    }

    std::vector<float> fallbackPositions;

    if (! slicesInstalled && SlicePersistence::parseSlicePositions (fallbackSliceText, fallbackPositions))
    {
        audioProcessor.engine.setSlicePoints (fallbackPositions);
        slicesInstalled = true;
    }

    if (! slicesInstalled)
    {
        int numSlices = 0;
        {
            const juce::ScopedLock sl (audioProcessor.engine.lock);
            numSlices = audioProcessor.engine.numSlices;
        }

        audioProcessor.engine.setEvenSlices (numSlices);

        if (sliceMode == SliceMode::automatic)
            startAutoSlice();
        else
            applyEvenSlices();
    }

    updateWaveformSlices();
}

void ZindravelAudioProcessorEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // A host may restore its state off the message thread; the editor and the store's timer
    // are touched only on the message thread, so the save is posted there. The editor's weak
    // reference already exists (sizing the window takes it), so taking it here only reads it.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<ZindravelAudioProcessorEditor> (this)]
                                         {
                                             if (editor != nullptr && ! editor->isRestoringState)
                                                 editor->savePerFileState();
                                         });
        return;
    }

    if (! isRestoringState)
        savePerFileState();
}

juce::ValueTree ZindravelAudioProcessorEditor::createOnsetSettingsTree() const
{
    OnsetSettings settings;
    settings.method = optionsDialog.getOnsetMethod();
    settings.optimize = optionsDialog.getOptimize();
    settings.optimizeWindowMs = optionsDialog.getOptimizeWindowMs();
    settings.consensusCluster = optionsDialog.getConsensusCluster();
    settings.useMinimumSpacing = optionsDialog.getUseMinimumSpacing();
    settings.minimumSpacingMs = optionsDialog.getMinimumSpacingMs();
    return settings.toValueTree();
}

void ZindravelAudioProcessorEditor::applyOnsetSettingsTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (OnsetSettingsIds::type))
        return;

    const juce::ScopedValueSetter<bool> restoring (isRestoringState, true);
    double number = 0.0;

    // Absent properties, and numbers that do not read as finite ones, leave their controls.
    if (tree.hasProperty (OnsetSettingsIds::method))
        optionsDialog.setOnsetMethod (tree[OnsetSettingsIds::method].toString().toStdString());

    if (tree.hasProperty (OnsetSettingsIds::optimize))
        optionsDialog.setOptimize ((bool) tree[OnsetSettingsIds::optimize]);

    if (SlicePersistence::readFiniteNumber (tree[OnsetSettingsIds::optimizeWindowMs], number))
        optionsDialog.setOptimizeWindowMs (number);

    if (SlicePersistence::readFiniteNumber (tree[OnsetSettingsIds::consensusCluster], number))
    {
        constexpr double intLimit = (double) std::numeric_limits<int>::max();
        optionsDialog.setConsensusCluster ((int) juce::jlimit (-intLimit, intLimit, number));
    }

    if (tree.hasProperty (OnsetSettingsIds::useMinimumSpacing))
        optionsDialog.setUseMinimumSpacing ((bool) tree[OnsetSettingsIds::useMinimumSpacing]);

    if (SlicePersistence::readFiniteNumber (tree[OnsetSettingsIds::minimumSpacingMs], number))
        optionsDialog.setMinimumSpacingMs (number);
}

void ZindravelAudioProcessorEditor::applyParameterStateTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (audioProcessor.parameters.state.getType()))
        return;

    const juce::ScopedValueSetter<bool> restoring (isRestoringState, true);

    // A damaged file's non-finite values leave their parameters as they are, as a host's do.
    auto stored = tree.createCopy();
    StateFormat::keepFiniteParameterValues (stored, audioProcessor.parameters);
    audioProcessor.parameters.replaceState (stored);
}
