#pragma once

#include "UiTestHelpers.h"

#include "engine/ZindravelAudioProcessor.h"
#include "ui/OptionsDialog.h"

#include <memory>
#include <vector>

namespace juce
{
// The Linux message loop's one-step dispatch (what runDispatchLoopUntil uses), so tests can
// run posted messages without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Runs every message already posted, and those they post in turn.
inline void runPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// A settings panel on a prepared processor, laid out with a visible width of 500 and tall
// enough that no scroll bar shows. Counts the settings-changed reports.
class OptionsDialogRig
{
public:
    static constexpr int visibleWidth = 500;
    static constexpr int contentHeight = 2020;

    OptionsDialogRig()
    {
        processor.prepareToPlay (48000.0, 512);
        panel = std::make_unique<OptionsDialog> (processor.parameters, processor.ccMappingManager);
        panel->setOnSettingsChanged ([this] { ++reports; });
        panel->setBounds (0, 0, visibleWidth + 4, contentHeight + 4);
    }

    // Lets the construction's own asynchronous reports arrive, then starts counting afresh.
    void settle()
    {
        runPendingMessages();
        reports = 0;
    }

    juce::Viewport& viewport() { return *dynamic_cast<juce::Viewport*> (panel->getChildComponent (0)); }
    juce::Component& content() { return *viewport().getViewedComponent(); }

    template <typename ComponentType>
    std::vector<ComponentType*> all()
    {
        std::vector<ComponentType*> found;
        for (auto* child : content().getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                found.push_back (typed);
        return found;
    }

    juce::Label* label (const juce::String& text)
    {
        for (auto* l : all<juce::Label>())
            if (l->getText() == text)
                return l;
        ADD_FAILURE() << "no label " << text;
        return nullptr;
    }

    juce::ToggleButton* toggle (const juce::String& text)
    {
        for (auto* t : all<juce::ToggleButton>())
            if (t->getButtonText() == text)
                return t;
        ADD_FAILURE() << "no toggle " << text;
        return nullptr;
    }

    // The slider (or box) on the same row as the caption.
    template <typename ControlType = juce::Slider>
    ControlType* rowControl (const juce::String& caption)
    {
        if (auto* l = label (caption))
            for (auto* c : all<ControlType>())
                if (c->getY() == l->getY())
                    return c;
        ADD_FAILURE() << "no control beside " << caption;
        return nullptr;
    }

    juce::ComboBox& methodBox() { return *all<juce::ComboBox>().at (0); }

    // The MIDI rows' parts in id order: they are the only text buttons, and their controller
    // labels are the bold centred ones right of the 200-wide name labels.
    std::vector<juce::TextButton*> listenButtons() { return all<juce::TextButton>(); }

    std::vector<juce::String> controllerTexts()
    {
        std::vector<juce::String> texts;
        for (auto* b : listenButtons())
            for (auto* l : all<juce::Label>())
                if (l->getY() == b->getY() && l->getX() == b->getX() - 10 - 40)
                    texts.push_back (l->getText());
        return texts;
    }

    // The name label of each row: left of its controller label, at the column's left edge.
    std::vector<juce::Label*> nameLabels()
    {
        std::vector<juce::Label*> names;
        for (auto* b : listenButtons())
            for (auto* l : all<juce::Label>())
                if (l->getY() == b->getY() && l->getX() == 20)
                    names.push_back (l);
        return names;
    }

    std::vector<int> armedRows()
    {
        std::vector<int> ids;
        auto buttons = listenButtons();
        for (int id = 0; id < (int) buttons.size(); ++id)
            if (buttons[(size_t) id]->getToggleState())
                ids.push_back (id);
        return ids;
    }

    void clickListen (int id)
    {
        listenButtons().at ((size_t) id)->triggerClick();
        runPendingMessages();
    }

    // A control-change message through the audio callback, as the host delivers it.
    void sendController (int controller, int value = 100)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        processor.processBlock (buffer, midi);
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float parameter (const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    ZindravelAudioProcessor processor;
    std::unique_ptr<OptionsDialog> panel;
    int reports = 0;
};
