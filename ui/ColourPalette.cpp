/*
 * Builds the editor's dark palette with lightAccents turned off. One cream covers text, outlines,
 * waveform, playhead, sliders and secondary, slice markers are olive, and button backgrounds are
 * cream at alpha 0x22.
 */
#include "ColourPalette.h"

ColourPalette createEditorPalette()
{
    const juce::Colour cream { 0xfffdf4b2 };

    ColourPalette palette;
    palette.lightAccents = false;
    palette.background = juce::Colour { 0xff1d2025 };
    palette.text = cream;
    palette.outline = cream;
    palette.waveform = cream;
    palette.sliceMarker = juce::Colour { 0xff5b5c44 };
    palette.playhead = cream;
    palette.secondary = cream;
    palette.buttonBackground = cream.withAlpha ((juce::uint8) 0x22);
    palette.sliderTrack = cream;
    palette.sliderThumb = cream;
    return palette;
}
