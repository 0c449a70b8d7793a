/*
 * Checks the editor's fixed 800 by 550 window: the exact bounds of its children in the simplified,
 * advanced and settings layouts, which children each layout shows, and the z-order of overlays. It
 * also checks how a new or closing editor treats the processor's state. Children are named through
 * the PICK macro, which yields the member's name for failure messages and a lambda that finds the
 * member on any editor, so one table serves every freshly opened editor. Layouts are reached by
 * clicking the header buttons and pumping the message loop until the editor's mode flags agree.
 */
#include "EditorFixture.h"

#include <functional>

using Editor = ZindravelAudioProcessorEditor;

namespace
{
using Pick = std::function<juce::Component& (Editor&)>;

// Expands to two initializers, a name string and a lambda, so one PICK fills two adjacent fields
// of a brace initializer; Case below takes two PICKs to fill its four fields.
#define PICK(member) #member, [] (Editor& e) -> juce::Component& { return e.member; }

struct BoundsCase
{
    const char* name;
    Pick pick;
    juce::Rectangle<int> expected;
};

enum class Layout
{
    simplified,
    advanced,
    settings
};

// The simplified layout is what a new editor opens in, so it needs no click. triggerClick only
// posts; the handler runs later from the message loop.
void showLayout (Editor& editor, Layout layout)
{
    if (layout == Layout::advanced)
        editor.advancedButton.triggerClick();
    if (layout == Layout::settings)
        editor.settingsButton.triggerClick();
}

void expectBounds (Editor& editor, const std::vector<BoundsCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ (c.pick (editor).getBounds(), c.expected) << c.name;
}
} // namespace

class EditorLayout : public EditorFixture
{
protected:
    // Pumps until both settingsVisible and advancedMode match the layout asked for, failing after
    // the default 5 seconds.
    void show (Layout layout)
    {
        showLayout (*editor, layout);
        ASSERT_TRUE (pumpUntil ([&] {
            return editor->settingsVisible == (layout == Layout::settings)
                && editor->advancedMode == (layout == Layout::advanced);
        }));
    }
};

TEST_F (EditorLayout, WindowIsFixedAt800By550)
{
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 550);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorLayout, SimplifiedLayoutBounds)
{
    // Rectangles are x, y, width, height. The pattern caption ends at 283 + 28 = 311 and its knob
    // starts at 303, an 8-pixel overlap.
    expectBounds (*editor, {
                               { PICK (titleLabel), { 10, 10, 180, 40 } },
                               { PICK (advancedButton), { 200, 15, 100, 30 } },
                               { PICK (settingsButton), { 305, 15, 100, 30 } },
                               { PICK (loadButton), { 410, 15, 70, 30 } },
                               { PICK (fileNameLabel), { 490, 15, 225, 30 } },
                               { PICK (startButton), { 720, 15, 70, 30 } },
                               { PICK (playModeBox), { 10, 60, 140, 35 } },
                               { PICK (autoButton), { 155, 60, 70, 35 } },
                               { PICK (spinnerOverlay), { 155, 60, 70, 35 } },
                               { PICK (evenButton), { 230, 60, 70, 35 } },
                               { PICK (sliceCountCaption), { 305, 65, 60, 25 } },
                               { PICK (sliceCountLabel), { 365, 65, 40, 25 } },
                               { PICK (sourceBpmCaption), { 415, 65, 90, 25 } },
                               { PICK (sourceBpmLabel), { 505, 65, 50, 25 } },
                               { PICK (targetBpmCaption), { 565, 65, 90, 25 } },
                               { PICK (targetBpmLabel), { 655, 65, 50, 25 } },
                               { PICK (preserveButton), { 715, 65, 75, 25 } }, // the row ends before 80
                               { PICK (waveformDisplay), { 10, 105, 780, 150 } },
                               { PICK (figureLabel), { 730, 256, 60, 12 } },
                               { PICK (patternCaption), { 10, 283, 390, 28 } }, // over the knob's top 8
                               { PICK (patternKnob), { 30, 303, 350, 187 } },
                               { PICK (patternValueLabel), { 18, 498, 374, 32 } },
                               { PICK (breakCaption), { 400, 283, 390, 28 } },
                               { PICK (breakKnob), { 420, 303, 350, 187 } },
                               { PICK (breakValueLabel), { 408, 498, 374, 32 } },
                           });
}

TEST_F (EditorLayout, LargeKnobCaptionsLieOverTheTopOfTheirKnobs)
{
    for (auto [caption, knob] : { std::pair<juce::Component*, juce::Component*> { &editor->patternCaption, &editor->patternKnob },
                                  { &editor->breakCaption, &editor->breakKnob } })
    {
        // A later child index means the child is drawn in front, so each caption must come after
        // its knob.
        EXPECT_EQ (caption->getBottom() - knob->getY(), 8);
        EXPECT_GT (editor->getIndexOfChildComponent (caption), editor->getIndexOfChildComponent (knob))
            << "a caption under its knob would be hidden by it";
    }
}

TEST_F (EditorLayout, OverlaysLieAboveWhatTheyCover)
{
    struct Case
    {
        const char* above;
        Pick pickAbove;
        const char* below;
        Pick pickBelow;
    };

    // For each pair, the first must have the higher child index.
    const Case cases[] = {
        { PICK (spinnerOverlay), PICK (autoButton) },        // the busy spinner hides the button it covers
        { PICK (optionsDialog), PICK (spinnerOverlay) },     // a job may run while the panel is open
        { PICK (optionsDialog), PICK (playModeBox) },
        { PICK (optionsDialog), PICK (breakValueLabel) },
        { PICK (patternValueLabel), PICK (patternKnob) },
        { PICK (breakValueLabel), PICK (breakKnob) },
    };

    for (const auto& c : cases)
        EXPECT_GT (editor->getIndexOfChildComponent (&c.pickAbove (*editor)),
                   editor->getIndexOfChildComponent (&c.pickBelow (*editor)))
            << c.above << " must lie above " << c.below;
}

TEST_F (EditorLayout, AdvancedLayoutBounds)
{
    show (Layout::advanced);
    // Four columns step 195 pixels (knobs at x 20, 215, 410, 605), with effect buttons at 274, a
    // first knob row at 334 and a second at 439, each under a 20-pixel caption.
    expectBounds (*editor, {
                               { PICK (preserveButton), { 715, 65, 75, 25 } },
                               { PICK (waveformDisplay), { 10, 105, 780, 150 } },
                               { PICK (reverseButton), { 20, 274, 175, 30 } },
                               { PICK (stretchButton), { 215, 274, 175, 30 } },
                               { PICK (stutterButton), { 410, 274, 175, 30 } },
                               { PICK (tapeStopButton), { 605, 274, 175, 30 } },
                               { PICK (rateCaption), { 10, 314, 195, 20 } },
                               { PICK (rateKnob), { 20, 334, 175, 80 } },
                               { PICK (stretchRateCaption), { 205, 314, 195, 20 } },
                               { PICK (stretchRateKnob), { 215, 334, 175, 80 } },
                               { PICK (stutterRateCaption), { 400, 314, 195, 20 } },
                               { PICK (stutterRateKnob), { 410, 334, 175, 80 } },
                               { PICK (tapeStopOnTimeCaption), { 595, 314, 195, 20 } },
                               { PICK (tapeStopOnTimeKnob), { 605, 334, 175, 80 } },
                               { PICK (crossfadeCaption), { 10, 419, 195, 20 } },
                               { PICK (crossfadeKnob), { 20, 439, 175, 80 } },
                               { PICK (stretchCaption), { 205, 419, 195, 20 } },
                               { PICK (stretchKnob), { 215, 439, 175, 80 } },
                               { PICK (stutterCaption), { 400, 419, 195, 20 } },
                               { PICK (stutterKnob), { 410, 439, 175, 80 } },
                               { PICK (tapeStopOffTimeCaption), { 595, 419, 195, 20 } },
                               { PICK (tapeStopOffTimeKnob), { 605, 439, 175, 80 } },
                           });
}

TEST_F (EditorLayout, SettingsPanelTakesEverythingBelowTheHeader)
{
    show (Layout::settings);
    // The panel runs from y 60 to 532, under the header, whose title and start button keep their
    // places.
    expectBounds (*editor, { { PICK (optionsDialog), { 10, 60, 780, 472 } },
                             { PICK (titleLabel), { 10, 10, 180, 40 } },
                             { PICK (startButton), { 720, 15, 70, 30 } } });
}

TEST_F (EditorLayout, WhatEachLayoutShows)
{
    struct VisibilityCase
    {
        const char* name;
        Pick pick;
        bool simplified, advanced, settings;
    };

    // No job runs in these tests, so the spinner is shown in none of the layouts.
    const std::vector<VisibilityCase> cases = {
        { PICK (titleLabel), true, true, true },
        { PICK (fileNameLabel), true, true, true },
        { PICK (advancedButton), true, true, true },
        { PICK (settingsButton), true, true, true },
        { PICK (loadButton), true, true, true },
        { PICK (startButton), true, true, true },
        { PICK (playModeBox), true, true, false },
        { PICK (autoButton), true, true, false },
        { PICK (sliceCountLabel), true, true, false },
        { PICK (sourceBpmCaption), true, true, false },
        { PICK (targetBpmLabel), true, true, false },
        { PICK (preserveButton), true, true, false },
        { PICK (waveformDisplay), true, true, false },
        { PICK (figureLabel), true, true, false },
        { PICK (reverseButton), false, true, false },
        { PICK (tapeStopButton), false, true, false },
        { PICK (rateKnob), false, true, false },
        { PICK (rateCaption), false, true, false },
        { PICK (tapeStopOffTimeKnob), false, true, false },
        { PICK (patternKnob), true, false, false },
        { PICK (patternCaption), true, false, false },
        { PICK (patternValueLabel), true, false, false },
        { PICK (breakKnob), true, false, false },
        { PICK (breakValueLabel), true, false, false },
        { PICK (optionsDialog), false, false, true },
        { PICK (spinnerOverlay), false, false, false },
    };

    for (auto layout : { Layout::simplified, Layout::advanced, Layout::settings })
    {
        // Reopening gives each layout a fresh editor in the simplified layout, so show reaches the
        // layout with at most one click.
        closeEditor();
        openEditor();
        show (layout);

        for (const auto& c : cases)
        {
            // Picks the expected visibility for the layout being checked.
            const bool expected = layout == Layout::simplified ? c.simplified
                                : layout == Layout::advanced   ? c.advanced
                                                               : c.settings;
            EXPECT_EQ (c.pick (*editor).isVisible(), expected) << c.name << " in layout " << (int) layout;
        }
    }
}

TEST_F (EditorLayout, LayingOutAgainLeavesShownControlsShown)
{
    // Counts every hide and show; a control hidden and shown again within one layout would drop
    // an edit in progress and repaint for nothing.
    struct VisibilityCounter : juce::ComponentListener
    {
        void componentVisibilityChanged (juce::Component&) override { ++changes; }
        int changes = 0;
    };

    const std::vector<std::pair<const char*, Pick>> stayingShown = {
        { PICK (waveformDisplay) }, { PICK (figureLabel) },    { PICK (playModeBox) },
        { PICK (sliceCountLabel) }, { PICK (sourceBpmLabel) }, { PICK (preserveButton) },
    };

    for (auto layout : { Layout::simplified, Layout::advanced })
    {
        closeEditor();
        openEditor();
        show (layout);

        // The vector is sized before any listener is added and never grows, so the addresses
        // handed to addComponentListener stay valid.
        std::vector<VisibilityCounter> counters (stayingShown.size());
        for (size_t i = 0; i < stayingShown.size(); ++i)
            stayingShown[i].second (*editor).addComponentListener (&counters[i]);

        // Laying out the same layout again must not hide and reshow any of these controls.
        editor->resized();

        for (size_t i = 0; i < stayingShown.size(); ++i)
        {
            auto& component = stayingShown[i].second (*editor);
            // Each listener is removed before its counter is destroyed with the vector.
            component.removeComponentListener (&counters[i]);
            EXPECT_TRUE (component.isVisible()) << stayingShown[i].first;
            EXPECT_EQ (counters[i].changes, 0) << stayingShown[i].first << " in layout " << (int) layout;
        }
    }
}

TEST_F (EditorLayout, NewEditorStartsStraightAndStoppedWhateverTheHostRestored)
{
    closeEditor();
    set ("sequencerEnabled", 1.0f);
    // The restored state carries an enabled sequencer and pattern 5; the new editor must still
    // open straight, stopped and in the simplified layout.
    processor.applySequencerPattern (5, true);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // A round trip through the state brings the values back as a host restore would.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_GT (get ("sequencerEnabled"), 0.5f);

    openEditor();
    // One timer tick lets the labels and buttons show what the editor now holds.
    editor->timerCallback();

    EXPECT_FALSE (editor->advancedMode);
    EXPECT_TRUE (editor->patternKnob.isVisible());
    EXPECT_EQ (editor->advancedButton.getButtonText(), "LET'S GO!");
    EXPECT_FALSE (editor->advancedButton.getToggleState());
    EXPECT_EQ (editor->patternValueLabel.getText(), "STRAIGHT");
    EXPECT_EQ (processor.currentPattern, 1);
    EXPECT_LT (get ("sequencerEnabled"), 0.5f);
    EXPECT_FALSE (editor->startButton.getToggleState());
    EXPECT_EQ (editor->startButton.getButtonText(), "START");
    EXPECT_EQ (editor->fileNameLabel.getText(), "");
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::even);
}

TEST_F (EditorLayout, ClosingLeavesTheEnginePlaying)
{
    processor.engine.loadBuffer (sine (44100), sampleRate);
    processor.engine.triggerSlice (0, false);
    ASSERT_TRUE (processor.engine.isPlaying());

    // Destroying the editor must not stop a slice that is sounding.
    closeEditor();

    EXPECT_TRUE (processor.engine.isPlaying());
}

TEST_F (EditorLayout, ClosingDuringAStretchJoinsTheJobAndInstallsNothing)
{
    // Six seconds of stereo sine, to be stretched from 170 to 120 BPM with pitch kept, so the job
    // is long enough to be running when the editor closes.
    processor.engine.loadBuffer (sine (44100 * 6, 220.0, 2), sampleRate);
    set ("pitchPreserve", 1.0f);
    set ("sourceBPM", 170.0f);
    set ("targetBPM", 120.0f);
    processor.engine.setPlayBufferStretched (true);

    editor->startPitchPreserve();
    // The pitch-preserve job must be running when the editor is closed.
    ASSERT_TRUE (editor->pitchPreserveRunning);

    closeEditor(); // returns once the job has seen the exit request
    pump (300);    // a result it posted finds no editor

    const juce::ScopedLock sl (processor.engine.lock);
    // The play buffer keeps its 264600 samples, so no stretched result was put in place.
    EXPECT_EQ (processor.engine.playBuffer.getNumSamples(), 44100 * 6);
}
