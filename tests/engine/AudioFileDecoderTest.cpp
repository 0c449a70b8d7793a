#include <gtest/gtest.h>

#include "AudioFixtureFiles.h"
#include "engine/AudioFileDecoder.h"

namespace
{
struct Formats
{
    Formats() { manager.registerBasicFormats(); }
    juce::AudioFormatManager manager;
};

// A canonical 44-byte PCM WAV header; the fields are patched by the cases below.
juce::MemoryBlock wavHeader (int channels, int bits, juce::uint32 dataBytes, juce::uint32 rate = 44100)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) std::min<juce::uint64> (36u + (juce::uint64) dataBytes, 0xffffffffu));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) (channels * bits / 8)));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}
} // namespace

TEST (AudioFileDecoder, RegistersEveryFormatTheInstrumentReads)
{
    Formats formats;
    for (const auto* ext : { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3" })
        EXPECT_NE (formats.manager.findFormatForFileExtension (ext), nullptr) << ext;
}

TEST (AudioFileDecoder, DecodesEachFormatWhole)
{
    Formats formats;
    AudioFixtureFiles fixtures ("decode-each");
    const auto source = AudioFixtureFiles::ramp (2, 22050);

    const struct
    {
        const char* name;
        double rate;
        float tolerance;
    } cases[] = {
        { "ramp.wav", 48000, 1.0e-6f },
        { "ramp.aiff", 44100, 1.0e-4f },
        { "ramp.flac", 44100, 1.0e-4f },
        { "ramp.ogg", 44100, -1 },   // lossy: only shape checked
        { "ramp.mp3", 44100, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (juce::String (c.name).endsWith (".mp3") && ! AudioFixtureFiles::haveLame())
            continue;

        const auto file = fixtures.write (c.name, source, c.rate);
        ASSERT_TRUE (file.existsAsFile());

        AudioFileDecoder::Sample sample;
        ASSERT_TRUE (AudioFileDecoder::decode (formats.manager, file, sample));
        EXPECT_EQ (sample.buffer.getNumChannels(), 2);
        EXPECT_EQ (sample.sampleRate, c.rate);
        EXPECT_EQ ((juce::int64) sample.buffer.getNumSamples(), sample.lengthInSamples);

        if (c.tolerance > 0)
        {
            ASSERT_EQ (sample.buffer.getNumSamples(), source.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < source.getNumSamples(); i += 97)
                    ASSERT_NEAR (sample.buffer.getSample (ch, i), source.getSample (ch, i), c.tolerance) << ch << " " << i;
        }
        else
        {
            // Encoders add priming and padding, never less than the source.
            EXPECT_GE (sample.buffer.getNumSamples(), source.getNumSamples());
            EXPECT_LT (sample.buffer.getNumSamples(), source.getNumSamples() + 4096);
            EXPECT_GT (sample.buffer.getMagnitude (0, 0, sample.buffer.getNumSamples()), 0.5f);
        }
    }
}

TEST (AudioFileDecoder, ReadsAnEmptyWavAsAnEmptySample)
{
    Formats formats;
    AudioFixtureFiles fixtures ("decode-empty");
    const auto file = fixtures.withBytes ("empty.wav", wavHeader (1, 16, 0));

    AudioFileDecoder::Sample sample;
    ASSERT_TRUE (AudioFileDecoder::decode (formats.manager, file, sample));
    EXPECT_EQ (sample.buffer.getNumSamples(), 0);
    EXPECT_EQ (sample.buffer.getNumChannels(), 1);
}

TEST (AudioFileDecoder, RefusesUnreadableTruncatedAndCorruptFilesOfEveryFormat)
{
    Formats formats;
    AudioFixtureFiles fixtures ("decode-refuse");
    const auto source = AudioFixtureFiles::ramp (2, 44100);

    for (const auto* ext : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        SCOPED_TRACE (ext);
        if (juce::String (ext) == ".mp3" && ! AudioFixtureFiles::haveLame())
            continue;

        const auto good = fixtures.write (juce::String ("good") + ext, source, 44100);
        ASSERT_TRUE (good.existsAsFile());

        const juce::File bad[] = {
            fixtures.folder().getChildFile (juce::String ("missing") + ext),
            fixtures.folder().getChildFile (juce::String ("folder") + ext),
            fixtures.withBytes (juce::String ("zero-bytes") + ext, {}),
            fixtures.truncated (good, 12, juce::String ("cut-in-header") + ext),
            fixtures.truncated (good, good.getSize() / 2, juce::String ("cut-in-half") + ext),
            fixtures.corrupted (good, 0, 64, juce::String ("noise-header") + ext),
            fixtures.withBytes (juce::String ("text") + ext, juce::MemoryBlock ("just some text, not audio", 25)),
        };
        fixtures.folder().getChildFile (juce::String ("folder") + ext).createDirectory();

        for (const auto& file : bad)
        {
            AudioFileDecoder::Sample sample;
            sample.sampleRate = 12345.0;
            EXPECT_FALSE (AudioFileDecoder::decode (formats.manager, file, sample)) << file.getFileName();
            EXPECT_EQ (sample.sampleRate, 12345.0) << file.getFileName();
            EXPECT_EQ (sample.buffer.getNumChannels(), 0) << file.getFileName();
        }
    }
}

TEST (AudioFileDecoder, RefusesHeadersThatWouldHangOverflowOrTakeGigabytes)
{
    Formats formats;
    AudioFixtureFiles fixtures ("decode-absurd");

    auto withFrames = [] (juce::MemoryBlock header, int bytes)
    {
        header.setSize (header.getSize() + (size_t) bytes, true);
        return header;
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        // Frames wider than the framework's read buffer: its reader would never return.
        { "thousands-of-channels.wav", withFrames (wavHeader (2000, 32, 8000 * 4), 8000 * 4) },
        { "one-too-many-channels.wav", withFrames (wavHeader (AudioFileDecoder::maxChannels + 1, 16, 4 * (AudioFileDecoder::maxChannels + 1)), 4 * (AudioFileDecoder::maxChannels + 1)) },
        { "zero-channels.wav", withFrames (wavHeader (0, 16, 64), 64) },
        // A data chunk claiming 4 GB in a file of a few bytes.
        { "huge-claim.wav", withFrames (wavHeader (1, 8, 0xfffffff0u), 16) },
        // Within the int range but far beyond what the file holds.
        { "long-claim.wav", withFrames (wavHeader (2, 16, 400000000u), 1024) },
        { "odd-width.wav", withFrames (wavHeader (1, 12, 64), 64) },
    };

    for (const auto& c : cases)
    {
        const auto file = fixtures.withBytes (c.name, c.bytes);
        AudioFileDecoder::Sample sample;
        EXPECT_FALSE (AudioFileDecoder::decode (formats.manager, file, sample)) << c.name;
    }

    // The widest accepted frame still reads.
    const auto widest = fixtures.withBytes ("widest.wav", withFrames (wavHeader (AudioFileDecoder::maxChannels, 32, 4 * 4 * AudioFileDecoder::maxChannels), 4 * 4 * AudioFileDecoder::maxChannels));
    AudioFileDecoder::Sample sample;
    ASSERT_TRUE (AudioFileDecoder::decode (formats.manager, widest, sample));
    EXPECT_EQ (sample.buffer.getNumChannels(), AudioFileDecoder::maxChannels);
    EXPECT_EQ (sample.buffer.getNumSamples(), 4);
}

TEST (AudioFileDecoder, UsesTheFormatTheNameAsksFor)
{
    Formats formats;
    AudioFixtureFiles fixtures ("decode-name");
    const auto wav = fixtures.write ("ramp.wav", AudioFixtureFiles::ramp (1, 1000), 44100);

    // WAV content under a FLAC name: only the FLAC reader is asked, and it refuses.
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    AudioFileDecoder::Sample sample;
    EXPECT_FALSE (AudioFileDecoder::decode (formats.manager, fixtures.withBytes ("ramp.flac", bytes), sample));
    EXPECT_FALSE (AudioFileDecoder::decode (formats.manager, fixtures.withBytes ("ramp.txt", bytes), sample));
    EXPECT_TRUE (AudioFileDecoder::decode (formats.manager, fixtures.withBytes ("RAMP.WAV", bytes), sample));
}
