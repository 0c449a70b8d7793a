#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Decodes a whole WAV, AIFF, FLAC or Ogg Vorbis file into memory through libsndfile, and MP3
// through libmpg123, libraries built and fuzzed for untrusted files. Refuses folders, files
// whose content is not the format their name asks for, and files the sample count or the
// memory cannot hold. A complete file keeps the length its decoder reads. A file cut short, or
// whose decoder stops early, keeps the length its header states, silent after what was read,
// as DAWs load it; but a header that would add more silence than the audio read and more than
// a minute of stereo at 48 kHz, counted in samples, is damage, and the file keeps what was
// read. Samples that are not finite are silenced and the rest bounded, so a damaged file can
// never overflow the render.
class AudioFileDecoder
{
public:
    struct Sample
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        juce::int64 lengthInSamples = 0;
    };

    // No drum break needs more channels than this.
    static constexpr int maxChannels = 64;
    // Decoded samples are bounded to +-this (about +36 dB over full scale): hot float files
    // keep their level, while interpolation, voice sums and gain stay far from overflow.
    static constexpr float maxSampleMagnitude = 64.0f;

    // Fills `sample` and returns true, or returns false and leaves `sample` alone.
    static bool decode (const juce::File& file, Sample& sample);
    // The same, with the memory that can be had given instead of asked of the system.
    static bool decode (const juce::File& file, Sample& sample, juce::int64 availableBytes);

    // Whether a sample of this size can be held: frames times channels within the int
    // range, and the three copies a load keeps at once within `availableBytes`.
    static bool fitsInMemory (juce::int64 frames, int channels, juce::int64 availableBytes);
    // Memory the system can still give, in bytes.
    static juce::int64 availableMemoryBytes();

    // The layout `decode` gives a file, without holding its audio: a WAV or AIFF header shows
    // it, other formats are read through. False when the file is not one the decoder reads.
    struct Layout
    {
        int channels = 0;
        juce::int64 frames = 0;
        double sampleRate = 0.0;
    };
    static bool readLayout (const juce::File& file, Layout& layout);
};
