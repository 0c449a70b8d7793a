/*
 * Checks the resources embedded in BinaryData. It tests exact-name lookup through
 * getNamedResource, the size of the two knob film strips and the 128 numbered frames, and where
 * each knob strip lights its value arc. It also checks the CustomFont typefaces: which face each
 * style flag picks, the fallback order when faces are missing, and whether callers on several
 * threads share the same typeface objects.
 */
#include "UiTestHelpers.h"

#include "ui/CustomFont.h"

#include "BinaryData.h"

#include <thread>

TEST (EmbeddedResources, NamedLookupFindsEachResourceAndNothingElse)
{
    struct Case { const char* name; const char* data; int size; };
    const Case known[] = {
        { "MonaspaceKryptonFrozenRegular_ttf", BinaryData::MonaspaceKryptonFrozenRegular_ttf, BinaryData::MonaspaceKryptonFrozenRegular_ttfSize },
        { "MonaspaceKryptonFrozenBold_ttf", BinaryData::MonaspaceKryptonFrozenBold_ttf, BinaryData::MonaspaceKryptonFrozenBold_ttfSize },
        { "MonaspaceKryptonFrozenItalic_ttf", BinaryData::MonaspaceKryptonFrozenItalic_ttf, BinaryData::MonaspaceKryptonFrozenItalic_ttfSize },
        { "TitleFont_ttf", BinaryData::TitleFont_ttf, BinaryData::TitleFont_ttfSize },
        { "knob_default_png", BinaryData::knob_default_png, BinaryData::knob_default_pngSize },
        { "knob_bipolar_png", BinaryData::knob_bipolar_png, BinaryData::knob_bipolar_pngSize },
        { "_001_png", BinaryData::_001_png, BinaryData::_001_pngSize },
        { "_064_png", BinaryData::_064_png, BinaryData::_064_pngSize },
        { "_128_png", BinaryData::_128_png, BinaryData::_128_pngSize },
    };

    for (const auto& c : known)
    {
        SCOPED_TRACE (c.name);
        // Starting at −1 shows that the lookup actually writes the size.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), c.data);
        EXPECT_EQ (size, c.size);
        EXPECT_GT (size, 0);
    }

    // Every one of these must fail: different case, numbers just outside 1 to 128, dotted file
    // names instead of symbol names, the empty string, and null.
    for (const char* missing : { "KNOB_DEFAULT_PNG", "_000_png", "_129_png", "knob_default.png", "TitleFont.ttf", "", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (missing == nullptr ? "null" : missing);
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (missing, size), nullptr);
        // A failed lookup sets the size to 0 rather than leaving it unchanged.
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, KnobImagesHaveTheirGeometry)
{
    for (const char* name : { "knob_default_png", "knob_bipolar_png" })
    {
        SCOPED_TRACE (name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        const auto strip = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        EXPECT_EQ (strip.getWidth(), 96);
        // 96 × 31 pixels high, which is 31 square frames of 96 pixels each.
        EXPECT_EQ (strip.getHeight(), 96 * 31);
        EXPECT_TRUE (strip.hasAlphaChannel());
    }

    // ASSERT_NE stops the test at the first frame that is missing, so loadFrom is never given null
    // data.
    for (int k = 1; k <= 128; ++k)
    {
        int size = 0;
        // For k = 7 this forms "_007_png".
        const auto* data = BinaryData::getNamedResource (juce::String::formatted ("_%03d_png", k).toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << k;
        const auto frame = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_EQ (frame.getBounds(), juce::Rectangle<int> (300, 300)) << k;
    }
}

// The value arc runs on a circle of radius 0.4 x 96 around each frame's centre. Just clockwise
// of 12 o'clock it is lit on the bipolar knob only from the centre frame (15) upwards, and on
// the default knob from about two thirds of the sweep.
TEST (EmbeddedResources, BipolarKnobArcStartsAtTwelveOClockAndCentreFrameHasNone)
{
    const auto loadStrip = [] (const char* name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    };

    const auto bipolar = loadStrip ("knob_bipolar_png");
    const auto unipolar = loadStrip ("knob_default_png");

    const auto arcBrightness = [] (const juce::Image& strip, int frame, float degrees)
    {
        // Frame n of the strip has its centre at (48, 48 + 96n).
        const auto centre = juce::Point<float> (48.0f, 48.0f + 96.0f * (float) frame);
        // JUCE measures this angle from 12 o'clock and runs it clockwise, so −10 degrees lies just
        // counter-clockwise of the top. The radius is 38.4 pixels.
        const auto p = centre.getPointOnCircumference (96.0f * 0.40f, juce::degreesToRadians (degrees)).roundToInt();
        // Alpha stands in for brightness, because the arc is drawn over transparent pixels.
        return strip.getPixelAt (p.x, p.y).getAlpha();
    };

    // 10 degrees clockwise of 12 o'clock is between frames 15 (0 degrees) and 17 (18 degrees).
    EXPECT_LT (arcBrightness (bipolar, 15, 10.0f), 100);
    EXPECT_GT (arcBrightness (bipolar, 17, 10.0f), 200);
    // and as far counter-clockwise: lit only below the centre.
    EXPECT_GT (arcBrightness (bipolar, 13, -10.0f), 200);
    EXPECT_LT (arcBrightness (bipolar, 15, -10.0f), 100);
    EXPECT_LT (arcBrightness (bipolar, 17, -10.0f), 100);
    // The default knob fills from the start of the sweep.
    EXPECT_GT (arcBrightness (unipolar, 15, -120.0f), 200);
    EXPECT_LT (arcBrightness (unipolar, 15, 10.0f), 100);
    // Frame 30, the last frame of the strip, lights the arc at 130 degrees, near the end of the
    // sweep.
    EXPECT_GT (arcBrightness (unipolar, 30, 130.0f), 200);
}

TEST (CustomFont, EachStyleGetsItsFaceAndFontsCarryThatFace)
{
    const auto regular = CustomFont::getMonospaceTypeface (juce::Font::plain);
    const auto bold = CustomFont::getMonospaceTypeface (juce::Font::bold);
    const auto italic = CustomFont::getMonospaceTypeface (juce::Font::italic);

    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    ASSERT_NE (italic, nullptr);
    // Each style must have its own face object.
    EXPECT_NE (regular, bold);
    EXPECT_NE (regular, italic);
    EXPECT_NE (bold, italic);

    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getStyle(), "Bold");
    EXPECT_EQ (italic->getStyle(), "Italic");

    struct Case { int flags; juce::Typeface::Ptr face; bool bold, italic; };
    const Case cases[] = {
        { juce::Font::plain, regular, false, false },
        { juce::Font::bold, bold, true, false },
        { juce::Font::italic, italic, false, true },
        { juce::Font::bold | juce::Font::italic, italic, false, true }, // no bold-italic face: the italic one serves
        { juce::Font::underlined, regular, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flags);
        EXPECT_EQ (CustomFont::getMonospaceTypeface (c.flags), c.face);

        const auto font = CustomFont::getMonospaceFont (12.5f, c.flags);
        EXPECT_EQ (font.getTypefacePtr(), c.face); // the embedded face itself, not a system fallback
        EXPECT_FLOAT_EQ (font.getHeight(), 12.5f);
        EXPECT_EQ (font.isBold(), c.bold);
        EXPECT_EQ (font.isItalic(), c.italic);
    }

    // Monospace: every glyph has the same advance.
    const auto font = CustomFont::getMonospaceFont (20.0f);
    // On a monospace face, narrow and wide letters take the same width.
    EXPECT_FLOAT_EQ (font.getStringWidthFloat ("iiii"), font.getStringWidthFloat ("MMMM"));
}

TEST (CustomFont, MissingFacesFallBackInOrder)
{
    // A local cache, whose faces are set to null one at a time to walk the fallback order.
    CustomFont::MonaspaceTypefaceCache cache;
    const auto regular = cache.regular, bold = cache.bold, italic = cache.italic;

    cache.italic = nullptr;
    // With the italic face gone, bold-italic falls to bold, while plain italic falls to regular.
    EXPECT_EQ (cache.getTypeface (juce::Font::bold | juce::Font::italic), bold);
    EXPECT_EQ (cache.getTypeface (juce::Font::italic), regular);

    cache.regular = nullptr;
    EXPECT_EQ (cache.getTypeface (juce::Font::plain), bold);

    cache.bold = nullptr;
    cache.italic = italic;
    // With only the italic face left, it serves every style.
    EXPECT_EQ (cache.getTypeface (juce::Font::plain), italic);
    EXPECT_EQ (cache.getTypeface (juce::Font::bold), italic);
}

TEST (CustomFontConcurrency, FirstCallersOnManyThreadsShareOneSetOfTypefaces)
{
    juce::Typeface::Ptr seen[4];
    std::vector<std::thread> callers;

    // Four threads ask for the bold face at the same moment, and each one stores what it gets in
    // its own slot.
    for (auto& slot : seen)
        callers.emplace_back ([&slot] { slot = CustomFont::getMonospaceTypeface (juce::Font::bold); });

    for (auto& t : callers)
        t.join();

    for (const auto& face : seen)
        EXPECT_EQ (face, CustomFont::getMonospaceTypeface (juce::Font::bold));

    // Two editors one after the other get the same objects.
    EXPECT_EQ (CustomFont::getMonospaceFont (12.0f).getTypefacePtr(), CustomFont::getMonospaceFont (9.0f).getTypefacePtr());
    EXPECT_EQ (CustomFont::getTitleFont (18.0f).getTypefacePtr(), CustomFont::getTitleFont (40.0f).getTypefacePtr());
    // The title font uses a face of its own, not the monospace one; flags 0 means plain.
    EXPECT_NE (CustomFont::getTitleFont (18.0f).getTypefacePtr(), CustomFont::getMonospaceTypeface (0));
    EXPECT_FLOAT_EQ (CustomFont::getTitleFont (18.0f).getHeight(), 18.0f);
}
