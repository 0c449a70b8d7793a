/*
 * Drives the editor's refresh timer by calling timerCallback directly, then checks what each tick
 * copies from the processor and engine into the view. That covers the playhead lines and their
 * brightness, the tempo, slice count and pattern labels, the button texts, slice positions and
 * peaks, and the pitch-preserve debounce timer. Each test first changes parameters through set,
 * engine fields under engine.lock, or editor fields. It then ticks one or more times and reads the
 * result back, so no message loop is needed. Several tests write a label's text before the tick to
 * show whether the tick overwrites it or leaves it alone.
 */
#include "EditorFixture.h"

#include "ui/PitchPreserveDebounceTimer.h"

// The refresh timer, one tick at a time (timerCallback called directly).
class EditorRefresh : public EditorFixture
{
protected:
    // Runs one refresh synchronously, so each call sees every change made before it.
    void tick() { editor->timerCallback(); }

    // Installs a sine at the fixture's sample rate. With the default 44100 samples, the playhead
    // positions below are sample offsets divided by 44100.
    void loadSine (int numSamples = 44100)
    {
        processor.engine.loadBuffer (sine (numSamples), sampleRate);
    }
};

TEST_F (EditorRefresh, NothingLoadedHidesEveryPlayhead)
{
    {
        // A stale voice in an empty engine must not show up as a line.
        const juce::ScopedLock sl (processor.engine.lock);
        // These are set with no buffer loaded, so the tick must hide the lines because nothing is
        // loaded, not because of the playing flag.
        processor.engine.playing = true;
        processor.engine.voice.position = 1000.0;
    }
    tick();

    const auto& view = editor->waveformDisplay;
    EXPECT_FALSE (view.getPlayhead().visible);
    // A hidden playhead is also reset to 0 rather than left at the stale voice's offset.
    EXPECT_EQ (view.getPlayhead().position, 0.0f);
    EXPECT_FALSE (view.getFadingPlayhead().visible);
    EXPECT_FALSE (view.getRollPlayhead1().visible);
    EXPECT_FALSE (view.getRollPlayhead2().visible);
}

TEST_F (EditorRefresh, StoppedEngineShowsNoPlayheadAtFullBrightness)
{
    loadSine();
    tick();

    const auto main = editor->waveformDisplay.getPlayhead();
    EXPECT_FALSE (main.visible);
    EXPECT_EQ (main.position, 0.0f);
    // While stopped, the main line keeps brightness 0.85 and the fading line rests at 0.1, even
    // though neither line is visible.
    EXPECT_FLOAT_EQ (main.brightness, 0.85f);
    EXPECT_FLOAT_EQ (editor->waveformDisplay.getFadingPlayhead().brightness, 0.1f);
}

TEST_F (EditorRefresh, PlayheadBrightnessFollowsTheFades)
{
    loadSine();
    // Starts slice 0 so the engine is playing; the voice is then forced into a half-finished
    // fade-in.
    processor.engine.triggerSlice (0, false);

    auto& engine = processor.engine;
    int fadeLength = 0;
    {
        const juce::ScopedLock sl (engine.lock);
        ASSERT_TRUE (engine.playing);
        engine.voice.state = SliceEngine::VoiceState::fadeIn;
        // The fade length is read from the engine, not assumed. It must exceed 1 so that half of
        // it, by integer division, is a real fraction of it.
        fadeLength = engine.getFadeLength (engine.voice);
        ASSERT_GT (fadeLength, 1);
        engine.voice.fadeCounter = fadeLength / 2;
        engine.voice.position = 4410.0;

        // A voice that has just started fading out.
        auto fading = engine.voice;
        fading.state = SliceEngine::VoiceState::fadeOut;
        fading.fadeCounter = 0;
        fading.position = 22050.0;
        engine.fadingVoices.push_back (fading);
    }
    tick();

    // Uses the same integer division as fadeCounter, so an odd fade length gives t slightly below
    // 0.5.
    const float t = (float) (fadeLength / 2) / (float) fadeLength;
    const auto main = editor->waveformDisplay.getPlayhead();
    const auto fading = editor->waveformDisplay.getFadingPlayhead();
    EXPECT_TRUE (main.visible);
    EXPECT_NEAR (main.position, 0.1f, 1.0e-6f);
    // The expected curve is 0.1 plus 0.75 times sin(t times pi/2). At t = 0.5 that is 0.75 *
    // 0.7071 + 0.1 = 0.630, which the next check pins without the formula.
    EXPECT_NEAR (main.brightness, 0.75f * std::sin (t * 1.5707964f) + 0.1f, 1.0e-5f);
    EXPECT_NEAR (main.brightness, 0.630f, 0.01f);
    EXPECT_TRUE (fading.visible);
    EXPECT_NEAR (fading.position, 0.5f, 1.0e-6f);
    // 0.85 is the curve's value at its top, 0.75 + 0.1: a fade-out that has just begun shows at
    // full brightness.
    EXPECT_FLOAT_EQ (fading.brightness, 0.85f);
}

TEST_F (EditorRefresh, TempoLabelsChangeOnlyPastATenthOfABeat)
{
    // shownBefore is written into the label before the tick; shownAfter is what it must hold
    // afterwards. 125.5 against a shown 120.0 differs by 5.5 and is rewritten, and 120.0 against a
    // shown 120.2 differs by 0.2 and is rewritten. Texts that are not numbers are replaced with
    // the parameter at one decimal.
    struct Case
    {
        float parameter;
        const char* shownBefore;
        const char* shownAfter;
    };

    // 120.1 - 120.0 is 0.0999985 in single precision: not above the threshold.
    const Case cases[] = {
        { 120.1f, "120.0", "120.0" },
        { 125.5f, "120.0", "125.5" },
        { 120.0f, "120.2", "120.0" },
        { 90.0f, "abc", "90.0" },
        { 20.0f, "", "20.0" },
    };

    for (const auto& c : cases)
    {
        // Both tempo labels run through the same cases, each paired with its own parameter id.
        for (auto [label, id] : { std::pair<juce::Label*, const char*> { &editor->sourceBpmLabel, "sourceBPM" },
                                  { &editor->targetBpmLabel, "targetBPM" } })
        {
            set (id, c.parameter);
            // Overwritten after set, so the tick's decision is made against exactly this text.
            label->setText (c.shownBefore, juce::dontSendNotification);
            tick();
            EXPECT_EQ (label->getText(), c.shownAfter) << id << " at " << c.parameter << " showing " << c.shownBefore;
        }
    }
}

TEST_F (EditorRefresh, SliceCountLabelFollowsTheParameter)
{
    set ("numSlices", 12.0f);
    tick();
    EXPECT_EQ (editor->sliceCountLabel.getText(), "12");

    editor->sliceCountLabel.setText ("12 slices", juce::dontSendNotification); // the leading integer counts
    tick();
    // The counts are equal, so the tick leaves the typed text as it is and does not reformat it to
    // "12".
    EXPECT_EQ (editor->sliceCountLabel.getText(), "12 slices");
}

TEST_F (EditorRefresh, LabelBeingEditedIsLeftAlone)
{
    auto& label = editor->sourceBpmLabel;
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    label.getCurrentTextEditor()->setText ("13", false);

    // The parameter moves from the label's 120.0 to 150.0 while the text editor is open; five
    // ticks must not touch the label or the editor.
    set ("sourceBPM", 150.0f);
    for (int i = 0; i < 5; ++i)
        tick();

    EXPECT_TRUE (label.isBeingEdited());
    EXPECT_EQ (label.getCurrentTextEditor()->getText(), "13");
    // The label still holds its last shown value; only the open editor holds the typed 13.
    EXPECT_EQ (label.getText(), "120.0");

    label.hideEditor (true); // escape: the edit is discarded
    // With the edit discarded, the next tick writes the parameter at one decimal.
    tick();
    EXPECT_EQ (label.getText(), "150.0");
}

TEST_F (EditorRefresh, ZoltFollowsAPatternChosenElsewhereWithoutApplyingItAgain)
{
    struct Case
    {
        int pattern;
        const char* text;
    };

    for (const auto& c : { Case { 7, "6" }, Case { 18, "RE-ROLLING" }, Case { 1, "STRAIGHT" }, Case { 17, "16" } })
    {
        processor.applySequencerPattern (c.pattern, true); // as a controller does
        // A snapshot taken after the controller applied the pattern. A second application during
        // the tick would change this sequence or the step count set next.
        const auto sequence = processor.randomSequence;
        set ("sequencerNumSteps", 3.0f); // re-applying the pattern would overwrite it

        tick();

        // The knob and its label follow the processor's pattern, while the two checks after them
        // show that the tick did not apply it again.
        EXPECT_EQ (editor->patternKnob.getValue(), (double) c.pattern);
        EXPECT_EQ (editor->patternValueLabel.getText(), c.text);
        EXPECT_EQ (processor.currentPattern, c.pattern);
        EXPECT_EQ (processor.randomSequence, sequence) << "pattern " << c.pattern << " was applied again";
        EXPECT_EQ ((int) get ("sequencerNumSteps"), 3) << "pattern " << c.pattern << " was applied again";
    }
}

TEST_F (EditorRefresh, ButtonTextsFollowTheParametersAtOnce)
{
    struct Case
    {
        const char* id;
        // A pointer to a button member of the editor, so one loop checks all four buttons; it is
        // dereferenced with .* on the live editor.
        juce::TextButton ZindravelAudioProcessorEditor::*button;
        const char* on;
        const char* off;
    };

    const Case cases[] = {
        { "reverse", &ZindravelAudioProcessorEditor::reverseButton, "REVERSING!", "REVERSE!" },
        { "timestretchEnabled", &ZindravelAudioProcessorEditor::stretchButton, "STRETCHING!", "STRETCH!" },
        { "stutterEnabled", &ZindravelAudioProcessorEditor::stutterButton, "STUTTERING!", "STUTTER!" },
        { "tapeStopEnabled", &ZindravelAudioProcessorEditor::tapeStopButton, "TAPESTOPPING!", "TAPESTOP!" },
    };

    // A break event writes the parameter on the audio thread; the button's own toggle state
    // follows later, so the text must come from the parameter.
    for (const auto& c : cases)
    {
        auto& button = (*editor).*(c.button);
        // Each parameter is switched on and then off with a tick after each, so both texts come
        // from the parameter alone; the button's toggle state is never touched.
        set (c.id, 1.0f);
        tick();
        EXPECT_EQ (button.getButtonText(), c.on) << c.id;
        set (c.id, 0.0f);
        tick();
        EXPECT_EQ (button.getButtonText(), c.off) << c.id;
    }
}

TEST_F (EditorRefresh, StartTextFollowsTheButton)
{
    // Unlike the others, the start text follows the button's own toggle state;
    // dontSendNotification keeps listeners from firing.
    editor->startButton.setToggleState (true, juce::dontSendNotification);
    tick();
    EXPECT_EQ (editor->startButton.getButtonText(), "STOP");
    editor->startButton.setToggleState (false, juce::dontSendNotification);
    tick();
    EXPECT_EQ (editor->startButton.getButtonText(), "START");
}

TEST_F (EditorRefresh, PreserveTextShowsAJobAboveTheSwitch)
{
    struct Case
    {
        bool running;
        float preserve;
        const char* text;
    };

    // A running job outranks the switch: "PROCESSING..." shows whether preserve is on or off.
    // Otherwise the text follows the parameter.
    for (const auto& c : { Case { false, 0.0f, "PRESERVE" }, Case { false, 1.0f, "PRESERVING" },
                           Case { true, 1.0f, "PROCESSING..." }, Case { true, 0.0f, "PROCESSING..." } })
    {
        set ("pitchPreserve", c.preserve);
        editor->pitchPreserveRunning = c.running;
        tick();
        EXPECT_EQ (editor->preserveButton.getButtonText(), c.text) << c.running << " " << c.preserve;
    }
    // Puts the flag back to false before teardown.
    editor->pitchPreserveRunning = false;
}

// The view follows slice and audio changes it was not told about: automation of the slice
// count re-slices the engine at its next block, and a host restore installs other audio.
TEST_F (EditorRefresh, ViewFollowsSlicesChangedByAutomation)
{
    loadSine();
    // Eight even slices give nine boundaries, both ends included.
    processor.engine.setEvenSlices (8);
    tick();
    ASSERT_EQ (editor->waveformDisplay.getSlicePositions().size(), 9u);

    set ("numSlices", 4.0f);
    // The engine takes up the new count only inside processBlock. The tick after it must notice
    // the changed list without being told.
    runBlock();
    tick();

    const auto& shown = editor->waveformDisplay.getSlicePositions();
    ASSERT_EQ (shown.size(), 5u);
    // Four even slices put boundaries at 0, 0.25, 0.5, 0.75 and 1.
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_NEAR (shown[i], (float) i / 4.0f, 1.0e-6f);
}

TEST_F (EditorRefresh, ViewFollowsAudioInstalledElsewhere)
{
    loadSine();
    tick();
    // The peaks of the sine as drawn, kept to compare with after the new audio arrives.
    const auto before = editor->waveformDisplay.getPeakCache();
    ASSERT_FALSE (before.empty());

    // As a host restore does: new audio copied into the same buffer object, then slices.
    processor.engine.loadBuffer (clickTrack (44100, 4410), sampleRate);
    // An explicit list of four points, both ends included, which makes three slices.
    processor.engine.setSlicePoints ({ 0.0f, 0.3f, 0.7f, 1.0f }, false);
    tick();

    // The peaks differ, so the view redraws from the new contents even though the engine's buffer
    // object is the same one.
    EXPECT_NE (editor->waveformDisplay.getPeakCache(), before);
    const auto& shown = editor->waveformDisplay.getSlicePositions();
    ASSERT_EQ (shown.size(), 4u);
    EXPECT_NEAR (shown[1], 0.3f, 1.0e-6f);
    EXPECT_NEAR (shown[2], 0.7f, 1.0e-6f);
}

TEST_F (EditorRefresh, PitchPreserveSwitchArmsOneJobAndSwitchingOffRestores)
{
    loadSine();
    auto& timer = *editor->pitchPreserveDebounceTimer;

    set ("pitchPreserve", 1.0f);
    // Switching on marks the play buffer as stretched at once and arms the debounce timer.
    tick();
    {
        const juce::ScopedLock sl (processor.engine.lock);
        EXPECT_TRUE (processor.engine.playBufferStretched);
    }
    EXPECT_TRUE (timer.isTimerRunning());

    // Stand-in for a stretch that was installed, so the switch-off has something to undo.
    processor.engine.setPlayBuffer (sine (88200));
    // Non-zero stretched tempos, which switching off must clear.
    editor->stretchedSourceBpm = 170.0f;
    editor->stretchedTargetBpm = 120.0f;

    set ("pitchPreserve", 0.0f);
    tick();

    EXPECT_FALSE (timer.isTimerRunning());
    EXPECT_EQ (editor->stretchedSourceBpm, 0.0f);
    EXPECT_EQ (editor->stretchedTargetBpm, 0.0f);
    // Held until the end of the test while the engine's fields are read.
    const juce::ScopedLock sl (processor.engine.lock);
    EXPECT_FALSE (processor.engine.playBufferStretched);
    EXPECT_EQ (processor.engine.playBuffer.getNumSamples(), 44100);
}

TEST_F (EditorRefresh, TempoDriftPastATenthArmsTheJob)
{
    struct Case
    {
        float targetBpm;
        bool running;
        float stretchedSource, stretchedTarget;
        bool armed;
    };

    const Case cases[] = {
        { 120.05f, false, 120.0f, 120.0f, false }, // inside the tolerance
        { 120.2f, false, 120.0f, 120.0f, true },
        { 120.2f, true, 120.0f, 120.0f, false },   // a job runs: its result sets the pair first
        { 140.0f, false, 0.0f, 0.0f, false },      // nothing rendered yet in this editor
    };

    // Preserve is on and a stretched play buffer is already in place, so only the tempo pair and
    // the running flag decide whether a tick arms the job.
    loadSine();
    set ("pitchPreserve", 1.0f);
    set ("sourceBPM", 120.0f);
    processor.engine.setPlayBufferStretched (true);
    auto& timer = *editor->pitchPreserveDebounceTimer;

    for (const auto& c : cases)
    {
        // Each case starts disarmed, so a running timer after the tick was armed by that tick.
        timer.stopTimer();
        set ("targetBPM", c.targetBpm);
        editor->pitchPreserveRunning = c.running;
        editor->stretchedSourceBpm = c.stretchedSource;
        editor->stretchedTargetBpm = c.stretchedTarget;
        tick();
        EXPECT_EQ (timer.isTimerRunning(), c.armed) << "target " << c.targetBpm << " running " << c.running;
    }
    editor->pitchPreserveRunning = false;
}

TEST_F (EditorRefresh, BreakEventSwitchingReverseOnShowsAtTheNextTick)
{
    // Every break effect except reverse is disallowed and the amount is at its top, so any event
    // that fires can only switch reverse on.
    for (const char* id : { "breakAllowStutter", "breakAllowTimestretch", "breakAllowTapestop", "breakAllowJump" })
        set (id, 0.0f);
    set ("breakAllowReverse", 1.0f);
    set ("breakAmount", 100.0f);
    set ("reverse", 0.0f);
    processor.reverseHeldByUser = true; // the user had clicked it before; a break event takes over
    // A fixed seed makes the series of break events repeatable.
    processor.seedBreakRandom (3);

    // Capped at 200 events; if reverse never comes on, the assert below fails the test.
    for (int i = 0; i < 200 && get ("reverse") < 0.5f; ++i)
        processor.triggerBreakEvents();
    ASSERT_GT (get ("reverse"), 0.5f);

    // By this tick the button text shows the parameter, and the user's earlier hold on reverse has
    // been dropped.
    tick();
    EXPECT_EQ (editor->reverseButton.getButtonText(), "REVERSING!");
    EXPECT_FALSE (processor.reverseHeldByUser.load());
}
