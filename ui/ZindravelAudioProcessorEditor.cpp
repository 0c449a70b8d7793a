/*
 * Builds the plugin window: a header, a control row, the waveform view, and below it either four
 * effect buttons with eight small knobs (advanced layout) or two large knobs (simplified layout),
 * or a settings panel that takes the whole area under the header. The constructor sets up every
 * control, ties knobs, buttons and the mode box to the parameter tree through attachments only
 * where the parameter exists, hooks the waveform callbacks to the engine, and starts a refresh
 * timer. resized both places the controls and decides which are visible from settingsVisible and
 * advancedMode, so those flags take effect on screen only when it runs. The destructor stops
 * timers and worker threads before detaching the look-and-feels.
 */
#include "ZindravelAudioProcessorEditor.h"

#include "../analysis/AutoSliceThread.h"
#include "../analysis/PitchPreserveThread.h"
#include "../engine/ZindravelAudioProcessor.h"
#include "BinaryData.h"
#include "CustomFont.h"
#include "PitchPreserveDebounceTimer.h"

#include <array>

namespace
{
// Fixed window size, applied once at the end of the constructor; resized lays everything out
// against these 800 by 550 pixels.
constexpr int editorWidth = 800;
constexpr int editorHeight = 550;
// 33 ms gives roughly 30 timer callbacks per second.
constexpr int refreshIntervalMs = 33;
// Frames in each small-knob film strip image; the same count is used for the default strip, the
// bipolar strip and the large-knob fallback.
constexpr int knobImageFrames = 31;

// Returns an empty pointer when the parameter ID is not in the tree, so a missing parameter leaves
// its control unattached instead of failing to construct the attachment.
template <typename Attachment, typename Control>
std::unique_ptr<Attachment> attachIfPresent (juce::AudioProcessorValueTreeState& state, const char* parameterId,
                                             Control& control)
{
    if (state.getParameter (parameterId) == nullptr)
        return nullptr;

    return std::make_unique<Attachment> (state, parameterId, control);
}

// With toggles set, a click flips the button's toggle state, which is what the button attachments
// and the advanced and settings buttons read.
void setupTextButton (juce::TextButton& button, const juce::String& text, const juce::String& tooltip, bool toggles)
{
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.setClickingTogglesState (toggles);
}

using Editor = ZindravelAudioProcessorEditor;

// The control row: the layout switches show or hide these ten together.
std::array<juce::Component*, 10> controlRowOf (Editor& e)
{
    // The array size is part of the return type, so adding or removing a control here means
    // changing the count too.
    return { &e.playModeBox,      &e.autoButton,     &e.evenButton,       &e.sliceCountCaption, &e.sliceCountLabel,
             &e.sourceBpmCaption, &e.sourceBpmLabel, &e.targetBpmCaption, &e.targetBpmLabel,    &e.preserveButton };
}

// The advanced layout's own controls: four effect buttons, eight small knobs and their captions.
std::array<juce::Component*, 20> effectControlsOf (Editor& e)
{
    return { &e.reverseButton,       &e.stretchButton,     &e.stutterButton,          &e.tapeStopButton,
             &e.rateKnob,            &e.stretchKnob,       &e.stretchRateKnob,        &e.crossfadeKnob,
             &e.stutterKnob,         &e.stutterRateKnob,   &e.tapeStopOnTimeKnob,     &e.tapeStopOffTimeKnob,
             &e.rateCaption,         &e.stretchCaption,    &e.stretchRateCaption,     &e.crossfadeCaption,
             &e.stutterCaption,      &e.stutterRateCaption, &e.tapeStopOnTimeCaption, &e.tapeStopOffTimeCaption };
}

// The simplified layout's own controls: the two large knobs with their captions and values.
std::array<juce::Component*, 6> largeKnobsOf (Editor& e)
{
    return { &e.patternKnob, &e.patternCaption, &e.patternValueLabel, &e.breakKnob, &e.breakCaption, &e.breakValueLabel };
}

// Works for all three control groups because the template takes the array's size.
template <size_t size>
void setAllVisible (const std::array<juce::Component*, size>& components, bool shouldBeVisible)
{
    for (auto* c : components)
        c->setVisible (shouldBeVisible);
}

// Right-justified so the caption text ends against the value label that resized places directly
// after it.
void setupRowCaption (juce::Label& caption, const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setFont (CustomFont::getMonospaceFont (12.0f));
    caption.setJustificationType (juce::Justification::centredRight);
}

// Transparent and taking no mouse clicks, so the value under a large knob only displays text and
// cannot be edited or focused.
void setupLargeKnobLabel (juce::Label& label)
{
    label.setFont (CustomFont::getTitleFont (24.0f));
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

ZindravelAudioProcessorEditor::ZindravelAudioProcessorEditor (ZindravelAudioProcessor& p)
    : AudioProcessorEditor (p),
      audioProcessor (p),
      optionsDialog (p.parameters, p.ccMappingManager)
{
    // The palette is built before any control so that applyColourTheme, called near the end, has
    // it ready.
    colourPalette = createEditorPalette();

    const auto defaultKnobImage = juce::ImageCache::getFromMemory (BinaryData::knob_default_png,
                                                                   BinaryData::knob_default_pngSize);
    const auto bipolarKnobImage = juce::ImageCache::getFromMemory (BinaryData::knob_bipolar_png,
                                                                   BinaryData::knob_bipolar_pngSize);
    knobLookAndFeel.setFilmStrip (defaultKnobImage, knobImageFrames);
    // A missing or unreadable bipolar image falls back to the default strip, so the rate knob
    // still draws.
    bipolarKnobLookAndFeel.setFilmStrip (bipolarKnobImage.isValid() ? bipolarKnobImage : defaultKnobImage,
                                         knobImageFrames);

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayDefaultMs);

    const auto largeKnobStrip = buildKnobFilmStrip();
    // Frame count is height divided by width, so the strip is taken as square frames stacked
    // vertically; for example 120 wide and 3600 high gives 30 frames, and any remainder is dropped
    // by integer division. An invalid strip falls back to the default image.
    if (largeKnobStrip.isValid())
        mainKnobLookAndFeel.setFilmStrip (largeKnobStrip, largeKnobStrip.getHeight() / largeKnobStrip.getWidth());
    else
        mainKnobLookAndFeel.setFilmStrip (defaultKnobImage, knobImageFrames);

    // Process-wide, and set again by every editor: labels without a font of their own draw in it.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (
        CustomFont::getMonospaceTypeface (juce::Font::plain));

    // Changes made in the settings panel come back through optionsChanged.
    optionsDialog.setOnSettingsChanged ([this] { optionsChanged(); });

    // Header and control row, in the order they lie on top of each other.
    titleLabel.setText ("ZINDRAVEL", juce::dontSendNotification);
    titleLabel.setFont (CustomFont::getTitleFont (24.0f));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    fileNameLabel.setFont (CustomFont::getMonospaceFont (12.0f));
    fileNameLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (fileNameLabel);

    setupTextButton (advancedButton, "LET'S GO!", "Toggle between simplified and advanced interface.", true);
    advancedButton.onClick = [this] { advancedButtonClicked(); };
    addAndMakeVisible (advancedButton);

    setupTextButton (settingsButton, "SETTINGS", "Open settings panel.", true);
    settingsButton.onClick = [this] { settingsButtonClicked(); };
    addAndMakeVisible (settingsButton);

    setupRowCaption (sourceBpmCaption, "SOURCE BPM:");
    addAndMakeVisible (sourceBpmCaption);
    setupRowCaption (targetBpmCaption, "TARGET BPM:");
    addAndMakeVisible (targetBpmCaption);

    // Each value label passes the entered number, as a float, to its own handler through
    // valueLabelTextChanged.
    setupEditableValueLabel (sourceBpmLabel, "120.0", [this] (float v) { sourceBpmEntered (v); });
    setupEditableValueLabel (targetBpmLabel, "120.0", [this] (float v) { targetBpmEntered (v); });
    setupEditableValueLabel (sliceCountLabel, "8", [this] (float v) { sliceCountEntered (v); });

    setupRowCaption (sliceCountCaption, "SLICES:");
    addAndMakeVisible (sliceCountCaption);

    setupTextButton (loadButton, "LOAD", "Load an audio file to slice and manipulate.", false);
    loadButton.onClick = [this] { loadButtonClicked(); };
    addAndMakeVisible (loadButton);

    setupTextButton (autoButton, "AUTO", "Automatically detect and slice audio based on transients.", false);
    autoButton.onClick = [this] { autoButtonClicked(); };
    addAndMakeVisible (autoButton);

    setupTextButton (evenButton, "EVEN", "Divide audio into equal-sized slices.", false);
    evenButton.onClick = [this] { evenButtonClicked(); };
    addAndMakeVisible (evenButton);

    // Item IDs start at 1 because a combo box treats ID 0 as nothing selected; the mode attachment
    // selects items by position, so this order is what the parameter's values pick.
    playModeBox.addItem ("ONESHOT SLICE", 1);
    playModeBox.addItem ("ONESHOT SAMPLE", 2);
    playModeBox.addItem ("LOOPING", 3);
    playModeBox.addItem ("PINGPONG", 4);
    playModeBox.setTooltip ("Select playback mode: ONESHOT SLICE plays once per slice, ONESHOT SAMPLE plays entire "
                            "sample, LOOPING repeats, PINGPONG alternates direction.");
    addAndMakeVisible (playModeBox);

    setupTextButton (startButton, "START", "Start/stop sequencer playback.", true);
    setupTextButton (reverseButton, "REVERSE!", "Enable reverse playback.", true);
    setupTextButton (stretchButton, "STRETCH!", "Enable time-stretching to match target BPM.", true);
    setupTextButton (stutterButton, "STUTTER!", "Enable stutter effect for rhythmic repetition.", true);
    setupTextButton (preserveButton, "PRESERVE", "When set to PRESERVING you can sync tempo without shifting pitch.",
                     true);
    setupTextButton (tapeStopButton, "TAPESTOP!", "Enable tape-stop effect that slows down and speeds up playback.",
                     true);
    for (auto* button : { &startButton, &reverseButton, &stretchButton, &stutterButton, &preserveButton, &tapeStopButton })
        addAndMakeVisible (*button);

    // Knobs: the common set-up first, then what differs per knob.
    struct SmallKnob
    {
        // References only: the table below lives just for the loop that follows and needs no
        // copies of the controls.
        juce::Slider& knob;
        juce::Label& caption;
        const char* captionText;
        const char* suffix;
        int textBoxWidth, textBoxHeight;
        FilmStripLookAndFeel& lookAndFeel;
    };

    const SmallKnob smallKnobs[] = {
        { rateKnob, rateCaption, "RATE", " x", 60, 16, bipolarKnobLookAndFeel },
        { stretchKnob, stretchCaption, "STRETCH", " x", 60, 16, knobLookAndFeel },
        { stretchRateKnob, stretchRateCaption, "STRETCH RATE", " Hz", 70, 18, knobLookAndFeel },
        { crossfadeKnob, crossfadeCaption, "XFADE", " ms", 70, 18, knobLookAndFeel },
        { stutterKnob, stutterCaption, "STUTTER", "", 40, 16, knobLookAndFeel },
        { stutterRateKnob, stutterRateCaption, "STUTTER RATE", "", 40, 16, knobLookAndFeel },
        { tapeStopOnTimeKnob, tapeStopOnTimeCaption, "ON TIME", " ms", 60, 16, knobLookAndFeel },
        { tapeStopOffTimeKnob, tapeStopOffTimeCaption, "OFF TIME", " ms", 60, 16, knobLookAndFeel },
    };

    // setupKnob installs the default look-and-feel and a 40 by 16 text box first; each knob's
    // suffix, text box size and look-and-feel then replace those defaults, so this order must
    // stay.
    for (const auto& k : smallKnobs)
    {
        setupKnob (k.knob, k.caption, k.captionText);
        k.knob.setTextValueSuffix (k.suffix);
        k.knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, k.textBoxWidth, k.textBoxHeight);
        k.knob.setLookAndFeel (&k.lookAndFeel);
    }

    setupKnob (patternKnob, patternCaption, "ZOLT");
    patternKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    patternKnob.setLookAndFeel (&mainKnobLookAndFeel);
    // Whole steps from 1 to 18; double-click returns to 1, the same value the constructor selects.
    patternKnob.setRange (1.0, 18.0, 1.0);
    patternKnob.setDoubleClickReturnValue (true, 1.0);
    // The same function gives the text shown in patternValueLabel, since the knob itself has no
    // text box.
    patternKnob.textFromValueFunction = [this] (double value) { return patternKnobTextFromValue (value); };
    patternKnob.onValueChange = [this] { patternKnobValueChanged(); };
    setupLargeKnobLabel (patternValueLabel);
    addAndMakeVisible (patternValueLabel);

    setupKnob (breakKnob, breakCaption, "BREAK");
    breakKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    breakKnob.setLookAndFeel (&mainKnobLookAndFeel);
    breakKnob.setRange (0.0, 100.0, 1.0);
    breakKnob.onValueChange = [this] { breakKnobValueChanged(); };
    setupLargeKnobLabel (breakValueLabel);
    addAndMakeVisible (breakValueLabel);

    for (auto* knob : { &patternKnob, &breakKnob })
    {
        knob->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }
    for (auto* caption : { &patternCaption, &breakCaption })
        caption->setFont (CustomFont::getTitleFont (24.0f));

    // Every opening selects the straight pattern, whatever the host restored.
    patternKnob.setValue (1.0, juce::dontSendNotification);
    audioProcessor.applySequencerPattern (1, true);
    patternValueLabel.setText (patternKnob.getTextFromValue (patternKnob.getValue()), juce::dontSendNotification);
    breakKnob.setValue (0.0, juce::dontSendNotification);
    // Set without notification as well, so its label is filled in by hand.
    updateBreakLabel();

    auto& engine = audioProcessor.engine;
    addAndMakeVisible (waveformDisplay);
    // The view reads the engine's play buffer only while holding the engine's lock, passed along
    // with it.
    waveformDisplay.setAudioBuffer (&engine.playBuffer, engine.lock);
    waveformDisplay.onSliceClicked = [this] (int slice) { waveformSliceClicked (slice); };
    waveformDisplay.onSliceMarkerMoved = [this] (int marker, float position) { waveformMarkerMoved (marker, position); };

    figureLabel.setText ("(fig. 1)", juce::dontSendNotification);
    figureLabel.setFont (CustomFont::getMonospaceFont (11.0f, juce::Font::italic));
    figureLabel.setJustificationType (juce::Justification::centredRight);
    figureLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    figureLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (figureLabel);

    auto& state = audioProcessor.parameters;
    // Each attachment connects its control only if the named parameter exists; absent ones stay as
    // null pointers.
    rateAttachment = attachIfPresent<SliderAttachment> (state, "rate", rateKnob);
    stretchAttachment = attachIfPresent<SliderAttachment> (state, "stretch", stretchKnob);
    stretchRateAttachment = attachIfPresent<SliderAttachment> (state, "stretchRate", stretchRateKnob);
    crossfadeAttachment = attachIfPresent<SliderAttachment> (state, "crossfade", crossfadeKnob);
    stutterTimesAttachment = attachIfPresent<SliderAttachment> (state, "stutterTimes", stutterKnob);
    stutterRateAttachment = attachIfPresent<SliderAttachment> (state, "stutterRate", stutterRateKnob);
    tapeStopOnTimeAttachment = attachIfPresent<SliderAttachment> (state, "tapeStopOnTime", tapeStopOnTimeKnob);
    tapeStopOffTimeAttachment = attachIfPresent<SliderAttachment> (state, "tapeStopOffTime", tapeStopOffTimeKnob);
    breakAmountAttachment = attachIfPresent<SliderAttachment> (state, "breakAmount", breakKnob);

    sequencerEnabledAttachment = attachIfPresent<ButtonAttachment> (state, "sequencerEnabled", startButton);
    reverseAttachment = attachIfPresent<ButtonAttachment> (state, "reverse", reverseButton);
    timestretchAttachment = attachIfPresent<ButtonAttachment> (state, "timestretchEnabled", stretchButton);
    stutterEnabledAttachment = attachIfPresent<ButtonAttachment> (state, "stutterEnabled", stutterButton);
    pitchPreserveAttachment = attachIfPresent<ButtonAttachment> (state, "pitchPreserve", preserveButton);
    tapeStopEnabledAttachment = attachIfPresent<ButtonAttachment> (state, "tapeStopEnabled", tapeStopButton);

    // 1.0 at the middle of the knob's travel; the attachment still converts through the
    // parameter's own range.
    juce::NormalisableRange<double> rateRange (0.1, 4.0, 0.01);
    rateRange.setSkewForCentre (1.0);
    // Set after the attachment because a slider attachment installs the parameter's own range on
    // the knob, which would replace a range set before it.
    rateKnob.setNormalisableRange (rateRange);

    // The editor also receives mouse events from these four effect buttons through its own mouse
    // callbacks.
    for (auto* button : { &reverseButton, &stretchButton, &stutterButton, &tapeStopButton })
        button->addMouseListener (this, false);

    playbackModeAttachment = attachIfPresent<ComboBoxAttachment> (state, "playbackMode", playModeBox);

    // Removed again in the destructor before the editor goes away.
    state.state.addListener (this);

    // Added hidden; they appear only when something sets them visible.
    addChildComponent (spinnerOverlay);
    addChildComponent (optionsDialog);

    pitchPreserveDebounceTimer = createPitchPreserveDebounceTimer();

    applyColourTheme();
    loadGlobalSettings();
    stopSequencer();

    // setSize triggers resized, which lays out and sets visibility for the current mode flags
    // after the global settings have been loaded.
    setSize (editorWidth, editorHeight);
    // Started only after everything above exists, since the timer callback uses the controls and
    // the engine.
    startTimer (refreshIntervalMs);

    updateWaveformSlices();
    // Records which slice points and play buffer the view now shows, read after
    // updateWaveformSlices so they match what was drawn.
    shownSlicePointsGeneration = engine.slicePointsGeneration.load();
    shownPlayBufferGeneration = engine.playBufferGeneration.load();
}

ZindravelAudioProcessorEditor::~ZindravelAudioProcessorEditor()
{
    // The timer and the tree listener go first so no callback runs while the rest of the editor is
    // being torn down.
    stopTimer();
    audioProcessor.parameters.state.removeListener (this);

    // Stopped before the pointer is reset so no pending tick fires during destruction.
    if (pitchPreserveDebounceTimer != nullptr)
        pitchPreserveDebounceTimer->stopTimer();
    pitchPreserveDebounceTimer.reset();

    // The worker threads are stopped while the members they may use still exist.
    stopPitchPreserveThread();
    stopAutoSliceThread();

    // The look-and-feels are declared after the controls, so they would go first.
    for (auto* knob : getKnobs())
        knob->setLookAndFeel (nullptr);
    for (auto* button : getTextButtons())
        button->setLookAndFeel (nullptr);

    tooltipWindow.reset();
}

void ZindravelAudioProcessorEditor::stopPitchPreserveThread()
{
    // Nothing to stop when no pitch-preserve job is running; the job ID is left unchanged in that
    // case.
    if (pitchPreserveThread == nullptr)
        return;

    stopWorker (pitchPreserveThread);
    // Bumping the ID after stopping separates work from the stopped thread from any job started
    // later.
    ++pitchPreserveJobId;
}

// The count in the return type must match the list; the destructor walks it to detach every knob's
// look-and-feel.
std::array<juce::Slider*, 10> ZindravelAudioProcessorEditor::getKnobs() noexcept
{
    return { &rateKnob,        &stretchKnob,        &stretchRateKnob,     &crossfadeKnob, &stutterKnob,
             &stutterRateKnob, &tapeStopOnTimeKnob, &tapeStopOffTimeKnob, &patternKnob,   &breakKnob };
}

// Same rule as getKnobs: all eleven text buttons, used by the destructor to clear their
// look-and-feels.
std::array<juce::TextButton*, 11> ZindravelAudioProcessorEditor::getTextButtons() noexcept
{
    return { &advancedButton, &settingsButton, &loadButton,    &autoButton,     &evenButton,    &startButton,
             &reverseButton,  &stretchButton,  &stutterButton, &preserveButton, &tapeStopButton };
}

void ZindravelAudioProcessorEditor::setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText)
{
    knob.setLookAndFeel (&knobLookAndFeel);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 40, 16); // not read-only: editable
    addAndMakeVisible (knob);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (CustomFont::getMonospaceFont (12.0f));
    caption.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (caption);
}

void ZindravelAudioProcessorEditor::setupEditableValueLabel (juce::Label& label, const juce::String& initialText,
                                                             std::function<void (float)> onValueEntered)
{
    // The initial text is shown without notification, so no handler runs during construction.
    label.setText (initialText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    // Edits on a single click, not on double-click, and losing focus keeps the typed text rather
    // than discarding it.
    label.setEditable (true, false, false);
    // Capturing the label by reference is fine because it is a member of this editor and lives as
    // long as the lambda; the callback is moved in so the lambda owns it.
    label.onTextChange = [this, &label, callback = std::move (onValueEntered)] {
        valueLabelTextChanged (label, callback);
    };
    addAndMakeVisible (label);
}

void ZindravelAudioProcessorEditor::setTooltipDelayMs (int delayMs)
{
    // The delay is stored even before the tooltip window exists.
    tooltipDelayMs = delayMs;
    if (tooltipWindow != nullptr)
        tooltipWindow->setMillisecondsBeforeTipAppears (delayMs);
}

//==============================================================================
void ZindravelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (colourPalette.background);
    g.setColour (colourPalette.outline);
    // A two-pixel outline along the window edge over the filled background.
    g.drawRect (getLocalBounds(), 2);
}

// Turns the control row, the waveform view, its caption and the effect controls on or off
// together; the large knobs are handled separately by resized.
void ZindravelAudioProcessorEditor::setAdvancedControlsVisible (bool shouldBeVisible)
{
    setAllVisible (controlRowOf (*this), shouldBeVisible);
    waveformDisplay.setVisible (shouldBeVisible);
    figureLabel.setVisible (shouldBeVisible);
    setAllVisible (effectControlsOf (*this), shouldBeVisible);
}

void ZindravelAudioProcessorEditor::resized()
{
    // 10 pixels margin all round and 8 more at the bottom, leaving 780 by 522 at the default size.
    auto area = getLocalBounds().reduced (10);
    area.removeFromBottom (8);

    // Header: title, the three left buttons, START on the right, the file name between.
    auto header = area.removeFromTop (40);
    // The left side takes 180+10+100+5+100+5+70+5 = 475 pixels and START takes 70 on the right, so
    // at 780 wide the file name gets 235, minus 5 on each side.
    titleLabel.setBounds (header.removeFromLeft (180));
    header.removeFromLeft (10);
    advancedButton.setBounds (header.removeFromLeft (100).reduced (0, 5));
    header.removeFromLeft (5);
    settingsButton.setBounds (header.removeFromLeft (100).reduced (0, 5));
    header.removeFromLeft (5);
    loadButton.setBounds (header.removeFromLeft (70).reduced (0, 5));
    header.removeFromLeft (5);
    startButton.setBounds (header.removeFromRight (70).reduced (0, 5));
    fileNameLabel.setBounds (header.reduced (5));
    // START stays visible in every layout, the settings panel included.
    startButton.setVisible (true);

    area.removeFromTop (10);

    // The settings panel takes everything under the header; every other control below is hidden
    // and the rest of the layout is skipped.
    if (settingsVisible)
    {
        optionsDialog.setBounds (area);
        setAdvancedControlsVisible (false);
        setAllVisible (largeKnobsOf (*this), false);
        return;
    }

    optionsDialog.setVisible (false);

    if (advancedMode)
    {
        setAdvancedControlsVisible (true);
        setAllVisible (largeKnobsOf (*this), false);
    }
    else
    {
        // Only what differs from the advanced layout changes: the view is never hidden and shown again.
        setAllVisible (controlRowOf (*this), true);
        setAllVisible (effectControlsOf (*this), false);
        setAllVisible (largeKnobsOf (*this), true);
    }

    // Control row.
    auto row = area.removeFromTop (35);
    playModeBox.setBounds (row.removeFromLeft (140));
    row.removeFromLeft (5);
    autoButton.setBounds (row.removeFromLeft (70));
    row.removeFromLeft (5);
    evenButton.setBounds (row.removeFromLeft (70));
    row.removeFromLeft (5);
    row = row.reduced (0, 5);
    sliceCountCaption.setBounds (row.removeFromLeft (60));
    sliceCountLabel.setBounds (row.removeFromLeft (40));
    row.removeFromLeft (10);
    sourceBpmCaption.setBounds (row.removeFromLeft (90));
    sourceBpmLabel.setBounds (row.removeFromLeft (50));
    row.removeFromLeft (10);
    targetBpmCaption.setBounds (row.removeFromLeft (90));
    targetBpmLabel.setBounds (row.removeFromLeft (50));
    row.removeFromLeft (10);
    preserveButton.setBounds (row.removeFromLeft (80));
    // The spinner overlay covers the AUTO button exactly, so it stays aligned after every layout.
    spinnerOverlay.setBounds (autoButton.getBounds());

    // Waveform view with its caption just under its right end.
    area.removeFromTop (10);
    // Both layouts show the view past this point, whichever branch ran above.
    waveformDisplay.setVisible (true);
    figureLabel.setVisible (true);
    const auto view = area.removeFromTop (150);
    waveformDisplay.setBounds (view);
    // A 60 by 12 caption one pixel under the view's right end; the 14 removed next keeps the next
    // row clear of it.
    figureLabel.setBounds (view.getRight() - 60, view.getBottom() + 1, 60, 12);
    area.removeFromTop (14);

    if (advancedMode)
    {
        // Quarter width: 780 / 4 = 195 pixels per column at the default size.
        const int q = area.getWidth() / 4;

        // At the default size 263 pixels remain here, enough for 40 + 5 + 100 + 5 + 100 = 250.
        auto effectRow = area.removeFromTop (40);
        for (auto* button : { &reverseButton, &stretchButton, &stutterButton, &tapeStopButton })
            button->setBounds (effectRow.removeFromLeft (q).reduced (10, 5));

        // Each column gives its caption the top 20 pixels and the knob the rest, 10 pixels in from
        // each side.
        const auto layKnobRow = [q] (juce::Rectangle<int> knobRow, std::initializer_list<std::pair<juce::Label*, juce::Slider*>> knobs) {
            for (auto [caption, knob] : knobs)
            {
                auto column = knobRow.removeFromLeft (q);
                caption->setBounds (column.removeFromTop (20));
                knob->setBounds (column.reduced (10, 0));
            }
        };

        area.removeFromTop (5);
        layKnobRow (area.removeFromTop (100), { { &rateCaption, &rateKnob },
                                                { &stretchRateCaption, &stretchRateKnob },
                                                { &stutterRateCaption, &stutterRateKnob },
                                                { &tapeStopOnTimeCaption, &tapeStopOnTimeKnob } });
        area.removeFromTop (5);
        layKnobRow (area.removeFromTop (100), { { &crossfadeCaption, &crossfadeKnob },
                                                { &stretchCaption, &stretchKnob },
                                                { &stutterCaption, &stutterKnob },
                                                { &tapeStopOffTimeCaption, &tapeStopOffTimeKnob } });
        return;
    }

    // Simplified: ZOLT on the left half, BREAK on the right; each caption sits 14 lower than its
    // slot, over the top of its knob.
    const auto layLargeKnob = [] (juce::Rectangle<int> part, juce::Label& caption, juce::Slider& knob, juce::Label& value) {
        caption.setBounds (part.removeFromTop (28).translated (0, 14));
        value.setBounds (part.removeFromBottom (36).reduced (8, 2));
        knob.setBounds (part.reduced (20, 6));
    };

    auto left = area.removeFromLeft (area.getWidth() / 2);
    layLargeKnob (left, patternCaption, patternKnob, patternValueLabel);
    layLargeKnob (area, breakCaption, breakKnob, breakValueLabel);
}
