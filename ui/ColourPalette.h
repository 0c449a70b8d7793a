#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's one colour scheme. A plain record: owned by the editor, copied by value into
// the components that paint with it, never saved. The member initialisers are what a
// component paints with before the editor hands it the real palette.
struct ColourPalette
{
    bool lightAccents = true; // white spinner and black marker numbers; lighter playing-slice highlight
    juce::Colour background { 0xff000000 };
    juce::Colour text { 0xffffffff };
    juce::Colour outline { 0xffffffff };
    juce::Colour waveform { 0xff808080 };
    juce::Colour sliceMarker { 0xffffffff };
    juce::Colour playhead { 0xffffffff };
    juce::Colour secondary { 0xff3a3a3a };
    juce::Colour buttonBackground { 0xff1a1a1a };
    juce::Colour sliderTrack { 0xffffffff };
    juce::Colour sliderThumb { 0xffffffff };
};

// The dark preset the editor uses: blue-grey background, one cream for nearly everything,
// olive slice markers.
ColourPalette createEditorPalette();
