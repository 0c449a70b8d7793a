/*
 * Keeps one film strip and draws a rotary slider from it. The slider's position picks the strip's
 * frame, which is scaled into the largest square centred in the slider's bounds. setFilmStrip has
 * to be called before the strip can show. Until then, or while the strip is null, the framework's
 * own knob is drawn.
 */
#include "FilmStripLookAndFeel.h"

void FilmStripLookAndFeel::setFilmStrip (const juce::Image& image, int newNumFrames)
{
    filmStrip = image;

    if (image.isNull())
        return; // the draw falls back to the framework's knob anyway

    if (newNumFrames > 0)
    {
        numFrames = newNumFrames;
        // Integer division is used here. For example, 2976 px over 31 frames gives 96 px frames,
        // and any leftover rows at the bottom are never drawn.
        frameHeight = image.getHeight() / newNumFrames;
    }
    else if (image.getWidth() > 0)
    {
        frameHeight = image.getWidth();
        // With square frames, a 96 × 2976 strip gives 31 frames.
        numFrames = image.getHeight() / image.getWidth();
    }
    else
    {
        // A zero-width image has no frames, so drawRotarySlider falls back to the framework's
        // knob.
        numFrames = 0;
        frameHeight = 0;
    }
}

void FilmStripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle,
                                             float rotaryEndAngle, juce::Slider& slider)
{
    if (filmStrip.isNull() || numFrames <= 0)
    {
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPosProportional,
                                                rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    const auto side = juce::jmin (width, height);
    // The square is centred on whichever axis has room to spare: 100 × 60 bounds give a 60 px
    // square at x + 20.
    const auto left = (int) ((float) (width - side) * 0.5f + (float) x);
    const auto top = (int) ((float) (height - side) * 0.5f + (float) y);

    if (! g.clipRegionIntersects ({ left, top, side, side }))
        return;

    // The last frame only at the exact maximum; the first for everything below one step.
    const auto frame = juce::jlimit (0, numFrames - 1, (int) ((float) (numFrames - 1) * sliderPosProportional));
    // With 31 frames, position 0.999 gives (int) 29.97 = 29, one frame short of the last. The
    // intersection trims a frame that runs past the strip's bottom.
    const auto frameArea = juce::Rectangle<int> (0, frame * frameHeight, filmStrip.getWidth(), frameHeight)
                               .getIntersection (filmStrip.getBounds());

    if (frameArea.isEmpty())
        return;

    // Width and height are scaled separately onto the side, so a frame that is not square is
    // stretched to a square.
    g.drawImageTransformed (filmStrip.getClippedImage (frameArea),
                            juce::AffineTransform::scale ((float) side / (float) filmStrip.getWidth(),
                                                          (float) side / (float) frameHeight)
                                .translated ((float) left, (float) top));
}
