#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws rotary sliders from a film strip: frames stacked top to bottom, one per knob position.
// Without a strip the framework's own knob is drawn.
class FilmStripLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FilmStripLookAndFeel() = default;

    // numFrames <= 0 takes square frames, as many as the strip's height holds.
    void setFilmStrip (const juce::Image& image, int numFrames);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Image filmStrip;
    int numFrames = 0;
    int frameHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripLookAndFeel)
};
