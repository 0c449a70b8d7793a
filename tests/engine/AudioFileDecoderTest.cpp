#include <gtest/gtest.h>

#include "AudioFixtureFiles.h"
#include "engine/AudioFileDecoder.h"

#include "FinishesWithin.h"

#include <filesystem>
#include <limits>
#include <vector>

namespace
{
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
// Integer sample values across the whole range of a width: both extremes, around zero
// and a few in between.
std::vector<juce::int64> knownValues (int bits)
{
    const juce::int64 top = (juce::int64 (1) << (bits - 1)) - 1;
    return { -top - 1, -top, -top / 3, -2, -1, 0, 1, 2, top / 7, top / 2, top - 1, top };
}

// The framework's reading of a stored integer: value / 2^(bits - 1).
float expectedFloat (juce::int64 value, int bits)
{
    return (float) ((double) value / (double) (juce::int64 (1) << (bits - 1)));
}

void writeInteger (juce::MemoryOutputStream& out, juce::int64 value, int bytes, bool bigEndian)
{
    for (int b = 0; b < bytes; ++b)
    {
        const int shift = 8 * (bigEndian ? bytes - 1 - b : b);
        out.writeByte ((char) ((value >> shift) & 0xff));
    }
}

// A PCM file in two channels holding `values` in the first and their negation (or the
// mirrored value) in the second, written byte for byte; `chunkBeforeAudio` goes just before
// the "data" or SSND chunk.
juce::MemoryBlock pcmFile (bool aiff, int bits, const std::vector<juce::int64>& values, bool isFloat = false,
                           const juce::MemoryBlock& chunkBeforeAudio = {})
{
    const auto extra = (juce::uint32) chunkBeforeAudio.getSize();
    const int channels = 2, bytes = bits / 8;
    const auto frames = (juce::uint32) values.size();
    const auto dataBytes = frames * (juce::uint32) (channels * bytes);

    juce::MemoryOutputStream samples;
    for (const auto v : values)
        for (const auto value : { v, -1 - v })
        {
            if (isFloat)
            {
                const float f = expectedFloat (value, 24);
                samples.writeFloat (f);
            }
            else if (bits == 8 && ! aiff)
                samples.writeByte ((char) (value + 128)); // WAV stores 8-bit unsigned
            else
                writeInteger (samples, value, bytes, aiff);
        }

    juce::MemoryOutputStream out;
    if (aiff)
    {
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) (4 + 26 + extra + 16 + dataBytes));
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian ((int) frames);
        out.writeShortBigEndian ((short) bits);
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, 10);
        out << chunkBeforeAudio;
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) (8 + dataBytes));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
    }
    else
    {
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + extra + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (isFloat ? 3 : 1);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        out.writeInt (44100 * channels * bytes);
        out.writeShort ((short) (channels * bytes));
        out.writeShort ((short) bits);
        out << chunkBeforeAudio;
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
    }
    out << samples.getMemoryBlock();
    return out.getMemoryBlock();
}

// A chunk of odd length, followed by the pad byte that keeps the next chunk on an even offset.
juce::MemoryBlock oddChunk (bool aiff)
{
    juce::MemoryOutputStream out;
    if (aiff)
    {
        out.write ("ANNO", 4);
        out.writeIntBigEndian (5);
        out.write ("break", 5);
    }
    else
    {
        out.write ("LIST", 4);
        out.writeInt (4 + 8 + 5);
        out.write ("INFOISFT", 8);
        out.writeInt (5);
        out.write ("break", 5);
    }
    out.writeByte (0);
    return out.getMemoryBlock();
}

void patchInt (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    for (size_t b = 0; b < 4; ++b)
        bytes[offset + b] = (char) ((value >> (8 * b)) & 0xff);
}
} // namespace

TEST (AudioFileDecoder, PcmOfEveryWidthDecodesToTheSameSamplesAsBefore)
{
    AudioFixtureFiles fixtures ("decode-pcm");

    const struct
    {
        const char* name;
        bool aiff;
        int bits;
        bool isFloat;
    } cases[] = {
        { "u8.wav", false, 8, false },   { "s16.wav", false, 16, false }, { "s24.wav", false, 24, false },
        { "s32.wav", false, 32, false }, { "f32.wav", false, 32, true },  { "s8.aiff", true, 8, false },
        { "s16.aiff", true, 16, false }, { "s24.aiff", true, 24, false }, { "s32.aif", true, 32, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto values = knownValues (c.isFloat ? 24 : c.bits);
        const auto file = fixtures.withBytes (c.name, pcmFile (c.aiff, c.bits, values, c.isFloat));

        AudioFileDecoder::Sample sample;
        ASSERT_TRUE (AudioFileDecoder::decode (file, sample));
        ASSERT_EQ (sample.buffer.getNumChannels(), 2);
        ASSERT_EQ (sample.buffer.getNumSamples(), (int) values.size());
        EXPECT_EQ (sample.sampleRate, 44100.0);

        for (size_t i = 0; i < values.size(); ++i)
        {
            const int bits = c.isFloat ? 24 : c.bits;
            EXPECT_EQ (sample.buffer.getSample (0, (int) i), expectedFloat (values[i], bits)) << i;
            EXPECT_EQ (sample.buffer.getSample (1, (int) i), expectedFloat (-1 - values[i], bits)) << i;
        }
    }
}

TEST (AudioFileDecoder, ReadsEveryFormatTheInstrumentOffersByItsName)
{
    AudioFixtureFiles fixtures ("decode-names");
    const auto source = AudioFixtureFiles::ramp (1, 4410);
    for (const auto* name : { "a.wav", "b.aiff", "c.aif", "d.flac", "e.ogg", "f.mp3", "G.WAV" })
    {
        if (juce::String (name).endsWith (".mp3") && ! AudioFixtureFiles::haveLame())
            continue;
        AudioFileDecoder::Sample sample;
        EXPECT_TRUE (AudioFileDecoder::decode (fixtures.write (name, source, 44100), sample)) << name;
    }
}

TEST (AudioFileDecoder, DecodesEachFormatWhole)
{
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
        ASSERT_TRUE (AudioFileDecoder::decode (file, sample));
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
    AudioFixtureFiles fixtures ("decode-empty");
    const auto file = fixtures.withBytes ("empty.wav", wavHeader (1, 16, 0));

    AudioFileDecoder::Sample sample;
    ASSERT_TRUE (AudioFileDecoder::decode (file, sample));
    EXPECT_EQ (sample.buffer.getNumSamples(), 0);
    EXPECT_EQ (sample.buffer.getNumChannels(), 1);
}

TEST (AudioFileDecoder, WavAndAiffDecodeToTheLengthTheirHeaderStatesSilentPastTheirEnd)
{
    AudioFixtureFiles fixtures ("decode-stated");
    const auto values = knownValues (16);
    const int stated = (int) values.size(), frameBytes = 2 * 2;

    enum class Sizes
    {
        asWritten,
        unfinalised,     // RIFF and "data" sizes a recorder leaves at 0xFFFFFFFF
        zeroDataRiff8,   // "data" states no bytes, yet libsndfile reads on to the end of the file
    };

    // Each file is written with all the values; a file cut short keeps `framesHeld` of them.

    const struct
    {
        const char* name;
        bool aiff, oddChunkFirst;
        int framesHeld;
        Sizes sizes;
        int expectedFrames;
    } cases[] = {
        { "cut.wav", false, false, 7, Sizes::asWritten, stated },
        { "cut-after-odd-list.wav", false, true, 7, Sizes::asWritten, stated },
        { "cut.aiff", true, false, 7, Sizes::asWritten, stated },
        { "cut-after-odd-anno.aiff", true, true, 7, Sizes::asWritten, stated },
        { "unfinalised.wav", false, false, stated, Sizes::unfinalised, stated },
        { "zero-data.wav", false, false, stated, Sizes::zeroDataRiff8, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = pcmFile (c.aiff, 16, values, false, c.oddChunkFirst ? oddChunk (c.aiff) : juce::MemoryBlock());
        const auto headerBytes = bytes.getSize() - (size_t) (stated * frameBytes);
        bytes.setSize (headerBytes + (size_t) (c.framesHeld * frameBytes));
        if (c.sizes != Sizes::asWritten)
        {
            patchInt (bytes, 4, c.sizes == Sizes::unfinalised ? 0xffffffffu : 8u);
            patchInt (bytes, headerBytes - 4, c.sizes == Sizes::unfinalised ? 0xffffffffu : 0u);
        }
        const auto file = fixtures.withBytes (c.name, bytes);

        AudioFileDecoder::Sample sample;
        bool loaded = false;
        finishesWithin (10.0, c.name, [&] { loaded = AudioFileDecoder::decode (file, sample); });
        ASSERT_TRUE (loaded);
        ASSERT_EQ (sample.buffer.getNumSamples(), c.expectedFrames);
        EXPECT_EQ (sample.lengthInSamples, c.expectedFrames);

        for (int i = 0; i < c.expectedFrames; ++i)
        {
            const bool held = i < c.framesHeld;
            EXPECT_EQ (sample.buffer.getSample (0, i), held ? expectedFloat (values[(size_t) i], 16) : 0.0f) << i;
            EXPECT_EQ (sample.buffer.getSample (1, i), held ? expectedFloat (-1 - values[(size_t) i], 16) : 0.0f) << i;
        }

        AudioFileDecoder::Layout layout;
        ASSERT_TRUE (AudioFileDecoder::readLayout (file, layout));
        EXPECT_EQ (layout.frames, c.expectedFrames);
    }
}

TEST (AudioFileDecoder, FilesCutShortOfEveryFormatKeepWhatWasReadThenSilence)
{
    AudioFixtureFiles fixtures ("decode-cut");
    const auto source = AudioFixtureFiles::noise (2, 44100);

    for (const auto* ext : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        SCOPED_TRACE (ext);
        if (juce::String (ext) == ".mp3" && ! AudioFixtureFiles::haveLame())
            continue;

        const auto whole = fixtures.write (juce::String ("whole") + ext, source, 44100);
        AudioFileDecoder::Sample wholeSample, cutSample;
        ASSERT_TRUE (AudioFileDecoder::decode (whole, wholeSample));
        const auto cut = fixtures.truncated (whole, whole.getSize() / 2, juce::String ("cut-in-half") + ext);
        ASSERT_TRUE (AudioFileDecoder::decode (cut, cutSample));

        // Ogg keeps its length in its last page, which the cut took: it states none.
        const int wholeLength = wholeSample.buffer.getNumSamples(), length = cutSample.buffer.getNumSamples();
        if (juce::String (ext) == ".ogg")
        {
            EXPECT_GT (length, wholeLength / 4);
            EXPECT_LT (length, wholeLength);
        }
        else
        {
            ASSERT_EQ (length, wholeLength);
            EXPECT_EQ (cutSample.buffer.getMagnitude (length - length / 4, length / 4), 0.0f);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length / 4; i += 97)
                ASSERT_EQ (cutSample.buffer.getSample (ch, i), wholeSample.buffer.getSample (ch, i)) << ch << " " << i;
    }
}

TEST (AudioFileDecoder, RefusesUnreadableTruncatedAndCorruptFilesOfEveryFormat)
{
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
            fixtures.corrupted (good, 0, 64, juce::String ("noise-header") + ext),
            fixtures.withBytes (juce::String ("text") + ext, juce::MemoryBlock ("just some text, not audio", 25)),
        };
        fixtures.folder().getChildFile (juce::String ("folder") + ext).createDirectory();

        for (const auto& file : bad)
        {
            AudioFileDecoder::Sample sample;
            sample.sampleRate = 12345.0;
            EXPECT_FALSE (AudioFileDecoder::decode (file, sample)) << file.getFileName();
            EXPECT_EQ (sample.sampleRate, 12345.0) << file.getFileName();
            EXPECT_EQ (sample.buffer.getNumChannels(), 0) << file.getFileName();
        }
    }
}

TEST (AudioFileDecoder, RefusesHeadersThatWouldHangOverflowOrTakeGigabytes)
{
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
        { "odd-width.wav", withFrames (wavHeader (1, 12, 64), 64) },
    };

    for (const auto& c : cases)
    {
        const auto file = fixtures.withBytes (c.name, c.bytes);
        AudioFileDecoder::Sample sample;
        EXPECT_FALSE (AudioFileDecoder::decode (file, sample)) << c.name;
    }

    // Within the int range but far beyond what the file holds: held whole, as a complete file
    // of that length would be, so refused when memory for its three copies cannot be had.
    const auto longClaim = fixtures.withBytes ("long-claim.wav", withFrames (wavHeader (2, 16, 400000000u), 1024));
    AudioFileDecoder::Sample unchanged;
    EXPECT_FALSE (AudioFileDecoder::decode (longClaim, unchanged, 3 * juce::int64 (200000000) * 4 - 1));

    // The widest accepted frame still reads.
    const auto widest = fixtures.withBytes ("widest.wav", withFrames (wavHeader (AudioFileDecoder::maxChannels, 32, 4 * 4 * AudioFileDecoder::maxChannels), 4 * 4 * AudioFileDecoder::maxChannels));
    AudioFileDecoder::Sample sample;
    ASSERT_TRUE (AudioFileDecoder::decode (widest, sample));
    EXPECT_EQ (sample.buffer.getNumChannels(), AudioFileDecoder::maxChannels);
    EXPECT_EQ (sample.buffer.getNumSamples(), 4);
}

TEST (AudioFileDecoder, UsesTheFormatTheNameAsksFor)
{
    AudioFixtureFiles fixtures ("decode-name");
    const auto wav = fixtures.write ("ramp.wav", AudioFixtureFiles::ramp (1, 1000), 44100);

    // WAV content under a FLAC name: only the FLAC reader is asked, and it refuses.
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    AudioFileDecoder::Sample sample;
    EXPECT_FALSE (AudioFileDecoder::decode (fixtures.withBytes ("ramp.flac", bytes), sample));
    EXPECT_FALSE (AudioFileDecoder::decode (fixtures.withBytes ("ramp.txt", bytes), sample));
    EXPECT_TRUE (AudioFileDecoder::decode (fixtures.withBytes ("RAMP.WAV", bytes), sample));
}

TEST (AudioFileDecoder, CraftedFilesThatBrokeTheFrameworksReadersAreRefusedAtOnce)
{
    AudioFixtureFiles fixtures ("decode-crafted");

    const struct
    {
        const char* name;
        const char* hex;
    } cases[] = {
        // A LIST chunk longer than the file: the framework's WAV reader never returned.
        { "list.wav", "52494646 10000000 57415645 4c495354 64000000 6164746c" },
        // A cue chunk claiming 2^31 - 1 cue points.
        { "cues.wav", "52494646 10000000 57415645 63756520 00000010 ffffff7f" },
        // A bext chunk sized near 4 GiB.
        { "bext.wav", "52494646 0c000000 57415645 62657874 f0ffffff" },
        // An iXML chunk the framework handed to its XML parser, which read past it.
        { "ixml.wav", "52494646 10000000 57415645 69584d4c 04000000 3c613ee1" },
        // A CATE chunk the framework's AIFF reader read past.
        { "cate.aiff", "464f524d 00000011 41494646 63617465 00000005 00000000 41" },
        // Intensity stereo that wrote past an array inside the framework's MP3 decoder.
        { "intensity.mp3", "fffb6378 00006030 000d883f 6969" },
        // 65535 markers: seconds of work in the framework's AIFF reader.
        { "markers.aiff", "464f524d 0000000e 41494646 4d41524b 00000002 ffff" },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (c.hex);
        const auto file = fixtures.withBytes (c.name, bytes);

        AudioFileDecoder::Sample sample;
        sample.sampleRate = 12345.0;
        bool loaded = true;
        finishesWithin (10.0, c.name, [&] { loaded = AudioFileDecoder::decode (file, sample); });
        EXPECT_FALSE (loaded) << c.name;
        EXPECT_EQ (sample.sampleRate, 12345.0) << c.name;
    }
}

TEST (AudioFileDecoder, ShortLowRateMp3sDecode)
{
    if (! AudioFixtureFiles::haveLame())
        GTEST_SKIP() << "lame is not installed";

    AudioFixtureFiles fixtures ("decode-short-mp3");
    for (const int kbps : { 16, 32, 48 })
        for (const double seconds : { 0.2, 0.5, 0.9 })
        {
            const auto name = juce::String (kbps) + "kbps-" + juce::String (seconds) + "s";
            SCOPED_TRACE (name);
            const auto wav = fixtures.write (name + ".wav", AudioFixtureFiles::ramp (1, (int) (seconds * 44100)), 44100);
            const auto mp3 = fixtures.folder().getChildFile (name + ".mp3");
            juce::ChildProcess lame;
            ASSERT_TRUE (lame.start (juce::StringArray { "/usr/bin/lame", "--quiet", "-b", juce::String (kbps),
                                                         wav.getFullPathName(), mp3.getFullPathName() }));
            lame.waitForProcessToFinish (30000);

            AudioFileDecoder::Sample sample;
            ASSERT_TRUE (AudioFileDecoder::decode (mp3, sample));
            ASSERT_GT (sample.sampleRate, 0.0);
            const double decodedSeconds = (double) sample.lengthInSamples / sample.sampleRate;
            EXPECT_GE (decodedSeconds, seconds - 0.01);
            EXPECT_LT (decodedSeconds, seconds + 0.2);
            EXPECT_GT (sample.buffer.getMagnitude (0, 0, sample.buffer.getNumSamples()), 0.3f);
        }
}

TEST (AudioFileDecoder, EnormousFiniteSamplesAreBoundedAndNonFiniteOnesSilenced)
{
    AudioFixtureFiles fixtures ("decode-huge");
    const float stored[] = { 3.0e38f, -3.0e38f, std::numeric_limits<float>::max(), 0.5f, -2.0f, 100.0f,
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    const float expected[] = { AudioFileDecoder::maxSampleMagnitude, -AudioFileDecoder::maxSampleMagnitude,
                               AudioFileDecoder::maxSampleMagnitude, 0.5f, -2.0f, AudioFileDecoder::maxSampleMagnitude,
                               0.0f, 0.0f };

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + (int) sizeof (stored));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (44100 * 4);
    out.writeShort (4);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) sizeof (stored));
    out.write (stored, sizeof (stored));
    const auto file = fixtures.withBytes ("huge.wav", out.getMemoryBlock());

    AudioFileDecoder::Sample sample;
    ASSERT_TRUE (AudioFileDecoder::decode (file, sample));
    ASSERT_EQ (sample.buffer.getNumSamples(), (int) std::size (stored));
    for (int i = 0; i < (int) std::size (stored); ++i)
        EXPECT_EQ (sample.buffer.getSample (0, i), expected[i]) << i;
}

TEST (AudioFileDecoder, LongFilesAreRefusedOnlyWhenTheirMemoryCannotBeHad)
{
    constexpr juce::int64 gib = juce::int64 (1) << 30;
    constexpr juce::int64 intMax = std::numeric_limits<int>::max();
    const juce::int64 halfHourStereo48k = 30 * 60 * 48000;

    const struct
    {
        juce::int64 frames;
        int channels;
        juce::int64 available;
        bool fits;
    } cases[] = {
        { halfHourStereo48k, 2, 16 * gib, true },
        { halfHourStereo48k, 2, 1 * gib, false },        // three copies of 660 MiB
        { (juce::int64 (1) << 27) + 1, 1, 16 * gib, true },
        { intMax, 1, 64 * gib, true },
        { intMax + 1, 1, 64 * gib, false },             // beyond the sample count
        { intMax / 2 + 1, 2, 64 * gib, false },         // frames times channels beyond int
        { 0, 1, 0, true },
        { 10, 0, gib, false },
        { 10, AudioFileDecoder::maxChannels + 1, gib, false },
        { -1, 1, gib, false },
        { std::numeric_limits<juce::int64>::max(), 2, gib, false }, // a length no stream states honestly
    };

    for (const auto& c : cases)
        EXPECT_EQ (AudioFileDecoder::fitsInMemory (c.frames, c.channels, c.available), c.fits)
            << c.frames << " frames, " << c.channels << " channels, " << c.available << " bytes";

    EXPECT_GT (AudioFileDecoder::availableMemoryBytes(), 0);

    // Half an hour of stereo at 48 kHz, as a sparse file: the header is read, no audio.
    AudioFixtureFiles fixtures ("decode-long");
    const auto dataBytes = (juce::uint32) (halfHourStereo48k * 2 * 2);
    const auto file = fixtures.withBytes ("half-hour.wav", wavHeader (2, 16, dataBytes, 48000));
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 44 + (std::uintmax_t) dataBytes);

    AudioFileDecoder::Layout layout;
    ASSERT_TRUE (AudioFileDecoder::readLayout (file, layout));
    EXPECT_EQ (layout.frames, halfHourStereo48k);
    EXPECT_EQ (layout.channels, 2);
    EXPECT_EQ (layout.sampleRate, 48000.0);
    EXPECT_TRUE (AudioFileDecoder::fitsInMemory (layout.frames, layout.channels, 16 * gib));

    // Memory that cannot be had: refused, and the sample given stays as it was.
    const auto small = fixtures.write ("small.wav", AudioFixtureFiles::ramp (2, 1000), 44100);
    AudioFileDecoder::Sample sample;
    sample.sampleRate = 12345.0;
    EXPECT_FALSE (AudioFileDecoder::decode (small, sample, 3 * 2 * 1000 * 4 - 1));
    EXPECT_EQ (sample.sampleRate, 12345.0);
    EXPECT_TRUE (AudioFileDecoder::decode (small, sample, 3 * 2 * 1000 * 4));
    file.deleteFile();
}
