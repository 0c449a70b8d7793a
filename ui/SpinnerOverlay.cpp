/*
 * Draws a square outline, half the shorter side wide, rotated by angle about the component's
 * centre. Each timer tick advances the angle and repaints. The constructor starts no timer, so it
 * turns only while its timer has been started.
 */
#include "SpinnerOverlay.h"

SpinnerOverlay::SpinnerOverlay()
{
    setInterceptsMouseClicks (false, false);
}

SpinnerOverlay::~SpinnerOverlay()
{
    stopTimer();
}

void SpinnerOverlay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto side = juce::jmin (w, h) * 0.5f;

    juce::Path square;
    // Built around the origin so the rotation turns it about its own centre before it is moved to
    // the middle.
    square.addRectangle (-side * 0.5f, -side * 0.5f, side, side);
    square.applyTransform (juce::AffineTransform::rotation (angle).translated (w * 0.5f, h * 0.5f));

    g.setColour (colourPalette.lightAccents ? juce::Colour (0xffffffff) : juce::Colour (0xff000000));
    g.strokePath (square, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void SpinnerOverlay::timerCallback()
{
    // 0.15 rad per 50 ms tick: one turn in about 2.1 s.
    angle += 0.15f;

    if (angle > juce::MathConstants<float>::twoPi)
        angle -= juce::MathConstants<float>::twoPi;

    repaint();
}
