#pragma once

#include "FilmStripLookAndFeel.h"

// The look of the two large knobs and of the editor's text buttons: rounded button
// backgrounds and the title face for labels and slider text boxes.
class MainKnobLookAndFeel : public FilmStripLookAndFeel
{
public:
    MainKnobLookAndFeel() = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainKnobLookAndFeel)
};

// Composes the large knobs' film strip from 54 of the 128 embedded single frames, spread evenly
// over the sweep. Null when no frame could be loaded.
juce::Image buildKnobFilmStrip();
