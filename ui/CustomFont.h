#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded faces: a monospace family for nearly all text and a display face for titles.
// Each font file is parsed once per process; the fonts handed out share those typefaces.
namespace CustomFont
{
// The three monospace faces, made once from the embedded font data.
class MonaspaceTypefaceCache
{
public:
    MonaspaceTypefaceCache();
    ~MonaspaceTypefaceCache();

    // styleFlags are juce::Font's bits (bold 1, italic 2). There is no bold-italic face:
    // the italic one serves. A missing face is replaced by regular, then bold, then italic.
    juce::Typeface::Ptr getTypeface (int styleFlags) const;

    juce::Typeface::Ptr regular, bold, italic;

private:
    JUCE_DECLARE_NON_COPYABLE (MonaspaceTypefaceCache)
};

// The process-wide cache's face for these flags; safe from any thread.
juce::Typeface::Ptr getMonospaceTypeface (int styleFlags);

// A font on the monospace face for these flags. Its style is the face's own: JUCE 7 drops a
// custom typeface when a font's style flags are changed afterwards.
juce::Font getMonospaceFont (float height, int styleFlags = juce::Font::plain);

// The display face used for titles and the large knobs. Message thread only.
juce::Font getTitleFont (float height);
} // namespace CustomFont
