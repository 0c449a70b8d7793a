#include "EditorFixture.h"

// A few probed pixels of the whole editor in each layout; the pictures are written for a person
// to look at, never compared whole.
class EditorSnapshot : public EditorFixture
{
protected:
    juce::Image snapshot (const juce::String& name)
    {
        editor->timerCallback();
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        writeArtefact (image, name);
        return image;
    }

    // Pixels in the area that are not the background colour.
    static int pixelsOffBackground (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getARGB() != background.getARGB())
                    ++count;
        return count;
    }
};

TEST_F (EditorSnapshot, BackgroundOutlineAndWhatEachLayoutHides)
{
    processor.engine.loadBuffer (clickTrack (88200, 5512), sampleRate);
    processor.engine.setEvenSlices (8);
    editor->updateWaveformSlices();

    const auto palette = createEditorPalette();
    // The middle of the ZOLT knob in the simplified layout; the gap between two knob columns in
    // the advanced layout, where nothing may show.
    const juce::Rectangle<int> zoltMiddle (197, 385, 16, 30);

    struct Case
    {
        const char* name;
        const char* clicks;
        bool zoltShown, areaBlank;
    };

    for (const auto& c : { Case { "editor-simplified.png", "", true, false },
                           Case { "editor-advanced.png", "L", false, true },
                           Case { "editor-settings.png", "S", false, false } })
    {
        for (const char* k = c.clicks; *k != 0; ++k)
            (*k == 'L' ? editor->advancedButton : editor->settingsButton).triggerClick();
        ASSERT_TRUE (deliverPostedMessages());

        const auto image = snapshot (c.name);
        ASSERT_EQ (image.getWidth(), 800);
        ASSERT_EQ (image.getHeight(), 550);

        // The outline: two pixels on every edge.
        for (auto [x, y] : { std::pair { 0, 300 }, std::pair { 1, 300 }, std::pair { 799, 300 }, std::pair { 400, 0 },
                             std::pair { 400, 549 }, std::pair { 798, 548 } })
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), palette.outline.getARGB()) << c.name << " at " << x << "," << y;

        // Background inside the outline, outside the work area.
        for (auto [x, y] : { std::pair { 5, 300 }, std::pair { 400, 545 }, std::pair { 794, 100 } })
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), palette.background.getARGB()) << c.name << " at " << x << "," << y;

        const int drawn = pixelsOffBackground (image, zoltMiddle, palette.background);
        if (c.zoltShown)
        {
            EXPECT_GT (drawn, zoltMiddle.getWidth() * zoltMiddle.getHeight() / 2) << c.name;
        }
        if (c.areaBlank)
        {
            EXPECT_EQ (drawn, 0) << c.name;
        }

        closeEditor();
        openEditor();
        editor->updateWaveformSlices();
    }
}
