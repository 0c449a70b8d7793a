#include "DropAutoSliceCheck.h"

#include "EditorSession.h"
#include "X11Support.h"
#include "XdndDragSource.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int numSlices = 8;

// Where things lie in the 800 x 550 editor: the middle of AUTO (155, 60, 70, 35) and a point
// over the waveform view (10, 105, 780, 150).
constexpr int autoButtonX = 155 + 35, autoButtonY = 60 + 17;
constexpr int waveformX = 400, waveformY = 180;

// Hits about 0.2 s after the even grid's boundaries (3.5 s / 8), so an even slice would start in
// the segment before its hit: segment k runs from hit k to the next and sounds a tone of its own
// under a noise burst, as a drum with a pitch would.
const double hitSeconds[numSlices] = { 0.0, 0.64, 1.08, 1.51, 1.95, 2.39, 2.83, 3.26 };
constexpr double lengthSeconds = 3.5;

double toneOfSegment (int k) { return 300.0 + 100.0 * k; }

juce::AudioBuffer<float> makeUnevenBreak()
{
    const int length = (int) (lengthSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, length);
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);

    for (int k = 0; k < numSlices; ++k)
    {
        const int start = (int) (hitSeconds[k] * sampleRate);
        const int end = k + 1 < numSlices ? (int) (hitSeconds[k + 1] * sampleRate) : length;
        for (int i = start; i < end; ++i)
        {
            const double t = (i - start) / sampleRate;
            const double tone = 0.4 * std::sin (juce::MathConstants<double>::twoPi * toneOfSegment (k) * t) * std::exp (-t * 2.0);
            const double burst = 0.5 * noise (rng) * std::exp (-t * 60.0);
            buffer.setSample (0, i, (float) (tone + burst));
        }
    }
    return buffer;
}

// The tone heard in [start, start + length), from its zero crossings.
double frequencyAt (const juce::AudioBuffer<float>& out, int start, int length)
{
    int crossings = 0;
    for (int i = start + 1; i < start + length; ++i)
        if ((out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f))
            ++crossings;
    return crossings * 0.5 * sampleRate / length;
}

// Sets plain parameter values in the plug-in's state, as a project file would carry them.
bool setStateParameters (PluginHost& host, const std::map<juce::String, double>& values)
{
    auto state = host.getPluginState();
    if (state == nullptr)
        return false;

    for (auto* param : state->getChildIterator())
        if (const auto it = values.find (param->getStringAttribute ("id")); it != values.end())
            param->setAttribute ("value", it->second);

    return host.setPluginState (*state);
}

std::vector<float> slicePositionsOf (const juce::XmlElement& state)
{
    std::vector<float> positions;
    for (const auto& piece : juce::StringArray::fromTokens (state.getStringAttribute ("slicePositions"), ",", {}))
        if (piece.trim().isNotEmpty())
            positions.push_back (piece.getFloatValue());
    return positions;
}

bool isEvenGrid (const std::vector<float>& positions)
{
    const int n = (int) positions.size() - 1;
    for (int i = 0; i <= n; ++i)
        if (std::abs (positions[(size_t) i] - (float) i / (float) n) > 0.001f)
            return false;
    return n > 0;
}

// Steps on the message thread: each waits until its condition holds (or its time is up), then
// acts; the message loop keeps running for the plug-in meanwhile.
class PollingScript : private juce::Timer
{
public:
    struct Step
    {
        const char* name;
        std::function<bool()> ready; // none: ready once delayMs has passed
        std::function<void()> action;
        int timeoutMs;
        int delayMs = 0;
    };

    explicit PollingScript (std::vector<Step> s) : steps (std::move (s)) {}
    ~PollingScript() override { stopTimer(); }

    // True when every step's condition held in time.
    bool run()
    {
        if (steps.empty())
            return true;
        stepStart = juce::Time::getMillisecondCounter();
        startTimer (20);
        juce::MessageManager::getInstance()->runDispatchLoop();
        return ok;
    }

private:
    void timerCallback() override
    {
        auto& step = steps[next];
        const auto elapsedMs = (int) (juce::Time::getMillisecondCounter() - stepStart);
        if (elapsedMs < step.delayMs)
            return;

        const bool ready = step.ready == nullptr || step.ready();
        if (! ready && elapsedMs < step.delayMs + step.timeoutMs)
            return;

        if (! ready)
        {
            std::cerr << "timed out waiting for: " << step.name << "\n";
            ok = false;
        }

        if (step.action != nullptr)
            step.action();

        stepStart = juce::Time::getMillisecondCounter();
        if (! ok || ++next == steps.size())
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    std::vector<Step> steps;
    size_t next = 0;
    juce::uint32 stepStart = 0;
    bool ok = true;
};
} // namespace

int runDropAutoSliceCheck (PluginHost& host, const juce::File& outDir)
{
    outDir.createDirectory();

    // No earlier run's slices for this break may come back: the slice memory starts empty, and
    // the break is written only once the editor is open, so the last file named in the global
    // settings (this same path) is missing when the editor looks for it.
    const auto runDir = outDir.getChildFile ("drop-auto-run");
    runDir.deleteRecursively();
    runDir.createDirectory();
    setenv ("ZINDRAVEL_SLICE_DIR", runDir.getChildFile ("slices").getFullPathName().toRawUTF8(), 1);

    // The name gives the source tempo; the host plays at it, so slices keep their pitch.
    const auto wav = runDir.getChildFile ("uneven_break_120bpm.wav");

    host.prepare (sampleRate, 512);
    host.transport.bpm = 120.0;
    if (! setStateParameters (host, { { "numSlices", numSlices } }))
    {
        std::cerr << "cannot set the slice count\n";
        return 1;
    }

    EditorSession session (host);
    std::atomic<bool> dragDone { false }, dragOk { false };
    std::thread drag;
    bool clicked = false;
    std::vector<float> detected;

    const auto at = [&session] (int x, int y) { return session.editorScreenBounds().getPosition() + juce::Point<int> (x, y); };
    const auto loadedFile = [&host] {
        const auto state = host.getPluginState();
        return state != nullptr ? state->getStringAttribute ("loadedFile") : juce::String();
    };
    const auto slicePositions = [&host] {
        const auto state = host.getPluginState();
        return state != nullptr ? slicePositionsOf (*state) : std::vector<float>();
    };

    PollingScript script ({
        { "the editor window", nullptr, [&] {
             session.open();
         }, 0 },
        { "the window on screen", [&] { return session.isOpen() && ! session.editorScreenBounds().isEmpty(); }, [&] {
             if (! PluginHost::writeWav (wav, makeUnevenBreak(), sampleRate))
                 std::cerr << "cannot write " << wav.getFullPathName() << "\n";

             // Over the waveform view, well inside the plug-in's window, once it is mapped.
             const auto p = at (waveformX, waveformY);
             drag = std::thread ([&, p] {
                 dragOk = XdndDragSource::dropFiles (p.x, p.y, { wav.getFullPathName().toStdString() }, 10000);
                 dragDone = true;
             });
         }, 3000, 800 },
        { "the drop to finish", [&] { return dragDone.load(); }, nullptr, 12000 },
        { "the dropped file loaded with even slices", [&] {
             const auto positions = slicePositions();
             return loadedFile() == wav.getFullPathName() && positions.size() == (size_t) numSlices + 1 && isEvenGrid (positions);
         }, [&] {
             const auto autoButton = at (autoButtonX, autoButtonY);
             clicked = X11Support::clickAt (autoButton.x, autoButton.y);
         }, 5000 },
        { "the automatic slices", [&] {
             detected = slicePositions();
             return detected.size() == (size_t) numSlices + 1 && ! isEvenGrid (detected);
         }, [&] { session.close(); }, 20000 },
    });

    const bool scripted = script.run();
    if (drag.joinable())
        drag.join();
    session.close();

    std::cout << "drop accepted and finished: " << (dragOk ? "yes" : "no") << "\nloaded file: " << loadedFile()
              << "\nAUTO clicked: " << (clicked ? "yes" : "no") << "\nslice positions:";
    for (const auto p : detected)
        std::cout << " " << p;
    std::cout << "\n";

    bool ok = scripted && dragOk && clicked && detected.size() == (size_t) numSlices + 1;

    // Every boundary on a hit: automatic slicing found them, an even grid would not.
    for (int k = 1; ok && k < numSlices; ++k)
    {
        const double seconds = detected[(size_t) k] * lengthSeconds;
        if (std::abs (seconds - hitSeconds[k]) > 0.02)
        {
            std::cout << "boundary " << k << " at " << seconds << " s, the hit at " << hitSeconds[k] << " s\n";
            ok = false;
        }
    }

    // Note k plays segment k: its tone, right from the note's start.
    constexpr int spacing = 16 * 512;
    std::vector<PluginHost::TimedMidi> events;
    const int notes[] = { 60, 66, 61, 67, 63, 65, 62, 64 }; // note mod 8 is the slice
    for (int i = 0; i < numSlices; ++i)
        events.push_back ({ (int64_t) i * spacing, juce::MidiMessage::noteOn (1, notes[i], (juce::uint8) 100) });
    const auto out = host.render ((int64_t) numSlices * spacing, events);

    for (int i = 0; i < numSlices; ++i)
    {
        // Past the crossfade from the previous note and the hit's noise, inside the shortest segment.
        const int slice = notes[i] % numSlices;
        const double heard = frequencyAt (out, i * spacing + 4096, 3072);
        std::cout << "note " << notes[i] << " (slice " << slice << "): " << heard << " Hz, segment tone "
                  << toneOfSegment (slice) << " Hz\n";
        if (std::abs (heard - toneOfSegment (slice)) > 25.0)
            ok = false;
    }

    std::cout << (ok ? "ok" : "FAILED") << "\n";
    return ok ? 0 : 1;
}
