/*
 * Checks the settings panel's MIDI learn rows against the processor's mapping manager in two
 * situations. One is what an opened panel shows after mappings changed while it was hidden. The
 * other is what a new editor shows after the old one closed during a learn. Controller messages go
 * through processBlock on a separate thread, as an audio callback would, and rowsOf reads the rows
 * back from the panel's child components.
 */
#include "EditorFixture.h"

#include <thread>
#include <vector>

namespace
{
struct PanelRows
{
    std::vector<juce::TextButton*> listen;
    std::vector<juce::String> controllers;

    // Indices of the rows whose LISTEN button is toggled on, in row order.
    std::vector<int> armed() const
    {
        std::vector<int> ids;
        for (int id = 0; id < (int) listen.size(); ++id)
            if (listen[(size_t) id]->getToggleState())
                ids.push_back (id);
        return ids;
    }
};

// The MIDI rows as the panel shows them: the LISTEN buttons in id order and the controller
// label 50 pixels left of each.
PanelRows rowsOf (OptionsDialog& panel)
{
    PanelRows rows;
    // The rows are expected inside a viewport that is the panel's first child; otherwise the
    // result stays empty and the size checks fail.
    auto* viewport = dynamic_cast<juce::Viewport*> (panel.getChildComponent (0));
    if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
        return rows;

    const auto children = viewport->getViewedComponent()->getChildren();
    for (auto* child : children)
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            rows.listen.push_back (button);
            for (auto* other : children)
                if (auto* label = dynamic_cast<juce::Label*> (other))
                    if (label->getY() == button->getY() && label->getX() == button->getX() - 50)
                        rows.controllers.push_back (label->getText());
        }
    return rows;
}

void sendController (ZindravelAudioProcessor& processor, int controller, int value)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // One controller change on MIDI channel 1 at sample 0 of a silent 512-sample stereo block.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
    processor.processBlock (buffer, midi);
}
} // namespace

using EditorSettingsPanel = EditorFixture;

TEST_F (EditorSettingsPanel, OpeningSettingsShowsMappingsLearnedWhileItWasHidden)
{
    pump (50);
    ASSERT_FALSE (editor->optionsDialog.isVisible());

    processor.ccMappingManager.startLearning (10);
    // Learning is armed for row 10, then controller 45 arrives from another thread; join waits
    // until the block has been processed.
    std::thread audio ([this] { sendController (processor, 45, 90); });
    audio.join();

    // Before the posted refreshes run: becoming visible alone brings the rows up to date.
    editor->settingsButtonClicked();
    ASSERT_TRUE (editor->optionsDialog.isVisible());
    EXPECT_EQ (editor->optionsDialog.getBounds(), juce::Rectangle<int> (10, 60, 780, 472));

    const auto rows = rowsOf (editor->optionsDialog);
    ASSERT_EQ (rows.controllers.size(), 24u);
    EXPECT_EQ (rows.controllers[10], "45");
    // The learn completed on the first message, so no row stays armed.
    EXPECT_TRUE (rows.armed().empty());

    // The learned controller drives "RATE dial" through the audio callback.
    const auto before = get ("rate");
    sendController (processor, 45, 0);
    EXPECT_NE (get ("rate"), before);
    pump (20);
}

TEST_F (EditorSettingsPanel, EditorClosedWhileListeningLeavesTheLearnToTheNextEditor)
{
    editor->settingsButtonClicked();
    auto rows = rowsOf (editor->optionsDialog);
    ASSERT_EQ (rows.listen.size(), 24u);
    rows.listen[18]->triggerClick();
    // The click arms learning through the manager; pumpUntil runs the message loop until the
    // manager reports it.
    ASSERT_TRUE (pumpUntil ([&] { return processor.ccMappingManager.isLearning(); }));
    EXPECT_EQ (rows.armed(), std::vector<int> { 18 });

    // A mapping change posts a refresh; the editor goes before it runs.
    processor.ccMappingManager.setMapping (0, 51);
    closeEditor();
    // Lets the posted refresh run after its editor is gone.
    pump (20);

    openEditor();
    editor->settingsButtonClicked();
    rows = rowsOf (editor->optionsDialog);
    EXPECT_EQ (rows.armed(), std::vector<int> { 18 }) << "learning is still armed in the map";
    EXPECT_EQ (rows.controllers[0], "51");

    std::thread audio ([this] { sendController (processor, 52, 127); });
    audio.join();
    // The new panel catches up asynchronously: controller 52 lands on row 18, and that row is
    // disarmed.
    ASSERT_TRUE (pumpUntil ([&] { return rowsOf (editor->optionsDialog).controllers[18] == "52"; }));
    EXPECT_TRUE (rowsOf (editor->optionsDialog).armed().empty());
}
