/*
 * Builds the MIDI learn rows and keeps them in step with the mapping manager. Each row shows a
 * control's name, its controller number and a LISTEN toggle. A click asks the manager to start or
 * stop learning, and the whole display is then redrawn from the manager's state rather than from
 * the click. Change notices from the manager are passed to the message thread with callAsync, and
 * a SafePointer drops them if the panel has been deleted.
 */
#include "OptionsDialog.h"

#include "CustomFont.h"

namespace
{
// A row always shows a number: the learned controller, or the control's default one.
juce::String controllerText (const CCMappingManager& map, int controlId)
{
    // A negative result means no learned controller, so an unmapped control shows its default
    // number rather than a blank.
    auto controller = map.getCCForControl (controlId);

    if (controller < 0)
        controller = CCMappingManager::getDefaultCC (controlId);

    return juce::String (controller);
}
} // namespace

void OptionsDialog::buildMidiMappingRows()
{
    // One row per control id, appended to midiMappingRows in id order.
    for (int id = 0; id < CCMappingManager::numMappableControls; ++id)
    {
        auto row = std::make_unique<MidiMappingRow>();
        row->controlId = id;

        row->nameLabel.setText (CCMappingManager::getControlName (id), juce::dontSendNotification);
        row->nameLabel.setFont (CustomFont::getMonospaceFont (11.0f, juce::Font::plain));
        content->addAndMakeVisible (row->nameLabel);

        row->ccLabel.setText (controllerText (ccMappingManager, id), juce::dontSendNotification);
        row->ccLabel.setFont (CustomFont::getMonospaceFont (11.0f, juce::Font::bold));
        row->ccLabel.setJustificationType (juce::Justification::centred);
        content->addAndMakeVisible (row->ccLabel);

        row->learnButton.setButtonText ("LISTEN");
        // The click flips the toggle before onClick runs, but refreshMidiMappings then overwrites
        // it with the manager's state.
        row->learnButton.setClickingTogglesState (true);
        // Capturing this is sound only because the panel owns the row, and with it the button that
        // holds this lambda.
        row->learnButton.onClick = [this, id] { toggleMidiLearn (id); };
        content->addAndMakeVisible (row->learnButton);

        midiMappingRows.push_back (std::move (row));
    }
}

void OptionsDialog::refreshMidiMappings()
{
    for (auto& row : midiMappingRows)
        row->ccLabel.setText (controllerText (ccMappingManager, row->controlId), juce::dontSendNotification);

    const auto learning = ccMappingManager.isLearning();
    const auto target = ccMappingManager.getLearnTarget();

    // The buttons show the map's learn state, never the click that toggled one of them.
    for (auto& row : midiMappingRows)
        row->learnButton.setToggleState (learning && row->controlId == target, juce::dontSendNotification);
}

void OptionsDialog::toggleMidiLearn (int controlId)
{
    // A click on the row being learned stops learning. Any other click starts learning for this
    // control, and the refresh then lights only the manager's new target.
    if (ccMappingManager.isLearning() && ccMappingManager.getLearnTarget() == controlId)
        ccMappingManager.stopLearning();
    else
        ccMappingManager.startLearning (controlId);

    refreshMidiMappings();
}

void OptionsDialog::mappingsChanged (juce::Component::SafePointer<OptionsDialog> panel)
{
    // Runs under the map's lock, possibly on the audio thread: post and return, never wait.
    juce::MessageManager::callAsync ([panel] {
        // Null when the panel was deleted before the posted message ran, so the refresh is
        // skipped.
        if (auto* dialog = panel.getComponent())
            dialog->refreshMidiMappings();
    });
}
