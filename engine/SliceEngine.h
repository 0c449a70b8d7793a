#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Slice playback engine. One recursive lock guards all of its state.
class SliceEngine
{
public:
    SliceEngine();

    void prepare (double sampleRate);
    void stop();

    void setEvenSlices (int n);
    std::vector<float> getSlicePoints() const;

    std::vector<float> slicePoints;
    int numSlices = 8;
    bool playing = false;
    double hostSampleRate = 44100.0;

    juce::CriticalSection lock;
};
