#pragma once

#include "PluginHost.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The plug-in's editor in a desktop window of the host, opened and closed as a DAW does.
class EditorSession
{
public:
    explicit EditorSession (PluginHost& host);
    ~EditorSession();

    bool open();
    void close();
    bool isOpen() const noexcept { return window != nullptr; }

    // Where the editor lies on the screen, and the host window's native handle.
    juce::Rectangle<int> editorScreenBounds() const;
    void* nativeWindow() const;

private:
    PluginHost& host;
    std::unique_ptr<juce::DocumentWindow> window;
};

// Stand-in for a DAW's audio thread: renders blocks at the pace of real time and plays a new
// note every half second, while recording what a listener would notice.
class RealTimeAudioThread : public juce::Thread
{
public:
    struct Figures
    {
        juce::int64 blocks = 0;
        juce::int64 audibleBlocks = 0;
        juce::int64 nonFiniteSamples = 0;
        double longestBlockMs = 0.0; // one processBlock call
        double longestGapMs = 0.0;   // between the ends of two consecutive blocks
    };

    explicit RealTimeAudioThread (PluginHost& host);
    ~RealTimeAudioThread() override;

    void run() override;

    Figures figures() const;
    juce::int64 audibleBlocks() const noexcept { return audible.load(); }

private:
    PluginHost& host;
    std::atomic<juce::int64> blocks { 0 }, audible { 0 }, nonFinite { 0 };
    std::atomic<double> longestBlockMs { 0.0 }, longestGapMs { 0.0 };
};

// Runs steps on the message thread, each after its delay, then leaves the dispatch loop.
class MessageScript : private juce::Timer
{
public:
    struct Step
    {
        int delayMs;
        std::function<void()> action;
    };

    explicit MessageScript (std::vector<Step> steps);
    ~MessageScript() override;

    // Runs the message loop until the last step has run.
    void run();

private:
    void timerCallback() override;

    std::vector<Step> steps;
    size_t next = 0;
};

// A two-bar drum pattern made from noise and sine bursts: something to see and hear.
juce::AudioBuffer<float> makeDrumBreak (double sampleRate);

// Installs audio in the plug-in the way a host restore does: its saved state names the file.
bool loadSampleThroughState (PluginHost& host, const juce::File& file);
