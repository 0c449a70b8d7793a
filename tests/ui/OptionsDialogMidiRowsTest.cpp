#include "OptionsDialogRig.h"

#include <atomic>
#include <random>
#include <thread>

namespace
{
const std::vector<juce::String> defaultControllerTexts { "3", "2", "8", "6", "9", "75", "7", "74", "76", "77", "4", "12",
                                                         "14", "22", "5", "11", "13", "23", "17", "18", "19", "20", "21", "1" };

using Armed = std::vector<int>;

juce::MemoryBlock stateWithMapping (int controlId, int controller)
{
    ZindravelAudioProcessor source;
    source.ccMappingManager.setMapping (controlId, controller);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}
} // namespace

TEST (OptionsDialogMidiRows, NothingLearnedShowsEveryControlWithItsDefaultController)
{
    OptionsDialogRig rig;
    runPendingMessages();

    EXPECT_EQ (rig.controllerTexts(), defaultControllerTexts);
    EXPECT_EQ (rig.armedRows(), Armed {});

    const auto buttons = rig.listenButtons();
    const auto names = rig.nameLabels();
    ASSERT_EQ (buttons.size(), 24u);
    ASSERT_EQ (names.size(), 24u);
    for (int id = 0; id < 24; ++id)
    {
        EXPECT_EQ (buttons[(size_t) id]->getButtonText(), "LISTEN");
        EXPECT_EQ (names[(size_t) id]->getText(), CCMappingManager::getControlName (id));
        EXPECT_EQ (names[(size_t) id]->getBounds(), juce::Rectangle<int> (20, 1220 + 30 * id, 200, 25));
    }
    EXPECT_EQ (names[5]->getText(), "PITCH PRESERVE");
    EXPECT_EQ (names[23]->getText(), "VOLUME (dB)");
}

TEST (OptionsDialogMidiRows, ControllerArrivingWhileListeningBecomesTheRowsNumber)
{
    OptionsDialogRig rig;
    runPendingMessages();

    rig.clickListen (5);
    EXPECT_EQ (rig.armedRows(), Armed { 5 });
    EXPECT_TRUE (rig.processor.ccMappingManager.isLearning());

    rig.sendController (42);
    EXPECT_EQ (rig.controllerTexts()[5], "75") << "the rows change only through the posted refresh";
    runPendingMessages();

    auto expected = defaultControllerTexts;
    expected[5] = "42";
    EXPECT_EQ (rig.controllerTexts(), expected);
    EXPECT_EQ (rig.armedRows(), Armed {});
    EXPECT_FALSE (rig.processor.ccMappingManager.isLearning());

    // The learned controller now drives the control's parameter.
    rig.sendController (42, 0);
    EXPECT_EQ (rig.parameter ("pitchPreserve"), 0.0f);
    rig.sendController (42, 127);
    EXPECT_EQ (rig.parameter ("pitchPreserve"), 1.0f);
}

TEST (OptionsDialogMidiRows, ListenButtonsFollowTheMapsLearnTarget)
{
    const struct
    {
        std::vector<int> clicks;
        Armed armed;
    } cases[] = {
        { { 5 }, { 5 } },
        { { 5, 7 }, { 7 } },
        { { 7, 7 }, {} },
        { { 7, 7, 7 }, { 7 } },
        { { 0, 23, 0 }, { 0 } },
    };

    for (const auto& c : cases)
    {
        OptionsDialogRig rig;
        runPendingMessages();

        for (auto id : c.clicks)
            rig.clickListen (id);

        EXPECT_EQ (rig.armedRows(), c.armed) << c.clicks.size() << " clicks";
        EXPECT_EQ (rig.processor.ccMappingManager.isLearning(), ! c.armed.empty());
        if (! c.armed.empty())
        {
            EXPECT_EQ (rig.processor.ccMappingManager.getLearnTarget(), c.armed.front());
        }
        EXPECT_EQ (rig.controllerTexts(), defaultControllerTexts) << "listening alone maps nothing";
    }
}

TEST (OptionsDialogMidiRows, MappingsMadeElsewhereShowAfterThePostedRefresh)
{
    OptionsDialogRig rig;
    runPendingMessages();
    auto& map = rig.processor.ccMappingManager;

    // Two controls on one controller both show it.
    map.setMapping (10, 30);
    map.setMapping (11, 30);
    // A restored state may hold a negative number: the row falls back to the default.
    map.setMapping (3, -5);
    runPendingMessages();

    const auto texts = rig.controllerTexts();
    EXPECT_EQ (texts[10], "30");
    EXPECT_EQ (texts[11], "30");
    EXPECT_EQ (texts[3], "6");
}

TEST (OptionsDialogMidiRows, HostStateRestoredWhileOpenShowsItsMappings)
{
    OptionsDialogRig rig;
    rig.panel->setVisible (true);
    runPendingMessages();

    const auto state = stateWithMapping (1, 64);
    std::thread host ([&] { rig.processor.setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();
    runPendingMessages();

    EXPECT_EQ (rig.controllerTexts()[1], "64");
    EXPECT_EQ (rig.nameLabels()[1]->getText(), "BREAK knob");
}

TEST (OptionsDialogMidiRows, ShowingThePanelRefreshesItsRows)
{
    OptionsDialogRig rig;
    runPendingMessages();
    rig.panel->setVisible (false);

    rig.clickListen (2);
    rig.sendController (99);
    // The posted refreshes have not run: showing the panel alone must bring the rows up to date.
    rig.panel->setVisible (true);

    EXPECT_EQ (rig.controllerTexts()[2], "99");
    EXPECT_EQ (rig.armedRows(), Armed {});
    runPendingMessages();
}

TEST (OptionsDialogMidiRows, PanelClosedWhileListeningLeavesLearningArmedForTheNextPanel)
{
    ZindravelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    {
        OptionsDialog panel (processor.parameters, processor.ccMappingManager);
        panel.setBounds (0, 0, 504, 2024);
        auto& content = *dynamic_cast<juce::Viewport*> (panel.getChildComponent (0))->getViewedComponent();
        std::vector<juce::TextButton*> buttons;
        for (auto* child : content.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.push_back (b);
        buttons.at (9)->triggerClick();
        runPendingMessages();
        ASSERT_TRUE (processor.ccMappingManager.isLearning());

        // A mapping change posts a refresh that is still queued when the panel goes.
        processor.ccMappingManager.setMapping (0, 50);
    }
    runPendingMessages(); // the queued refresh finds no panel and does nothing

    OptionsDialogRig rig;
    rig.processor.ccMappingManager.startLearning (9);
    rig.panel.reset(); // before the next panel installs its callback, which this one's destructor removes
    rig.panel = std::make_unique<OptionsDialog> (rig.processor.parameters, rig.processor.ccMappingManager);
    rig.panel->setBounds (0, 0, 504, 2024);
    EXPECT_EQ (rig.armedRows(), Armed { 9 }) << "a new panel shows the armed row";

    rig.sendController (33);
    runPendingMessages();
    EXPECT_EQ (rig.armedRows(), Armed {});
    EXPECT_EQ (rig.controllerTexts()[9], "33");
}

// A learn completes on a stand-in audio thread while the message thread keeps building,
// arming, refreshing, showing and destroying panels on the same map. Run under
// ThreadSanitizer, this catches the panel's weak reference made or used unsafely, and
// a refresh posted to a panel that is gone.
TEST (OptionsDialogMidiRowsConcurrency, LearnCompletesOnTheAudioThreadWhilePanelsComeAndGo)
{
    ZindravelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto& map = processor.ccMappingManager;

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int controller = 20;
        while (running.load())
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 64), 0);
            processor.processBlock (buffer, midi);
            midi.clear();
            controller = controller == 29 ? 20 : controller + 1;
            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    std::mt19937 random (7);
    for (int round = 0; round < 150; ++round)
    {
        // Armed before the panel exists, so a learn can complete while it is being built.
        map.startLearning ((int) (random() % CCMappingManager::numMappableControls));
        auto panel = std::make_unique<OptionsDialog> (processor.parameters, map);
        panel->setBounds (0, 0, 504, 700);
        panel->setVisible (true);

        for (int step = 0; step < 4; ++step)
        {
            map.startLearning ((int) (random() % CCMappingManager::numMappableControls));
            panel->refreshMidiMappings();
            if (step % 2 == 1)
                runPendingMessages();
        }

        panel->setVisible (false);
        panel->setVisible (true);
        if (round % 3 == 0)
            map.stopLearning();

        // Destroyed with refreshes still queued; they must find no panel.
        panel.reset();
        if (round % 5 == 0)
            runPendingMessages();
    }

    // A learn completing right after a fresh panel is armed, while the message thread takes
    // the panel's first weak reference of its own (as every visibility change does).
    for (int round = 0; round < 300; ++round)
    {
        auto panel = std::make_unique<OptionsDialog> (processor.parameters, map);
        map.startLearning (round % CCMappingManager::numMappableControls);
        panel->setVisible (true);
        if (round % 10 == 0)
            runPendingMessages();
    }

    running.store (false);
    audio.join();
    runPendingMessages();

    EXPECT_GT (blocks.load(), 0);
    // Whatever the interleaving, every row of the map ended on one of the sent controllers.
    for (int id = 0; id < CCMappingManager::numMappableControls; ++id)
    {
        const auto controller = map.getCCForControl (id);
        if (controller >= 0)
        {
            EXPECT_TRUE (controller >= 20 && controller <= 29) << id << " -> " << controller;
        }
    }
}
