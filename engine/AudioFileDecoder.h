#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Decodes a whole audio file into memory through the registered formats, refusing files
// that would overflow the sample count, take gigabytes, hang the framework's readers or
// deliver only part of what their header promises. Samples that are not finite are silenced.
class AudioFileDecoder
{
public:
    struct Sample
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        juce::int64 lengthInSamples = 0;
    };

    // Frames wider than the framework's WAV read buffer never finish reading; no drum
    // break needs more channels than this.
    static constexpr int maxChannels = 64;
    // 512 MiB of float samples per copy (about 25 minutes of stereo at 44.1 kHz).
    static constexpr juce::int64 maxTotalSamples = juce::int64 (1) << 27;

    // Fills `sample` and returns true, or returns false and leaves `sample` alone.
    static bool decode (juce::AudioFormatManager& formats, const juce::File& file, Sample& sample);

private:
    static std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats,
                                                                  const juce::File& file,
                                                                  bool& shortRead);
    static bool isSane (const juce::AudioFormatReader& reader, const juce::File& file);
    static bool flacDeliversEverySample (const juce::File& file, juce::int64 expectedLength);
};
