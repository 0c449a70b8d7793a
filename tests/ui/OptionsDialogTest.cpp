/*
 * Builds an OptionsDialog through OptionsDialogRig on a prepared processor and checks its
 * onset-option getters and setters, its method combo box, how its sliders clamp, how
 * parameter-bound sliders and toggles follow the processor's parameters, which changes fire the
 * settings-changed callback, its fixed layout and width rules, scrolling, and palette colours. The
 * rig counts callback firings in reports, and settle() drains the reports that construction posts
 * before a test starts counting. Reports and attachment updates made from another thread arrive as
 * posted messages, so tests call runPendingMessages before checking them.
 */
#include "OptionsDialogRig.h"

#include "ui/ColourPalette.h"

#include <cmath>
#include <thread>

// Only getters are read here, before any message runs, so these are the values the constructor
// sets directly.
TEST (OptionsDialog, FreshPanelHoldsTheInitialOnsetOptionsAndTooltipSwitch)
{
    OptionsDialogRig rig;

    EXPECT_EQ (rig.panel->getOnsetMethod(), "hfc");
    EXPECT_TRUE (rig.panel->getOptimize());
    EXPECT_EQ (rig.panel->getOptimizeWindowMs(), 10.0);
    EXPECT_EQ (rig.panel->getConsensusCluster(), 3);
    EXPECT_TRUE (rig.panel->getUseMinimumSpacing());
    EXPECT_EQ (rig.panel->getMinimumSpacingMs(), 80.0);
    EXPECT_FALSE (rig.panel->getDisableTooltips());
    EXPECT_FALSE (rig.toggle ("ALLOW REROLL")->getToggleState());
    EXPECT_EQ (rig.methodBox().getNumItems(), 10);
}

// Construction fires nothing inline and posts three reports that arrive only once the message
// queue is drained, which is why other tests call settle() before counting.
TEST (OptionsDialog, ConstructionReportsThreeSettingsChangesOnceMessagesRun)
{
    OptionsDialogRig rig;
    EXPECT_EQ (rig.reports, 0) << "nothing is reported synchronously during construction";

    runPendingMessages();
    EXPECT_EQ (rig.reports, 3) << "method selection, cluster size and minimum spacing each arrive once";
    EXPECT_EQ (rig.panel->getOnsetMethod(), "hfc");
}

// The matching is exact: case or a trailing space ("Energy", "mkl ") makes a name miss, and any
// miss selects id 1 ("hfc") rather than keeping the earlier selection.
TEST (OptionsDialog, SetOnsetMethodSelectsByExactNameWithoutReporting)
{
    const struct
    {
        const char* name;
        int expectedId;
        const char* expectedName;
    } cases[] = {
        { "mkl", 8, "mkl" },
        { "ENERGY", 1, "hfc" }, // the item text, not the method name
        { "", 1, "hfc" },
        { "energy", 2, "energy" },
        { "Energy", 1, "hfc" },
        { "hfc", 1, "hfc" },
        { "complex", 3, "complex" },
        { "phase", 4, "phase" },
        { "wphase", 5, "wphase" },
        { "specdiff", 6, "specdiff" },
        { "kl", 7, "kl" },
        { "specflux", 9, "specflux" },
        { "consensus", 10, "consensus" },
        { "mkl ", 1, "hfc" },
    };

    OptionsDialogRig rig;
    rig.settle();

    for (const auto& c : cases)
    {
        // Selecting "consensus" (id 10) first makes each case start from a known item, so an
        // expected id of 1 shows that the miss reset the box rather than leaving it where it was.
        rig.panel->setOnsetMethod ("consensus");
        rig.panel->setOnsetMethod (c.name);
        runPendingMessages();
        EXPECT_EQ (rig.methodBox().getSelectedId(), c.expectedId) << '"' << c.name << '"';
        EXPECT_EQ (rig.panel->getOnsetMethod(), c.expectedName) << '"' << c.name << '"';
    }

    // None of the 28 setter calls (two per case across 14 cases) fired the callback, even after
    // the queue ran.
    EXPECT_EQ (rig.reports, 0);
}

// Item i has id i + 1 and its display text; getOnsetMethod maps the selected id to the lowercase
// method name, never to the item text.
TEST (OptionsDialog, MethodItemsReadAsTheirMethodNames)
{
    const std::pair<const char*, const char*> items[] = {
        { "HFC (HIGH FREQUENCY CONTENT)", "hfc" }, { "ENERGY", "energy" },
        { "COMPLEX DOMAIN", "complex" }, { "PHASE", "phase" },
        { "WEIGHTED PHASE", "wphase" }, { "SPECTRAL DIFFERENCE", "specdiff" },
        { "KULLBACK-LIEBLER", "kl" }, { "MODIFIED KULLBACK-LIEBLER", "mkl" },
        { "SPECTRAL FLUX", "specflux" }, { "CONSENSUS (ALL METHODS)", "consensus" },
    };

    OptionsDialogRig rig;
    auto& box = rig.methodBox();

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), items[i].first);
        box.setSelectedId (i + 1, juce::dontSendNotification);
        EXPECT_EQ (rig.panel->getOnsetMethod(), items[i].second);
    }

    // Id 0 clears the selection, and the getter falls back to the first method instead of
    // returning an empty name.
    box.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (rig.panel->getOnsetMethod(), "hfc") << "nothing selected reads as the first method";
}

TEST (OptionsDialog, ChoosingAMethodInTheBoxReportsOnce)
{
    OptionsDialogRig rig;
    rig.settle();

    // What the box does when the user picks an item from its menu.
    rig.methodBox().setSelectedId (9);
    // setSelectedId without an explicit notification type notifies asynchronously, so the single
    // report shows up only after the queue runs.
    runPendingMessages();

    EXPECT_EQ (rig.reports, 1);
    EXPECT_EQ (rig.panel->getOnsetMethod(), "specflux");
}

// Setters change the controls silently; only user-style changes, which notify the slider's
// listeners, count as reports.
TEST (OptionsDialog, OnsetSlidersReportUserChangesButNotSetters)
{
    OptionsDialogRig rig;
    rig.settle();

    rig.panel->setOptimizeWindowMs (120);
    rig.panel->setConsensusCluster (5);
    rig.panel->setMinimumSpacingMs (40);
    rig.panel->setOptimize (false);
    rig.panel->setUseMinimumSpacing (false);
    rig.panel->setDisableTooltips (true);
    runPendingMessages();
    EXPECT_EQ (rig.reports, 0);
    EXPECT_FALSE (rig.toggle ("OPTIMIZE ONSET POSITIONS")->getToggleState());
    EXPECT_TRUE (rig.toggle ("DISABLE TOOLTIPS")->getToggleState());

    for (const auto* caption : { "OPTIMIZE WINDOW (MS)", "MIN CONSENSUS CLUSTER SIZE", "MINIMUM SPACING (MS)" })
    {
        rig.reports = 0;
        auto* slider = rig.rowControl (caption);
        ASSERT_NE (slider, nullptr);
        // sendNotificationSync runs the slider's listener before setValue returns, so the report
        // can be counted without draining messages. From the setter values 120, 5 and 40, each +1
        // gives 121, 6 and 41.
        slider->setValue (slider->getValue() + 1.0, juce::sendNotificationSync);
        EXPECT_EQ (rig.reports, 1) << caption;
    }

    EXPECT_EQ (rig.panel->getOptimizeWindowMs(), 121.0);
    EXPECT_EQ (rig.panel->getConsensusCluster(), 6);
    EXPECT_EQ (rig.panel->getMinimumSpacingMs(), 41.0);
}

// All cases share one panel and run in order, so a rejected value leaves whatever the previous
// case left. For example, the cluster range is 1..9, so 12 gives 9 and 0 or -4 give 1. The window
// and spacing steps round 20.4 to 20 and 79.6 to 80. HUGE_VAL leaves the window at the 20 from the
// 20.4 case instead of clamping it to the 500 maximum.
TEST (OptionsDialog, SlidersClampSetValuesToTheirRangeAndStep)
{
    OptionsDialogRig rig;
    auto& panel = *rig.panel;

    const struct
    {
        const char* what;
        // Sets the value through the panel's setter and reads it back through the matching getter.
        std::function<double (double)> setAndGet;
        double given, expected;
    } cases[] = {
        { "cluster", [&] (double v) { panel.setConsensusCluster ((int) v); return (double) panel.getConsensusCluster(); }, 12, 9 },
        { "cluster", [&] (double v) { panel.setConsensusCluster ((int) v); return (double) panel.getConsensusCluster(); }, 0, 1 },
        { "cluster", [&] (double v) { panel.setConsensusCluster ((int) v); return (double) panel.getConsensusCluster(); }, -4, 1 },
        { "window", [&] (double v) { panel.setOptimizeWindowMs (v); return panel.getOptimizeWindowMs(); }, 5, 10 },
        { "window", [&] (double v) { panel.setOptimizeWindowMs (v); return panel.getOptimizeWindowMs(); }, 900, 500 },
        { "window", [&] (double v) { panel.setOptimizeWindowMs (v); return panel.getOptimizeWindowMs(); }, 20.4, 20 },
        { "spacing", [&] (double v) { panel.setMinimumSpacingMs (v); return panel.getMinimumSpacingMs(); }, 5, 10 },
        { "spacing", [&] (double v) { panel.setMinimumSpacingMs (v); return panel.getMinimumSpacingMs(); }, 501, 500 },
        { "spacing", [&] (double v) { panel.setMinimumSpacingMs (v); return panel.getMinimumSpacingMs(); }, 79.6, 80 },
        { "spacing", [&] (double v) { panel.setMinimumSpacingMs (v); return panel.getMinimumSpacingMs(); }, std::nan (""), 80 },
        { "window", [&] (double v) { panel.setOptimizeWindowMs (v); return panel.getOptimizeWindowMs(); }, HUGE_VAL, 20 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.setAndGet (c.given), c.expected) << c.what << " given " << c.given;
}

TEST (OptionsDialog, BoundSlidersShowTheirParameters)
{
    const struct
    {
        const char* caption;
        const char* parameterID;
        float value;
    } cases[] = {
        { "VOLUME (dB)", "outputVolume", -12.5f },
        { "VOL START (dB)", "stutterVolStart", -20.0f },
        { "VOL END (dB)", "stutterVolEnd", 3.0f },
        { "PITCH START (st)", "stutterPitchStart", -7.0f },
        { "PITCH END (st)", "stutterPitchEnd", 12.0f },
        { "X-FADE (ms)", "stutterXfadeMs", 250.0f },
        { "STEPS", "sequencerNumSteps", 16.0f },
        { "STEP DURATION (x 1/8)", "sequencerStepDuration", 2.5f },
        { "REROLL BEATS", "sequencerRerollBeats", 33.0f },
    };

    OptionsDialogRig rig;
    rig.settle();

    for (const auto& c : cases)
    {
        auto* slider = rig.rowControl (c.caption);
        ASSERT_NE (slider, nullptr);
        // The slider's minimum and maximum come from the parameter's own range rather than from
        // separate constants.
        const auto range = rig.processor.parameters.getParameterRange (c.parameterID);
        EXPECT_EQ (slider->getMinimum(), range.start) << c.caption;
        EXPECT_EQ (slider->getMaximum(), range.end) << c.caption;
        EXPECT_EQ (slider->getValue(), rig.parameter (c.parameterID)) << c.caption;

        rig.setParameter (c.parameterID, c.value);
        // setParameter converts the plain value to 0..1 before storing it, so the slider's value
        // can differ slightly and is compared within a tolerance.
        EXPECT_NEAR (slider->getValue(), c.value, 1.0e-4) << c.caption;

        // And the other way: the user's drag writes the parameter.
        slider->setValue (range.start, juce::sendNotificationSync);
        EXPECT_EQ (rig.parameter (c.parameterID), range.start) << c.caption;
    }

    // Attached sliders write the parameter but never fire the settings-changed callback, even when
    // the user changes them.
    EXPECT_EQ (rig.reports, 0) << "bound sliders report nothing themselves";
}

// Each case flips the parameter once from the message thread and then flips it back from a
// separate thread. The toggle must track both changes, and only the break toggles fire the
// callback, once per change.
TEST (OptionsDialog, ToggleParametersChangedElsewhereReportOnlyForBreakToggles)
{
    const struct
    {
        const char* text;
        const char* parameterID;
        bool reports;
    } cases[] = {
        { "STEREO OUTPUT", "outputStereo", false },
        { "SEQUENCER WITH REPLACEMENT", "sequencerWithReplacement", false },
        { "ALLOW REVERSE", "breakAllowReverse", true },
        { "ALLOW STUTTER", "breakAllowStutter", true },
        { "ALLOW TIMESTRETCH", "breakAllowTimestretch", true },
        { "ALLOW TAPESTOP", "breakAllowTapestop", true },
        { "ALLOW JUMP", "breakAllowJump", true },
    };

    OptionsDialogRig rig;
    rig.settle();

    for (const auto& c : cases)
    {
        auto* toggle = rig.toggle (c.text);
        ASSERT_NE (toggle, nullptr);
        // A boolean parameter is read from its raw value, with anything above 0.5 taken as on.
        const auto before = rig.parameter (c.parameterID) > 0.5f;
        EXPECT_EQ (toggle->getToggleState(), before) << c.text;

        // From the message thread (an editor control) the attachment follows at once...
        rig.reports = 0;
        rig.setParameter (c.parameterID, before ? 0.0f : 1.0f);
        EXPECT_EQ (toggle->getToggleState(), ! before) << c.text;
        EXPECT_EQ (rig.reports, c.reports ? 1 : 0) << c.text;

        // ...from another thread (host automation, a controller) once the message loop runs.
        rig.reports = 0;
        // The thread is joined before the queue runs, so the toggle's update and any report are
        // still pending until runPendingMessages delivers them.
        std::thread host ([&] { rig.setParameter (c.parameterID, before ? 1.0f : 0.0f); });
        host.join();
        runPendingMessages();
        EXPECT_EQ (toggle->getToggleState(), before) << c.text;
        EXPECT_EQ (rig.reports, c.reports ? 1 : 0) << c.text;
    }
}

// A click flips the toggle. Exactly one processor parameter changes when the toggle is bound and
// none when it lives only in the panel. Toggles that live only in the panel, and break toggles,
// fire one report.
TEST (OptionsDialog, ClickingATogglesReportsOnlyWhenItHasNoParameterOrIsABreakToggle)
{
    const struct
    {
        const char* text;
        const char* parameterID; // nullptr: the toggle lives only in the panel
        bool reports;
    } cases[] = {
        { "STEREO OUTPUT", "outputStereo", false },
        { "SEQUENCER WITH REPLACEMENT", "sequencerWithReplacement", false },
        { "OPTIMIZE ONSET POSITIONS", nullptr, true },
        { "USE MINIMUM SPACING FILTER", nullptr, true },
        { "ALLOW JUMP", "breakAllowJump", true },
        { "ALLOW REROLL", nullptr, true },
        { "DISABLE TOOLTIPS", nullptr, true },
    };

    OptionsDialogRig rig;
    rig.settle();

    for (const auto& c : cases)
    {
        auto* toggle = rig.toggle (c.text);
        ASSERT_NE (toggle, nullptr);
        const auto before = toggle->getToggleState();
        std::vector<float> parametersBefore;
        // Takes a snapshot of every parameter's normalised value so the loop below can count how
        // many the click changed.
        for (auto* p : rig.processor.getParameters())
            parametersBefore.push_back (p->getValue());

        rig.reports = 0;
        toggle->triggerClick();
        runPendingMessages();

        EXPECT_EQ (toggle->getToggleState(), ! before) << c.text;
        EXPECT_EQ (rig.reports, c.reports ? 1 : 0) << c.text;

        int changed = 0;
        for (size_t i = 0; i < parametersBefore.size(); ++i)
            changed += rig.processor.getParameters()[(int) i]->getValue() != parametersBefore[i] ? 1 : 0;
        EXPECT_EQ (changed, c.parameterID != nullptr ? 1 : 0) << c.text;
        if (c.parameterID != nullptr)
        {
            EXPECT_EQ (rig.parameter (c.parameterID) > 0.5f, ! before) << c.text;
        }
    }
}

// The tops follow a fixed rhythm. A section heading's first row sits 35 below it (OUTPUT 75,
// VOLUME 110), rows are 30 apart, and the next heading comes 60 after the last row (X-FADE 355,
// SEQUENCER 415). The 24 MIDI rows start at 1220 = 1185 + 35 and end at 1910, 60 above the last
// label at 1970.
TEST (OptionsDialog, LayoutPlacesEveryItemAtItsFixedTop)
{
    const std::pair<const char*, int> tops[] = {
        { "SETTINGS", 20 },
        { "OUTPUT", 75 }, { "VOLUME (dB)", 110 }, { "STEREO OUTPUT", 140 },
        { "STUTTER SETTINGS", 200 }, { "VOL START (dB)", 235 }, { "VOL END (dB)", 265 },
        { "PITCH START (st)", 295 }, { "PITCH END (st)", 325 }, { "X-FADE (ms)", 355 },
        { "SEQUENCER SETTINGS", 415 }, { "STEPS", 450 }, { "STEP DURATION (x 1/8)", 480 },
        { "REROLL BEATS", 510 }, { "SEQUENCER WITH REPLACEMENT", 540 },
        { "ONSET DETECTION", 600 }, { "METHOD", 635 }, { "OPTIMIZE ONSET POSITIONS", 665 },
        { "OPTIMIZE WINDOW (MS)", 695 }, { "MIN CONSENSUS CLUSTER SIZE", 725 },
        { "USE MINIMUM SPACING FILTER", 755 }, { "MINIMUM SPACING (MS)", 785 },
        { "BREAK SETTINGS", 845 }, { "ALLOW REVERSE", 880 }, { "ALLOW STUTTER", 910 },
        { "ALLOW TIMESTRETCH", 940 }, { "ALLOW TAPESTOP", 970 }, { "ALLOW JUMP", 1000 },
        { "ALLOW REROLL", 1030 }, { "GENERAL", 1090 }, { "DISABLE TOOLTIPS", 1125 },
        { "MIDI CC MAPPINGS", 1185 }, { "Version v0.0.25", 1970 },
    };

    OptionsDialogRig rig;

    for (const auto& [text, top] : tops)
    {
        // The first match: "VOLUME (dB)" also names the last MIDI row.
        juce::Component* item = nullptr;
        for (auto* child : rig.content().getChildren())
        {
            auto* l = dynamic_cast<juce::Label*> (child);
            auto* t = dynamic_cast<juce::ToggleButton*> (child);
            if (item == nullptr && ((l != nullptr && l->getText() == text) || (t != nullptr && t->getButtonText() == text)))
                item = child;
        }
        ASSERT_NE (item, nullptr) << text;
        EXPECT_EQ (item->getY(), top) << text;
    }

    const auto buttons = rig.listenButtons();
    ASSERT_EQ (buttons.size(), 24u);
    for (int id = 0; id < 24; ++id)
        EXPECT_EQ (buttons[(size_t) id]->getBounds(), juce::Rectangle<int> (20 + 260, 1220 + 30 * id, 80, 25)) << id;

    // The viewport is inset 2 pixels on each side of the 504 by 2024 panel, so the 500 by 2020
    // content fits exactly and no scroll bar appears.
    EXPECT_EQ (rig.viewport().getBounds(), juce::Rectangle<int> (2, 2, 500, 2020));
    EXPECT_EQ (rig.content().getBounds(), juce::Rectangle<int> (0, 0, 500, 2020));
    // The method box takes the slider column, from x 210 and 200 wide, on the METHOD caption's
    // row.
    EXPECT_EQ (rig.methodBox().getBounds(), juce::Rectangle<int> (210, 635, 200, 25));
}

// Worked widths: at 500, the caption is 20..200, the slider 210..410 and the toggle 20..480 (a
// margin of 20). At 300, the slider shrinks to end at 280. At 200, the caption shrinks to 180 and
// the slider collapses to zero width at 180. At 30, everything collapses onto x 20.
TEST (OptionsDialog, RowAndToggleWidthsFollowTheVisibleWidth)
{
    const struct
    {
        int visibleWidth;
        juce::Range<int> caption, slider, toggle;
    } cases[] = {
        { 500, { 20, 200 }, { 210, 410 }, { 20, 480 } },
        { 300, { 20, 200 }, { 210, 280 }, { 20, 280 } },
        { 200, { 20, 180 }, { 180, 180 }, { 20, 180 } },
        { 30, { 20, 20 }, { 20, 20 }, { 20, 20 } }, // no column left: nothing negative
    };

    OptionsDialogRig rig;

    for (const auto& c : cases)
    {
        // The 4 added to each dimension is the 2-pixel inset on each side, so the content gets
        // exactly c.visibleWidth.
        rig.panel->setSize (c.visibleWidth + 4, OptionsDialogRig::contentHeight + 4);

        for (const auto* caption : { "VOLUME (dB)", "MINIMUM SPACING (MS)" })
        {
            auto* label = rig.label (caption);
            auto* slider = rig.rowControl (caption);
            ASSERT_NE (slider, nullptr);
            EXPECT_EQ (juce::Range<int> (label->getX(), label->getRight()), c.caption) << c.visibleWidth;
            EXPECT_EQ (juce::Range<int> (slider->getX(), slider->getRight()), c.slider) << c.visibleWidth;
        }

        for (auto* toggle : rig.all<juce::ToggleButton>())
            EXPECT_EQ (juce::Range<int> (toggle->getX(), toggle->getRight()), c.toggle) << c.visibleWidth;

        // Only the width follows the panel; the content stays 2020 tall at every width.
        EXPECT_EQ (rig.content().getWidth(), c.visibleWidth);
        EXPECT_EQ (rig.content().getHeight(), 2020);
    }
}

TEST (OptionsDialog, ShortPanelScrollsTheFullHeightContent)
{
    OptionsDialogRig rig;
    // At a height of 600 the viewport is 596 tall, shorter than the 2020 content, so the vertical
    // bar must appear.
    rig.panel->setSize (504, 600);

    auto& viewport = rig.viewport();
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (2, 2, 500, 596));
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());

    // Content width is the viewport width minus the bar, so the toggle's right edge keeps its 20
    // margin inside the visible area.
    const auto visibleWidth = 500 - viewport.getScrollBarThickness();
    EXPECT_EQ (viewport.getMaximumVisibleWidth(), visibleWidth);
    EXPECT_EQ (rig.content().getWidth(), visibleWidth) << "the content never runs under the scroll bar";
    EXPECT_EQ (rig.content().getHeight(), 2020);
    EXPECT_EQ (rig.toggle ("ALLOW JUMP")->getRight(), visibleWidth - 20);

    // 1185 is the MIDI heading's top; the position is kept because 1185 + 596 stays inside the
    // 2020 content.
    viewport.setViewPosition (0, 1185);
    EXPECT_EQ (viewport.getViewPositionY(), 1185);

    // Growing back removes the bar and gives its width back to the column.
    rig.panel->setSize (504, 2024);
    EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ (rig.content().getWidth(), 500);

    // Shrinking to nothing leaves the viewport at its 2,2 inset with zero size instead of negative
    // bounds.
    rig.panel->setSize (0, 0);
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (2, 2, 0, 0));
}

TEST (OptionsDialog, PaletteColoursReachTheControlsAndThePaintedPanel)
{
    OptionsDialogRig rig;
    const auto palette = createEditorPalette();
    // Colours reach the controls through setColourPalette, checked here on labels, sliders,
    // toggles, the box and the LISTEN buttons.
    rig.panel->setColourPalette (palette);

    EXPECT_EQ (rig.label ("OUTPUT")->findColour (juce::Label::textColourId), palette.text);
    EXPECT_EQ (rig.label ("Version v0.0.25")->findColour (juce::Label::textColourId), palette.text);

    auto* slider = rig.rowControl ("X-FADE (ms)");
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->findColour (juce::Slider::trackColourId), palette.sliderTrack);
    EXPECT_EQ (slider->findColour (juce::Slider::thumbColourId), palette.sliderThumb);
    EXPECT_EQ (slider->findColour (juce::Slider::backgroundColourId), palette.secondary);
    EXPECT_EQ (slider->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));

    for (auto* toggle : rig.all<juce::ToggleButton>())
        EXPECT_EQ (toggle->findColour (juce::ToggleButton::tickColourId), palette.text) << toggle->getButtonText();

    EXPECT_EQ (rig.methodBox().findColour (juce::ComboBox::backgroundColourId), palette.buttonBackground);
    EXPECT_EQ (rig.methodBox().findColour (juce::ComboBox::arrowColourId), palette.outline);

    for (auto* listen : rig.listenButtons())
    {
        EXPECT_EQ (listen->findColour (juce::TextButton::buttonColourId), palette.buttonBackground);
        EXPECT_EQ (listen->findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff44bb44));
        EXPECT_EQ (listen->findColour (juce::TextButton::textColourOnId), juce::Colours::white);
    }

    // A panel of the editor's usual size, at the top, then scrolled to show the break toggles
    // and the first rows.
    rig.panel->setSize (520, 700);
    // The first render is taken at view position 0, before any row is armed.
    writeArtefact (renderComponent (*rig.panel), "OptionsDialogTop.png");
    rig.viewport().setViewPosition (0, 820);
    // clickListen also runs the queue, so row 5's armed toggle state is already in the render.
    rig.clickListen (5);
    const auto image = renderComponent (*rig.panel);
    writeArtefact (image, "OptionsDialog.png");

    // Columns 0 and 519 fall in the 2-pixel border outside the viewport, which the panel itself
    // paints with the outline colour.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 350), palette.outline, 8));
    EXPECT_TRUE (coloursNear (image.getPixelAt (519, 350), palette.outline, 8));
    // With the view at 820, panel y 10 is content y 828. That lies between the MINIMUM SPACING
    // row's bottom at 810 and the BREAK SETTINGS heading at 845.
    EXPECT_TRUE (coloursNear (image.getPixelAt (300, 10), palette.background, 8)) << "the gap above BREAK SETTINGS";

    // The armed row's LISTEN button is green.
    auto* armed = rig.listenButtons()[5];
    // The 80-wide button's centre is moved 30 left, to 10 in from its edge, so the sample hits the
    // button body rather than its LISTEN text, which is why the tolerance of 40 can stay loose.
    const auto centre = rig.panel->getLocalPoint (armed, armed->getLocalBounds().getCentre()).translated (-30, 0);
    EXPECT_TRUE (coloursNear (image.getPixelAt (centre.x, centre.y), juce::Colour (0xff44bb44), 40));
}
