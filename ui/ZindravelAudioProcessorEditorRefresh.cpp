#include "ZindravelAudioProcessorEditor.h"

#include "../engine/ZindravelAudioProcessor.h"
#include "EditorEngineAccess.h"
#include "PitchPreserveDebounceTimer.h"

#include <cmath>

namespace
{
constexpr float tempoShownTolerance = 0.1f; // BPM the label may lag behind before it is rewritten
constexpr float tempoDriftTolerance = 0.1f; // BPM the tempi may move from the rendered pair

void refreshTempoLabel (juce::Label& label, float value)
{
    if (label.isBeingEdited())
        return;

    const auto shown = (float) label.getText().getDoubleValue();
    if (std::abs (value - shown) > tempoShownTolerance)
        label.setText (juce::String (value, 1), juce::dontSendNotification);
}

void refreshSliceCountLabel (juce::Label& label, float value)
{
    if (label.isBeingEdited())
        return;

    const int count = (int) value;
    if (count != label.getText().getIntValue())
        label.setText (juce::String (count), juce::dontSendNotification);
}
} // namespace

void ZindravelAudioProcessorEditor::timerCallback()
{
    auto& engine = audioProcessor.engine;
    auto& state = audioProcessor.parameters;

    cancelAutoSliceAfterHostRestore();
    stopPitchPreserveAfterHostRestore();
    followEngineChanges();

    // Playheads: each engine read takes the lock for itself, never across a call into the view.
    waveformDisplay.setPlaying (engine.isPlaying());

    const auto playheads = engine.getPlayheads();
    const auto brightness = engine.getVoiceBrightness();
    waveformDisplay.setPlayheads (playheads.mainPosition, playheads.mainPlaying, playheads.fadingPosition,
                                  playheads.fadingActive, brightness.main, brightness.fading);

    const auto heads = engine.getStretchHeadPositions();
    const auto headBrightness = engine.getStretchHeadBrightness();
    waveformDisplay.setRollPlayheads (heads.activeHeadPosition, heads.activeHeadActive, heads.otherHeadPosition,
                                      heads.otherHeadActive, headBrightness.activeHead, headBrightness.otherHead);

    refreshTempoLabel (sourceBpmLabel, EditorEngineAccess::plainValue (state, "sourceBPM"));
    refreshTempoLabel (targetBpmLabel, EditorEngineAccess::plainValue (state, "targetBPM"));
    refreshSliceCountLabel (sliceCountLabel, EditorEngineAccess::plainValue (state, "numSlices"));

    startButton.setButtonText (startButton.getToggleState() ? "STOP" : "START");

    // Follows a pattern chosen elsewhere (controller, host preparation) without applying it again.
    int pattern = 1;
    {
        const juce::ScopedLock sl (engine.lock);
        pattern = audioProcessor.currentPattern;
    }
    if (pattern != (int) std::lround (patternKnob.getValue()))
    {
        patternKnob.setValue (pattern, juce::dontSendNotification);
        patternValueLabel.setText (patternKnobTextFromValue (patternKnob.getValue()), juce::dontSendNotification);
    }

    const auto isOn = [&state] (const char* id) { return EditorEngineAccess::plainValue (state, id) > 0.5f; };
    reverseButton.setButtonText (isOn ("reverse") ? "REVERSING!" : "REVERSE!");
    stretchButton.setButtonText (isOn ("timestretchEnabled") ? "STRETCHING!" : "STRETCH!");
    stutterButton.setButtonText (isOn ("stutterEnabled") ? "STUTTERING!" : "STUTTER!");
    tapeStopButton.setButtonText (isOn ("tapeStopEnabled") ? "TAPESTOPPING!" : "TAPESTOP!");

    const bool preserveOn = isOn ("pitchPreserve");
    preserveButton.setButtonText (pitchPreserveRunning ? "PROCESSING..." : (preserveOn ? "PRESERVING" : "PRESERVE"));

    const auto armPitchPreserve = [this] {
        if (pitchPreserveDebounceTimer != nullptr)
            pitchPreserveDebounceTimer->arm();
    };

    bool stretched = false;
    {
        const juce::ScopedLock sl (engine.lock);
        stretched = engine.playBufferStretched;
    }

    if (holdFailedPitchPreserve (preserveOn))
        return; // the stretch failed: the sample plays unstretched, with the tempo ratio

    if (preserveOn != stretched)
    {
        engine.setPlayBufferStretched (preserveOn);

        if (! preserveOn)
        {
            stopPitchPreserve();
            engine.restoreOriginalBuffer();
            waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);
            shownPlayBufferGeneration = engine.playBufferGeneration.load();
            updateWaveformSlices();
            stretchedSourceBpm = stretchedTargetBpm = 0.0f;
            return;
        }

        armPitchPreserve();
    }
    else if (! preserveOn)
    {
        return;
    }

    // Tempo drift away from the pair last rendered.
    if (pitchPreserveRunning || ! (stretchedSourceBpm > 0.0f || stretchedTargetBpm > 0.0f))
        return;

    if (std::abs (EditorEngineAccess::plainValue (state, "sourceBPM") - stretchedSourceBpm) > tempoDriftTolerance
        || std::abs (EditorEngineAccess::plainValue (state, "targetBPM") - stretchedTargetBpm) > tempoDriftTolerance)
        armPitchPreserve();
}

void ZindravelAudioProcessorEditor::followEngineChanges()
{
    auto& engine = audioProcessor.engine;

    // Read the counters before the positions: a change after this is seen on the next tick.
    const auto playBufferGeneration = engine.playBufferGeneration.load();
    const auto slicePointsGeneration = engine.slicePointsGeneration.load();
    const bool audioChanged = playBufferGeneration != shownPlayBufferGeneration;
    const bool slicesChanged = slicePointsGeneration != shownSlicePointsGeneration;

    if (! audioChanged && ! slicesChanged)
        return;

    shownPlayBufferGeneration = playBufferGeneration;
    shownSlicePointsGeneration = slicePointsGeneration;

    // The buffer object stays the same; the view's peaks were made from the old audio.
    if (audioChanged)
        waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);

    // The editor's own slicing has already shown its positions; only a change made elsewhere
    // re-syncs (which also puts the main playhead back at the start).
    if (audioChanged || EditorEngineAccess::slicePositions (engine) != waveformDisplay.getSlicePositions())
        updateWaveformSlices();
}
