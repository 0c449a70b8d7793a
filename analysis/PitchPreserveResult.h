#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ZindravelAudioProcessorEditor;

// What the pitch-preserve worker posts to the message thread.
struct PitchPreserveResult
{
    int jobId = 0;
    juce::Component::SafePointer<ZindravelAudioProcessorEditor> owner;
    juce::AudioBuffer<float> buffer; // the stretched audio, as many channels as the source
    bool ok = false;                 // at least one frame came out
    float sourceBpm = 0.0f;          // the tempo pair the job was made for
    float targetBpm = 0.0f;
    unsigned int sampleGeneration = 0; // the engine's sample the job stretched
};
