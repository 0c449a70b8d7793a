#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Small audio files written by the tests themselves, in every format the loader reads.
class AudioFixtureFiles
{
public:
    // A fresh folder under ZINDRAVEL_TEST_ARTEFACTS (or the temp folder) for one test.
    explicit AudioFixtureFiles (const juce::String& testName);

    const juce::File& folder() const noexcept { return dir; }

    // Even channels rise from -0.9 towards 0.9 across the buffer, odd channels fall.
    static juce::AudioBuffer<float> ramp (int channels, int samples);
    // Noise within +-0.5 from a fixed seed. It fills a lossy file's pages, where a ramp fits in
    // one: a file cut in half is then cut in its audio, not in its headers.
    static juce::AudioBuffer<float> noise (int channels, int samples);

    // Writes `buffer` in the format the name's extension asks for (".wav", ".aif", ".aiff",
    // ".flac", ".ogg", ".mp3"). MP3 goes through Debian's lame; false when it is missing.
    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate);

    // A copy holding only the first `bytes` bytes of `source`.
    juce::File truncated (const juce::File& source, juce::int64 bytes, const juce::String& name);
    // A copy whose bytes from `offset` on are overwritten with noise of a fixed seed.
    juce::File corrupted (const juce::File& source, juce::int64 offset, int count, const juce::String& name);
    // A file with the given bytes.
    juce::File withBytes (const juce::String& name, const juce::MemoryBlock& bytes);

    static bool haveLame();

private:
    juce::File dir;
};
