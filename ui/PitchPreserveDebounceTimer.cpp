/*
 * Implements the editor's one-shot debounce: arm starts the countdown only while idle, and the
 * callback stops the timer before starting the pitch-preserve job.
 */
#include "PitchPreserveDebounceTimer.h"

ZindravelAudioProcessorEditor::PitchPreserveDebounceTimer::PitchPreserveDebounceTimer (ZindravelAudioProcessorEditor& owner)
    : editor (owner)
{
}

void ZindravelAudioProcessorEditor::PitchPreserveDebounceTimer::arm()
{
    if (! isTimerRunning())
        startTimer (delayMs);
}

void ZindravelAudioProcessorEditor::PitchPreserveDebounceTimer::timerCallback()
{
    stopTimer(); // fires once per arming
    editor.startPitchPreserve();
}
