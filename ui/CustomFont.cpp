/*
 * Turns the embedded font data into typefaces and hands out fonts built on them. The three
 * monospace faces are made together by a MonaspaceTypefaceCache, which std::call_once creates on
 * the first request. A face whose data is missing or fails to parse stays null, and getTypeface's
 * fallback order covers it. The title face is a function-local static made on its first call. When
 * a getter ends up with no typeface, it returns the framework's default font at the requested
 * height.
 */
#include "CustomFont.h"

#include "BinaryData.h"

#include <memory>
#include <mutex>

namespace CustomFont
{
namespace
{
juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    // Null data or a non-positive size gives a null pointer without any parse being attempted.
    if (data == nullptr || size <= 0)
        return {};

    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

MonaspaceTypefaceCache::MonaspaceTypefaceCache()
    : regular (makeTypeface (BinaryData::MonaspaceKryptonFrozenRegular_ttf, BinaryData::MonaspaceKryptonFrozenRegular_ttfSize)),
      bold (makeTypeface (BinaryData::MonaspaceKryptonFrozenBold_ttf, BinaryData::MonaspaceKryptonFrozenBold_ttfSize)),
      italic (makeTypeface (BinaryData::MonaspaceKryptonFrozenItalic_ttf, BinaryData::MonaspaceKryptonFrozenItalic_ttfSize))
{
}

MonaspaceTypefaceCache::~MonaspaceTypefaceCache()
{
    regular = nullptr;
    bold = nullptr;
    italic = nullptr;
}

juce::Typeface::Ptr MonaspaceTypefaceCache::getTypeface (int styleFlags) const
{
    // The fallback is null only when all three faces failed to load.
    const auto fallback = regular != nullptr ? regular : (bold != nullptr ? bold : italic);
    const auto wantsBold = (styleFlags & juce::Font::bold) != 0;
    const auto wantsItalic = (styleFlags & juce::Font::italic) != 0;

    // Bold-italic prefers italic, then bold, then the fallback.
    if (wantsBold && wantsItalic)
        return italic != nullptr ? italic : (bold != nullptr ? bold : fallback);

    if (wantsBold)
        return bold != nullptr ? bold : fallback;

    if (wantsItalic)
        return italic != nullptr ? italic : fallback;

    return fallback;
}

juce::Typeface::Ptr getMonospaceTypeface (int styleFlags)
{
    // Built on first use and kept until the module unloads; concurrent first callers wait for it.
    static std::once_flag created;
    static std::unique_ptr<MonaspaceTypefaceCache> cache;
    std::call_once (created, [] { cache = std::make_unique<MonaspaceTypefaceCache>(); });
    return cache->getTypeface (styleFlags);
}

juce::Font getMonospaceFont (float height, int styleFlags)
{
    if (auto typeface = getMonospaceTypeface (styleFlags))
        return juce::Font (typeface).withHeight (height);

    // This is reached only when no monospace face loaded. The flags then style the default font.
    return juce::Font (height, styleFlags);
}

juce::Font getTitleFont (float height)
{
    // The title face is parsed once, on the first call. The result is kept even when it is null.
    static const juce::Typeface::Ptr title = makeTypeface (BinaryData::TitleFont_ttf, BinaryData::TitleFont_ttfSize);

    if (title != nullptr)
        return juce::Font (title).withHeight (height);

    return juce::Font (height);
}
} // namespace CustomFont
