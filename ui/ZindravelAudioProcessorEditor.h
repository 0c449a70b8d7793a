#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

#include "../analysis/AutoSliceResult.h"
#include "ColourPalette.h"
#include "FilmStripLookAndFeel.h"
#include "MainKnobLookAndFeel.h"
#include "OptionsDialog.h"
#include "SlicePersistence.h"
#include "SpinnerOverlay.h"
#include "WaveformDisplay.h"

class ZindravelAudioProcessor;
class AutoSliceThread;
class PitchPreserveThread;
struct PitchPreserveResult;

// The instrument's window: header row, control row, waveform view and either the two large
// knobs (simplified layout), the effect switches and small knobs (advanced layout) or the
// settings panel. It polls the engine from its refresh timer; nothing on the audio thread
// calls into it. Worker results reach it only through a SafePointer and a job number.
//
// Sources by concern: construction, layout, paint and destruction in the main .cpp; the
// refresh timer, control handlers, file loading, slicing and worker results, pitch preserve,
// the global settings file and the per-file memory each in a file of their own.
class ZindravelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::Timer,
                                      public juce::FileDragAndDropTarget,
                                      public juce::ValueTree::Listener
{
public:
    // One-shot 250 ms timer that starts a pitch-preserve job (ui/PitchPreserveDebounceTimer.h).
    class PitchPreserveDebounceTimer;

    // How the current slices were made; decides how a sample without stored slices is re-sliced.
    enum SliceMode : int
    {
        even = 0,
        automatic = 1
    };

    explicit ZindravelAudioProcessorEditor (ZindravelAudioProcessor&);
    ~ZindravelAudioProcessorEditor() override;

    //==============================================================================
    // Framework overrides
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    //==============================================================================
    // Construction helpers and layout
    void setAdvancedControlsVisible (bool shouldBeVisible);
    void setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText);
    void setupEditableValueLabel (juce::Label& label, const juce::String& initialText,
                                  std::function<void (float)> onValueEntered);
    // The ten knobs and the eleven text buttons, which the colour theme and the destructor
    // each treat alike.
    std::array<juce::Slider*, 10> getKnobs() noexcept;
    std::array<juce::TextButton*, 11> getTextButtons() noexcept;

    //==============================================================================
    // Control handlers and the colour theme
    void advancedButtonClicked();
    void settingsButtonClicked();
    void autoButtonClicked();
    void evenButtonClicked();
    juce::String patternKnobTextFromValue (double value) const;
    void patternKnobValueChanged();
    void breakKnobValueChanged();
    void updateBreakLabel();
    void valueLabelTextChanged (juce::Label& label, const std::function<void (float)>& onValueEntered);
    void sourceBpmEntered (float value);
    void targetBpmEntered (float value);
    void sliceCountEntered (float value);
    void waveformSliceClicked (int sliceIndex);
    void waveformMarkerMoved (int markerIndex, float position);
    void optionsChanged();
    void applyColourTheme();

    //==============================================================================
    // Refresh timer: re-syncs the waveform view when the engine's slices or audio changed
    // without the editor doing it (automation re-slicing, a host restore).
    void followEngineChanges();

    //==============================================================================
    // File loading
    void loadButtonClicked();
    void audioFileChosen (const juce::FileChooser& chooser);
    void acceptLoadedFile (const juce::File& file); // chooser and drop, after a successful load
    void fileLoaded();
    void startLoad (const juce::String& lastFilePath, const juce::String& slicePositionsText);

    //==============================================================================
    // Slicing commands, worker bookkeeping and worker results
    void startAutoSlice();
    void autoSliceFinished (const AutoSliceResult& result);
    void applyEvenSlices();
    void updateWaveformSlices();
    void updateSequencerStepDuration();
    void stopSequencer();
    void stopPitchPreserve();
    void pitchPreserveFinished (PitchPreserveResult& result);
    // Exit request, unbounded wait, delete, raise that kind's job number. Never forced.
    void stopAutoSliceThread();
    void stopPitchPreserveThread();
    // The shared part of both: nothing when no worker is there.
    template <typename Worker>
    static void stopWorker (std::unique_ptr<Worker>& worker)
    {
        if (worker == nullptr)
            return;

        worker->signalThreadShouldExit();
        worker->waitForThreadToExit (-1);
        worker.reset();
    }

    // Stops a running automatic-slicing job and brings AUTO back: before anything re-slices.
    void cancelAutoSlice();
    // The same once a host restore replaced the sample or its slices under a running job.
    void cancelAutoSliceAfterHostRestore();
    bool autoSliceSourceChanged() const;
    void hideAutoSliceProgress();

    //==============================================================================
    // Pitch preserve (the debounce timer's callback runs startPitchPreserve)
    std::unique_ptr<PitchPreserveDebounceTimer> createPitchPreserveDebounceTimer();
    void startPitchPreserve();
    // True while a failed stretch of the current sample holds (the refresh timer then leaves
    // the stretched flag off); forgets the failure once pitch preserve is off or the sample changed.
    bool holdFailedPitchPreserve (bool preserveOn);
    // Stops a running job made from a sample that a host restore has replaced since.
    void stopPitchPreserveAfterHostRestore();

    //==============================================================================
    // Global settings file
    static juce::PropertiesFile::Options getSettingsFileOptions();
    void loadGlobalSettings();
    void saveGlobalSettings();
    void applyTooltipSetting();

    //==============================================================================
    // Per-file slice memory
    void savePerFileState();
    void restorePerFileState (const juce::String& fallbackSliceText);
    juce::ValueTree createOnsetSettingsTree() const;
    void applyOnsetSettingsTree (const juce::ValueTree& tree);
    void applyParameterStateTree (const juce::ValueTree& tree);

    //==============================================================================
    // The tooltip delay last given to tooltipWindow. The window has no getter for it, so every
    // change goes through setTooltipDelayMs and tests read it back here.
    int getTooltipDelayMs() const noexcept { return tooltipDelayMs; }
    void setTooltipDelayMs (int delayMs);

    static constexpr int tooltipDelayDefaultMs = 700;
    static constexpr int tooltipDelayDisabledMs = 999999999;

    //==============================================================================
    // Members in construction order (destruction runs the other way). Public so that tests
    // and the workers' result deliveries reach them without a layer of accessors.
    ZindravelAudioProcessor& audioProcessor;

    WaveformDisplay waveformDisplay;
    juce::Label figureLabel;

    juce::Slider rateKnob, stretchKnob, stretchRateKnob, crossfadeKnob, stutterKnob, stutterRateKnob,
        tapeStopOnTimeKnob, tapeStopOffTimeKnob, patternKnob, breakKnob;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::unique_ptr<SliderAttachment> rateAttachment, stretchAttachment, stretchRateAttachment,
        crossfadeAttachment, stutterTimesAttachment, stutterRateAttachment, tapeStopOnTimeAttachment,
        tapeStopOffTimeAttachment, breakAmountAttachment;

    juce::TextButton advancedButton, settingsButton, loadButton, autoButton, evenButton;
    juce::ComboBox playModeBox;
    juce::TextButton startButton, reverseButton, stretchButton, stutterButton, preserveButton, tapeStopButton;

    std::unique_ptr<ButtonAttachment> sequencerEnabledAttachment, reverseAttachment, timestretchAttachment,
        stutterEnabledAttachment, pitchPreserveAttachment, tapeStopEnabledAttachment;
    std::unique_ptr<ComboBoxAttachment> playbackModeAttachment;

    juce::Label sourceBpmLabel, targetBpmLabel, sliceCountLabel;
    juce::Label sourceBpmCaption, targetBpmCaption, sliceCountCaption;
    juce::Label rateCaption, stretchCaption, stretchRateCaption, crossfadeCaption, stutterCaption,
        stutterRateCaption, tapeStopOnTimeCaption, tapeStopOffTimeCaption;
    juce::Label patternCaption, breakCaption, patternValueLabel, breakValueLabel;
    juce::Label titleLabel, fileNameLabel;

    OptionsDialog optionsDialog;

    bool settingsVisible = false;
    bool advancedMode = false;

    juce::String currentFilePath;
    juce::String currentFileKey;
    int fileKeyRestoreCount = 0;
    bool isRestoringState = false;
    SlicePersistence slicePersistence;

    ColourPalette colourPalette;
    FilmStripLookAndFeel knobLookAndFeel;
    FilmStripLookAndFeel bipolarKnobLookAndFeel;
    MainKnobLookAndFeel mainKnobLookAndFeel;

    int sliceMode = SliceMode::even;
    SpinnerOverlay spinnerOverlay;

    std::unique_ptr<AutoSliceThread> autoSliceThread;
    bool autoSliceRunning = false;
    int autoSliceJobId = 0;
    // What the running job was made from: a result for another sample is never installed.
    unsigned int autoSliceSampleGeneration = 0;
    int autoSliceRestoreCount = 0;

    std::unique_ptr<PitchPreserveThread> pitchPreserveThread;
    bool pitchPreserveRunning = false;
    int pitchPreserveJobId = 0;
    // A stretch of this sample failed: it plays unstretched with the tempo ratio, and no job
    // is retried until pitch preserve is switched off or another sample arrives.
    bool pitchPreserveFailed = false;
    unsigned int pitchPreserveFailedSampleGeneration = 0;

    float stretchedSourceBpm = 0.0f;
    float stretchedTargetBpm = 0.0f;

    std::unique_ptr<PitchPreserveDebounceTimer> pitchPreserveDebounceTimer;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    // The engine's change counters as the view last showed them.
    unsigned int shownSlicePointsGeneration = 0;
    unsigned int shownPlayBufferGeneration = 0;

private:
    int tooltipDelayMs = tooltipDelayDefaultMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZindravelAudioProcessorEditor)
};
