/*
 * Defines the large knobs' look: rounded button backgrounds, and the title face for labels and
 * slider text boxes. The film-strip drawing is inherited from FilmStripLookAndFeel.
 * buildKnobFilmStrip loads embedded single frames by resource name and stacks them top to bottom
 * into the one strip that the base class draws from.
 */
#include "MainKnobLookAndFeel.h"

#include "CustomFont.h"

#include "BinaryData.h"

#include <cmath>

void MainKnobLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());
    constexpr float cornerSize = 4.0f;

    // A disabled button is drawn at half alpha. Hovering or pressing brightens the colour by 0.2.
    auto colour = backgroundColour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
        colour = colour.brighter (0.2f);

    g.setColour (colour);
    g.fillRoundedRectangle (bounds, cornerSize);

    // Every button, whatever its colour or state, gets a 1 px black outline.
    g.setColour (juce::Colour (0xff000000));
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
}

juce::Font MainKnobLookAndFeel::getLabelFont (juce::Label&)
{
    return CustomFont::getTitleFont (18.0f);
}

juce::Label* MainKnobLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);

    // The text box takes its colours from the slider's own colour ids, so colours set on the
    // slider carry over to its box.
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::Label::textWhenEditingColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::Label::backgroundColourId, slider.findColour (juce::Slider::textBoxBackgroundColourId));
    label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    // The box font comes from getLabelFont, which makes it the 18 px title face.
    label->setFont (getLabelFont (*label));
    return label;
}

juce::Image buildKnobFilmStrip()
{
    constexpr int numStripFrames = 54;
    constexpr int numSourceFrames = 128;

    juce::Array<juce::Image> frames;

    for (int i = 0; i < numStripFrames; ++i)
    {
        // std::round takes halves away from zero, giving frames 1, 3, 6, 8 ... 126, 128.
        const auto k = (int) std::round ((double) i * (numSourceFrames - 1) / (numStripFrames - 1)) + 1;
        // Frame k is looked up as the resource named "_001_png" to "_128_png".
        const auto name = juce::String::formatted ("_%03d_png", k);

        int size = 0;
        const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);

        // A missing or undecodable frame is skipped. The strip then holds fewer than 54 frames,
        // and the frames after the gap move up.
        if (data == nullptr || size <= 0)
            continue;

        auto frame = juce::ImageFileFormat::loadFrom (data, (size_t) size);

        if (frame.isValid())
            frames.add (frame);
    }

    if (frames.isEmpty())
        return {};

    // Every frame is taken to be the size of the first one.
    const auto w = frames.getFirst().getWidth();
    const auto h = frames.getFirst().getHeight();
    // With 54 frames of 300 px the strip is 300 × 16200, cleared to transparent before the frames
    // are drawn in.
    juce::Image strip (juce::Image::ARGB, w, frames.size() * h, true);
    juce::Graphics g (strip);

    for (int j = 0; j < frames.size(); ++j)
        g.drawImageAt (frames.getReference (j), 0, j * h);

    return strip;
}
