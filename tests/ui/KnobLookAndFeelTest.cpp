/*
 * Tests the knob look-and-feel classes. For FilmStripLookAndFeel it covers how the frame count and
 * frame height come from a strip image, which frame a slider value picks, and how a frame is
 * scaled into a centred square. For MainKnobLookAndFeel it covers the button background, the
 * slider text box, and the strip that buildKnobFilmStrip assembles. Synthetic strips encode each
 * frame's index in its red channel, so a single rendered pixel shows which frame was drawn. The
 * last test also writes a sheet of the real knobs as an artefact, with no assertions about it.
 */
#include "UiTestHelpers.h"

#include "ui/CustomFont.h"
#include "ui/MainKnobLookAndFeel.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
// A strip of square frames, each one solid colour whose red channel is its index.
juce::Image numberedStrip (int frameSize, int numFrames)
{
    // The width is frameSize and each frame is stacked below the one before. The red channel is
    // one byte, so this encoding works only up to 256 frames.
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * numFrames, true);
    juce::Graphics g (strip);

    for (int i = 0; i < numFrames; ++i)
    {
        g.setColour (juce::Colour ((juce::uint8) i, 200, 100));
        g.fillRect (0, i * frameSize, frameSize, frameSize);
    }

    return strip;
}

// Renders a 0 to 1 rotary slider, drawn by the given look-and-feel, into an image. The
// look-and-feel is detached again before the slider goes out of scope.
juce::Image renderKnob (FilmStripLookAndFeel& lookAndFeel, int width, int height, double value)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (value, juce::dontSendNotification);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSize (width, height);
    auto image = renderComponent (slider);
    slider.setLookAndFeel (nullptr);
    return image;
}

juce::Image loadResource (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
} // namespace

TEST (FilmStripLookAndFeel, FrameGeometryFollowsTheStrip)
{
    struct Case { int width, height, framesGiven, expectedFrames, expectedFrameHeight; };
    // A frame count of zero or less falls back to square frames, so the count becomes height /
    // width: 2976 / 96 = 31. A given count sets the frame height by integer division, for example
    // 100 / 3 = 33. A strip shorter than its width holds 0 frames, and the frame height stays at
    // the width.
    const Case cases[] = {
        { 96, 2976, 31, 31, 96 },
        { 96, 2976, 0, 31, 96 },   // square frames
        { 96, 2976, -3, 31, 96 },
        { 300, 16200, 54, 54, 300 },
        { 96, 100, 3, 3, 33 },     // integer division
        { 96, 50, 0, 0, 96 },      // not even one square frame
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " / " + juce::String (c.framesGiven));
        FilmStripLookAndFeel lookAndFeel;
        lookAndFeel.setFilmStrip (juce::Image (juce::Image::ARGB, c.width, c.height, true), c.framesGiven);
        EXPECT_EQ (lookAndFeel.numFrames, c.expectedFrames);
        EXPECT_EQ (lookAndFeel.frameHeight, c.expectedFrameHeight);
    }

    // A null image keeps the geometry it had.
    FilmStripLookAndFeel lookAndFeel;
    lookAndFeel.setFilmStrip (juce::Image (juce::Image::ARGB, 96, 2976, true), 31);
    // A null image empties filmStrip but leaves the frame count and frame height as they were,
    // even though a different count was passed in.
    lookAndFeel.setFilmStrip (juce::Image(), 10);
    EXPECT_TRUE (lookAndFeel.filmStrip.isNull());
    EXPECT_EQ (lookAndFeel.numFrames, 31);
    EXPECT_EQ (lookAndFeel.frameHeight, 96);
}

TEST (FilmStripLookAndFeel, ShowsTheLastFrameOnlyAtTheExactMaximum)
{
    FilmStripLookAndFeel lookAndFeel;
    lookAndFeel.setFilmStrip (numberedStrip (16, 31), 31);

    struct Case { double value; int frame; };
    // The expected frames fit floor(value × 30). So 0.999 gives 29.97, which is frame 29, and only
    // exactly 1.0 reaches frame 30.
    const Case cases[] = { { 0.0, 0 }, { 1.0 / 30.0 - 0.001, 0 }, { 0.5, 15 }, { 0.999, 29 }, { 1.0, 30 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto image = renderKnob (lookAndFeel, 40, 40, c.value);
        EXPECT_EQ (image.getPixelAt (20, 20).getRed(), c.frame);
    }
}

// An 80 x 120 knob draws its frame as an 80 x 80 square whose top is 20 pixels down.
TEST (FilmStripLookAndFeel, ScalesTheFrameIntoACentredSquare)
{
    FilmStripLookAndFeel lookAndFeel;
    lookAndFeel.setFilmStrip (numberedStrip (16, 31), 0);

    // The value 0.5 selects frame 15, whose red channel is 15.
    const auto image = renderKnob (lookAndFeel, 80, 120, 0.5);
    const auto frameColour = juce::Colour ((juce::uint8) 15, 200, 100);

    // The square covers rows 20 to 99 at full width, (120 − 80) / 2 = 20 pixels down. Points just
    // inside its corners must show the frame colour exactly, without any blending.
    for (const auto p : { juce::Point<int> (1, 21), juce::Point<int> (78, 21), juce::Point<int> (1, 98), juce::Point<int> (78, 98), juce::Point<int> (40, 60) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), frameColour) << p.toString();

    // Points just above and below the square, and far outside it, must stay fully transparent.
    for (const auto p : { juce::Point<int> (40, 18), juce::Point<int> (40, 101), juce::Point<int> (1, 5), juce::Point<int> (78, 115) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();
}

TEST (FilmStripLookAndFeel, WithoutAStripDrawsTheFrameworkKnob)
{
    FilmStripLookAndFeel lookAndFeel;
    const auto image = renderKnob (lookAndFeel, 60, 60, 0.5);

    int painted = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    // Out of 3600 pixels, more than 100 painted shows that something was drawn even though no
    // strip was set.
    EXPECT_GT (painted, 100);
}

TEST (MainKnobLookAndFeel, ButtonBackgroundDimsWhenDisabledAndBrightensWhenHighlighted)
{
    struct Case { juce::uint32 background; bool enabled, highlighted, down; juce::uint32 expected; int tolerance; };
    // Pressing brightens the colour the same way as highlighting does. Disabling halves the alpha,
    // so 0xff becomes 0x80 and 0x22 becomes 0x11. The tolerance only absorbs rounding in the
    // colour channels; alpha is compared exactly.
    const Case cases[] = {
        { 0xff808080, true, false, false, 0xff808080, 0 },
        { 0xff808080, true, true, false, 0xff959595, 0 },  // trunc (255 - 127 / 1.2)
        { 0xff808080, true, false, true, 0xff959595, 0 },
        { 0xff808080, false, false, false, 0x80808080, 2 },
        { 0x22fdf4b2, false, false, false, 0x11fdf4b2, 10 },
        { 0x22fdf4b2, true, true, false, 0x22fdf5be, 10 },
    };

    MainKnobLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.background) + (c.enabled ? " enabled" : " disabled")
                      + (c.highlighted ? " highlighted" : "") + (c.down ? " down" : ""));
        juce::TextButton button ("X");
        button.setSize (60, 30);
        button.setEnabled (c.enabled);

        juce::Image image (juce::Image::ARGB, 60, 30, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonBackground (g, button, juce::Colour (c.background), c.highlighted, c.down);
        }

        const auto fill = image.getPixelAt (30, 15);
        EXPECT_EQ (fill.getAlpha(), juce::Colour (c.expected).getAlpha());
        EXPECT_TRUE (coloursNear (fill, juce::Colour (c.expected), c.tolerance)) << fill.toString();

        // A black outline darkens the edge; the corners are rounded off.
        EXPECT_LT (image.getPixelAt (30, 0).getBrightness(), fill.getBrightness() * 0.75f);
        EXPECT_GE (image.getPixelAt (30, 0).getAlpha(), fill.getAlpha());
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 60);
    }
}

TEST (MainKnobLookAndFeel, SliderTextBoxTakesTheSliderColoursAndTheTitleFace)
{
    MainKnobLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff112233));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x22fdf4b2));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff445566));

    std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (slider));

    // The text colour is used both while the label is shown and while it is being edited.
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xff112233u);
    EXPECT_EQ (label->findColour (juce::Label::textWhenEditingColourId).getARGB(), 0xff112233u);
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId).getARGB(), 0x22fdf4b2u);
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getARGB(), 0xff445566u);
    EXPECT_EQ (label->getFont().getTypefacePtr(), CustomFont::getTitleFont (18.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 18.0f);
    // getLabelFont also returns the title face, so other labels drawn by this look-and-feel match
    // the text box.
    EXPECT_EQ (lookAndFeel.getLabelFont (*label).getTypefacePtr(), CustomFont::getTitleFont (18.0f).getTypefacePtr());
}

TEST (MainKnobLookAndFeel, BuiltStripStacksFiftyFourFramesSpreadOverTheSweep)
{
    const auto strip = buildKnobFilmStrip();
    ASSERT_TRUE (strip.isValid());
    EXPECT_EQ (strip.getWidth(), 300);
    EXPECT_EQ (strip.getHeight(), 300 * 54);

    // These fit round(1 + j × 127 / 53) for j from 0 to 53. For example, j = 2 gives 5.79, which
    // is frame 6; the list starts at frame 1 and ends at frame 128.
    const int expectedFrames[] = { 1, 3, 6, 8, 11, 13, 15, 18, 20, 23, 25, 27, 30, 32, 35, 37, 39, 42,
                                   44, 47, 49, 51, 54, 56, 59, 61, 63, 66, 68, 70, 73, 75, 78, 80, 82, 85,
                                   87, 90, 92, 94, 97, 99, 102, 104, 106, 109, 111, 114, 116, 118, 121, 123, 126, 128 };

    const juce::Image::BitmapData stripPixels (strip, juce::Image::BitmapData::readOnly);

    for (int j = 0; j < 54; ++j)
    {
        const auto frame = loadResource (juce::String::formatted ("_%03d_png", expectedFrames[j]).toRawUTF8())
                               .convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData framePixels (frame, juce::Image::BitmapData::readOnly);
        bool same = true;

        for (int y = 0; y < 300 && same; ++y)
            same = std::memcmp (stripPixels.getLinePointer (j * 300 + y), framePixels.getLinePointer (y), (size_t) 300 * 4) == 0;

        EXPECT_TRUE (same) << "strip frame " << j << " should be single frame " << expectedFrames[j];
    }

    MainKnobLookAndFeel lookAndFeel;
    // The strip is 54 × 300 pixels high and 300 wide, so height / width passes 54 frames.
    lookAndFeel.setFilmStrip (strip, strip.getHeight() / strip.getWidth());
    EXPECT_EQ (lookAndFeel.numFrames, 54);

    // The knob strips as the editor shows them, on its background.
    FilmStripLookAndFeel small, bipolar;
    small.setFilmStrip (loadResource ("knob_default_png"), 31);
    bipolar.setFilmStrip (loadResource ("knob_bipolar_png"), 31);
    // Five small knobs and five bipolar knobs sit at the left, with the bipolar row 70 pixels
    // down. Five 150-pixel main knobs sit to their right, so the sheet is 5 × 64 + 5 × 150 = 1070
    // pixels wide.
    juce::Image sheet (juce::Image::ARGB, 5 * 64 + 5 * 150, 150, true);
    {
        juce::Graphics g (sheet);
        // The same background colour as the editor preset's background.
        g.fillAll (juce::Colour (0xff1d2025));
        const double values[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
        for (int i = 0; i < 5; ++i)
        {
            g.drawImageAt (renderKnob (small, 64, 64, values[i]), i * 64, 0);
            g.drawImageAt (renderKnob (bipolar, 64, 64, values[i]), i * 64, 70);
            g.drawImageAt (renderKnob (lookAndFeel, 150, 150, values[i]), 5 * 64 + i * 150, 0);
        }
    }
    writeArtefact (sheet, "knobs.png");
}
