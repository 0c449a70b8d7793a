#pragma once

#include "ColourPalette.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Shows the audio that plays as one peak line per pixel column, with numbered slice markers,
// the playing slice highlighted and lines for the main, fading and two time-stretch playheads.
// It never changes the engine: clicks and marker moves go out through the two callbacks.
class WaveformDisplay : public juce::Component
{
public:
    WaveformDisplay();
    ~WaveformDisplay() override;

    std::function<void (int markerIndex, float position)> onSliceMarkerMoved;
    std::function<void (int sliceIndex)> onSliceClicked;

    // The buffer is not owned; it is read only while the lock that guards it is held.
    void setAudioBuffer (const juce::AudioBuffer<float>* buffer, const juce::CriticalSection& lock);
    void setSlicePositions (const std::vector<float>& positions);
    void setPlayheadPosition (float position);
    void setPlaying (bool playing);
    void setPlayheads (float position, bool visible, float fadingPosition, bool fadingVisible,
                       float brightness, float fadingBrightness);
    void setRollPlayheads (float position1, bool visible1, float position2, bool visible2,
                           float brightness1, float brightness2);
    void setColourPalette (const ColourPalette& palette);

    // Rescans the visible range of the audio; also needed when the engine copied other audio
    // into the same buffer.
    void rebuildPeakCache();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Read-only view state, for the editor and for tests.
    float getZoom() const noexcept { return zoom; }
    float getViewStart() const noexcept { return viewStart; }
    int getDraggedMarker() const noexcept { return draggedMarker; }
    const std::vector<float>& getSlicePositions() const noexcept { return slicePositions; }
    const std::vector<float>& getPeakCache() const noexcept { return peakCache; }

    struct PlayheadLine
    {
        float position;
        bool visible;
        float brightness;
    };
    PlayheadLine getPlayhead() const noexcept { return { playheadPosition, playheadVisible, playheadBrightness }; }
    PlayheadLine getFadingPlayhead() const noexcept { return { fadingPlayheadPosition, fadingPlayheadVisible, fadingPlayheadBrightness }; }
    PlayheadLine getRollPlayhead1() const noexcept { return { rollPlayhead1Position, rollPlayhead1Visible, rollPlayhead1Brightness }; }
    PlayheadLine getRollPlayhead2() const noexcept { return { rollPlayhead2Position, rollPlayhead2Visible, rollPlayhead2Brightness }; }

    float positionToX (float position) const;
    float xToPosition (float x) const;

    // Samples per channel copied out under the engine lock in one go, so a long sample never
    // keeps the audio thread waiting for the whole scan.
    static constexpr int maxSamplesPerLock = 16384;

private:
    void clampViewStart();
    int findSliceAt (float position) const;
    void paintPeaks (juce::Graphics&, float x0, float x1, bool highlight);
    void paintMarkers (juce::Graphics&);
    void paintPlayhead (juce::Graphics&, float position, bool visible, juce::Colour colour, float brightness);

    const juce::AudioBuffer<float>* audioBuffer = nullptr;
    const juce::CriticalSection* bufferLock = nullptr;
    std::vector<float> slicePositions;
    float playheadPosition = 0.0f, fadingPlayheadPosition = 0.0f;
    bool playheadVisible = false, fadingPlayheadVisible = false;
    float playheadBrightness = 0.85f, fadingPlayheadBrightness = 0.4f;
    float rollPlayhead1Position = 0.0f, rollPlayhead2Position = 0.0f;
    bool rollPlayhead1Visible = false, rollPlayhead2Visible = false;
    float rollPlayhead1Brightness = 0.7f, rollPlayhead2Brightness = 0.35f;
    bool isPlaying = false;
    int draggedMarker = -1;
    bool panning = false;
    float panStartX = 0.0f;
    float panStartViewStart = 0.0f;
    float zoom = 1.0f;
    float viewStart = 0.0f;
    std::vector<float> peakCache;
    int peakCacheWidth = 0;
    ColourPalette colourPalette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
