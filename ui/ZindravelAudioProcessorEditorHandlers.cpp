/*
 * The editor's control handlers: they switch between the simplified, advanced and settings
 * layouts, pick a slice mode and re-slice, turn knob values into label text, pass typed numbers to
 * host-visible parameters, and pass waveform clicks and marker drags to the engine. They also
 * record which effect buttons the user holds and recolour every control from a fresh palette.
 * Handlers that change slices or options save the per-file memory afterwards. Those that touch the
 * engine's slice points hold the engine lock while doing so.
 */
#include "ZindravelAudioProcessorEditor.h"

#include "../engine/ZindravelAudioProcessor.h"
#include "EditorEngineAccess.h"

#include <cmath>

namespace
{
// Pattern numbers with names of their own on the knob label; every other pattern shows as a
// number.
constexpr long straightPattern = 1;
constexpr long reRollingPattern = 18;
// How far a slice point may stray from i/n and still count as lying on the even grid.
constexpr float evenGridTolerance = 0.001f;
} // namespace

// While the settings panel is open, this button only closes it and keeps advancedMode as it was.
// Otherwise it flips between the simplified and advanced layouts. Either way it ends lit, showing
// that the panel is closed.
void ZindravelAudioProcessorEditor::advancedButtonClicked()
{
    if (settingsVisible)
    {
        // Back to whichever layout was under the panel.
        settingsVisible = false;
        settingsButton.setToggleState (false, juce::dontSendNotification);
        advancedButton.setToggleState (true, juce::dontSendNotification);
        optionsDialog.setVisible (false);
    }
    else
    {
        advancedMode = ! advancedMode;
        advancedButton.setButtonText (advancedMode ? "CAREFUL!" : "LET'S GO!");
        advancedButton.setToggleState (true, juce::dontSendNotification);
    }

    // resized lays out whichever view the two flags now select.
    resized();
}

void ZindravelAudioProcessorEditor::settingsButtonClicked()
{
    // The two buttons' toggles always end opposite, so the lit one tells whether the panel is
    // open.
    settingsVisible = ! settingsVisible;
    settingsButton.setToggleState (settingsVisible, juce::dontSendNotification);
    advancedButton.setToggleState (! settingsVisible, juce::dontSendNotification);
    optionsDialog.setVisible (settingsVisible);
    resized();
}

void ZindravelAudioProcessorEditor::autoButtonClicked()
{
    // The mode is stored before slicing starts, so a later sample without stored slices is sliced
    // the same way.
    sliceMode = SliceMode::automatic;
    startAutoSlice();
}

void ZindravelAudioProcessorEditor::evenButtonClicked()
{
    sliceMode = SliceMode::even;
    applyEvenSlices();
}

juce::String ZindravelAudioProcessorEditor::patternKnobTextFromValue (double value) const
{
    // Example: 1.4 rounds to 1 and shows STRAIGHT, 5.6 rounds to 6 and shows "5", and 18 shows
    // RE-ROLLING.
    const auto n = std::lround (value);
    if (n == straightPattern)
        return "STRAIGHT";
    if (n == reRollingPattern)
        return "RE-ROLLING";

    // Patterns 2 to 17 play that many random-sequence entries less one.
    return juce::String ((juce::int64) (n - 1));
}

void ZindravelAudioProcessorEditor::patternKnobValueChanged()
{
    // Rounded the same way as the label text, so the pattern that plays is the one the label
    // names.
    audioProcessor.applySequencerPattern ((int) std::lround (patternKnob.getValue()), true);
    patternValueLabel.setText (patternKnobTextFromValue (patternKnob.getValue()), juce::dontSendNotification);
}

void ZindravelAudioProcessorEditor::breakKnobValueChanged()
{
    updateBreakLabel();
}

void ZindravelAudioProcessorEditor::updateBreakLabel()
{
    const auto value = breakKnob.getValue();
    // Example: 99.6 rounds to 100 and shows "100%"; only a value of 100 or more shows WTF.
    const auto text = value >= 100.0 ? juce::String ("WTF") : juce::String ((juce::int64) std::lround (value)) + "%";
    breakValueLabel.setText (text, juce::dontSendNotification);
}

void ZindravelAudioProcessorEditor::valueLabelTextChanged (juce::Label& label,
                                                           const std::function<void (float)>& onValueEntered)
{
    // The leading number of the text; 0 when there is none.
    if (onValueEntered)
        onValueEntered ((float) label.getText().getDoubleValue());
}

void ZindravelAudioProcessorEditor::sourceBpmEntered (float value)
{
    EditorEngineAccess::setPlainValueNotifyingHost (audioProcessor.parameters, "sourceBPM", value);
}

void ZindravelAudioProcessorEditor::targetBpmEntered (float value)
{
    EditorEngineAccess::setPlainValueNotifyingHost (audioProcessor.parameters, "targetBPM", value);
}

void ZindravelAudioProcessorEditor::sliceCountEntered (float value)
{
    EditorEngineAccess::setPlainValueNotifyingHost (audioProcessor.parameters, "numSlices", value);

    // The engine still holds the slicing made with the previous count (the audio callback
    // brings the count over at its next block): slices off the even grid came from automatic
    // slicing or dragged markers, so the new count is found the same way.
    bool onEvenGrid = true;
    {
        auto& engine = audioProcessor.engine;
        const juce::ScopedLock sl (engine.lock);
        const int n = engine.numSlices;
        // Checks all n + 1 boundaries, 0 to n, against i / n. For n = 4 the points must be 0,
        // 0.25, 0.5, 0.75 and 1, each within 0.001. A boundary the engine lacks counts as 0, which
        // only fits at i = 0. With n = 0 the loop never runs and the count counts as even.
        for (int i = 0; n > 0 && i <= n && onEvenGrid; ++i)
        {
            const float position = i < (int) engine.slicePoints.size() ? engine.slicePoints[(size_t) i] : 0.0f;
            onEvenGrid = std::abs (position - (float) i / (float) n) <= evenGridTolerance;
        }
    }

    if (onEvenGrid)
    {
        sliceMode = SliceMode::even;
        applyEvenSlices();
    }
    else
    {
        sliceMode = SliceMode::automatic;
        startAutoSlice();
    }
}

void ZindravelAudioProcessorEditor::waveformSliceClicked (int sliceIndex)
{
    audioProcessor.engine.triggerSlice (sliceIndex, false);
}

void ZindravelAudioProcessorEditor::waveformMarkerMoved (int markerIndex, float position)
{
    {
        auto& engine = audioProcessor.engine;
        const juce::ScopedLock sl (engine.lock);
        // The point is moved under the lock, and the save runs after the lock is released, so the
        // file's memory holds the dragged position.
        engine.setSlicePoint (markerIndex, position);
    }

    savePerFileState();
}

void ZindravelAudioProcessorEditor::optionsChanged()
{
    // The per-file memory is saved first, then the tooltip delay follows the new options, then the
    // global settings file is written.
    savePerFileState();
    applyTooltipSetting();
    saveGlobalSettings();
}

void ZindravelAudioProcessorEditor::mouseUp (const juce::MouseEvent& event)
{
    // Runs after the button's own mouse-up, so its toggle state is already the clicked one.
    const std::pair<juce::TextButton*, std::atomic<bool>*> heldEffects[] = {
        { &reverseButton, &audioProcessor.reverseHeldByUser },
        { &stretchButton, &audioProcessor.timestretchHeldByUser },
        { &stutterButton, &audioProcessor.stutterHeldByUser },
        { &tapeStopButton, &audioProcessor.tapeStopHeldByUser },
    };

    // Only these four buttons are tracked; a mouse-up on any other component leaves every held
    // flag as it was.
    for (auto [button, held] : heldEffects)
        if (event.eventComponent == button)
            held->store (button->getToggleState());
}

void ZindravelAudioProcessorEditor::applyColourTheme()
{
    // The palette is rebuilt and handed to the waveform, the dialog and the spinner. The spinner
    // is repainted straight away because it only gets the new palette by assignment.
    colourPalette = createEditorPalette();

    waveformDisplay.setColourPalette (colourPalette);
    optionsDialog.setColourPalette (colourPalette);
    spinnerOverlay.colourPalette = colourPalette;
    spinnerOverlay.repaint();

    const auto text = colourPalette.text;
    // Unlit buttons and the play-mode box use a brightened background; lit buttons use the plain
    // one.
    const auto buttonOff = colourPalette.buttonBackground.brighter (0.2f);

    for (auto* label : { &titleLabel, &fileNameLabel, &sourceBpmLabel, &targetBpmLabel, &sliceCountLabel,
                         &sourceBpmCaption, &targetBpmCaption, &sliceCountCaption, &rateCaption, &stretchCaption,
                         &stretchRateCaption, &crossfadeCaption, &stutterCaption, &stutterRateCaption,
                         &tapeStopOnTimeCaption, &tapeStopOffTimeCaption, &patternCaption, &breakCaption,
                         &patternValueLabel, &breakValueLabel, &figureLabel })
    {
        label->setColour (juce::Label::textColourId, text);
        label->setColour (juce::Label::textWhenEditingColourId, text);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    }

    // Runs after the loop above, so the three editable value labels get a filled background and a
    // black outline instead of the transparent outline just set.
    for (auto* label : { &sourceBpmLabel, &targetBpmLabel, &sliceCountLabel })
    {
        label->setColour (juce::Label::backgroundColourId, colourPalette.buttonBackground);
        label->setColour (juce::Label::outlineColourId, juce::Colours::black);
    }

    for (auto* button : getTextButtons())
    {
        button->setColour (juce::TextButton::buttonColourId, buttonOff);
        button->setColour (juce::TextButton::buttonOnColourId, colourPalette.buttonBackground);
        button->setColour (juce::TextButton::textColourOffId, text);
        button->setColour (juce::TextButton::textColourOnId, text);
        // Every text button is drawn with the main knobs' look and feel.
        button->setLookAndFeel (&mainKnobLookAndFeel);
    }

    playModeBox.setColour (juce::ComboBox::backgroundColourId, buttonOff);
    playModeBox.setColour (juce::ComboBox::textColourId, text);
    playModeBox.setColour (juce::ComboBox::outlineColourId, colourPalette.outline);
    playModeBox.setColour (juce::ComboBox::arrowColourId, colourPalette.outline);

    for (auto* knob : getKnobs())
    {
        knob->setColour (juce::Slider::textBoxTextColourId, text);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }

    repaint();
}
