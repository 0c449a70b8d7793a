/*
 * Runs the automatic onset slicing on a worker thread, lays out even slices, shows slice
 * positions, and derives the sequencer step length from the sample. An automatic job is tagged
 * with a job id, the engine's sample generation and the host restore count. Stopping the worker
 * bumps the id, so any result that arrives late is ignored, and a result from audio that has been
 * replaced is dropped. A slicing that is accepted is shown, sets the step duration and is written
 * both to the global settings and to the per-file memory.
 */
#include "ZindravelAudioProcessorEditor.h"

#include "../analysis/AutoSliceThread.h"
#include "../engine/ZindravelAudioProcessor.h"
#include "EditorEngineAccess.h"

#include <cmath>

namespace
{
// A spinner frame every 50 ms, about 20 frames a second.
constexpr int spinnerIntervalMs = 50;
// Step duration limits in eighth notes: a quarter of an eighth up to 16 eighths, two whole notes.
constexpr float minStepDurationEighths = 0.25f;
constexpr float maxStepDurationEighths = 16.0f;
} // namespace

//==============================================================================
void ZindravelAudioProcessorEditor::startAutoSlice()
{
    // One job at a time; the disabled button also keeps a second request from arriving.
    if (autoSliceRunning)
        return;

    auto& engine = audioProcessor.engine;

    std::vector<double> samples;
    double sampleRate = 44100.0;
    unsigned int sampleGeneration = 0;

    // With nothing to analyse no job starts, and the button and spinner are left as they are.
    if (! engine.copyPlayChannelForAnalysis (samples, sampleRate, sampleGeneration))
        return;

    // The panel's options, as the per-file memory stores them.
    OnsetSettings settings;
    // Going through the value tree gives the job the same options the per-file memory would store.
    settings.applyValueTree (createOnsetSettingsTree());
    // The count just entered: the engine follows the parameter only at its next block, and a
    // job sized for the old count would be replaced by even slices once it lands.
    settings.numSlices = (int) EditorEngineAccess::plainValue (audioProcessor.parameters, "numSlices");

    // Stopping the old worker bumps the job id, so the increment below still gives the new job a
    // fresh id.
    if (autoSliceThread != nullptr)
        stopAutoSliceThread();

    autoSliceRunning = true;
    ++autoSliceJobId;
    // Snapshots that autoSliceSourceChanged later compares against.
    autoSliceSampleGeneration = sampleGeneration;
    autoSliceRestoreCount = audioProcessor.hostStateRestoreCount.load();
    autoButton.setEnabled (false);
    spinnerOverlay.angle = 0.0f;
    spinnerOverlay.startTimer (spinnerIntervalMs);
    spinnerOverlay.setVisible (true);
    spinnerOverlay.repaint();

    autoSliceThread = std::make_unique<AutoSliceThread> (
        autoSliceJobId,
        juce::Component::SafePointer<ZindravelAudioProcessorEditor> (this),
        std::move (samples),
        sampleRate,
        settings,
        AutoSliceThread::postToMessageThread ([] (ZindravelAudioProcessorEditor& editor, const AutoSliceResult& result)
                                              { editor.autoSliceFinished (result); }));
    autoSliceThread->startThread();
}

void ZindravelAudioProcessorEditor::autoSliceFinished (const AutoSliceResult& result)
{
    // Job 4 is started and then cancelled, which moves the id to 5; a result still tagged 4 is
    // dropped here.
    if (result.jobId != autoSliceJobId || autoSliceThread == nullptr)
        return;

    hideAutoSliceProgress();
    stopAutoSliceThread();

    // The sample may have been replaced behind the editor's back (a host restore): boundaries
    // found in the old audio mean nothing in the new one.
    if (autoSliceSourceChanged())
        return;

    // Fewer than two positions cannot bound a slice, so the current slicing stays and only the
    // progress display is reset.
    if (! result.found || result.slicePositions.size() < 2)
        return;

    audioProcessor.engine.setSlicePoints (result.slicePositions);
    updateWaveformSlices();
    // Recorded so that a later restore with no stored slices runs automatic slicing again.
    sliceMode = SliceMode::automatic;
    updateSequencerStepDuration();
    saveGlobalSettings();
    savePerFileState();
}

void ZindravelAudioProcessorEditor::stopAutoSliceThread()
{
    stopWorker (autoSliceThread);
    // Any result the stopped worker already posted now carries an outdated id.
    ++autoSliceJobId;
}

void ZindravelAudioProcessorEditor::cancelAutoSlice()
{
    // Nothing started and nothing held: the progress display is not touched.
    if (autoSliceThread == nullptr && ! autoSliceRunning)
        return;

    stopAutoSliceThread();
    hideAutoSliceProgress();
}

void ZindravelAudioProcessorEditor::cancelAutoSliceAfterHostRestore()
{
    // Called on each timer tick, so a job reading replaced audio is dropped before it finishes.
    if (autoSliceRunning && autoSliceSourceChanged())
        cancelAutoSlice();
}

bool ZindravelAudioProcessorEditor::autoSliceSourceChanged() const
{
    return audioProcessor.engine.sampleGeneration.load() != autoSliceSampleGeneration
           || audioProcessor.hostStateRestoreCount.load() != autoSliceRestoreCount;
}

void ZindravelAudioProcessorEditor::hideAutoSliceProgress()
{
    spinnerOverlay.stopTimer();
    spinnerOverlay.setVisible (false);
    autoButton.setEnabled (true);
    // Cleared here, so every path that hides the spinner also lets a new job start.
    autoSliceRunning = false;
}

//==============================================================================
void ZindravelAudioProcessorEditor::applyEvenSlices()
{
    // A job still running was made for the slicing being replaced.
    cancelAutoSlice();

    // The parameter is truncated, so 7.9 gives 7 slices.
    audioProcessor.engine.setEvenSlices ((int) EditorEngineAccess::plainValue (audioProcessor.parameters, "numSlices"));
    waveformDisplay.setPlayheadPosition (0.0f);
    updateWaveformSlices();
    updateSequencerStepDuration();
    saveGlobalSettings();
    savePerFileState();
}

void ZindravelAudioProcessorEditor::updateWaveformSlices()
{
    waveformDisplay.setPlayheadPosition (0.0f);

    waveformDisplay.setSlicePositions (EditorEngineAccess::slicePositions (audioProcessor.engine));
}

void ZindravelAudioProcessorEditor::updateSequencerStepDuration()
{
    const double bpm = EditorEngineAccess::plainValue (audioProcessor.parameters, "sourceBPM");
    if (! (bpm > 0.0))
        return;

    double lengthSeconds = 0.0;
    int slices = 0;
    {
        auto& engine = audioProcessor.engine;
        const juce::ScopedLock sl (engine.lock);
        // The original buffer is preferred, so a pitch-preserved render does not change the step;
        // the play buffer counts only when there is no original.
        const int numSamples = engine.originalBuffer.getNumSamples() > 0 ? engine.originalBuffer.getNumSamples()
                                                                         : engine.playBuffer.getNumSamples();
        if (numSamples <= 0 || engine.numSlices <= 0 || ! (engine.fileSampleRate > 0.0))
            return;

        lengthSeconds = numSamples / engine.fileSampleRate;
        slices = engine.numSlices;
    }

    if (! (lengthSeconds > 0.0))
        return;

    // One slice at the source tempo, in eighth notes, to the nearest quarter of an eighth.
    const double eighthsPerSecond = bpm / 60.0 * 2.0;
    // 3 s in 8 slices at 100 BPM: 0.375 s per slice times 3.33 eighths a second is 1.25 eighths,
    // which is already a multiple of 0.25.
    const double eighths = std::round (lengthSeconds / slices * eighthsPerSecond * 4.0) * 0.25;

    // A very short slice rounds to zero and leaves the parameter alone rather than being clamped
    // up: 0.01 s at 120 BPM gives 0.04 eighths, which rounds to 0.
    if (! (eighths > 0.0))
        return;

    EditorEngineAccess::setPlainValueNotifyingHost (audioProcessor.parameters, "sequencerStepDuration",
                                juce::jlimit (minStepDurationEighths, maxStepDurationEighths, (float) eighths));
}

void ZindravelAudioProcessorEditor::stopSequencer()
{
    audioProcessor.engine.resetAndClearSkip();

    // Marked as restoring, so switching the sequencer off does not write this file's per-file
    // state.
    const juce::ScopedValueSetter<bool> restoring (isRestoringState, true);
    EditorEngineAccess::setPlainValueNotifyingHost (audioProcessor.parameters, "sequencerEnabled", 0.0f);
}
