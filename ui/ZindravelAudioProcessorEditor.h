#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ZindravelAudioProcessor;

class ZindravelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZindravelAudioProcessorEditor (ZindravelAudioProcessor&);
    ~ZindravelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ZindravelAudioProcessor& zindravelProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZindravelAudioProcessorEditor)
};
