#pragma once

#include "ColourPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Busy indicator of automatic slicing: a square outline turning over the AUTO button.
// Clicks pass through it to whatever lies below.
class SpinnerOverlay : public juce::Component,
                       public juce::Timer
{
public:
    SpinnerOverlay();
    ~SpinnerOverlay() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    ColourPalette colourPalette; // only lightAccents is read
    float angle = 0.0f;          // radians, kept below 2 pi

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpinnerOverlay)
};
