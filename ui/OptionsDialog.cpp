/*
 * Builds the settings panel as a scrolling column. It holds parameter-bound sliders and toggles,
 * onset-detection controls whose values live only in their widgets, break toggles, a tooltip
 * switch and the MIDI CC mapping rows. Attachments tie the parameter controls to the value tree
 * state. The onset, break and tooltip controls call notifySettingsChanged, and the editor reads
 * and writes the onset values through get/set pairs that set without notifying. layoutContent
 * places everything in fixed pixel rows and returns the height that resized gives the content
 * component. applyColours pushes the current palette into every control that the get lists and the
 * mapping rows name.
 */
#include "OptionsDialog.h"

#include "CustomFont.h"

#include <array>
#include <cmath>

namespace
{
// An entry in the method box: the item id the box uses, the text it shows, and the onset
// detector's method name.
struct OnsetMethodItem
{
    int id;
    const char* text;
    // getOnsetMethod returns this name, and setOnsetMethod matches stored names against it.
    const char* name;
};

// The method box's items and the onset detector's method names they stand for.
constexpr std::array<OnsetMethodItem, 10> onsetMethodItems { {
    { 1, "HFC (HIGH FREQUENCY CONTENT)", "hfc" },
    { 2, "ENERGY", "energy" },
    { 3, "COMPLEX DOMAIN", "complex" },
    { 4, "PHASE", "phase" },
    { 5, "WEIGHTED PHASE", "wphase" },
    { 6, "SPECTRAL DIFFERENCE", "specdiff" },
    { 7, "KULLBACK-LIEBLER", "kl" },
    { 8, "MODIFIED KULLBACK-LIEBLER", "mkl" },
    { 9, "SPECTRAL FLUX", "specflux" },
    { 10, "CONSENSUS (ALL METHODS)", "consensus" },
} };

// Item 1, "hfc", is selected at start and whenever a stored name matches no item.
constexpr int defaultMethodId = 1;

// Fixed-pixel layout of the content column.
constexpr int columnX = 20;
constexpr int columnTop = 60;
// This is the height the column's rows are cut from. It only has to exceed what the rows take,
// because a row cut past it would get zero height.
constexpr int columnHeight = 9960;
constexpr int firstHeaderSpace = 15;
constexpr int sectionSpace = 30;
constexpr int headerHeight = 30;
constexpr int itemHeight = 25;
constexpr int itemGap = 5;
constexpr int captionWidth = 180;
constexpr int controlGap = 10;
constexpr int rowControlWidth = 200;
constexpr int midiNameWidth = 200;
constexpr int midiCCWidth = 40;
constexpr int midiButtonWidth = 80;
constexpr int contentFootSpace = 25;

void styleHeader (juce::Label& header, const juce::String& text)
{
    header.setText (text, juce::dontSendNotification);
    header.setFont (CustomFont::getMonospaceFont (16.0f, juce::Font::bold));
    header.setJustificationType (juce::Justification::centredLeft);
}

void styleToggle (juce::ToggleButton& toggle, const juce::String& text)
{
    toggle.setButtonText (text);
    toggle.setClickingTogglesState (true);
}
} // namespace

OptionsDialog::OptionsDialog (juce::AudioProcessorValueTreeState& parameterState, CCMappingManager& mappingManager)
    : parameters (parameterState),
      ccMappingManager (mappingManager)
{
    // The content component is owned through this unique_ptr.
    content = std::make_unique<juce::Component>();
    // Passing false means the viewport never deletes the content; the unique_ptr keeps ownership.
    viewport.setViewedComponent (content.get(), false);
    // Only a vertical scrollbar is shown. The content width always follows the viewport.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    auto addToContent = [this] (juce::Component& component) { content->addAndMakeVisible (component); };
    auto buttonAttachment = [this] (const char* parameterID, juce::Button& button) {
        return std::make_unique<ButtonAttachment> (parameters, parameterID, button);
    };
    // Each onset, break and tooltip control gets its own copy of this callback.
    const std::function<void()> reportChange = [this] { notifySettingsChanged(); };
    auto addParameterSlider = [&] (juce::Slider& slider, juce::Label& caption, const juce::String& text,
                                   const char* parameterID) {
        addSliderRow (slider, caption, text);
        // The attachment takes the slider's range and value from the parameter, so, unlike the
        // onset sliders, these rows set no range here.
        return std::make_unique<SliderAttachment> (parameters, parameterID, slider);
    };
    auto addParameterToggle = [&] (juce::ToggleButton& toggle, const juce::String& text, const char* parameterID) {
        styleToggle (toggle, text);
        addToContent (toggle);
        return buttonAttachment (parameterID, toggle);
    };
    auto addHeader = [&] (juce::Label& header, const juce::String& text) {
        styleHeader (header, text);
        addToContent (header);
    };
    // Onset settings live in the editor's files, not in parameters: each change is reported.
    auto addOnsetSlider = [&] (juce::Slider& slider, juce::Label& caption, const juce::String& text,
                               double minimum, double maximum, double initial) {
        addSliderRow (slider, caption, text);
        // An interval of 1 keeps every onset value a whole number: whole milliseconds, or whole
        // cluster sizes.
        slider.setRange (minimum, maximum, 1.0);
        // Any notification this triggers is delivered from the message loop, after onValueChange
        // is installed on the next line.
        slider.setValue (initial, juce::sendNotificationAsync);
        slider.onValueChange = reportChange;
    };
    auto addOnsetToggle = [&] (juce::ToggleButton& toggle, const juce::String& text) {
        styleToggle (toggle, text);
        // Onset toggles start switched on. Without a notification, nothing is reported during
        // construction.
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.onClick = reportChange;
        addToContent (toggle);
    };

    titleLabel.setText ("SETTINGS", juce::dontSendNotification);
    titleLabel.setFont (CustomFont::getMonospaceFont (24.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    addToContent (titleLabel);

    addHeader (outputHeader, "OUTPUT");
    volumeAttachment = addParameterSlider (volumeSlider, volumeLabel, "VOLUME (dB)", "outputVolume");
    stereoAttachment = addParameterToggle (stereoToggle, "STEREO OUTPUT", "outputStereo");

    addHeader (stutterHeader, "STUTTER SETTINGS");
    stutterVolStartAttachment = addParameterSlider (stutterVolStartSlider, stutterVolStartLabel, "VOL START (dB)", "stutterVolStart");
    stutterVolEndAttachment = addParameterSlider (stutterVolEndSlider, stutterVolEndLabel, "VOL END (dB)", "stutterVolEnd");
    stutterPitchStartAttachment = addParameterSlider (stutterPitchStartSlider, stutterPitchStartLabel, "PITCH START (st)", "stutterPitchStart");
    stutterPitchEndAttachment = addParameterSlider (stutterPitchEndSlider, stutterPitchEndLabel, "PITCH END (st)", "stutterPitchEnd");
    stutterXfadeAttachment = addParameterSlider (stutterXfadeSlider, stutterXfadeLabel, "X-FADE (ms)", "stutterXfadeMs");

    addHeader (sequencerHeader, "SEQUENCER SETTINGS");
    stepsAttachment = addParameterSlider (stepsSlider, stepsLabel, "STEPS", "sequencerNumSteps");
    stepDurationAttachment = addParameterSlider (stepDurationSlider, stepDurationLabel, "STEP DURATION (x 1/8)", "sequencerStepDuration");
    rerollBeatsAttachment = addParameterSlider (rerollBeatsSlider, rerollBeatsLabel, "REROLL BEATS", "sequencerRerollBeats");
    withReplacementAttachment = addParameterToggle (withReplacementToggle, "SEQUENCER WITH REPLACEMENT", "sequencerWithReplacement");

    addHeader (onsetHeader, "ONSET DETECTION");
    methodLabel.setText ("METHOD", juce::dontSendNotification);
    methodLabel.setFont (CustomFont::getMonospaceFont (12.0f, juce::Font::plain));
    addToContent (methodLabel);
    // Items are added in array order with the array's ids.
    for (const auto& item : onsetMethodItems)
        methodBox.addItem (item.text, item.id);
    // Reported once the message loop runs, by which time the editor has installed its handler.
    methodBox.setSelectedId (defaultMethodId, juce::sendNotificationAsync);
    methodBox.onChange = reportChange;
    addToContent (methodBox);

    addOnsetToggle (optimizeToggle, "OPTIMIZE ONSET POSITIONS");
    addOnsetSlider (optimizeWindowSlider, optimizeWindowLabel, "OPTIMIZE WINDOW (MS)", 10.0, 500.0, 10.0);
    addOnsetSlider (consensusClusterSlider, consensusClusterLabel, "MIN CONSENSUS CLUSTER SIZE", 1.0, 9.0, 3.0);
    addOnsetToggle (useMinimumSpacingToggle, "USE MINIMUM SPACING FILTER");
    addOnsetSlider (minimumSpacingSlider, minimumSpacingLabel, "MINIMUM SPACING (MS)", 10.0, 500.0, 80.0);

    addHeader (breakHeader, "BREAK SETTINGS");
    // The handler goes in before the attachment: the attachment switches the toggle with click
    // notification whenever the parameter changes, so host and controller changes report too.
    auto addBreakToggle = [&] (juce::ToggleButton& toggle, const juce::String& text) {
        styleToggle (toggle, text);
        toggle.onClick = reportChange;
        addToContent (toggle);
    };
    addBreakToggle (allowReverseToggle, "ALLOW REVERSE");
    allowReverseAttachment = buttonAttachment ("breakAllowReverse", allowReverseToggle);
    addBreakToggle (allowStutterToggle, "ALLOW STUTTER");
    allowStutterAttachment = buttonAttachment ("breakAllowStutter", allowStutterToggle);
    addBreakToggle (allowTimestretchToggle, "ALLOW TIMESTRETCH");
    allowTimestretchAttachment = buttonAttachment ("breakAllowTimestretch", allowTimestretchToggle);
    addBreakToggle (allowTapestopToggle, "ALLOW TAPESTOP");
    allowTapestopAttachment = buttonAttachment ("breakAllowTapestop", allowTapestopToggle);
    addBreakToggle (allowJumpToggle, "ALLOW JUMP");
    allowJumpAttachment = buttonAttachment ("breakAllowJump", allowJumpToggle);
    addBreakToggle (allowRerollToggle, "ALLOW REROLL");

    addHeader (generalHeader, "GENERAL");
    // Tooltips are a setting, not a parameter, so this toggle has no attachment and reports its
    // clicks instead.
    styleToggle (disableTooltipsToggle, "DISABLE TOOLTIPS");
    disableTooltipsToggle.onClick = reportChange;
    addToContent (disableTooltipsToggle);

    addHeader (midiHeader, "MIDI CC MAPPINGS");
    buildMidiMappingRows();
    // The weak reference is made here, on the message thread: the callback copies it on the
    // audio thread, and JUCE creates a component's weak-reference master lazily and unguarded.
    const juce::Component::SafePointer<OptionsDialog> weakThis (this);
    ccMappingManager.setOnMappingsChanged ([weakThis] { mappingsChanged (weakThis); });
    refreshMidiMappings();

    versionLabel.setText ("Version v0.0.25", juce::dontSendNotification);
    versionLabel.setFont (CustomFont::getMonospaceFont (12.0f, juce::Font::plain));
    versionLabel.setJustificationType (juce::Justification::centred);
    addToContent (versionLabel);

    // Until the editor calls setColourPalette, the controls take ColourPalette's member defaults.
    applyColours();
}

OptionsDialog::~OptionsDialog()
{
    // A learn completing on the audio thread must never reach a panel that is going away.
    ccMappingManager.setOnMappingsChanged ({});
}

void OptionsDialog::setOnSettingsChanged (std::function<void()> callback)
{
    // Until a callback is set, notifySettingsChanged does nothing, so changes made before then are
    // not reported.
    onSettingsChanged = std::move (callback);
}

void OptionsDialog::notifySettingsChanged()
{
    if (onSettingsChanged)
        onSettingsChanged();
}

void OptionsDialog::addSliderRow (juce::Slider& slider, juce::Label& caption, const juce::String& captionText)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The text box sits on the right at 60 × 20 and can be edited.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    content->addAndMakeVisible (slider);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (CustomFont::getMonospaceFont (11.0f, juce::Font::plain));
    content->addAndMakeVisible (caption);
}

std::string OptionsDialog::getOnsetMethod() const
{
    // getSelectedId returns 0 when nothing is selected, which matches no item.
    const auto selectedId = methodBox.getSelectedId();

    for (const auto& item : onsetMethodItems)
        if (item.id == selectedId)
            return item.name;

    // With no selection this reports the first method, "hfc".
    return onsetMethodItems[0].name;
}

void OptionsDialog::setOnsetMethod (const std::string& methodName)
{
    auto id = defaultMethodId;

    // Names are unique, so at most one item matches. An unknown name keeps the default id.
    for (const auto& item : onsetMethodItems)
        if (methodName == item.name)
            id = item.id;

    // No notification is sent, so loading a stored method does not report back as a change.
    methodBox.setSelectedId (id, juce::dontSendNotification);
}

bool OptionsDialog::getOptimize() const { return optimizeToggle.getToggleState(); }
void OptionsDialog::setOptimize (bool shouldOptimize) { optimizeToggle.setToggleState (shouldOptimize, juce::dontSendNotification); }

double OptionsDialog::getOptimizeWindowMs() const { return optimizeWindowSlider.getValue(); }
// A finite value is clamped to the slider's 10–500 range and rounded to its whole-number interval.
// For example, 612.4 becomes 500.
void OptionsDialog::setOptimizeWindowMs (double windowMs)
{
    // A stored file may hold anything; a value that is not a number keeps the current one.
    if (std::isfinite (windowMs))
        optimizeWindowSlider.setValue (windowMs, juce::dontSendNotification);
}

// The cast truncates, but the slider's interval of 1 already makes the value whole.
int OptionsDialog::getConsensusCluster() const { return (int) consensusClusterSlider.getValue(); }
// The slider clamps the value to 1–9, so a stored 0 becomes 1.
void OptionsDialog::setConsensusCluster (int clusterSize) { consensusClusterSlider.setValue (clusterSize, juce::dontSendNotification); }

bool OptionsDialog::getUseMinimumSpacing() const { return useMinimumSpacingToggle.getToggleState(); }
void OptionsDialog::setUseMinimumSpacing (bool shouldUse) { useMinimumSpacingToggle.setToggleState (shouldUse, juce::dontSendNotification); }

double OptionsDialog::getMinimumSpacingMs() const { return minimumSpacingSlider.getValue(); }
void OptionsDialog::setMinimumSpacingMs (double spacingMs)
{
    if (std::isfinite (spacingMs))
        minimumSpacingSlider.setValue (spacingMs, juce::dontSendNotification);
}

bool OptionsDialog::getDisableTooltips() const { return disableTooltipsToggle.getToggleState(); }
void OptionsDialog::setDisableTooltips (bool shouldDisable) { disableTooltipsToggle.setToggleState (shouldDisable, juce::dontSendNotification); }

void OptionsDialog::visibilityChanged()
{
    // Mapping rows are refreshed each time the panel is shown, so changes made while it was hidden
    // appear.
    if (isVisible())
        refreshMidiMappings();
}

void OptionsDialog::paint (juce::Graphics& g)
{
    // The border is drawn at the component's edge, and resized insets the viewport by 2 px so the
    // border stays visible.
    g.fillAll (colourPalette.background);
    g.setColour (colourPalette.outline);
    g.drawRect (getLocalBounds().toFloat(), 2.0f);
}

void OptionsDialog::resized()
{
    // The viewport is inset 2 px on each side. jmax keeps the size at zero or above when the panel
    // is smaller than 4 px.
    viewport.setBounds (2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 4));

    // The content's height never depends on the width, but whether the vertical bar shows
    // depends on that height: lay out again when sizing the content showed or hid the bar.
    auto visibleWidth = viewport.getMaximumVisibleWidth();
    // The maximum visible width leaves out the vertical scrollbar when it is shown.
    content->setSize (visibleWidth, layoutContent (visibleWidth));

    // A second pass is needed only when the first one showed or hid the bar. The height does not
    // depend on width, so the bar cannot change again.
    if (viewport.getMaximumVisibleWidth() != visibleWidth)
    {
        visibleWidth = viewport.getMaximumVisibleWidth();
        content->setSize (visibleWidth, layoutContent (visibleWidth));
    }
}

int OptionsDialog::layoutContent (int visibleWidth)
{
    // A viewport narrower than the margins leaves the column empty rather than negative.
    const auto columnWidth = juce::jmax (0, visibleWidth - 2 * columnX);
    // The title spans y 20 to 60, which is where the column begins. A 500 px viewport gives a 460
    // px column.
    titleLabel.setBounds (columnX, 20, columnWidth, 40);

    juce::Rectangle<int> column (columnX, columnTop, columnWidth, columnHeight);
    auto firstHeader = true;

    auto header = [&] (juce::Label& label) {
        // The first header has 15 px above it and every later header 30 px, so a header takes 50
        // or 65 px in all.
        column.removeFromTop (firstHeader ? firstHeaderSpace : sectionSpace);
        firstHeader = false;
        label.setBounds (column.removeFromTop (headerHeight));
        column.removeFromTop (itemGap);
    };
    // A row is 30 px tall including its gap. The caption takes 180 px, then a 10 px gap, then the
    // control 200 px; width beyond 390 px stays empty.
    auto row = [&] (juce::Label& caption, juce::Component& control) {
        auto area = column.removeFromTop (itemHeight);
        caption.setBounds (area.removeFromLeft (captionWidth));
        area.removeFromLeft (controlGap);
        control.setBounds (area.removeFromLeft (rowControlWidth));
        column.removeFromTop (itemGap);
    };
    // Toggles span the full column width.
    auto toggle = [&] (juce::Component& button) {
        button.setBounds (column.removeFromTop (itemHeight));
        column.removeFromTop (itemGap);
    };

    header (outputHeader);
    row (volumeLabel, volumeSlider);
    toggle (stereoToggle);

    header (stutterHeader);
    row (stutterVolStartLabel, stutterVolStartSlider);
    row (stutterVolEndLabel, stutterVolEndSlider);
    row (stutterPitchStartLabel, stutterPitchStartSlider);
    row (stutterPitchEndLabel, stutterPitchEndSlider);
    row (stutterXfadeLabel, stutterXfadeSlider);

    header (sequencerHeader);
    row (stepsLabel, stepsSlider);
    row (stepDurationLabel, stepDurationSlider);
    row (rerollBeatsLabel, rerollBeatsSlider);
    toggle (withReplacementToggle);

    header (onsetHeader);
    row (methodLabel, methodBox);
    toggle (optimizeToggle);
    row (optimizeWindowLabel, optimizeWindowSlider);
    row (consensusClusterLabel, consensusClusterSlider);
    toggle (useMinimumSpacingToggle);
    row (minimumSpacingLabel, minimumSpacingSlider);

    header (breakHeader);
    // The break toggles are placed in this order.
    for (auto* breakToggle : { &allowReverseToggle, &allowStutterToggle, &allowTimestretchToggle,
                               &allowTapestopToggle, &allowJumpToggle, &allowRerollToggle })
        toggle (*breakToggle);

    header (generalHeader);
    toggle (disableTooltipsToggle);

    header (midiHeader);
    // A mapping row has a 200 px name, a 40 px CC number and an 80 px learn button, with 10 px
    // gaps between them.
    for (auto& midiRow : midiMappingRows)
    {
        auto area = column.removeFromTop (itemHeight);
        midiRow->nameLabel.setBounds (area.removeFromLeft (midiNameWidth));
        area.removeFromLeft (controlGap);
        midiRow->ccLabel.setBounds (area.removeFromLeft (midiCCWidth));
        area.removeFromLeft (controlGap);
        midiRow->learnButton.setBounds (area.removeFromLeft (midiButtonWidth));
        column.removeFromTop (itemGap);
    }

    // Before this point the column has reached y 1220 + 30 × N, where N is the number of mapping
    // rows.
    column.removeFromTop (sectionSpace);
    versionLabel.setBounds (column.removeFromTop (itemHeight));

    // The content height is 1300 + 30 × N. For example, four mapping rows give 1420.
    return versionLabel.getBottom() + contentFootSpace;
}

// applyColours colours only the sliders listed here, so a new slider must be added here too.
std::vector<juce::Slider*> OptionsDialog::getSliders()
{
    return { &volumeSlider, &stutterVolStartSlider, &stutterVolEndSlider, &stutterPitchStartSlider,
             &stutterPitchEndSlider, &stutterXfadeSlider, &stepsSlider, &stepDurationSlider,
             &rerollBeatsSlider, &optimizeWindowSlider, &consensusClusterSlider, &minimumSpacingSlider };
}

std::vector<juce::ToggleButton*> OptionsDialog::getToggles()
{
    return { &stereoToggle, &withReplacementToggle, &optimizeToggle, &useMinimumSpacingToggle,
             &allowReverseToggle, &allowStutterToggle, &allowTimestretchToggle, &allowTapestopToggle,
             &allowJumpToggle, &allowRerollToggle, &disableTooltipsToggle };
}

std::vector<juce::Label*> OptionsDialog::getLabels()
{
    return { &titleLabel, &outputHeader, &volumeLabel, &stutterHeader, &stutterVolStartLabel,
             &stutterVolEndLabel, &stutterPitchStartLabel, &stutterPitchEndLabel, &stutterXfadeLabel,
             &sequencerHeader, &stepsLabel, &stepDurationLabel, &rerollBeatsLabel, &onsetHeader,
             &methodLabel, &optimizeWindowLabel, &consensusClusterLabel, &minimumSpacingLabel,
             &breakHeader, &generalHeader, &midiHeader, &versionLabel };
}

void OptionsDialog::setColourPalette (ColourPalette palette)
{
    // The palette is held as a copy and does not follow later changes to the editor's palette.
    colourPalette = palette;
    applyColours();
    repaint();
}

void OptionsDialog::applyColours()
{
    // The vertical bar shows when needed and the horizontal bar never does. Scrolling without a
    // bar is allowed in both directions.
    viewport.setScrollBarsShown (true, false, true, true);

    for (auto* label : getLabels())
        label->setColour (juce::Label::textColourId, colourPalette.text);

    for (auto* slider : getSliders())
    {
        slider->setColour (juce::Slider::trackColourId, colourPalette.sliderTrack);
        slider->setColour (juce::Slider::thumbColourId, colourPalette.sliderThumb);
        slider->setColour (juce::Slider::textBoxTextColourId, colourPalette.text);
        // A fully transparent outline hides the text box border.
        slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        slider->setColour (juce::Slider::backgroundColourId, colourPalette.secondary);
    }

    for (auto* toggle : getToggles())
    {
        toggle->setColour (juce::ToggleButton::textColourId, colourPalette.text);
        toggle->setColour (juce::ToggleButton::tickColourId, colourPalette.text);
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, colourPalette.text);
    }

    methodBox.setColour (juce::ComboBox::backgroundColourId, colourPalette.buttonBackground);
    methodBox.setColour (juce::ComboBox::textColourId, colourPalette.text);
    methodBox.setColour (juce::ComboBox::outlineColourId, colourPalette.outline);
    methodBox.setColour (juce::ComboBox::arrowColourId, colourPalette.outline);

    // The learn button's colours while its toggle state is on are fixed, whatever the palette.
    const juce::Colour learningColour (0xff44bb44);
    const juce::Colour learningTextColour (0xffffffff);

    // Mapping rows are not in getLabels, so they are coloured here, one row at a time.
    for (auto& row : midiMappingRows)
    {
        row->nameLabel.setColour (juce::Label::textColourId, colourPalette.text);
        row->ccLabel.setColour (juce::Label::textColourId, colourPalette.text);
        row->learnButton.setColour (juce::TextButton::buttonColourId, colourPalette.buttonBackground);
        row->learnButton.setColour (juce::TextButton::buttonOnColourId, learningColour);
        row->learnButton.setColour (juce::TextButton::textColourOffId, colourPalette.text);
        row->learnButton.setColour (juce::TextButton::textColourOnId, learningTextColour);
    }
}
