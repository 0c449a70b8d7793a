/*
 * Draws a zoomable view of a shared audio buffer with slice markers and up to four playheads.
 * Mouse input becomes slice clicks, marker drags, panning and wheel zoom. Positions are fractions
 * 0..1 of the buffer, and the view shows [viewStart, viewStart + 1/zoom] across the full width.
 * rebuildPeakCache reads the buffer under the owner's lock and keeps one peak per pixel column. It
 * reruns on a new buffer, resize, pan and zoom, while paint only draws from the cache. The buffer
 * and lock are not owned.
 */
#include "WaveformDisplay.h"

#include "CustomFont.h"

#include <cmath>
#include <optional>

namespace
{
constexpr float lineThickness = 2.0f;
// A press within 8 pixels either side of a marker hits it.
constexpr int markerHitPixels = 8;
constexpr float minZoom = 1.0f;
// zoom 1 shows the whole buffer and zoom 100 shows one hundredth of it.
constexpr float maxZoom = 100.0f;
} // namespace

WaveformDisplay::WaveformDisplay()
{
    // paint fills the whole area first, as an opaque component must.
    setOpaque (true);
}

WaveformDisplay::~WaveformDisplay() = default;

void WaveformDisplay::setAudioBuffer (const juce::AudioBuffer<float>* buffer, const juce::CriticalSection& lock)
{
    // Both are kept as pointers, so the buffer and lock must outlive the display or be replaced by
    // another call.
    audioBuffer = buffer;
    bufferLock = &lock;
    rebuildPeakCache();
    repaint();
}

void WaveformDisplay::setSlicePositions (const std::vector<float>& positions)
{
    slicePositions = positions;
    repaint();
}

void WaveformDisplay::setPlayheadPosition (float position)
{
    playheadPosition = position;
    playheadVisible = true;
    repaint();
}

void WaveformDisplay::setPlaying (bool playing)
{
    isPlaying = playing;

    if (! playing)
    {
        // Stopping hides all four playheads and resets the main one to the start.
        playheadPosition = 0.0f;
        playheadVisible = fadingPlayheadVisible = false;
        rollPlayhead1Visible = rollPlayhead2Visible = false;
    }

    repaint();
}

void WaveformDisplay::setPlayheads (float position, bool visible, float fadingPosition, bool fadingVisible,
                                    float brightness, float fadingBrightness)
{
    playheadPosition = position;
    playheadVisible = visible;
    fadingPlayheadPosition = fadingPosition;
    fadingPlayheadVisible = fadingVisible;
    playheadBrightness = brightness;
    fadingPlayheadBrightness = fadingBrightness;
    repaint();
}

void WaveformDisplay::setRollPlayheads (float position1, bool visible1, float position2, bool visible2,
                                        float brightness1, float brightness2)
{
    rollPlayhead1Position = position1;
    rollPlayhead1Visible = visible1;
    rollPlayhead2Position = position2;
    rollPlayhead2Visible = visible2;
    rollPlayhead1Brightness = brightness1;
    rollPlayhead2Brightness = brightness2;
    repaint();
}

void WaveformDisplay::setColourPalette (const ColourPalette& palette)
{
    colourPalette = palette;
    repaint();
}

float WaveformDisplay::positionToX (float position) const
{
    // Example: viewStart 0.25, zoom 2, width 400: position 0.5 maps to (0.5 - 0.25) * 2 * 400 =
    // 200.
    return (position - viewStart) * zoom * (float) getWidth();
}

float WaveformDisplay::xToPosition (float x) const
{
    // Inverse of positionToX: 200 / 400 / 2 + 0.25 = 0.5.
    return x / (float) getWidth() / zoom + viewStart;
}

void WaveformDisplay::rebuildPeakCache()
{
    const auto width = getWidth();

    const auto clearCache = [this]
    {
        peakCache.clear();
        peakCacheWidth = 0;
    };

    // A zero width or missing buffer leaves an empty cache, which paintPeaks skips.
    if (width <= 0 || audioBuffer == nullptr || bufferLock == nullptr)
    {
        clearCache();
        return;
    }

    // The engine lock is held only to copy one short stretch of audio at a time; the peaks are
    // found outside it, so the audio thread always gets the lock between two stretches (a lock
    // released and at once retaken would starve it). If the engine swaps in audio of another
    // shape meanwhile, the scan starts again on the new audio; after a few such restarts the
    // last scan holds the lock throughout, so a run of swaps can never keep it from finishing.
    juce::AudioBuffer<float> stretch;
    constexpr int restartsBeforeHoldingTheLock = 3;

    for (int attempt = 0;; ++attempt)
    {
        // On the last attempts the lock is held for the whole scan. CriticalSection is re-entrant,
        // so the inner ScopedLocks still succeed on this thread.
        std::optional<juce::ScopedLock> holdThroughout;
        if (attempt >= restartsBeforeHoldingTheLock)
            holdThroughout.emplace (*bufferLock);

        int numSamples = 0, numChannels = 0;
        {
            const juce::ScopedLock sl (*bufferLock);
            numSamples = audioBuffer->getNumSamples();
            numChannels = audioBuffer->getNumChannels();
        }

        // An empty buffer empties the cache, matching the drop-file message paint shows.
        if (numSamples <= 0)
        {
            clearCache();
            return;
        }

        peakCacheWidth = width;
        peakCache.assign ((size_t) width, 0.0f);
        // Sized once per attempt to the largest stretch copied under one lock hold; later rounds
        // reuse it.
        stretch.setSize (numChannels, maxSamplesPerLock, false, false, true);

        const auto n = (float) numSamples;
        const auto start = (int) (n * viewStart);
        // Example: 48000 samples, viewStart 0.25, zoom 2 gives start 12000 and end 36000; at width
        // 400 each column covers 60 samples.
        const auto end = (int) (juce::jmin (1.0f, viewStart + 1.0f / zoom) * n);
        const auto samplesPerColumn = (float) (end - start) / (float) width;

        // Column i covers [columnStart (i), columnStart (i + 1)); neighbouring columns touch.
        const auto columnStart = [&] (int i) { return juce::jmin (numSamples, start + (int) ((float) i * samplesPerColumn)); };

        // Where the last column ends, so the scan reads only the visible range.
        const auto scanEnd = columnStart (width);
        int column = 0;
        int position = columnStart (0);
        bool shapeChanged = false;

        while (position < scanEnd)
        {
            const auto count = juce::jmin (maxSamplesPerLock, scanEnd - position);
            {
                const juce::ScopedLock sl (*bufferLock);
                // A shape change between two stretches aborts this attempt, because numSamples and
                // numChannels would no longer match the buffer.
                shapeChanged = audioBuffer->getNumSamples() != numSamples || audioBuffer->getNumChannels() != numChannels;

                if (! shapeChanged)
                    for (int ch = 0; ch < numChannels; ++ch)
                        stretch.copyFrom (ch, 0, *audioBuffer, ch, position, count);
            }

            if (shapeChanged)
                break;

            // Spreads one stretch over the columns it touches. A column that spans several
            // stretches builds its peak across them, since peak only grows.
            for (int offset = 0; offset < count && column < width;)
            {
                const auto columnEnd = columnStart (column + 1);
                // With more columns than samples, some columns have zero width. Example: 100
                // samples over 400 columns gives 0.25 samples each, so column 0 ends at sample 0,
                // reads nothing and is skipped. Only every fourth column gets a sample, and the
                // rest stay 0.
                const auto inColumn = juce::jmin (columnEnd - (position + offset), count - offset);

                if (inColumn > 0)
                {
                    auto& peak = peakCache[(size_t) column];

                    for (int ch = 0; ch < numChannels; ++ch)
                        peak = juce::jmax (peak, stretch.getMagnitude (ch, offset, inColumn));

                    offset += inColumn;
                }

                // The column advances only when its end is reached; a partly filled column
                // continues into the next stretch.
                if (position + offset >= columnEnd)
                    ++column;
            }

            position += count;
        }

        // A full scan ends the work; a shape change goes round again with a fresh cache.
        if (! shapeChanged)
            return;
    }
}

void WaveformDisplay::clampViewStart()
{
    // The view never passes either end: at zoom 1 viewStart is forced to 0, and at zoom 4 it
    // ranges over 0..0.75.
    viewStart = juce::jlimit (0.0f, 1.0f - 1.0f / zoom, viewStart);
}

int WaveformDisplay::findSliceAt (float position) const
{
    // Slice i covers [p[i], p[i+1]). A position equal to the last boundary, or with fewer than two
    // boundaries, falls in no slice and gives -1.
    for (size_t i = 0; i + 1 < slicePositions.size(); ++i)
        if (slicePositions[i] <= position && position < slicePositions[i + 1])
            return (int) i;

    return -1;
}

void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    const auto x = (float) e.x;

    // Panning starts only when zoomed in, since at zoom 1 there is nothing to scroll.
    if (e.mods.isMiddleButtonDown() && zoom > 1.0f)
    {
        panning = true;
        panStartX = x;
        panStartViewStart = viewStart;
        return;
    }

    // The first marker within reach takes the press. A press near an end marker therefore starts
    // no drag and selects no slice.
    for (size_t i = 0; i < slicePositions.size(); ++i)
    {
        if (std::abs (x - positionToX (slicePositions[i])) < (float) markerHitPixels)
        {
            // The first and last boundaries are the ends of the audio: they never move.
            const auto isEnd = i == 0 || i + 1 == slicePositions.size();
            draggedMarker = isEnd ? -1 : (int) i;
            return;
        }
    }

    draggedMarker = -1;

    // Slice lookup needs two boundaries and a width to turn x into a position.
    if (slicePositions.size() < 2 || getWidth() <= 0)
        return;

    const auto slice = findSliceAt (xToPosition (x));

    if (slice >= 0 && onSliceClicked)
        onSliceClicked (slice);
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto x = (float) e.x;

    if (getWidth() <= 0)
        return;

    if (panning)
    {
        // Dragging to the right shows earlier audio.
        viewStart = panStartViewStart - (x - panStartX) / (float) getWidth() / zoom;
        clampViewStart();
        rebuildPeakCache();
        repaint();
        return;
    }

    // No marker is being dragged, or the positions shrank during the drag.
    if (draggedMarker < 0 || draggedMarker >= (int) slicePositions.size())
        return;

    const auto i = (size_t) draggedMarker;
    const auto lower = i == 0 ? 0.0f : slicePositions[i - 1];
    const auto upper = i + 1 == slicePositions.size() ? 1.0f : slicePositions[i + 1];
    // Clamped between its neighbours, inclusive, so markers keep their order, though two can meet
    // and leave a zero-width slice.
    const auto position = juce::jlimit (lower, upper, xToPosition (x));

    // The local copy changes first, then the owner is told the new position.
    slicePositions[i] = position;

    if (onSliceMarkerMoved)
        onSliceMarkerMoved (draggedMarker, position);

    repaint();
}

void WaveformDisplay::mouseUp (const juce::MouseEvent&)
{
    draggedMarker = -1;
    panning = false;
}

void WaveformDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (getWidth() <= 0)
        return;

    const auto x = (float) e.x;
    const auto anchor = xToPosition (x);

    // Positive deltaY zooms in, e.g. 0.2 multiplies zoom by 1.1; the result is kept within 1..100.
    zoom = juce::jlimit (minZoom, maxZoom, zoom * (1.0f + 0.5f * wheel.deltaY));
    // Keeps the position under the cursor at the same x, unless the clamp must move the view.
    viewStart = anchor - (x / (float) getWidth()) / zoom;
    clampViewStart();

    rebuildPeakCache();
    repaint();
}

void WaveformDisplay::resized()
{
    // The cache has one entry per pixel column, so any width change needs a rebuild.
    rebuildPeakCache();
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.fillAll (colourPalette.background);
    g.setColour (colourPalette.outline);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, width, height), lineThickness);

    int numSamples = 0;

    if (audioBuffer != nullptr && bufferLock != nullptr)
    {
        // Sample count read under the engine lock, as the audio thread may swap the buffer.
        const juce::ScopedLock sl (*bufferLock);
        numSamples = audioBuffer->getNumSamples();
    }

    if (numSamples <= 0)
    {
        g.setColour (colourPalette.secondary);
        g.setFont (CustomFont::getMonospaceFont (12.0f));
        g.drawText ("DROP AUDIO FILE OR LOAD SAMPLE", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    float x0 = 0.0f, x1 = 0.0f;
    bool hasPlayingSlice = false;

    // The highlight needs a running playhead inside the buffer and a slice that contains it.
    if (isPlaying && playheadVisible && playheadPosition >= 0.0f && playheadPosition <= 1.0f)
    {
        const auto slice = findSliceAt (playheadPosition);

        if (slice >= 0)
        {
            x0 = positionToX (slicePositions[(size_t) slice]);
            x1 = positionToX (slicePositions[(size_t) slice + 1]);
            // A slice too narrow to span a pixel gets no highlight.
            hasPlayingSlice = x1 > x0;
        }
    }

    paintPeaks (g, x0, x1, hasPlayingSlice);
    paintMarkers (g);

    // Drawn in this order, so the two roll playheads land on top.
    paintPlayhead (g, playheadPosition, playheadVisible, colourPalette.playhead, playheadBrightness);
    paintPlayhead (g, fadingPlayheadPosition, fadingPlayheadVisible, colourPalette.playhead, fadingPlayheadBrightness);
    paintPlayhead (g, rollPlayhead1Position, rollPlayhead1Visible, juce::Colours::yellow, rollPlayhead1Brightness);
    paintPlayhead (g, rollPlayhead2Position, rollPlayhead2Visible, juce::Colours::yellow, rollPlayhead2Brightness);
}

void WaveformDisplay::paintPeaks (juce::Graphics& g, float x0, float x1, bool highlight)
{
    if (peakCache.empty())
        return;

    const auto mid = (float) getHeight() * 0.5f;
    const auto count = (int) peakCache.size();

    // A 2-pixel vertical line centred on x = column.
    const auto drawColumn = [&] (int column)
    {
        // A peak of 1 spans the full height, centred on the middle line.
        const auto extent = mid * peakCache[(size_t) column];
        g.fillRect (juce::Rectangle<float> ((float) column - lineThickness * 0.5f, mid - extent, lineThickness, 2.0f * extent));
    };

    g.setColour (colourPalette.waveform);

    for (int i = 0; i < count; ++i)
        drawColumn (i);

    if (! highlight)
        return;

    // Pixel range of the playing slice clamped to valid columns; a slice partly out of view is
    // highlighted only where it shows.
    const auto first = juce::jmax (0, juce::jmin (count - 1, (int) std::floor (x0)));
    const auto last = juce::jmax (0, juce::jmin (count - 1, (int) std::ceil (x1)));

    g.setColour (colourPalette.lightAccents ? colourPalette.waveform.brighter (0.8f)
                                            : colourPalette.waveform.darker (0.5f));

    for (int i = first; i <= last; ++i)
        drawColumn (i);
}

void WaveformDisplay::paintMarkers (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto font = CustomFont::getMonospaceFont (9.0f);

    // Marker i is the boundary between slice i - 1 and slice i: the numbers run 1, 2, ... left to right.
    for (size_t i = 1; i + 1 < slicePositions.size(); ++i)
    {
        const auto x = positionToX (slicePositions[i]);

        if (x < 0.0f || x > width)
            continue;

        g.setColour (colourPalette.sliceMarker);

        // Dashed line: a 4-pixel stroke every 8 pixels, inset 2 pixels top and bottom.
        for (float y = 2.0f; y < height - 2.0f; y += 8.0f)
            g.drawLine (x, y, x, juce::jmin (height - 2.0f, y + 4.0f), lineThickness);

        // 13-pixel-wide label box centred on the marker at the top edge.
        const juce::Rectangle<int> box ((int) x - 6, 2, 13, 12);
        g.fillRect (box);

        g.setColour (colourPalette.lightAccents ? juce::Colours::black : juce::Colours::white);
        g.setFont (font);
        g.drawText (juce::String ((int) i), box, juce::Justification::centred, true);
    }
}

void WaveformDisplay::paintPlayhead (juce::Graphics& g, float position, bool visible, juce::Colour colour, float brightness)
{
    // Positions at exactly 0 or 1, or outside that range, are not drawn.
    if (! visible || position <= 0.0f || position >= 1.0f)
        return;

    const auto x = positionToX (position);

    if (x < 0.0f || x > (float) getWidth())
        return;

    // Brightness becomes opacity, clamped to 0..1.
    g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, brightness)));
    g.drawLine (x, 0.0f, x, (float) getHeight(), lineThickness);
}
