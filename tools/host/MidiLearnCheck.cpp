#include "MidiLearnCheck.h"

#include "EditorSession.h"
#include "X11Support.h"

#include <iostream>
#include <thread>

namespace
{
// Where things lie in the 800 x 550 editor with the settings panel open. The panel fills
// (10, 60, 780, 472) and its viewport sits 2 pixels inside; the 2020-high content, scrolled to
// its end, shows content y 1552 at the viewport's top.
constexpr int settingsButtonX = 355, settingsButtonY = 30;
constexpr int panelContentLeft = 12, panelContentTop = 62;
constexpr int bottomScroll = 2020 - 468;
// Right of every slider and box, so the wheel reaches the viewport and moves no control.
constexpr int wheelX = panelContentLeft + 600, wheelY = 300;

// The VOLUME (dB) row, the last one: fully visible once the panel is scrolled to its end.
constexpr int volumeRowId = 23;
constexpr int listenX = panelContentLeft + 280 + 40;
constexpr int listenY = panelContentTop + 1220 + 30 * volumeRowId - bottomScroll + 12;

// Controllers 34 to 63 have no default action: only the learned mapping moves anything.
constexpr int learnedController = 42;

const juce::Colour listeningGreen (0xff44bb44);

// The controller through the plug-in's audio callback, on a thread of its own as a DAW's
// audio thread would deliver it.
void sendController (PluginHost& host, int value)
{
    std::thread audio ([&host, value] {
        const int channels = juce::jmax (host.plugin()->getTotalNumOutputChannels(), host.plugin()->getTotalNumInputChannels());
        juce::AudioBuffer<float> buffer (channels, host.blockSize());
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, value), 0);
        host.processBlock (buffer, midi);
    });
    audio.join();
}

// JUCE 7's VST3 host refreshes its parameter objects from the plug-in only when it loads a state.
float hostVolume (PluginHost& host)
{
    host.setState (host.getState());
    auto* volume = host.findParameter ("Output Volume");
    return volume != nullptr ? volume->getValue() : -1.0f;
}

bool capture (const EditorSession& session, const juce::File& file, juce::Image& image)
{
    const auto area = session.editorScreenBounds();
    if (area.isEmpty()
        || ! X11Support::captureScreenArea (area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                            file.getFullPathName().toRawUTF8()))
        return false;
    image = juce::ImageFileFormat::loadFrom (file);
    return image.isValid();
}

// The LISTEN button is green with white text while its row listens: probe left of the text.
bool listenButtonGreen (const juce::Image& image)
{
    const auto pixel = image.getPixelAt (listenX - 32, listenY);
    return std::abs (pixel.getRed() - listeningGreen.getRed()) < 40 && std::abs (pixel.getGreen() - listeningGreen.getGreen()) < 40
        && std::abs (pixel.getBlue() - listeningGreen.getBlue()) < 40;
}

struct Outcome
{
    bool opened = false, listening = false, learnedShown = false;
    float volumeBefore = -1.0f, volumeLow = -1.0f, volumeHigh = -1.0f;
};
} // namespace

int runMidiLearnCheck (PluginHost& host, const juce::String& bundlePath, const juce::File& outDir)
{
    outDir.createDirectory();
    host.prepare (44100.0, 512);

    EditorSession session (host);
    Outcome outcome;
    juce::Image image;
    const auto at = [&session] (int x, int y) {
        return session.editorScreenBounds().getPosition() + juce::Point<int> (x, y);
    };

    MessageScript ({ { 10, [&] {
                          outcome.opened = session.open();
                      } },
                     { 800, [&] {
                          const auto p = at (settingsButtonX, settingsButtonY);
                          outcome.opened = outcome.opened && X11Support::clickAt (p.x, p.y);
                      } },
                     { 400, [&] {
                          const auto p = at (wheelX, wheelY);
                          outcome.opened = outcome.opened && X11Support::scrollAt (p.x, p.y, 60);
                      } },
                     { 400, [&] {
                          const auto p = at (listenX, listenY);
                          outcome.opened = outcome.opened && X11Support::clickAt (p.x, p.y);
                      } },
                     { 400, [&] {
                          outcome.listening = capture (session, outDir.getChildFile ("midi-learn-listening.png"), image)
                                           && listenButtonGreen (image);
                          outcome.volumeBefore = hostVolume (host);
                          sendController (host, 0); // completes the learn: consumed, moves nothing
                      } },
                     { 400, [&] {
                          outcome.learnedShown = capture (session, outDir.getChildFile ("midi-learn-learned.png"), image)
                                              && ! listenButtonGreen (image);
                          sendController (host, 0);
                          outcome.volumeLow = hostVolume (host);
                          sendController (host, 127);
                          outcome.volumeHigh = hostVolume (host);
                          session.close();
                      } },
                     { 200, [] {} } })
        .run();

    std::cout << "editor opened and clicked: " << (outcome.opened ? "yes" : "no")
              << "\nLISTEN green after the click: " << (outcome.listening ? "yes" : "no")
              << "\nLISTEN off after the controller: " << (outcome.learnedShown ? "yes" : "no")
              << "\nOutput Volume before / controller 0 / controller 127: " << outcome.volumeBefore << " / "
              << outcome.volumeLow << " / " << outcome.volumeHigh << "\n";

    // The mapping travels with the saved state into a new instance.
    const auto state = host.getState();
    PluginHost restored;
    juce::String error;
    float restoredVolume = -1.0f;
    if (restored.load (bundlePath, error))
    {
        restored.prepare (44100.0, 512);
        restored.setState (state);
        sendController (restored, 64);
        restoredVolume = hostVolume (restored);
    }
    else
    {
        std::cerr << "cannot load a second instance: " << error << "\n";
    }
    std::cout << "restored instance, controller 64: " << restoredVolume << "\n";

    const bool ok = outcome.opened && outcome.listening && outcome.learnedShown && outcome.volumeLow == 0.0f
                 && outcome.volumeHigh == 1.0f && std::abs (restoredVolume - 64.0f / 127.0f) < 1.0e-3f; // snapped to the 0.1 dB step
    std::cout << (ok ? "ok" : "FAILED") << "\n";
    return ok ? 0 : 1;
}
