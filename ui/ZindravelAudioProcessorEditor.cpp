#include "ZindravelAudioProcessorEditor.h"

#include "../engine/ZindravelAudioProcessor.h"

ZindravelAudioProcessorEditor::ZindravelAudioProcessorEditor (ZindravelAudioProcessor& p)
    : AudioProcessorEditor (p), zindravelProcessor (p)
{
    setSize (800, 550);
}

ZindravelAudioProcessorEditor::~ZindravelAudioProcessorEditor() = default;

void ZindravelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ZindravelAudioProcessorEditor::resized() {}
