/*
 * Declares the settings panel component and the controls it holds. Controls bound to plugin
 * parameters own an AudioProcessorValueTreeState attachment held in a unique_ptr. The
 * onset-detection and tooltip controls have no attachment, so the editor reads and writes them
 * through the getter and setter pairs. The MIDI learn rows are built from the mapping manager and
 * placed inside the scrolled content component. The manager's change hook reaches the panel only
 * through a SafePointer, so a refresh posted after the panel is gone does nothing.
 */
#pragma once

#include "../engine/CCMappingManager.h"
#include "ColourPalette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The editor's SETTINGS panel: output, stutter, sequencer and break controls bound to
// parameters, the onset-detection options the editor reads and stores per file, the tooltip
// switch, and one MIDI learn row per mappable control, all in one scrolling column.
class OptionsDialog : public juce::Component
{
public:
    // Only references to the parameter state and the mapping manager are kept, so both must
    // outlive the panel.
    OptionsDialog (juce::AudioProcessorValueTreeState& parameterState, CCMappingManager& mappingManager);
    ~OptionsDialog() override;

    // The callback is kept in onSettingsChanged; the onset and tooltip setters below never invoke
    // it.
    void setOnSettingsChanged (std::function<void()> callback);

    // The palette is copied into colourPalette.
    void setColourPalette (ColourPalette palette);
    void applyColours();

    // Rereads every row's controller number and learn-button state from the mapping manager;
    // toggleMidiLearn and the posted mappingsChanged refresh both end here.
    void refreshMidiMappings();

    // Setters change the controls without notification: they never report a change.
    std::string getOnsetMethod() const;
    void setOnsetMethod (const std::string& methodName);
    bool getOptimize() const;
    void setOptimize (bool shouldOptimize);
    double getOptimizeWindowMs() const;
    void setOptimizeWindowMs (double windowMs);
    int getConsensusCluster() const;
    void setConsensusCluster (int clusterSize);
    bool getUseMinimumSpacing() const;
    void setUseMinimumSpacing (bool shouldUse);
    double getMinimumSpacingMs() const;
    void setMinimumSpacingMs (double spacingMs);
    bool getDisableTooltips() const;
    void setDisableTooltips (bool shouldDisable);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // One learn row per mappable control. Its components live in the panel's content.
    struct MidiMappingRow
    {
        juce::Label nameLabel;
        juce::Label ccLabel;
        juce::TextButton learnButton;
        // Index in [0, CCMappingManager::numMappableControls) given by buildMidiMappingRows;
        // refreshMidiMappings compares it with the manager's learn target to decide which button
        // shows as on.
        int controlId = 0;
    };

private:
    void notifySettingsChanged();
    void addSliderRow (juce::Slider& slider, juce::Label& caption, const juce::String& captionText);

    std::vector<juce::Slider*> getSliders();
    std::vector<juce::ToggleButton*> getToggles();
    std::vector<juce::Label*> getLabels();
    int layoutContent (int visibleWidth);

    // Adds each row's components to content, so content must exist before this runs.
    void buildMidiMappingRows();
    void toggleMidiLearn (int controlId);
    // Installed on the controller map; may run on the audio thread, so it only posts a refresh.
    static void mappingsChanged (juce::Component::SafePointer<OptionsDialog> panel);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Members are destroyed in reverse declaration order, so each attachment declared below goes
    // before the slider or toggle it binds.
    juce::AudioProcessorValueTreeState& parameters;
    CCMappingManager& ccMappingManager;
    std::function<void()> onSettingsChanged;

    juce::Viewport viewport;
    // Scrolled by viewport; the MIDI row components are children of this component, not of the
    // panel.
    std::unique_ptr<juce::Component> content;

    juce::Label titleLabel;

    juce::Label stutterHeader;
    juce::Slider stutterVolStartSlider, stutterVolEndSlider;
    juce::Label stutterVolStartLabel, stutterVolEndLabel;
    juce::Slider stutterPitchStartSlider, stutterPitchEndSlider;
    juce::Label stutterPitchStartLabel, stutterPitchEndLabel;
    juce::Slider stutterXfadeSlider;
    juce::Label stutterXfadeLabel;
    std::unique_ptr<SliderAttachment> stutterVolStartAttachment, stutterVolEndAttachment,
        stutterPitchStartAttachment, stutterPitchEndAttachment, stutterXfadeAttachment;

    juce::Label outputHeader;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::ToggleButton stereoToggle;
    std::unique_ptr<SliderAttachment> volumeAttachment;
    std::unique_ptr<ButtonAttachment> stereoAttachment;

    juce::Label sequencerHeader;
    juce::Slider stepsSlider, stepDurationSlider, rerollBeatsSlider;
    juce::Label stepsLabel, stepDurationLabel, rerollBeatsLabel;
    juce::ToggleButton withReplacementToggle;
    std::unique_ptr<SliderAttachment> stepsAttachment, stepDurationAttachment, rerollBeatsAttachment;
    std::unique_ptr<ButtonAttachment> withReplacementAttachment;

    juce::Label onsetHeader;
    juce::Label methodLabel;
    juce::ComboBox methodBox;
    juce::ToggleButton optimizeToggle;
    juce::Label optimizeWindowLabel;
    juce::Slider optimizeWindowSlider;
    juce::Label consensusClusterLabel;
    juce::Slider consensusClusterSlider;
    juce::ToggleButton useMinimumSpacingToggle;
    juce::Label minimumSpacingLabel;
    juce::Slider minimumSpacingSlider;

    juce::Label breakHeader;
    juce::ToggleButton allowReverseToggle, allowStutterToggle, allowTimestretchToggle, allowTapestopToggle,
        allowJumpToggle, allowRerollToggle;
    std::unique_ptr<ButtonAttachment> allowReverseAttachment, allowStutterAttachment, allowTimestretchAttachment,
        allowTapestopAttachment, allowJumpAttachment;

    juce::Label generalHeader;
    juce::ToggleButton disableTooltipsToggle;
    juce::Label versionLabel;

    juce::Label midiHeader;
    // Rows are held by unique_ptr so their labels and buttons keep fixed addresses as the vector
    // grows, because content refers to its children by address; they are declared after content,
    // so they are destroyed first.
    std::vector<std::unique_ptr<MidiMappingRow>> midiMappingRows;

    // Kept by value.
    ColourPalette colourPalette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsDialog)
};
