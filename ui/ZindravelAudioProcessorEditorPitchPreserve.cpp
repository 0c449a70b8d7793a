#include "ZindravelAudioProcessorEditor.h"

#include "../analysis/PitchPreserveThread.h"
#include "../engine/ZindravelAudioProcessor.h"
#include "EditorEngineAccess.h"
#include "PitchPreserveDebounceTimer.h"

#include <cmath>

namespace
{
// Tempi this close to each other play the unstretched sample.
constexpr double unstretchedRatioTolerance = 0.01;
} // namespace

std::unique_ptr<ZindravelAudioProcessorEditor::PitchPreserveDebounceTimer>
    ZindravelAudioProcessorEditor::createPitchPreserveDebounceTimer()
{
    return std::make_unique<PitchPreserveDebounceTimer> (*this);
}

void ZindravelAudioProcessorEditor::startPitchPreserve()
{
    auto& engine = audioProcessor.engine;
    auto& state = audioProcessor.parameters;

    bool hasSample = false;
    {
        const juce::ScopedLock sl (engine.lock);
        hasSample = engine.originalBuffer.getNumChannels() > 0 && engine.originalBuffer.getNumSamples() > 0;
    }

    if (! hasSample || ! (EditorEngineAccess::plainValue (state, "pitchPreserve") > 0.5f))
        return;

    if (pitchPreserveRunning)
    {
        // A job made from a sample that a host restore has replaced since is of no use.
        const bool stale = pitchPreserveThread != nullptr
                        && pitchPreserveThread->sampleGeneration != engine.sampleGeneration.load();
        if (! stale)
            return;

        stopPitchPreserveThread();
        pitchPreserveRunning = false;
    }

    const float source = EditorEngineAccess::plainValue (state, "sourceBPM");
    const float target = EditorEngineAccess::plainValue (state, "targetBPM");

    if (! (source > 0.0f) || ! (target > 0.0f))
        return;

    const double ratio = (double) source / (double) target;

    if (std::abs (ratio - 1.0) < unstretchedRatioTolerance)
    {
        engine.restoreOriginalBuffer();
        waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);
        shownPlayBufferGeneration = engine.playBufferGeneration.load();
        updateWaveformSlices();
        stretchedSourceBpm = source;
        stretchedTargetBpm = target;
        return;
    }

    stopPitchPreserveThread();

    juce::AudioBuffer<float> sourceAudio;
    double sampleRate = 44100.0;
    unsigned int sampleGeneration = 0;

    if (! engine.copyOriginalForStretch (sourceAudio, sampleRate, sampleGeneration))
        return;

    pitchPreserveRunning = true;
    ++pitchPreserveJobId;

    pitchPreserveThread = std::make_unique<PitchPreserveThread> (
        pitchPreserveJobId,
        juce::Component::SafePointer<ZindravelAudioProcessorEditor> (this),
        std::move (sourceAudio),
        sampleRate,
        ratio,
        source,
        target,
        sampleGeneration,
        PitchPreserveThread::postToMessageThread ([] (ZindravelAudioProcessorEditor& editor, PitchPreserveResult& result)
                                                  { editor.pitchPreserveFinished (result); }));
    pitchPreserveThread->startThread();
}

void ZindravelAudioProcessorEditor::stopPitchPreserve()
{
    if (pitchPreserveDebounceTimer != nullptr)
        pitchPreserveDebounceTimer->stopTimer();

    stopPitchPreserveThread();
    pitchPreserveRunning = false;
    pitchPreserveFailed = false;
}

void ZindravelAudioProcessorEditor::pitchPreserveFinished (PitchPreserveResult& result)
{
    if (result.jobId != pitchPreserveJobId || pitchPreserveThread == nullptr)
        return;

    pitchPreserveRunning = false;
    stopPitchPreserveThread();

    auto& engine = audioProcessor.engine;

    // Made from a sample that has been replaced since (a host restore): the new sample's own
    // job follows, armed by the refresh timer once it sees the sample is not stretched.
    if (result.sampleGeneration != engine.sampleGeneration.load())
        return;

    if (! result.ok || result.buffer.getNumSamples() <= 0)
    {
        // Nothing to install: the unstretched sample plays with the tempo ratio instead, and
        // no job is retried for this sample until pitch preserve is switched off and on.
        if (stretchedSourceBpm > 0.0f || stretchedTargetBpm > 0.0f)
        {
            engine.restoreOriginalBuffer();
            waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);
            shownPlayBufferGeneration = engine.playBufferGeneration.load();
            updateWaveformSlices();
            stretchedSourceBpm = stretchedTargetBpm = 0.0f;
        }

        engine.setPlayBufferStretched (false);
        pitchPreserveFailed = true;
        pitchPreserveFailedSampleGeneration = result.sampleGeneration;
        return;
    }

    if (! (EditorEngineAccess::plainValue (audioProcessor.parameters, "pitchPreserve") > 0.5f))
        return;

    if (! engine.setStretchedPlayBuffer (result.buffer, result.sampleGeneration))
        return;

    stretchedSourceBpm = result.sourceBpm;
    stretchedTargetBpm = result.targetBpm;
    waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);
    shownPlayBufferGeneration = engine.playBufferGeneration.load();
    updateWaveformSlices();
}

void ZindravelAudioProcessorEditor::stopPitchPreserveAfterHostRestore()
{
    // The refresh timer arms a job for the new sample, which is not stretched yet.
    if (pitchPreserveRunning && pitchPreserveThread != nullptr
        && pitchPreserveThread->sampleGeneration != audioProcessor.engine.sampleGeneration.load())
    {
        stopPitchPreserveThread();
        pitchPreserveRunning = false;
    }
}

bool ZindravelAudioProcessorEditor::holdFailedPitchPreserve (bool preserveOn)
{
    if (! pitchPreserveFailed)
        return false;

    if (preserveOn && pitchPreserveFailedSampleGeneration == audioProcessor.engine.sampleGeneration.load())
        return true;

    // Switched off, or another sample arrived: the next switch-on tries again.
    pitchPreserveFailed = false;
    return false;
}
