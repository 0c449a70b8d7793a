#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

// A minimal VST3 host: loads a bundle through JUCE's VST3 hosting as a DAW does, drives it
// with MIDI, tempo and transport, and saves and restores its state.
class PluginHost
{
public:
    // What the host's play head reports for the next block.
    struct Transport
    {
        bool hasPosition = true;
        bool playing = false;
        std::optional<double> bpm;
        std::optional<double> ppq;
    };

    // A MIDI message at an absolute sample position of a render.
    struct TimedMidi
    {
        int64_t samplePosition = 0;
        juce::MidiMessage message;
    };

    PluginHost();
    ~PluginHost();

    // Scans the bundle and creates an instance. Returns false and fills `error` on failure.
    bool load (const juce::String& bundlePath, juce::String& error);

    juce::AudioPluginInstance* plugin() const noexcept { return instance.get(); }
    const juce::PluginDescription& description() const noexcept { return pluginDescription; }

    bool setOutputLayout (const juce::AudioChannelSet& set);
    bool supportsOutputLayout (const juce::AudioChannelSet& set);

    void prepare (double sampleRate, int blockSize);
    void release();

    Transport transport;

    // One block through the plug-in with the current transport.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Renders `numSamples` in blocks of the prepared size. When the transport plays with a tempo
    // and a ppq, the ppq advances with the rendered time.
    juce::AudioBuffer<float> render (int64_t numSamples, const std::vector<TimedMidi>& events = {});

    juce::MemoryBlock getState();
    void setState (const juce::MemoryBlock& state);

    // The plug-in's own state inside the VST3 wrapper's blob (its "IComponent" part), read out
    // and written back as a host restoring a project would. Null / false when the blob lacks it.
    std::unique_ptr<juce::XmlElement> getPluginState();
    bool setPluginState (const juce::XmlElement& pluginState);

    // The plug-in's own parameters (the framework's bypass and MIDI-controller parameters left out).
    std::vector<juce::AudioProcessorParameter*> ownParameters() const;
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    double sampleRate() const noexcept { return currentRate; }
    int blockSize() const noexcept { return currentBlockSize; }

    static bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

private:
    class PlayHead;

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<PlayHead> playHead;
    double currentRate = 44100.0;
    int currentBlockSize = 512;
    bool prepared = false;
};
