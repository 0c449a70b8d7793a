/*
 * Hosts the plug-in's editor in a host window, drives the plug-in from a thread paced like a real
 * audio device, and steps through timed actions on the message thread. The audio thread writes its
 * counters and maxima into atomics, so the message thread can read them while blocks are still
 * running. MessageScript runs its steps strictly one after another, then stops the dispatch loop
 * that run() entered. The drum break and the state-based loader give the plug-in audio before any
 * of this starts.
 */
#include "EditorSession.h"

#include "X11Support.h"

#include <cmath>
#include <random>

namespace
{
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : DocumentWindow ("ZINDRAVEL", juce::Colours::black, 0, true)
    {
        // With no title bar, the window's origin is also the content's origin, which is the point
        // the scripts click relative to.
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentOwned (editor, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }

    // Left empty so the window goes away only through EditorSession::close().
    void closeButtonPressed() override {}
};

// Lock-free maximum: a failed compare_exchange_weak reloads current, and the loop ends once the
// store succeeds or candidate is no longer larger.
template <typename T>
void raiseTo (std::atomic<T>& value, T candidate)
{
    auto current = value.load();
    while (candidate > current && ! value.compare_exchange_weak (current, candidate)) {}
}
} // namespace

EditorSession::EditorSession (PluginHost& h) : host (h) {}

EditorSession::~EditorSession()
{
    close();
}

bool EditorSession::open()
{
    // Calling open() again while the window exists keeps that window and reports success.
    if (window != nullptr)
        return true;

    // Installed again afterwards: the framework's first window sets its own handler.
    X11Support::installForgivingErrorHandler();
    // If the plug-in gives no editor, no window is made and open() returns false.
    auto* editor = host.plugin()->createEditorIfNeeded();
    if (editor != nullptr)
        window = std::make_unique<EditorWindow> (editor);
    X11Support::installForgivingErrorHandler();

    return window != nullptr;
}

void EditorSession::close()
{
    // The window owns the editor; deleting it tells the plug-in to delete its view.
    window.reset();
}

juce::Rectangle<int> EditorSession::editorScreenBounds() const
{
    if (window == nullptr || window->getContentComponent() == nullptr)
        return {};
    return window->getContentComponent()->getScreenBounds();
}

void* EditorSession::nativeWindow() const
{
    // Null until the window has a peer, so before open() or after close().
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}

//==============================================================================
RealTimeAudioThread::RealTimeAudioThread (PluginHost& h) : juce::Thread ("host audio"), host (h) {}

RealTimeAudioThread::~RealTimeAudioThread()
{
    // Blocks until run() sees threadShouldExit at the top of its next block.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void RealTimeAudioThread::run()
{
    const int blockSize = host.blockSize();
    const double blockMs = 1000.0 * blockSize / host.sampleRate();
    // For example, 512 samples at 44100 Hz give about 11.61 ms a block, and 500 / 11.61 rounds to
    // 43 blocks between notes.
    const int blocksPerNote = juce::jmax (1, (int) std::lround (500.0 / blockMs));
    // Sized for the wider of input and output so processBlock can use every channel.
    const int channels = juce::jmax (host.plugin()->getTotalNumOutputChannels(), host.plugin()->getTotalNumInputChannels());

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int note = 60;

    auto deadline = juce::Time::getMillisecondCounterHiRes();
    auto lastEnd = deadline;

    for (juce::int64 block = 0; ! threadShouldExit(); ++block)
    {
        buffer.clear();
        midi.clear();
        // The notes cycle through 60, 61, 62, 63.
        if (block % blocksPerNote == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note++ % 4 + 60, (juce::uint8) 100), 0);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        host.processBlock (buffer, midi);
        const auto end = juce::Time::getMillisecondCounterHiRes();

        raiseTo (longestBlockMs, end - start);
        // Block 0 is skipped because lastEnd then holds the time before the loop, not the end of a
        // block.
        if (block > 0)
            raiseTo (longestGapMs, end - lastEnd);
        lastEnd = end;

        bool heard = false;
        juce::int64 bad = 0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float s = buffer.getSample (ch, i);
                bad += std::isfinite (s) ? 0 : 1;
                // Anything above 1e-4 in magnitude counts the whole block as audible.
                heard = heard || std::abs (s) > 1.0e-4f;
            }
        nonFinite += bad;
        audible += heard ? 1 : 0;
        ++blocks;

        // The deadline advances from a fixed start, so a late block does not push back later ones:
        // the next block skips its sleep and catches up.
        deadline += blockMs;
        const auto wait = deadline - juce::Time::getMillisecondCounterHiRes();
        if (wait > 1.0)
            juce::Thread::sleep ((int) wait);
    }
}

RealTimeAudioThread::Figures RealTimeAudioThread::figures() const
{
    return { blocks.load(), audible.load(), nonFinite.load(), longestBlockMs.load(), longestGapMs.load() };
}

//==============================================================================
MessageScript::MessageScript (std::vector<Step> s) : steps (std::move (s)) {}

MessageScript::~MessageScript()
{
    stopTimer();
}

void MessageScript::run()
{
    next = 0;
    if (steps.empty())
        return;
    startTimer (juce::jmax (1, steps.front().delayMs));
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void MessageScript::timerCallback()
{
    // Stopping first means each step's delay counts from the end of the step before it, however
    // long its action took.
    stopTimer();
    steps[next].action();
    ++next;

    if (next < steps.size())
        startTimer (juce::jmax (1, steps[next].delayMs));
    else
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

//==============================================================================
juce::AudioBuffer<float> makeDrumBreak (double sampleRate)
{
    const double bpm = 120.0;
    // At 44100 Hz an eighth note is 11025 samples, so the buffer holds 176400 samples, which is 4
    // s.
    const int eighth = (int) (sampleRate * 60.0 / bpm / 2.0);
    juce::AudioBuffer<float> buffer (1, eighth * 16);
    buffer.clear();

    std::minstd_rand noise (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    auto* out = buffer.getWritePointer (0);

    // Kick on 1 and the "and" of 3, snare on 2 and 4, hats on every eighth.
    const char* pattern = "K.HSH.KHK.HSHKHS";
    for (int step = 0; step < 16; ++step)
    {
        const int start = step * eighth;
        const char hit = pattern[step];
        for (int i = 0; i < eighth; ++i)
        {
            const double t = i / sampleRate;
            // Every step gets the hat; kick and snare are added on top of it.
            float s = 0.3f * uniform (noise) * (float) std::exp (-t * 60.0); // hat
            // The kick's pitch falls from 140 Hz toward 50 Hz as the exponential decays.
            if (hit == 'K')
                s += 0.9f * (float) (std::sin (juce::MathConstants<double>::twoPi * (50.0 + 90.0 * std::exp (-t * 30.0)) * t)
                                     * std::exp (-t * 9.0));
            if (hit == 'S')
                s += 0.7f * uniform (noise) * (float) std::exp (-t * 18.0);
            // Each sample is clamped once, after the hat and any hit have been summed.
            out[start + i] += juce::jlimit (-1.0f, 1.0f, s);
        }
    }
    return buffer;
}

bool loadSampleThroughState (PluginHost& host, const juce::File& file)
{
    // The plug-in's own state names the audio to read in its "loadedFile".
    auto pluginState = host.getPluginState();
    if (pluginState == nullptr)
        return false;

    pluginState->setAttribute ("loadedFile", file.getFullPathName());
    return host.setPluginState (*pluginState);
}
