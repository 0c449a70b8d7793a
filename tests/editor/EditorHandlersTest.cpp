/*
 * Drives the editor's handlers the way the message loop would. Button clicks go through
 * triggerClick and are then flushed with deliverPostedMessages, typed values come through a
 * label's synchronous notification or its text editor, and mouse-ups come through a hand-built
 * MouseEvent. The tests check what a handler leaves in the processor's parameters and flags, in
 * the slice engine, or in the editor's own controls and state. Engine slice points are always read
 * under the engine lock. Automatic slicing runs as a job that the tests wait out with pumpUntil,
 * so it is finished before the fixture closes the editor.
 */
#include "EditorFixture.h"

using Editor = ZindravelAudioProcessorEditor;

class EditorHandlers : public EditorFixture
{
protected:
    // As a gtest rule, the ASSERT here ends only this helper on a timeout, not the calling test;
    // the failure is still recorded.
    void click (juce::Button& button)
    {
        button.triggerClick(); // posted: the handler runs from the message loop
        ASSERT_TRUE (deliverPostedMessages());
    }

    void enter (juce::Label& label, const juce::String& text)
    {
        // A synchronous notification runs the label's listener before setText returns, as if the
        // user had confirmed the text.
        label.setText (text, juce::sendNotificationSync);
    }

    // The mouse-up the editor hears from a button it listens to.
    void mouseUpOn (juce::Component& component)
    {
        // The event is a single, undragged click at the origin, with the given component as both
        // its event and originating component, so the editor sees the mouse-up as coming from that
        // component.
        const auto& source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, {},
                                      now, 1, false);
        editor->mouseUp (event);
    }

    std::vector<float> engineSlices()
    {
        // Holding the engine lock keeps the returned vector consistent while the engine could be
        // changing its slice points.
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.slicePoints;
    }
};

// Each case reopens the editor, so no layout carries over from the case before. For example, "LSL"
// enters the advanced layout, opens settings over it, then closes settings and returns to the
// advanced layout with advanced mode still on. "LS" keeps advancedMode on while the panel hides
// the advanced button's toggle.
TEST_F (EditorHandlers, LayoutSwitchSequences)
{
    struct Case
    {
        const char* clicks; // L: LET'S GO!, S: SETTINGS
        bool settings, advanced;
        const char* advancedText;
        bool advancedShownOn, settingsShownOn;
    };

    const Case cases[] = {
        { "", false, false, "LET'S GO!", false, false },
        { "L", false, true, "CAREFUL!", true, false },
        { "LL", false, false, "LET'S GO!", true, false },
        { "S", true, false, "LET'S GO!", false, true },
        { "SL", false, false, "LET'S GO!", true, false },
        { "LS", true, true, "CAREFUL!", false, true },
        { "LSL", false, true, "CAREFUL!", true, false }, // back to the layout under the panel
        { "LSS", false, true, "CAREFUL!", true, false },
        { "LSLL", false, false, "LET'S GO!", true, false },
    };

    for (const auto& c : cases)
    {
        closeEditor();
        openEditor();
        for (const char* k = c.clicks; *k != 0; ++k)
            click (*k == 'L' ? (juce::Button&) editor->advancedButton : (juce::Button&) editor->settingsButton);

        const juce::String where = juce::String ("after \"") + c.clicks + "\"";
        EXPECT_EQ (editor->settingsVisible, c.settings) << where;
        EXPECT_EQ (editor->advancedMode, c.advanced) << where;
        EXPECT_EQ (editor->advancedButton.getButtonText(), c.advancedText) << where;
        EXPECT_EQ (editor->advancedButton.getToggleState(), c.advancedShownOn) << where;
        EXPECT_EQ (editor->settingsButton.getToggleState(), c.settingsShownOn) << where;
        EXPECT_EQ (editor->optionsDialog.isVisible(), c.settings) << where;
        // The reverse button marks the advanced layout and the pattern knob the simplified one;
        // the settings panel hides both.
        EXPECT_EQ (editor->reverseButton.isVisible(), ! c.settings && c.advanced) << where;
        EXPECT_EQ (editor->patternKnob.isVisible(), ! c.settings && ! c.advanced) << where;
    }
}

TEST_F (EditorHandlers, ZoltText)
{
    struct Case
    {
        double value;
        const char* text;
    };

    // The cases fit rounding to the nearest whole value: 1 shows STRAIGHT, 2 to 17 show one less
    // than the value (9 shows 8), and 18 shows RE-ROLLING. 1.5 and 17.5 round upward.
    for (const auto& c : { Case { 1.0, "STRAIGHT" }, Case { 1.4, "STRAIGHT" }, Case { 1.5, "1" }, Case { 2.0, "1" },
                           Case { 9.0, "8" }, Case { 17.0, "16" }, Case { 17.5, "RE-ROLLING" },
                           Case { 18.0, "RE-ROLLING" } })
        EXPECT_EQ (editor->patternKnobTextFromValue (c.value), c.text) << c.value;
}

TEST_F (EditorHandlers, ZoltKnobAppliesItsPattern)
{
    // Knob value 5 picks pattern 5, whose label reads 4, as the text table above gives, and the
    // sequencer's step count is set to the same 4.
    editor->patternKnob.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentPattern, 5);
    EXPECT_EQ ((int) get ("sequencerNumSteps"), 4); // the step count follows the pattern
    EXPECT_EQ (editor->patternValueLabel.getText(), "4");

    editor->patternKnob.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentPattern, 1);
    EXPECT_EQ (editor->patternValueLabel.getText(), "STRAIGHT");
}

TEST_F (EditorHandlers, BreakText)
{
    struct Case
    {
        double value;
        const char* text;
    };

    // Values 0 to 99 show as percentages and 100 as WTF. The parameter takes the plain knob value
    // unchanged.
    for (const auto& c : { Case { 0.0, "0%" }, Case { 1.0, "1%" }, Case { 99.0, "99%" }, Case { 100.0, "WTF" } })
    {
        editor->breakKnob.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (editor->breakValueLabel.getText(), c.text) << c.value;
        EXPECT_FLOAT_EQ (get ("breakAmount"), (float) c.value) << "the knob drives the parameter";
    }
}

TEST_F (EditorHandlers, BreakLabelShowsARestoredAmountAtOpening)
{
    closeEditor();
    // Setting the amount before the editor exists shows that the label is filled from the
    // parameter at construction, not only when the knob changes.
    set ("breakAmount", 42.0f);
    openEditor();
    EXPECT_EQ (editor->breakValueLabel.getText(), "42%");
}

TEST_F (EditorHandlers, ValueEntries)
{
    struct Case
    {
        juce::Label Editor::*label;
        const char* text;
        const char* parameter;
        float expected;
    };

    // Values outside the range are clamped. Source BPM 500 becomes 300; "abc" reads as 0 and "-3"
    // as -3, both raised to the minimum of 20. A slice count of 0 becomes 1 and 999 becomes 128.
    const Case cases[] = {
        { &Editor::sourceBpmLabel, "140", "sourceBPM", 140.0f },
        { &Editor::sourceBpmLabel, "500", "sourceBPM", 300.0f },   // limited to the range
        { &Editor::sourceBpmLabel, "abc", "sourceBPM", 20.0f },    // no number reads as 0
        { &Editor::sourceBpmLabel, "96.5 bpm", "sourceBPM", 96.5f }, // the leading number
        { &Editor::targetBpmLabel, "174", "targetBPM", 174.0f },
        { &Editor::targetBpmLabel, "-3", "targetBPM", 20.0f },
        { &Editor::sliceCountLabel, "16", "numSlices", 16.0f },
        { &Editor::sliceCountLabel, "0", "numSlices", 1.0f },
        { &Editor::sliceCountLabel, "999", "numSlices", 128.0f },
    };

    for (const auto& c : cases)
    {
        // The pointer to member picks the case's label on the editor that is open now.
        enter ((*editor).*(c.label), c.text);
        EXPECT_NEAR (get (c.parameter), c.expected, 1.0e-4f) << c.parameter << " from \"" << c.text << "\"";
    }
}

TEST_F (EditorHandlers, SliceCountReslicesAsTheSlicesInPlaceWereMade)
{
    // One second with a click every 2205 samples gives twenty clicks for automatic slicing to
    // find.
    processor.engine.loadBuffer (clickTrack (44100, 2205), sampleRate);

    // Even slices in place: the new count is cut evenly at once.
    processor.engine.setEvenSlices (8);
    // With even slices in place, 12 is cut at once into 13 boundaries at i/12, and no job starts.
    enter (editor->sliceCountLabel, "12");
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::even);
    auto slices = engineSlices();
    ASSERT_EQ (slices.size(), 13u);
    for (size_t i = 0; i < slices.size(); ++i)
        EXPECT_NEAR (slices[i], (float) i / 12.0f, 1.0e-6f);

    // Slices off the even grid (automatic slicing, dragged markers): the new count is found
    // by automatic slicing.
    processor.engine.setSlicePoints ({ 0.0f, 0.1f, 0.45f, 0.8f, 1.0f }, false);
    // The inner boundaries 0.1, 0.45 and 0.8 are off the quarter grid, so the new count starts the
    // automatic-slicing job, with the spinner over the auto button.
    enter (editor->sliceCountLabel, "6");
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::automatic);
    EXPECT_TRUE (editor->autoSliceRunning);
    EXPECT_TRUE (editor->spinnerOverlay.isVisible());
    // Waiting up to 20 seconds for the job means it never outlives the test; the spinner must be
    // gone once the job has finished.
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->autoSliceRunning; }, 20000));
    EXPECT_FALSE (editor->spinnerOverlay.isVisible());
}

TEST_F (EditorHandlers, SliceCountTreatsSlicesWithinAThousandthOfTheGridAsEven)
{
    struct Case
    {
        float offset; // of one inner boundary of four even slices
        int expectedMode;
    };

    // A boundary counts as even within a thousandth. For example, 0.5009 is 0.0009 from the grid
    // point 0.5 and counts as even, while 0.5011 does not.
    const Case cases[] = {
        { 0.0f, Editor::SliceMode::even },
        { 0.0009f, Editor::SliceMode::even },
        { -0.0009f, Editor::SliceMode::even },
        { 0.0011f, Editor::SliceMode::automatic },
        { -0.0011f, Editor::SliceMode::automatic },
    };

    processor.engine.loadBuffer (clickTrack (44100, 2205), sampleRate);

    for (const auto& c : cases)
    {
        // Each case restores four even slices, then moves only the middle boundary by the case's
        // offset.
        set ("numSlices", 4.0f);
        processor.engine.setEvenSlices (4);
        processor.engine.setSlicePoints ({ 0.0f, 0.25f, 0.5f + c.offset, 0.75f, 1.0f }, false);
        editor->timerCallback(); // shows "4", so that typing 6 is a change

        enter (editor->sliceCountLabel, "6");

        EXPECT_EQ (editor->sliceMode, c.expectedMode) << "boundary off the grid by " << c.offset;
        EXPECT_EQ (editor->autoSliceRunning, c.expectedMode == Editor::SliceMode::automatic) << c.offset;
        // Even cases start no job, so this returns at once. Automatic cases wait, so the next case
        // starts with no job running.
        ASSERT_TRUE (pumpUntil ([&] { return ! editor->autoSliceRunning; }, 20000));
    }
}

TEST_F (EditorHandlers, SlicingButtonsSetTheSliceMode)
{
    processor.engine.loadBuffer (clickTrack (44100, 2205), sampleRate);
    set ("numSlices", 4.0f);

    // With four slices the auto button starts a job, which must end before the even button cuts
    // five boundaries, the second at 0.25.
    click (editor->autoButton);
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::automatic);
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->autoSliceRunning; }, 20000));

    click (editor->evenButton);
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::even);
    const auto slices = engineSlices();
    ASSERT_EQ (slices.size(), 5u);
    EXPECT_NEAR (slices[1], 0.25f, 1.0e-6f);
}

TEST_F (EditorHandlers, HeldEffectsComeFromTheButtonsMouseUp)
{
    struct Case
    {
        juce::TextButton Editor::*button;
        std::atomic<bool> ZindravelAudioProcessor::*held;
    };

    const Case cases[] = {
        { &Editor::reverseButton, &ZindravelAudioProcessor::reverseHeldByUser },
        { &Editor::stretchButton, &ZindravelAudioProcessor::timestretchHeldByUser },
        { &Editor::stutterButton, &ZindravelAudioProcessor::stutterHeldByUser },
        { &Editor::tapeStopButton, &ZindravelAudioProcessor::tapeStopHeldByUser },
    };

    for (const auto& c : cases)
    {
        auto& button = (*editor).*(c.button);
        auto& held = processor.*(c.held);

        // Each effect's mouse-up copies its button's toggle state into the processor's held flag.
        button.setToggleState (true, juce::dontSendNotification); // the click has toggled it
        mouseUpOn (button);
        EXPECT_TRUE (held.load()) << button.getButtonText();

        // A mouse-up elsewhere, or one that did not complete a click, leaves the flag to the button.
        button.setToggleState (false, juce::dontSendNotification);
        // Mouse-ups from the start button and from the editor itself leave the flag true although
        // the toggle is now off; only the effect's own mouse-up copies the false.
        mouseUpOn (editor->startButton);
        mouseUpOn (*editor);
        EXPECT_TRUE (held.load()) << button.getButtonText();
        mouseUpOn (button);
        EXPECT_FALSE (held.load()) << button.getButtonText();
    }
}

TEST_F (EditorHandlers, WaveformClickPlaysTheSlice)
{
    processor.engine.loadBuffer (sine (44100), sampleRate);
    processor.engine.setEvenSlices (8);

    // Clicking slice 3 of eight starts it: the engine plays with slice 3 current.
    editor->waveformSliceClicked (3);
    {
        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_TRUE (processor.engine.playing);
        EXPECT_EQ (processor.engine.currentSlice, 3);
    }

    // A second click on the sounding slice releases it instead of starting it again; still in
    // its attack, the release follows once the attack completes.
    editor->waveformSliceClicked (3);
    // After the second click no slice is current. No audio block runs between the clicks, so the
    // envelope may still be in its attack with a release queued; either state passes.
    const juce::ScopedLock sl (processor.engine.lock);
    EXPECT_EQ (processor.engine.currentSlice, -1);
    EXPECT_TRUE (processor.engine.envelopeState == SliceEngine::EnvelopeState::release
                 || (processor.engine.envelopeState == SliceEngine::EnvelopeState::attack
                     && processor.engine.releaseAfterAttack));
}

TEST_F (EditorHandlers, MarkerMovesOnlyAnExistingBoundary)
{
    processor.engine.loadBuffer (sine (44100), sampleRate);
    processor.engine.setEvenSlices (4);

    // Four slices have boundaries 0 to 4; boundary 1 moves from 0.25 to 0.2.
    editor->waveformMarkerMoved (1, 0.2f);
    EXPECT_NEAR (engineSlices()[1], 0.2f, 1.0e-6f);

    const auto before = engineSlices();
    // Indices 9 and -1 name no boundary, so neither call changes any slice point.
    editor->waveformMarkerMoved (9, 0.6f);
    editor->waveformMarkerMoved (-1, 0.6f);
    EXPECT_EQ (engineSlices(), before);
}

TEST_F (EditorHandlers, TooltipSwitchSetsTheDelayAndWritesTheSettings)
{
    // The file is deleted each round, so its existence afterwards shows that optionsChanged wrote
    // it. The switch appears as a quoted XML attribute value, "1" or "0".
    const auto settingsFile = Editor::getSettingsFileOptions().getDefaultFile();
    EXPECT_EQ (editor->getTooltipDelayMs(), 700);

    for (bool disabled : { true, false })
    {
        settingsFile.deleteFile();
        editor->optionsDialog.setDisableTooltips (disabled);
        editor->optionsChanged();

        // Disabled tooltips get a 999999999 ms delay and enabled ones 700 ms.
        EXPECT_EQ (editor->getTooltipDelayMs(), disabled ? 999999999 : 700);
        ASSERT_TRUE (settingsFile.existsAsFile());
        EXPECT_TRUE (settingsFile.loadFileAsString().contains (disabled ? "\"1\"" : "\"0\"")) << settingsFile.loadFileAsString();
    }
}

TEST_F (EditorHandlers, ColourTheme)
{
    const auto palette = createEditorPalette();
    const juce::Colour buttonOff (0x22fdf5be); // the preset's 0x22fdf4b2, brighter by 0.2
    ASSERT_EQ (palette.buttonBackground, juce::Colour (0x22fdf4b2));

    for (auto* button : { &editor->advancedButton, &editor->loadButton, &editor->startButton, &editor->tapeStopButton })
    {
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), buttonOff);
        // Off, the buttons use the brightened colour; on, they use the palette's own button
        // background.
        EXPECT_EQ (button->findColour (juce::TextButton::buttonOnColourId), palette.buttonBackground);
        EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), palette.text);
        // These buttons share the main knob look-and-feel. The rate knob uses the bipolar one and
        // the stutter knob the plain one.
        EXPECT_EQ (&button->getLookAndFeel(), &editor->mainKnobLookAndFeel);
    }

    EXPECT_EQ (editor->playModeBox.findColour (juce::ComboBox::backgroundColourId), buttonOff);
    EXPECT_EQ (editor->playModeBox.findColour (juce::ComboBox::arrowColourId), palette.outline);
    EXPECT_EQ (editor->sourceBpmLabel.findColour (juce::Label::outlineColourId), juce::Colours::black);
    EXPECT_EQ (editor->sourceBpmLabel.findColour (juce::Label::backgroundColourId), palette.buttonBackground);
    EXPECT_EQ (editor->rateCaption.findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (editor->figureLabel.findColour (juce::Label::textColourId), palette.text);
    EXPECT_EQ (editor->stutterKnob.findColour (juce::Slider::textBoxTextColourId), palette.text);
    EXPECT_EQ (&editor->rateKnob.getLookAndFeel(), &editor->bipolarKnobLookAndFeel);
    EXPECT_EQ (&editor->stutterKnob.getLookAndFeel(), &editor->knobLookAndFeel);
    EXPECT_EQ (&editor->breakKnob.getLookAndFeel(), &editor->mainKnobLookAndFeel);
}

TEST_F (EditorHandlers, RateKnobPutsUnityAtTheMiddleOfItsTravel)
{
    auto& knob = editor->rateKnob;
    // A linear 0.1 to 4 range would put 1.0 at (1 - 0.1) / 3.9, about 0.23 of the travel. Finding
    // it at 0.5 shows the knob is skewed so that unity sits in the middle.
    EXPECT_NEAR (knob.valueToProportionOfLength (1.0), 0.5, 1.0e-6);
    EXPECT_EQ (knob.getMinimum(), 0.1);
    EXPECT_EQ (knob.getMaximum(), 4.0);

    knob.setValue (2.0, juce::sendNotificationSync);
    // The knob's skew only shapes its travel, so 2.0 arrives in the rate parameter as 2.0.
    EXPECT_NEAR (get ("rate"), 2.0f, 1.0e-3f); // still converted through the parameter's range
}

TEST_F (EditorHandlers, TypedValuesCountOnlyWhenConfirmedAndChanged)
{
    processor.engine.loadBuffer (sine (44100), sampleRate);
    set ("numSlices", 4.0f);
    processor.engine.setSlicePoints ({ 0.0f, 0.1f, 0.45f, 0.8f, 1.0f }, false); // as dragged markers leave them
    // One timer tick shows "4" in the label, so that typing "4" counts as no change.
    editor->timerCallback();
    const auto dragged = engineSlices();

    auto& label = editor->sliceCountLabel;
    // Opens the label's text editor, replaces its text without notifying, and closes it, either
    // keeping or discarding the edit. The ASSERT ends only the lambda.
    const auto typeAndLeave = [&] (const juce::String& text, bool discard) {
        label.showEditor();
        ASSERT_NE (label.getCurrentTextEditor(), nullptr);
        label.getCurrentTextEditor()->setText (text, false);
        label.hideEditor (discard);
    };

    typeAndLeave ("4", false); // the text shown, confirmed: nothing runs
    EXPECT_EQ (engineSlices(), dragged);
    EXPECT_FALSE (editor->autoSliceRunning);

    typeAndLeave ("9", true); // escape: discarded
    // The discarded "9" leaves both the parameter and the label at 4.
    EXPECT_EQ ((int) get ("numSlices"), 4);
    EXPECT_EQ (label.getText(), "4");

    // 120 is set first so that 133.3 is a change and the kept edit is seen to reach the parameter.
    set ("sourceBPM", 120.0f);
    editor->sourceBpmLabel.showEditor();
    editor->sourceBpmLabel.getCurrentTextEditor()->setText ("133.3", false);
    editor->sourceBpmLabel.hideEditor (false); // return or a loss of focus keeps the edit
    EXPECT_NEAR (get ("sourceBPM"), 133.3f, 1.0e-3f);
}
