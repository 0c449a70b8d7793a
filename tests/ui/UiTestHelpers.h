/*
 * Helpers for UI tests that render a component off-screen into an ARGB image, save images as PNG
 * files in an artefact folder, and compare colours within a per-channel tolerance.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Where rendered images go: $ZINDRAVEL_TEST_ARTEFACTS (set by ctest) or a temp folder.
inline juce::File artefactDirectory()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("ZINDRAVEL_TEST_ARTEFACTS", {});
    auto dir = fromEnvironment.isNotEmpty() ? juce::File (fromEnvironment)
                                            : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zindravel-test-artefacts");
    // The folder is created on every call, so writes into it work whether or not it already
    // existed.
    dir.createDirectory();
    return dir;
}

inline void writeArtefact (const juce::Image& image, const juce::String& fileName)
{
    auto file = artefactDirectory().getChildFile (fileName);
    // `juce::FileOutputStream` appends to an existing file, so the old file is deleted first to
    // leave only the new PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // `ASSERT_TRUE` here leaves only this helper on failure; the calling test goes on.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

// Paints a component (without a window) into an image of its size.
inline juce::Image renderComponent (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
{
    // The final `true` clears the image, so the background fill starts from transparent pixels.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, false);
    return image;
}

inline bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    // Each of the four channels is checked on its own. With tolerance 8, (255, 0, 0, 255) and
    // (250, 4, 0, 255) are near, and (240, 0, 0, 255) is not.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}
