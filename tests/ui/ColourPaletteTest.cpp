/*
 * Pins every colour of the palette: both the default-constructed ColourPalette and the one built
 * by createEditorPalette, including the lightAccents flag. A single table of pointers to members
 * drives the checks for both palettes, so each field is listed once.
 */
#include "ui/ColourPalette.h"

#include <gtest/gtest.h>

namespace
{
struct PaletteRow
{
    const char* field;
    // A pointer to a member, read through .* on whichever palette is being checked.
    juce::Colour ColourPalette::*member;
    juce::uint32 defaultArgb;
    juce::uint32 presetArgb;
};

const PaletteRow paletteRows[] = {
    { "background", &ColourPalette::background, 0xff000000, 0xff1d2025 },
    { "text", &ColourPalette::text, 0xffffffff, 0xfffdf4b2 },
    { "outline", &ColourPalette::outline, 0xffffffff, 0xfffdf4b2 },
    { "waveform", &ColourPalette::waveform, 0xff808080, 0xfffdf4b2 },
    { "sliceMarker", &ColourPalette::sliceMarker, 0xffffffff, 0xff5b5c44 },
    { "playhead", &ColourPalette::playhead, 0xffffffff, 0xfffdf4b2 },
    { "secondary", &ColourPalette::secondary, 0xff3a3a3a, 0xfffdf4b2 },
    { "buttonBackground", &ColourPalette::buttonBackground, 0xff1a1a1a, 0x22fdf4b2 },
    { "sliderTrack", &ColourPalette::sliderTrack, 0xffffffff, 0xfffdf4b2 },
    { "sliderThumb", &ColourPalette::sliderThumb, 0xffffffff, 0xfffdf4b2 },
};
} // namespace

TEST (ColourPalette, DefaultsAndEditorPresetHoldTheirColours)
{
    const ColourPalette defaults;
    const auto preset = createEditorPalette();

    EXPECT_TRUE (defaults.lightAccents);
    EXPECT_FALSE (preset.lightAccents);

    for (const auto& row : paletteRows)
    {
        SCOPED_TRACE (row.field);
        // The full ARGB value is compared, alpha included. The preset's button background is the
        // only translucent entry in the table.
        EXPECT_EQ ((defaults.*row.member).getARGB(), row.defaultArgb);
        EXPECT_EQ ((preset.*row.member).getARGB(), row.presetArgb);
    }
}
