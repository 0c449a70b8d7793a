#include "UiTestHelpers.h"

#include "ui/SpinnerOverlay.h"

TEST (SpinnerOverlay, AngleWrapsOnTheFortySecondTickAndStaysBelowTwoPi)
{
    SpinnerOverlay spinner;

    for (int tick = 1; tick <= 41; ++tick)
        spinner.timerCallback();

    EXPECT_NEAR (spinner.angle, 6.15f, 1.0e-4f);

    spinner.timerCallback();
    EXPECT_NEAR (spinner.angle, 0.0168f, 1.0e-3f);

    for (int tick = 0; tick < 2000; ++tick)
    {
        spinner.timerCallback();
        ASSERT_GE (spinner.angle, 0.0f);
        ASSERT_LT (spinner.angle, juce::MathConstants<float>::twoPi);
    }
}

TEST (SpinnerOverlay, LetsClicksThroughAndStartsWithTheDefaultPalette)
{
    SpinnerOverlay spinner;
    bool interceptsSelf = true, interceptsChildren = true;
    spinner.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);

    EXPECT_FALSE (interceptsSelf);
    EXPECT_FALSE (interceptsChildren);
    EXPECT_FALSE (spinner.isOpaque());
    EXPECT_TRUE (spinner.colourPalette.lightAccents);
    EXPECT_EQ (spinner.angle, 0.0f);
}

// A 120 x 60 spinner at angle 0: a square of side 30 (half the height) centred at (60, 30),
// so its edges run along x = 45 and 75, y = 15 and 45. Nothing is filled.
TEST (SpinnerOverlay, DrawsAnUnfilledSquareOfHalfTheShorterSideInTheAccentColour)
{
    struct Case { bool lightAccents; juce::Colour stroke; const char* artefact; };
    const Case cases[] = { { true, juce::Colours::white, "spinner-light.png" },
                           { false, juce::Colours::black, "spinner-dark.png" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.artefact);
        SpinnerOverlay spinner;
        spinner.colourPalette.lightAccents = c.lightAccents;
        spinner.setSize (120, 60);

        const auto background = juce::Colour (0xff406080);
        const auto image = renderComponent (spinner, background);

        for (const auto p : { juce::Point<int> (45, 30), juce::Point<int> (74, 30), juce::Point<int> (60, 15), juce::Point<int> (60, 44) })
            EXPECT_TRUE (coloursNear (image.getPixelAt (p.x, p.y), c.stroke, 40)) << p.toString();

        for (const auto p : { juce::Point<int> (60, 30), juce::Point<int> (30, 30), juce::Point<int> (90, 30), juce::Point<int> (60, 5) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();

        spinner.angle = juce::MathConstants<float>::pi / 4.0f;
        writeArtefact (renderComponent (spinner, juce::Colour (0xff1d2025)).rescaled (240, 120), c.artefact);
    }
}

// Turned by a quarter of pi the square stands on a corner: its edges run where |dx| + |dy| is
// 21.2 from the centre, and the edges of the unturned square are left bare.
TEST (SpinnerOverlay, PaintsTheSquareTurnedByItsAngle)
{
    SpinnerOverlay spinner;
    spinner.colourPalette.lightAccents = true;
    spinner.setSize (120, 60);
    spinner.angle = juce::MathConstants<float>::pi / 4.0f;

    const auto background = juce::Colour (0xff406080);
    const auto image = renderComponent (spinner, background);

    const struct
    {
        juce::Point<int> pixel;
        bool stroked;
    } cases[] = {
        { { 49, 19 }, true },
        { { 70, 40 }, true },
        { { 49, 40 }, true },
        { { 45, 30 }, false }, // an edge of the unturned square, now inside
        { { 45, 16 }, false }, // its corner, now outside
        { { 74, 44 }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (coloursNear (image.getPixelAt (c.pixel.x, c.pixel.y), juce::Colours::white, 40), c.stroked) << c.pixel.toString();
}
