/*
 * Tests `WaveformDisplay` in four areas: the per-column peak cache built from a locked audio
 * buffer, mouse handling of slice markers and slice clicks, wheel zoom with middle-button panning,
 * and painting checked by probing pixels of off-screen renders. The mouse helpers build events and
 * call the view's handlers directly, so no window or real input is involved. `QuarterSlices`
 * records every click and marker-move callback, so a test can assert exactly which events fired.
 * `PaintedView` gives the view pure, distinct colours, so an exact pixel match tells which layer
 * was painted there.
 */
#include "UiTestHelpers.h"

#include "ui/CustomFont.h"
#include "ui/WaveformDisplay.h"

#include <atomic>
#include <thread>

namespace
{
// The event sits at the vertical middle of the view, so only `x` varies between tests. The view
// serves as both the event and the originating component.
juce::MouseEvent mouseAt (WaveformDisplay& view, float x, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> position (x, (float) view.getHeight() * 0.5f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &view, &view, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
}

// The wheel event carries no mouse buttons; only `deltaY` is set in the details.
void wheel (WaveformDisplay& view, float x, float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    view.mouseWheelMove (mouseAt (view, x, {}), details);
}

// A view 400 pixels wide with slices at quarters: interior markers at x = 100, 200 and 300.
struct QuarterSlices
{
    // The callbacks append to vectors, so tests can check both the number and the order of events.
    QuarterSlices()
    {
        view.setSize (400, 100);
        view.setSlicePositions ({ 0.0f, 0.25f, 0.5f, 0.75f, 1.0f });
        view.onSliceClicked = [this] (int slice) { clicks.push_back (slice); };
        view.onSliceMarkerMoved = [this] (int marker, float position) { moves.emplace_back (marker, position); };
    }

    void press (float x, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { view.mouseDown (mouseAt (view, x, mods)); }
    void drag (float x, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { view.mouseDrag (mouseAt (view, x, mods)); }
    // The release position does not matter to the tests; they rely only on the release ending a
    // grab or a pan.
    void release() { view.mouseUp (mouseAt (view, 0.0f)); }

    WaveformDisplay view;
    std::vector<int> clicks;
    std::vector<std::pair<int, float>> moves;
};

// Sample `i` is `i / numSamples`, so values rise through [0, 1) and the peak of any range is its
// last sample. With 1000 samples, sample 425 is 0.425.
juce::AudioBuffer<float> rampBuffer (int numSamples)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, (float) i / (float) numSamples);
    return buffer;
}

// Straightforward reference for the peak of samples [from, to) over every channel.
float referencePeak (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            peak = juce::jmax (peak, std::abs (buffer.getSample (ch, i)));
    return peak;
}
} // namespace

TEST (WaveformDisplay, PeakCacheHoldsOneChannelMaximumPerColumn)
{
    juce::CriticalSection lock;
    WaveformDisplay view;
    view.setSize (100, 50);

    // 1000 samples over 100 columns: column i holds samples 10 i ... 10 i + 9.
    auto buffer = rampBuffer (1000);
    // `keepExistingContent` is `true`, so the ramp on channel 0 survives; the new channel 1 is
    // then zeroed.
    buffer.setSize (2, 1000, true);
    buffer.clear (1, 0, 1000);
    buffer.setSample (1, 425, -0.9f); // a negative peak in the second channel, column 42

    view.setAudioBuffer (&buffer, lock);
    const auto& peaks = view.getPeakCache();
    ASSERT_EQ (peaks.size(), 100u);

    struct Case { int column; float peak; };
    // Column 0 covers samples 0 to 9, so its peak is 9 / 1000 = 0.009. Column 41 gives 0.419.
    // Column 42 would give 0.429 from the ramp, but channel 1's -0.9 at sample 425 counts as 0.9.
    // Column 99 gives 0.999.
    for (const auto c : { Case { 0, 0.009f }, Case { 41, 0.419f }, Case { 42, 0.9f }, Case { 99, 0.999f } })
        EXPECT_FLOAT_EQ (peaks[(size_t) c.column], c.peak) << c.column;
}

TEST (WaveformDisplay, PeakCacheEdgeCases)
{
    juce::CriticalSection lock;

    {
        SCOPED_TRACE ("fewer samples than columns: empty columns stay at 0");
        WaveformDisplay view;
        view.setSize (100, 50);
        juce::AudioBuffer<float> buffer (1, 50);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 50);
        view.setAudioBuffer (&buffer, lock);
        const auto& peaks = view.getPeakCache();
        // 50 samples over 100 columns is 0.5 samples per column. Column `i` covers `[floor (i *
        // 0.5), floor ((i + 1) * 0.5))`, so even columns are empty and odd columns hold one
        // sample.
        ASSERT_EQ (peaks.size(), 100u);
        EXPECT_EQ (peaks[0], 0.0f); // [0, 0)
        EXPECT_EQ (peaks[1], 1.0f); // [0, 1)
        EXPECT_EQ (peaks[2], 0.0f); // [1, 1)
        EXPECT_EQ (peaks[3], 1.0f);
    }
    {
        SCOPED_TRACE ("no buffer, an empty buffer, a zero-width view, a buffer without channels");
        WaveformDisplay view;
        view.setSize (100, 50);
        // With no buffer ever set, a rebuild leaves the cache empty rather than full of zeros.
        view.rebuildPeakCache();
        EXPECT_TRUE (view.getPeakCache().empty());

        juce::AudioBuffer<float> empty;
        view.setAudioBuffer (&empty, lock);
        EXPECT_TRUE (view.getPeakCache().empty());

        auto buffer = rampBuffer (1000);
        view.setSize (0, 50);
        view.setAudioBuffer (&buffer, lock);
        EXPECT_TRUE (view.getPeakCache().empty());

        juce::AudioBuffer<float> noChannels (0, 1000);
        view.setSize (100, 50);
        view.setAudioBuffer (&noChannels, lock);
        // A buffer with samples but no channels still gives one entry per column, all 0, unlike
        // the empty buffer above.
        EXPECT_EQ (view.getPeakCache(), std::vector<float> (100, 0.0f));
    }
    {
        SCOPED_TRACE ("zoomed in: only the visible range is scanned");
        WaveformDisplay view;
        view.setSize (100, 50);
        auto buffer = rampBuffer (1000);
        view.setAudioBuffer (&buffer, lock);
        wheel (view, 100.0f, 2.0f); // zoom 2 anchored at the right edge: the second half shows
        // At zoom 2 the window covers samples 500 to 999. That is 500 samples over 100 columns, 5
        // per column, so column 0 peaks at sample 504 and column 99 at sample 999.
        ASSERT_FLOAT_EQ (view.getZoom(), 2.0f);
        ASSERT_FLOAT_EQ (view.getViewStart(), 0.5f);
        EXPECT_FLOAT_EQ (view.getPeakCache()[0], 0.504f);  // samples 500 ... 504
        EXPECT_FLOAT_EQ (view.getPeakCache()[99], 0.999f);
    }
}

// A long buffer is scanned in short locked stretches; columns straddle the stretches and one
// column can span many of them. The result must equal a single pass.
TEST (WaveformDisplay, ChunkedScanOfALongBufferMatchesASinglePass)
{
    juce::CriticalSection lock;
    juce::Random random (7);
    // The buffer spans nine full lock stretches plus 123 samples, so the last stretch is a partial
    // one.
    const int numSamples = WaveformDisplay::maxSamplesPerLock * 9 + 123;
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (float) ((i / 1000) % 17) / 16.0f);

    // Width 1 makes one column span every stretch. The other widths make column edges fall at many
    // points within stretches.
    for (const int width : { 1, 3, 97, 780 })
    {
        SCOPED_TRACE (width);
        WaveformDisplay view;
        view.setSize (width, 50);
        view.setAudioBuffer (&buffer, lock);
        const auto& peaks = view.getPeakCache();
        ASSERT_EQ (peaks.size(), (size_t) width);

        // The bounds are computed in float and clamped to `numSamples`. `ASSERT_EQ` demands exact
        // equality, so the view's columns must cover exactly these sample ranges.
        const auto samplesPerColumn = (float) numSamples / (float) width;
        for (int i = 0; i < width; ++i)
        {
            const auto from = juce::jmin (numSamples, (int) ((float) i * samplesPerColumn));
            const auto to = juce::jmin (numSamples, (int) ((float) (i + 1) * samplesPerColumn));
            ASSERT_EQ (peaks[(size_t) i], referencePeak (buffer, from, to)) << "column " << i;
        }
    }
}

TEST (WaveformDisplayConcurrency, RebuildSurvivesTheEngineSwappingAudioOfAnotherLength)
{
    juce::CriticalSection lock;
    // Long enough that every rebuild lets go of the lock some sixty times.
    constexpr int longLength = 1000000;
    // Both channels start at 0.25, so a rebuild that runs before the first swap also sees one
    // uniform level.
    juce::AudioBuffer<float> buffer (2, longLength);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, longLength);
    WaveformDisplay view;
    view.setSize (300, 50);

    // The two shapes hold two levels, so a cache from a scan that gave up part-way (zeros) or
    // mixed both sounds shows it.
    std::atomic<bool> done { false };
    // Under the lock, the engine alternates two sounds. Even swaps give one channel of 3000
    // samples at 0.5; odd swaps give two channels of 1,000,000 samples at 0.25. The `yield` gives
    // the test thread a chance to take the lock between swaps.
    std::thread engine ([&]
    {
        for (int swap = 0; ! done.load(); ++swap)
        {
            const juce::ScopedLock sl (lock);
            const auto length = swap % 2 == 0 ? 3000 : longLength;
            buffer.setSize (1 + swap % 2, length, false, false, true);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), swap % 2 == 0 ? 0.5f : 0.25f, length);
            std::this_thread::yield();
        }
    });

    // Swaps as fast as the lock allows: every rebuild must still finish, on one whole sound.
    for (int i = 0; i < 200; ++i)
    {
        view.setAudioBuffer (&buffer, lock);
        const auto& peaks = view.getPeakCache();
        ASSERT_EQ (peaks.size(), 300u);
        // Both sounds are constant fills, so a correct cache is uniform at one of the two levels.
        // A zero shows an abandoned scan; two different values show a mix of both sounds.
        ASSERT_TRUE (peaks.front() == 0.5f || peaks.front() == 0.25f) << peaks.front();
        for (const auto peak : peaks)
            ASSERT_EQ (peak, peaks.front());
    }

    // The engine thread holds references to `buffer`, `lock` and `done`, so it is stopped and
    // joined before they go out of scope.
    done = true;
    engine.join();
}

TEST (WaveformDisplay, PressNearAMarkerGrabsItElsewhereClicksTheSlice)
{
    struct Case { const char* what; float x; int grabbed; std::vector<int> clicks; };
    // Interior markers sit at x = 100, 200 and 300, and a press grabs one within 7 px. The 92 px
    // case lies in slice 0 (x 0 to 100), so it clicks slice 0. Presses near the outer boundaries
    // neither grab nor click.
    const Case cases[] = {
        { "7 px left of marker 1", 93.0f, 1, {} },
        { "7 px right of marker 3", 307.0f, 3, {} },
        { "8 px away is outside", 92.0f, -1, { 0 } },
        { "middle of slice 2", 250.0f, -1, { 2 } },
        { "near the first boundary: nothing", 3.0f, -1, {} },
        { "near the last boundary: nothing", 395.0f, -1, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh rig for each case keeps the grab state and recorded events from carrying over.
        QuarterSlices rig;
        rig.press (c.x);
        EXPECT_EQ (rig.view.getDraggedMarker(), c.grabbed);
        EXPECT_EQ (rig.clicks, c.clicks);
        EXPECT_TRUE (rig.moves.empty());
    }

    // Two markers within reach: the lower index wins.
    QuarterSlices rig;
    rig.view.setSlicePositions ({ 0.0f, 0.5f, 0.51f, 1.0f }); // x = 200 and 204
    // x = 202 is 2 px from both markers, so the tie goes to marker 1.
    rig.press (202.0f);
    EXPECT_EQ (rig.view.getDraggedMarker(), 1);

    // Without callbacks nothing breaks.
    WaveformDisplay bare;
    bare.setSize (400, 100);
    bare.setSlicePositions ({ 0.0f, 0.5f, 1.0f });
    // The press at 100 px hits slice 0 with no callback set. The press at 200 px grabs marker 1,
    // and the drag moves it to 300 / 400 = 0.75, inside its neighbours 0 and 1.
    bare.mouseDown (mouseAt (bare, 100.0f));
    bare.mouseDown (mouseAt (bare, 200.0f));
    bare.mouseDrag (mouseAt (bare, 300.0f));
    EXPECT_FLOAT_EQ (bare.getSlicePositions()[1], 0.75f);
}

TEST (WaveformDisplay, DraggedMarkerStopsAtItsNeighbours)
{
    struct Case { float dragToX; float expected; };
    // Marker 2 starts at x = 200, between markers at 0.25 and 0.75. A drag to 150 px gives 150 /
    // 400 = 0.375. Drags past either neighbour stop at that neighbour's position.
    const Case cases[] = { { 150.0f, 0.375f }, { 20.0f, 0.25f }, { -50.0f, 0.25f }, { 390.0f, 0.75f }, { 300.0f, 0.75f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dragToX);
        QuarterSlices rig;
        rig.press (200.0f);
        rig.drag (c.dragToX);
        // Each drag reports exactly one move, for marker 2.
        ASSERT_EQ (rig.moves.size(), 1u);
        EXPECT_EQ (rig.moves[0].first, 2);
        EXPECT_FLOAT_EQ (rig.moves[0].second, c.expected);
        EXPECT_FLOAT_EQ (rig.view.getSlicePositions()[2], c.expected);
    }

    // A marker dragged onto its neighbour leaves an empty slice; after release drags do nothing.
    QuarterSlices rig;
    rig.press (200.0f);
    rig.drag (100.0f);
    rig.release();
    rig.drag (350.0f);
    // Marker 2 ends on marker 1 at 0.25. The drag to 350 after the release changed nothing.
    EXPECT_EQ (rig.view.getSlicePositions(), (std::vector<float> { 0.0f, 0.25f, 0.25f, 0.75f, 1.0f }));
    EXPECT_EQ (rig.moves.size(), 1u);
    // The press grabbed a marker, so no slice click was reported.
    EXPECT_TRUE (rig.clicks.empty());
}

TEST (WaveformDisplay, WheelZoomKeepsThePositionUnderThePointer)
{
    // Each case starts from zoom 1.3 (one step of 0.6 at the middle), so the view start is not 0.
    struct Case { float x; float deltaY; int steps; float zoom; };
    // The cases imply a factor of 1 + deltaY / 2 per step, with zoom kept within [1, 100]. For
    // example, 1.3 × 1.5 = 1.95; 1.3 × 1.5³ = 4.3875; 1.3 × 2 = 2.6. A deltaY of -1 gives 1.3 ×
    // 0.5 = 0.65, raised to 1.
    const Case cases[] = {
        { 100.0f, 1.0f, 1, 1.95f },
        { 333.0f, 1.0f, 3, 4.3875f },
        { 250.0f, 2.0f, 1, 2.6f },
        { 10.0f, 1.0f, 20, 100.0f }, // capped
        { 300.0f, -1.0f, 1, 1.0f },  // back to the whole view
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        QuarterSlices rig;
        wheel (rig.view, 200.0f, 0.6f);
        // The audio position under the pointer before zooming must still be under the pointer
        // afterwards.
        const auto anchor = rig.view.xToPosition (c.x);

        for (int i = 0; i < c.steps; ++i)
            wheel (rig.view, c.x, c.deltaY);

        EXPECT_NEAR (rig.view.getZoom(), c.zoom, 1.0e-4f);
        if (c.zoom > 1.0f)
            EXPECT_NEAR (rig.view.xToPosition (c.x), anchor, 1.0e-5f);
        else
            EXPECT_EQ (rig.view.getViewStart(), 0.0f); // the clamp wins at zoom 1
        // The view start never exceeds 1 - 1 / zoom, so the window stays inside the sound; the
        // 1e-6 allows for float rounding.
        EXPECT_LE (rig.view.getViewStart(), 1.0f - 1.0f / rig.view.getZoom() + 1.0e-6f);
    }

    QuarterSlices rig;
    wheel (rig.view, 400.0f, 1.0f);
    // At zoom 1.5 with the pointer at the right edge, start = 1 - 1 / 1.5 = 1/3.
    EXPECT_FLOAT_EQ (rig.view.getViewStart(), 1.0f - 1.0f / 1.5f); // the right end stays under the pointer

    for (int i = 0; i < 30; ++i)
        wheel (rig.view, 400.0f, 1.0f);
    EXPECT_FLOAT_EQ (rig.view.getZoom(), 100.0f);
    // At the zoom cap of 100, the right edge stays under the pointer: start = 1 - 1 / 100 = 0.99.
    EXPECT_NEAR (rig.view.getViewStart(), 0.99f, 1.0e-6f);

    wheel (rig.view, 200.0f, -2.0f); // a factor of 0 returns to the whole view
    EXPECT_FLOAT_EQ (rig.view.getZoom(), 1.0f);
    EXPECT_FLOAT_EQ (rig.view.getViewStart(), 0.0f);
}

TEST (WaveformDisplay, MiddleButtonPansWhenZoomedAndPressesOtherwise)
{
    const auto middle = juce::ModifierKeys::middleButtonModifier;

    {
        SCOPED_TRACE ("at zoom 1 the middle button presses like any other");
        QuarterSlices rig;
        // At zoom 1 the middle button acts as a plain press: 250 px clicks slice 2 and 200 px
        // grabs marker 2.
        rig.press (250.0f, middle);
        EXPECT_EQ (rig.clicks, std::vector<int> { 2 });
        rig.press (200.0f, middle);
        EXPECT_EQ (rig.view.getDraggedMarker(), 2);
    }
    {
        SCOPED_TRACE ("zoomed in: dragging right shows earlier audio, clamped at the start");
        QuarterSlices rig;
        // Zoom 2 anchored at the right edge gives a view start of 1 - 1 / 2 = 0.5.
        wheel (rig.view, 400.0f, 2.0f); // zoom 2, view start 0.5
        rig.press (200.0f, middle);
        EXPECT_TRUE (rig.clicks.empty());
        EXPECT_EQ (rig.view.getDraggedMarker(), -1);

        rig.drag (300.0f, middle);
        // 100 px in a 400 px view at zoom 2 is 100 / 400 / 2 = 0.125 of the sound, so the start
        // moves from 0.5 to 0.375.
        EXPECT_FLOAT_EQ (rig.view.getViewStart(), 0.5f - 100.0f / 400.0f / 2.0f);
        rig.drag (1000.0f, middle);
        // The start is kept within [0, 1 - 1 / zoom], which is [0, 0.5] here.
        EXPECT_FLOAT_EQ (rig.view.getViewStart(), 0.0f);
        rig.drag (-1000.0f, middle);
        EXPECT_FLOAT_EQ (rig.view.getViewStart(), 0.5f);
        EXPECT_TRUE (rig.moves.empty());

        rig.release();
        rig.drag (0.0f, middle);
        // After the release, a middle-button drag no longer pans.
        EXPECT_FLOAT_EQ (rig.view.getViewStart(), 0.5f);
    }
}

namespace
{
// A painted view with colours that are easy to tell apart.
struct PaintedView
{
    PaintedView()
    {
        // Pure, distinct colours let exact pixel comparisons tell the background, outline,
        // waveform, markers and playheads apart.
        palette.background = juce::Colour (0xff000000);
        palette.outline = juce::Colour (0xff0000ff);
        palette.waveform = juce::Colour (0xff808080);
        palette.sliceMarker = juce::Colour (0xff00ff00);
        palette.playhead = juce::Colour (0xffff0000);
        palette.secondary = juce::Colour (0xffffffff);
        view.setColourPalette (palette);
        view.setSize (400, 100);
        juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.5f, dc.getNumSamples());
        view.setAudioBuffer (&dc, lock);
        view.setSlicePositions ({ 0.0f, 0.25f, 0.5f, 0.75f, 1.0f });
    }

    juce::Image render() { return renderComponent (view); }

    // `lock` and `dc` are declared before `view`, so the view is destroyed first and never
    // outlives the buffer and lock it was given.
    juce::CriticalSection lock;
    juce::AudioBuffer<float> dc { 1, 4000 };
    ColourPalette palette;
    WaveformDisplay view;
};
} // namespace

TEST (WaveformDisplay, PaintsPeaksMarkersAndTheOutline)
{
    PaintedView p;
    const auto image = p.render();

    EXPECT_EQ (image.getPixelAt (50, 50), p.palette.waveform);   // DC at 0.5: from y = 25 to 75
    EXPECT_EQ (image.getPixelAt (50, 30), p.palette.waveform);
    EXPECT_EQ (image.getPixelAt (50, 15), p.palette.background);
    // The top row and the left column carry the outline colour rather than the background.
    EXPECT_EQ (image.getPixelAt (50, 0), p.palette.outline);
    EXPECT_EQ (image.getPixelAt (0, 10), p.palette.outline);
    EXPECT_EQ (image.getPixelAt (100, 20), p.palette.sliceMarker); // dash from y = 18 to 22
    EXPECT_EQ (image.getPixelAt (100, 24), p.palette.background);  // gap between dashes
    EXPECT_EQ (image.getPixelAt (95, 3), p.palette.sliceMarker);   // number box from x = 94 to 106

    // For the eye: eight decaying hits in the editor's colours, with every kind of playhead.
    juce::AudioBuffer<float> hits (1, 44100);
    for (int i = 0; i < hits.getNumSamples(); ++i)
    {
        const auto sinceHit = i % 5512;
        hits.setSample (0, i, std::sin ((float) i * 0.05f) * std::exp (-(float) sinceHit / 900.0f) * (i / 5512 % 2 == 0 ? 0.9f : 0.5f));
    }
    p.view.setAudioBuffer (&hits, p.lock);
    p.view.setSize (780, 150);
    p.view.setSlicePositions ({ 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f });
    p.view.setColourPalette (createEditorPalette());
    p.view.setPlaying (true);
    // The playheads sit at x = 0.56 × 780 and 0.31 × 780, with brightnesses 0.85 and 0.4.
    p.view.setPlayheads (0.56f, true, 0.31f, true, 0.85f, 0.4f);
    p.view.setRollPlayheads (0.53f, true, 0.6f, true, 0.7f, 0.35f);
    // This image only gets a visual check; apart from the write, nothing about it is asserted.
    writeArtefact (p.render(), "waveform.png");
}

TEST (WaveformDisplay, ShowsTheDropTextWithoutAudio)
{
    juce::CriticalSection lock;
    juce::AudioBuffer<float> empty;
    WaveformDisplay view;
    auto palette = createEditorPalette();
    view.setColourPalette (palette);
    view.setSize (400, 100);
    view.setAudioBuffer (&empty, lock);
    view.setSlicePositions ({ 0.0f, 0.5f, 1.0f });
    const auto image = renderComponent (view);

    int textPixels = 0;
    // The band of rows 40 to 59, inset 10 px from each side, is searched for any non-background
    // pixel. More than 200 such pixels shows some text was drawn; the text itself is not checked.
    for (int y = 40; y < 60; ++y)
        for (int x = 10; x < 390; ++x)
            textPixels += image.getPixelAt (x, y) != palette.background ? 1 : 0;

    EXPECT_GT (textPixels, 200);
    // Slice positions are set, yet with no audio the marker at x = 200 is not drawn.
    EXPECT_EQ (image.getPixelAt (200, 20), palette.background); // no marker drawn
    writeArtefact (image, "waveform-empty.png");
}

TEST (WaveformDisplay, PlayheadsAtTheVeryEndsAreHidden)
{
    struct Case { float position; int probeX; bool drawn; };
    // In a 400 px view, 0.001 maps to x = 0.4 and 0.999 to x = 399.6, so both probe the edge
    // columns. Positions exactly 0 and 1 are not drawn.
    const Case cases[] = { { 0.0f, 0, false }, { 0.001f, 0, true }, { 0.5f, 200, true }, { 0.999f, 399, true }, { 1.0f, 399, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        // Heads 0 and 1 are the two set by `setPlayheads`, drawn in the palette's playhead colour.
        // Heads 2 and 3 are set by `setRollPlayheads` and drawn yellow. In each case only the
        // probed head is marked visible, at brightness 1.
        for (int head = 0; head < 4; ++head)
        {
            SCOPED_TRACE (head);
            PaintedView p;
            p.view.setSlicePositions ({ 0.0f, 1.0f });
            if (head < 2)
                p.view.setPlayheads (c.position, head == 0, c.position, head == 1, 1.0f, 1.0f);
            else
                p.view.setRollPlayheads (c.position, head == 2, c.position, head == 3, 1.0f, 1.0f);

            const auto expected = head < 2 ? p.palette.playhead : juce::Colours::yellow;
            const auto pixel = p.render().getPixelAt (c.probeX, 10);
            // The tolerance of 8 absorbs anti-aliasing where a playhead falls between pixel
            // columns.
            EXPECT_EQ (coloursNear (pixel, expected, 8), c.drawn) << pixel.toString();
        }
    }
}

TEST (WaveformDisplay, PlayheadBrightnessAndStoppingHideThem)
{
    PaintedView p;
    p.view.setPlayheads (0.5f, true, 0.25f, true, 0.5f, 0.0f);
    p.view.setRollPlayheads (0.6f, true, 0.7f, true, 1.0f, 1.0f);
    // Row 16 lies between two marker dashes and above the peaks.
    auto image = p.render();
    // The main playhead at 0.5 (x = 200) has brightness 0.5, so red at about alpha 128 over black
    // gives roughly 0x800000. The second head at 0.25 (x = 100) has brightness 0.
    EXPECT_TRUE (coloursNear (image.getPixelAt (200, 16), juce::Colour (0xff800000), 2)); // red at alpha 128 on black
    EXPECT_EQ (image.getPixelAt (100, 16), p.palette.background);                      // brightness 0: invisible
    EXPECT_EQ (image.getPixelAt (240, 16), juce::Colours::yellow);

    // Stopping hides every playhead, including the roll heads at x = 240 and 280.
    p.view.setPlaying (false);
    image = p.render();
    for (const int x : { 200, 240, 280 })
        EXPECT_EQ (image.getPixelAt (x, 16), p.palette.background) << x;

    p.view.setRollPlayheads (0.6f, true, 0.7f, false, 1.0f, 1.0f); // shown again only when marked visible
    EXPECT_EQ (p.render().getPixelAt (240, 16), juce::Colours::yellow);
    // The main playhead at x = 200 stays hidden, since `setPlayheads` was not called again after
    // stopping.
    EXPECT_EQ (p.render().getPixelAt (200, 16), p.palette.background);
}

TEST (WaveformDisplay, HighlightsThePlayingSlice)
{
    struct Case { bool lightAccents; juce::uint32 waveform; float playhead; int probeX; juce::uint32 expected; };
    // Playhead 0.6 lies in slice 2 (0.5 to 0.75, x = 200 to 300). Row 60 is inside the DC
    // waveform, so the probe reads the waveform colour.
    const Case cases[] = {
        { false, 0xfffdf4b2, 0.6f, 250, 0xffa8a276 }, // the preset: darker by 1.5
        { true, 0xff808080, 0.6f, 250, 0xffb8b8b8 },  // lighter: trunc (255 - 127 / 1.8)
        { false, 0xfffdf4b2, 0.6f, 150, 0xfffdf4b2 }, // outside the playing slice
        { false, 0xfffdf4b2, 1.0f, 350, 0xfffdf4b2 }, // a playhead at 1 highlights nothing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.probeX);
        PaintedView p;
        p.palette.lightAccents = c.lightAccents;
        p.palette.waveform = juce::Colour (c.waveform);
        p.view.setColourPalette (p.palette);
        p.view.setPlaying (true);
        p.view.setPlayheads (c.playhead, true, 0.0f, false, 0.0f, 0.0f);
        EXPECT_EQ (p.render().getPixelAt (c.probeX, 60).getARGB(), c.expected);
    }

    // Not playing: no highlight.
    PaintedView p;
    p.palette.waveform = juce::Colour (0xfffdf4b2);
    p.view.setColourPalette (p.palette);
    p.view.setPlayheads (0.6f, true, 0.0f, false, 0.0f, 0.0f);
    // Even with a visible main playhead inside the sound, the waveform keeps its colour when the
    // view is not playing.
    EXPECT_EQ (p.render().getPixelAt (250, 60).getARGB(), 0xfffdf4b2u);
}

namespace
{
// A marker's number box as the view is meant to draw it: 13 x 12 in the marker colour, the
// number centred in the monospace font of height 9.
juce::Image numberBox (int number, juce::Colour box, juce::Colour ink)
{
    // The box is filled in the marker colour, and the number is drawn centred in the ink colour.
    juce::Image image (juce::Image::ARGB, 13, 12, true);
    juce::Graphics g (image);
    g.fillAll (box);
    g.setColour (ink);
    g.setFont (CustomFont::getMonospaceFont (9.0f));
    g.drawText (juce::String (number), juce::Rectangle<int> (0, 0, 13, 12), juce::Justification::centred, true);
    return image;
}

bool showsBox (const juce::Image& view, int left, const juce::Image& box)
{
    // The box is expected 2 px below the top of the view. Every pixel must be within 2 of the
    // reference per channel.
    for (int y = 0; y < box.getHeight(); ++y)
        for (int x = 0; x < box.getWidth(); ++x)
            if (! coloursNear (view.getPixelAt (left + x, 2 + y), box.getPixelAt (x, y), 2))
                return false;
    return true;
}
} // namespace

// Interior markers are numbered 1, 2, 3 from the left, in white, or black with light accents.
TEST (WaveformDisplay, MarkersCarryTheirNumbersInTheAccentInk)
{
    for (const bool lightAccents : { false, true })
    {
        SCOPED_TRACE (lightAccents);
        PaintedView p;
        p.palette.lightAccents = lightAccents;
        p.view.setColourPalette (p.palette);
        const auto image = p.render();
        const auto ink = lightAccents ? juce::Colours::black : juce::Colours::white;

        for (const int marker : { 1, 2, 3 })
        {
            // The 13 px box is centred on the marker at x = 100 × marker, so it spans from `left`
            // to `left + 12` (94 to 106 for marker 1).
            const int left = 100 * marker - 6;
            EXPECT_TRUE (showsBox (image, left, numberBox (marker, p.palette.sliceMarker, ink))) << marker;
            // A box with the wrong number must not match, so the check depends on the digit and
            // not only on the box.
            EXPECT_FALSE (showsBox (image, left, numberBox (marker + 1, p.palette.sliceMarker, ink))) << marker;
        }
    }
}

// The highlight covers columns floor (x0) to ceil (x1) of the playing slice, each two pixels
// wide, and only while playing with a visible main playhead inside 0..1.
TEST (WaveformDisplay, HighlightRangeAndWhenItShows)
{
    const auto plain = juce::Colour (0xff808080), highlighted = juce::Colour (0xffb8b8b8); // light accents
    const struct
    {
        bool visible;
        float playhead;
        int probeX;
        bool highlight;
    } cases[] = {
        { true, 0.6f, 198, false },
        { true, 0.6f, 199, true }, // column 200, the slice's left edge
        { true, 0.6f, 300, true }, // column 300, its right edge
        { true, 0.6f, 301, false },
        { false, 0.6f, 250, false },
        { true, 0.0f, 50, true },
        { true, -0.1f, 50, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.playhead << " at x " << c.probeX << (c.visible ? "" : " hidden"));
        PaintedView p;
        p.view.setPlaying (true);
        p.view.setPlayheads (c.playhead, c.visible, 0.0f, false, 0.0f, 0.0f);
        // Row 64 lies between two marker dashes, inside the peaks.
        EXPECT_EQ (p.render().getPixelAt (c.probeX, 64), c.highlight ? highlighted : plain);
    }
}
