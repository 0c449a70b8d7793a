#pragma once

#include "ZindravelAudioProcessorEditor.h"

// One-shot timer that starts a pitch-preserve job. Armed only while idle, so a burst of
// tempo changes starts one job 250 ms after the first of them, not after the last.
class ZindravelAudioProcessorEditor::PitchPreserveDebounceTimer : public juce::Timer
{
public:
    static constexpr int delayMs = 250;

    explicit PitchPreserveDebounceTimer (ZindravelAudioProcessorEditor& owner);

    // Starts the countdown unless one is already running.
    void arm();

    void timerCallback() override;

private:
    ZindravelAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchPreserveDebounceTimer)
};
