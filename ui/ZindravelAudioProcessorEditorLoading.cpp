/*
 * Loads a sample from a file chooser, a drag and drop, or a stored path, and sets the editor up
 * around it. Every path must be absolute and name an existing file before the processor is asked
 * to load it. A load from the chooser or a drop goes through acceptLoadedFile, which records the
 * file and its content key, runs fileLoaded and writes the global settings. startLoad reopens a
 * stored path with its stored slice text instead; it writes no settings and switches the sequencer
 * off.
 */
#include "ZindravelAudioProcessorEditor.h"

#include "../engine/ZindravelAudioProcessor.h"
#include "AudioFileKey.h"
#include "EditorEngineAccess.h"
#include "PitchPreserveDebounceTimer.h"

namespace
{
// Matched case-insensitively against the end of a path, so "loop.WAV" counts; the chooser's
// pattern names the same set separately.
const char* const loadableExtensions[] = { ".wav", ".mp3", ".aiff", ".flac", ".ogg" };

bool hasLoadableExtension (const juce::String& path)
{
    for (const auto* extension : loadableExtensions)
        if (path.endsWithIgnoreCase (extension))
            return true;

    return false;
}

// Only an absolute path names a file; anything else would be resolved against whatever
// folder the host happens to run in.
bool namesExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}
} // namespace

//==============================================================================
void ZindravelAudioProcessorEditor::loadButtonClicked()
{
    // An empty File leaves the starting folder to the dialog; true asks for the platform's own
    // dialog.
    auto chooser = std::make_shared<juce::FileChooser> ("Select audio file...", juce::File(),
                                                        "*.wav;*.mp3;*.aiff;*.flac;*.ogg", true);

    // The callback shares the chooser, so it lives until the dialog has closed.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [editor = juce::Component::SafePointer<ZindravelAudioProcessorEditor> (this),
                           chooser] (const juce::FileChooser& closed)
                          {
                              // The editor may be closed while the dialog is open; the choice is
                              // then dropped.
                              if (auto* e = editor.getComponent())
                                  e->audioFileChosen (closed);
                          });
}

void ZindravelAudioProcessorEditor::audioFileChosen (const juce::FileChooser& chooser)
{
    // A cancelled dialog gives an empty File, whose empty path fails namesExistingFile, so nothing
    // is loaded.
    const auto file = chooser.getResult();

    if (namesExistingFile (file.getFullPathName()) && audioProcessor.loadAudioFile (file))
        acceptLoadedFile (file);
}

// One matching path is enough: dropping "notes.txt" with "kick.wav" is accepted, and filesDropped
// then tries both.
bool ZindravelAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (hasLoadableExtension (path))
            return true;

    return false;
}

// Paths are tried in order and the first one that loads wins. With a missing file, an unreadable
// one and a good one, the good one is loaded and any paths after it are ignored.
void ZindravelAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (! namesExistingFile (path))
            continue;

        const juce::File file (path);

        if (audioProcessor.loadAudioFile (file))
        {
            acceptLoadedFile (file);
            return;
        }
    }
}

void ZindravelAudioProcessorEditor::acceptLoadedFile (const juce::File& file)
{
    // Whatever the running job finds belongs to the sample just replaced.
    cancelAutoSlice();

    currentFilePath = file.getFullPathName();
    // The key and the restore count taken together let savePerFileState stop storing under this
    // key once the host restores a state.
    currentFileKey = computeAudioFileKey (file);
    fileKeyRestoreCount = audioProcessor.hostStateRestoreCount.load();
    fileNameLabel.setText (file.getFileName(), juce::dontSendNotification);
    // Runs before the settings are written, so the stored slice positions are the ones the
    // per-file restore has just installed.
    fileLoaded();
    saveGlobalSettings();
}

void ZindravelAudioProcessorEditor::fileLoaded()
{
    auto& parameters = audioProcessor.parameters;
    auto& engine = audioProcessor.engine;

    // Read before the per-file restore, which may replace the whole parameter state with this
    // file's stored one.
    const bool sequencerWasOn = EditorEngineAccess::plainValue (parameters, "sequencerEnabled") > 0.5f;

    stopPitchPreserve();
    // Zero tempi mean nothing has been rendered for the new sample, so the timer's drift check
    // stays idle.
    stretchedSourceBpm = 0.0f;
    stretchedTargetBpm = 0.0f;

    waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);
    waveformDisplay.setPlayheadPosition (0.0f);

    // No fallback text: stored per-file slices are used, or else even or automatic slicing.
    restorePerFileState ({});

    engine.resetAndClearSkip();

    // The sequencer switch survives the load, whatever the stored parameter state holds.
    {
        const juce::ScopedValueSetter<bool> restoring (isRestoringState, true);
        EditorEngineAccess::setPlainValueNotifyingHost (parameters, "sequencerEnabled", sequencerWasOn ? 1.0f : 0.0f);
    }

    // Pitch preserve left on starts a debounced render for the new sample.
    if (EditorEngineAccess::plainValue (parameters, "pitchPreserve") > 0.5f && pitchPreserveDebounceTimer != nullptr)
        pitchPreserveDebounceTimer->arm();

    updateSequencerStepDuration();
}

void ZindravelAudioProcessorEditor::startLoad (const juce::String& lastFilePath, const juce::String& slicePositionsText)
{
    cancelAutoSlice();

    // Set even when the file is missing, so the next settings write keeps this path.
    currentFilePath = lastFilePath;

    if (! namesExistingFile (lastFilePath))
        return;

    const juce::File file (lastFilePath);

    if (! audioProcessor.loadAudioFile (file))
        return;

    auto& engine = audioProcessor.engine;

    currentFileKey = computeAudioFileKey (file);
    fileKeyRestoreCount = audioProcessor.hostStateRestoreCount.load();
    fileNameLabel.setText (file.getFileName(), juce::dontSendNotification);

    waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);
    waveformDisplay.setPlayheadPosition (0.0f);

    // The stored slice text is used only when this file's memory holds no usable slices.
    restorePerFileState (slicePositionsText);
    // Unlike fileLoaded, a reopened sample starts with the sequencer off.
    stopSequencer();
    updateSequencerStepDuration();
}
