#include <gtest/gtest.h>

#include "AudioFixtureFiles.h"
#include "engine/AudioFileDecoder.h"

#include "FinishesWithin.h"

#include <cmath>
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

void patchInt (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value, bool bigEndian = false)
{
    for (size_t b = 0; b < 4; ++b)
        bytes[offset + b] = (char) ((value >> (8 * (bigEndian ? 3 - b : b))) & 0xff);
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

namespace
{
// Distinct 16-bit values, few of them zero.
std::vector<juce::int64> spreadValues (int count)
{
    std::vector<juce::int64> values;
    for (int i = 0; i < count; ++i)
        values.push_back ((juce::int64) i * 7919 % 65535 - 32767);
    return values;
}

// The samples of a 16-bit file holding `values`, mono, or in two channels as `pcmFile` writes them.
juce::AudioBuffer<float> samplesOf (const std::vector<juce::int64>& values, int channels)
{
    juce::AudioBuffer<float> buffer (channels, (int) values.size());
    for (int i = 0; i < (int) values.size(); ++i)
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, expectedFloat (c == 0 ? values[(size_t) i] : -1 - values[(size_t) i], 16));
    return buffer;
}

// A mono 16-bit WAV at `rate` holding the first `heldFrames` of `values`, whose "data" chunk
// states `statedBytes`.
juce::MemoryBlock monoWav (const std::vector<juce::int64>& values, int heldFrames, juce::uint32 statedBytes, juce::uint32 rate)
{
    juce::MemoryOutputStream out;
    out << wavHeader (1, 16, statedBytes, rate);
    for (int i = 0; i < heldFrames; ++i)
        out.writeShort ((short) values[(size_t) i]);
    return out.getMemoryBlock();
}

juce::File committedFixture (const char* name)
{
    return juce::File (ZINDRAVEL_FIXTURE_DIR).getChildFile (name);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// The same WAV as RF64: its sizes in a ds64 chunk, the data chunk's size field marked to say so.
juce::MemoryBlock asRf64 (const juce::MemoryBlock& wav)
{
    const auto* bytes = static_cast<const char*> (wav.getData());
    const auto dataBytes = (juce::int64) (juce::uint32) juce::ByteOrder::littleEndianInt (bytes + 40);

    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) wav.getSize() + 36 - 8); // the RF64 size
    out.writeInt64 (dataBytes);
    out.writeInt64 (0);                                    // the sample count, unused for PCM
    out.writeInt (0);                                      // no table of other sizes
    out.write (bytes + 12, wav.getSize() - 12);            // "fmt " and "data"
    auto rf64 = out.getMemoryBlock();
    patchInt (rf64, 40 + 36, 0xffffffffu);
    return rf64;
}

// The same AIFF with its SSND chunk before COMM, an order the format allows.
juce::MemoryBlock ssndFirst (const juce::MemoryBlock& aiff)
{
    constexpr size_t comm = 12, commBytes = 8 + 18;
    juce::MemoryBlock reordered (aiff.getData(), comm);
    reordered.append (static_cast<const char*> (aiff.getData()) + comm + commBytes, aiff.getSize() - comm - commBytes);
    reordered.append (static_cast<const char*> (aiff.getData()) + comm, commBytes);
    return reordered;
}

// A FLAC of its STREAMINFO block alone: no audio frames.
juce::MemoryBlock streamInfoOnlyFlac (juce::uint32 rate, int channels, juce::uint64 totalFrames)
{
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeIntBigEndian ((int) (0x80000000u | 34u)); // the last block: STREAMINFO, 34 bytes
    out.writeShortBigEndian (4096);                    // smallest and largest block
    out.writeShortBigEndian (4096);
    for (int i = 0; i < 6; ++i)                        // frame sizes not known
        out.writeByte (0);
    const auto packed = (juce::uint64) rate << 44 | (juce::uint64) (channels - 1) << 41 | (juce::uint64) 15 << 36 | totalFrames;
    out.writeInt64BigEndian ((juce::int64) packed);    // rate, channels, 16 bits, total
    for (int i = 0; i < 16; ++i)                       // no MD5
        out.writeByte (0);
    return out.getMemoryBlock();
}

// The frames of a 44.1 kHz MPEG-1 Layer III stream made to say they are stereo: the same sizes
// in another channel layout, so a decoder meets a new format where they start.
juce::MemoryBlock markedStereo (juce::MemoryBlock frames)
{
    static constexpr int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    auto* b = static_cast<unsigned char*> (frames.getData());
    for (size_t at = 0; at + 4 <= frames.getSize() && b[at] == 0xff && (b[at + 2] >> 4) < 15;)
    {
        b[at + 3] &= 0x3f;
        at += (size_t) (144000 * kbps[b[at + 2] >> 4] / 44100 + ((b[at + 2] >> 1) & 1));
    }
    return frames;
}

// Frames up to the last one that is not silent in every channel.
int soundingFrames (const juce::AudioBuffer<float>& buffer)
{
    for (int i = buffer.getNumSamples(); i > 0; --i)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (buffer.getSample (c, i - 1) != 0.0f)
                return i;
    return 0;
}
} // namespace

// A complete file keeps the length its decoder reads; only a file whose audio runs past its
// end takes its header's length, silent after what was read, and only while that silence is no
// longer than what was read or one minute of stereo at 48 kHz, counted in samples. Each file
// decodes within a second and a memory budget of a few copies of what it holds, and the layout
// agrees with the decode.
TEST (AudioFileDecoder, CompleteFilesKeepWhatTheirDecoderReadsAndCutFilesTheirStatedLengthWithinABound)
{
    AudioFixtureFiles fixtures ("decode-lengths");
    constexpr juce::int64 budgetBytes = juce::int64 (16) << 20;

    // Two channels at 44.1 kHz, written whole; the cases below cut them or patch their sizes.
    const auto values = knownValues (16);
    const int written = (int) values.size(), frameBytes = 2 * 2;
    const auto stereo = samplesOf (values, 2);
    auto pcm = [&] (bool aiff, bool oddChunkFirst, int framesHeld)
    {
        auto bytes = pcmFile (aiff, 16, values, false, oddChunkFirst ? oddChunk (aiff) : juce::MemoryBlock());
        bytes.setSize (bytes.getSize() - (size_t) ((written - framesHeld) * frameBytes));
        return bytes;
    };
    const size_t wavDataSize = 40, aiffCommFrames = 22, aiffSsndSize = 42;
    auto patched = [] (juce::MemoryBlock bytes, std::initializer_list<std::pair<size_t, juce::uint32>> fields, bool bigEndian)
    {
        for (const auto& [offset, value] : fields)
            patchInt (bytes, offset, value, bigEndian);
        return bytes;
    };

    // The bound is 5,760,000 samples whatever the rate: 2,880,000 frames of stereo silence hold,
    // one frame more does not, and a low rate no longer shrinks it.
    constexpr juce::uint32 boundFrames = 2880000;
    constexpr juce::int64 boundBudgetBytes = juce::int64 (72) << 20; // three copies of the bound
    auto statingSilence = [&] (juce::uint32 silentFrames, juce::uint32 rate)
    {
        return patched (pcm (false, false, written), { { 24, rate }, { 28, rate * 4 }, { wavDataSize, ((juce::uint32) written + silentFrames) * 4 } }, false);
    };
    const auto mono = spreadValues (44100);
    const auto monoSamples = samplesOf (mono, 1);

    // A FLAC whose STREAMINFO states a billion frames.
    const auto flac = fixtures.write ("whole.flac", AudioFixtureFiles::ramp (1, 4410), 44100);
    AudioFileDecoder::Sample flacWhole;
    ASSERT_TRUE (AudioFileDecoder::decode (flac, flacWhole));
    auto flacBytes = bytesOf (flac);
    flacBytes[21] = (char) (flacBytes[21] & 0xf0); // the total's top four bits
    patchInt (flacBytes, 22, 0x40000000u, true);

    // Two seconds of mono at 44.1 kHz, a second of noise then a quiet tone, encoded by LAME 3.100
    // with -V 6, once with its Xing/LAME tag and once without (-t): the same frames, the tag's
    // frame first. The ABR file (--abr 64 -t) holds a second of silence, then noise.
    const auto tagged = committedFixture ("vbr-tagged.mp3"), untagged = committedFixture ("vbr-untagged.mp3");
    AudioFileDecoder::Sample taggedSample, untaggedSample;
    ASSERT_TRUE (AudioFileDecoder::decode (tagged, taggedSample));
    ASSERT_TRUE (AudioFileDecoder::decode (untagged, untaggedSample));
    const auto taggedBytes = bytesOf (tagged), untaggedBytes = bytesOf (untagged);
    const auto tagFrameBytes = taggedBytes.getSize() - untaggedBytes.getSize();
    constexpr int encoderDelay = 576 + 529, framesInStream = 78;

    // The tag's frame count (after "Info" and its flags) made to state 100,000 frames.
    auto hugeCount = taggedBytes;
    patchInt (hugeCount, 4 + 17 + 8, 100000u, true);

    // A VBRI frame in place of the tag's, counting itself and the stream's frames; whole, and cut
    // in half.
    juce::MemoryBlock vbri (taggedBytes.getData(), tagFrameBytes);
    std::fill (static_cast<char*> (vbri.getData()) + 4, static_cast<char*> (vbri.getData()) + tagFrameBytes, 0);
    vbri.copyFrom ("VBRI", 4 + 32, 4);
    patchInt (vbri, 4 + 32 + 14, (juce::uint32) framesInStream + 1, true);
    vbri.append (untaggedBytes.getData(), untaggedBytes.getSize());
    AudioFileDecoder::Sample vbriSample;
    ASSERT_TRUE (AudioFileDecoder::decode (fixtures.withBytes ("whole-vbri.mp3", vbri), vbriSample));
    auto vbriCut = vbri;
    vbriCut.setSize (vbri.getSize() / 2);

    auto cutInHalf = taggedBytes;
    cutInHalf.setSize (cutInHalf.getSize() / 2);

    // The tag's count made to say one frame; and the tagged file joined to itself, whose second
    // tag's frame decodes as a frame of its own, as after the untagged stream.
    auto countOfOne = taggedBytes;
    patchInt (countOfOne, 4 + 17 + 8, 1u, true);
    auto joined = taggedBytes;
    joined.append (taggedBytes.getData(), taggedBytes.getSize());
    auto untaggedThenTag = untaggedBytes;
    untaggedThenTag.append (taggedBytes.getData(), tagFrameBytes);
    auto taggedThenStereo = taggedBytes;
    const auto stereoFrames = markedStereo (untaggedBytes);
    taggedThenStereo.append (stereoFrames.getData(), stereoFrames.getSize());
    AudioFileDecoder::Sample untaggedThenTagSample;
    ASSERT_TRUE (AudioFileDecoder::decode (fixtures.withBytes ("untagged-then-tag.mp3", untaggedThenTag), untaggedThenTagSample));
    const int firstPart = untaggedThenTagSample.buffer.getNumSamples(), joinedFrames = firstPart + framesInStream * 1152;
    juce::AudioBuffer<float> joinedReference (1, joinedFrames);
    joinedReference.copyFrom (0, 0, untaggedThenTagSample.buffer, 0, 0, firstPart);
    joinedReference.copyFrom (0, firstPart, untaggedSample.buffer, 0, 0, framesInStream * 1152);

    // A quarter second of a stereo tone, encoded by LAME 3.100 with --freeformat -b 320, with its
    // Info/LAME tag and without (-t): the same frames, the tag's frame first.
    const auto freeFormatTagged = bytesOf (committedFixture ("free-format-tagged.mp3"));
    AudioFileDecoder::Sample freeFormatUntagged;
    ASSERT_TRUE (AudioFileDecoder::decode (committedFixture ("free-format-untagged.mp3"), freeFormatUntagged));

    // A LAME file's Xing frame, 113 bytes of it, then an MP2 stream of 16 kHz mono, whose frames
    // are not Layer III. Decoded alone, the MP2 stream is the reference.
    const auto taggedThenMp2 = bytesOf (committedFixture ("tagged-frame-then-mp2.mp3"));
    constexpr size_t xingFrameBytes = 113;
    const juce::MemoryBlock mp2 (static_cast<const char*> (taggedThenMp2.getData()) + xingFrameBytes, taggedThenMp2.getSize() - xingFrameBytes);
    AudioFileDecoder::Sample mp2Alone;
    ASSERT_TRUE (AudioFileDecoder::decode (fixtures.withBytes ("mp2-alone.mp3", mp2), mp2Alone));

    enum
    {
        whatWasRead = -1 // frames up to where the file ends, at least a quarter of the length
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        int length;
        int held;                                 // frames of the reference, then silence
        const juce::AudioBuffer<float>* reference;
        int referenceStart;                       // the reference's frame at the decoded frame 0
        double rate;
        juce::int64 budget = budgetBytes;
        float tolerance = 0.0f;                   // more than 0 where the reference was decoded in another state
    } cases[] = {
        // Cut short within the bound: the stated length.
        { "cut.wav", pcm (false, false, 7), written, 7, &stereo, 0, 44100 },
        { "cut-after-odd-list.wav", pcm (false, true, 7), written, 7, &stereo, 0, 44100 },
        { "cut.aiff", pcm (true, false, 7), written, 7, &stereo, 0, 44100 },
        { "cut-after-odd-anno.aiff", pcm (true, true, 7), written, 7, &stereo, 0, 44100 },
        { "one-minute-past-one-second.wav", monoWav (mono, 100, 6100 * 2, 100), 6100, 100, &monoSamples, 0, 100 },
        { "as-long-again.wav", monoWav (mono, 8000, 16000 * 2, 100), 16000, 8000, &monoSamples, 0, 100 },
        { "a-frame-more-than-a-minute-past-at-100-hz.wav", monoWav (mono, 100, 6101 * 2, 100), 6101, 100, &monoSamples, 0, 100 },
        { "a-frame-more-than-as-long-again-at-100-hz.wav", monoWav (mono, 8000, 16001 * 2, 100), 16001, 8000, &monoSamples, 0, 100 },
        { "exactly-the-bound-at-44.1-khz.wav", statingSilence (boundFrames, 44100), written + (int) boundFrames, written, &stereo, 0, 44100, boundBudgetBytes },
        { "cut.rf64.wav", [&] { auto b = asRf64 (pcm (false, false, written)); b.setSize (b.getSize() - 5 * frameBytes); return b; }(), written, written - 5, &stereo, 0, 44100 },
        { "vbr-tagged-cut.mp3", cutInHalf, 88200, whatWasRead, &taggedSample.buffer, 0, 44100 },
        { "vbri-cut.mp3", vbriCut, (framesInStream + 1) * 1152, whatWasRead, &vbriSample.buffer, 0, 44100 },

        // Complete: what the decoder reads, whatever a size field or COMM says.
        { "unfinalised.wav", patched (pcm (false, false, written), { { 4, 0xffffffffu }, { wavDataSize, 0xffffffffu } }, false), written, written, &stereo, 0, 44100 },
        { "never-updated.wav", patched (pcm (false, false, written), { { 4, 8u }, { wavDataSize, 0u } }, false), written, written, &stereo, 0, 44100 },
        { "no-audio-after-zero-sizes.wav", patched (pcm (false, false, 0), { { 4, 8u }, { wavDataSize, 0u } }, false), 0, 0, nullptr, 0, 44100 },
        { "from-a-pipe.aiff", patched (pcm (true, false, written), { { 4, 0u }, { aiffCommFrames, 0u }, { aiffSsndSize, 0u } }, true), written, written, &stereo, 0, 44100 },
        { "comm-twice-ssnd.aiff", patched (pcm (true, false, written), { { aiffCommFrames, 2u * (juce::uint32) written } }, true), written, written, &stereo, 0, 44100 },
        { "vbr-tagged.mp3", taggedBytes, 88200, 88200, &taggedSample.buffer, 0, 44100 },
        { "vbri.mp3", vbri, (framesInStream + 1) * 1152, (framesInStream + 1) * 1152, &vbriSample.buffer, 0, 44100 },
        { "vbr-untagged.mp3", untaggedBytes, framesInStream * 1152, framesInStream * 1152, &taggedSample.buffer, -encoderDelay, 44100 },
        { "abr-untagged-quiet-start.mp3", bytesOf (committedFixture ("abr-untagged-quiet-start.mp3")), framesInStream * 1152, whatWasRead, nullptr, 0, 44100 },
        { "complete.rf64.wav", asRf64 (pcm (false, false, written)), written, written, &stereo, 0, 44100 },
        { "ssnd-first.aiff", ssndFirst (pcm (true, false, written)), written, written, &stereo, 0, 44100 },
        { "tagged-count-of-one.mp3", countOfOne, framesInStream * 1152 - encoderDelay, framesInStream * 1152 - encoderDelay, &untaggedSample.buffer, encoderDelay, 44100 },
        { "tagged-then-a-new-channel-layout.mp3", taggedThenStereo, 88200, 88200, &taggedSample.buffer, 0, 44100 },
        { "tagged-joined-to-itself.mp3", joined, joinedFrames - encoderDelay, joinedFrames - encoderDelay, &joinedReference, encoderDelay, 44100, budgetBytes, 1.0e-6f },
        { "free-format-tagged.mp3", freeFormatTagged, 11025, 11025, &freeFormatUntagged.buffer, encoderDelay, 44100 },
        { "tagged-frame-then-mp2.mp3", taggedThenMp2, 4608, 4608, &mp2Alone.buffer, 0, 16000 },
        // Found by fuzzing: a Xing frame, then frames that are not Layer III, all of it silence.
        { "fuzzed-292-bytes.mp3", bytesOf (committedFixture ("fuzzed-292-bytes.mp3")), 3456, 0, nullptr, 0, 44100 },

        // Stating far more than the file holds: what was read.
        { "huge-claim-44-bytes.wav", monoWav (mono, 0, 0x7ffffffeu, 44100), 0, 0, nullptr, 0, 44100 },
        { "four-gigabytes-in-32-bytes.wav", monoWav (mono, 16, 0xfffffff0u, 44100), 16, 16, &monoSamples, 0, 44100 },
        { "400-megabytes-in-one-kilobyte.wav", monoWav (mono, 512, 400000000u, 44100), 512, 512, &monoSamples, 0, 44100 },
        { "ten-minutes-in-one-second.wav", monoWav (mono, 44100, 600u * 44100 * 2, 44100), 44100, 44100, &monoSamples, 0, 44100 },
        { "a-frame-past-the-bound-at-96-khz.wav", statingSilence (boundFrames + 1, 96000), written, written, &stereo, 0, 96000, boundBudgetBytes },
        { "788-megahertz-in-44-bytes.wav", monoWav (mono, 0, 0x7ffffffeu, 788000000), 0, 0, nullptr, 0, 788000000 },
        { "64-channels-stating-a-minute-holding-a-frame.wav", [] { auto b = wavHeader (64, 16, 60u * 192000 * 64 * 2, 192000); b.setSize (b.getSize() + 64 * 2, true); return b; }(), 1, 1, nullptr, 0, 192000 },
        { "streaminfo-only.flac", streamInfoOnlyFlac (1048575, 8, 62914500), 0, 0, nullptr, 0, 1048575 },
        { "huge-comm-cut.aiff", patched (pcm (true, false, written), { { aiffCommFrames, 0x3fffffffu }, { aiffSsndSize, 0x7ffffff0u } }, true), written, written, &stereo, 0, 44100 },
        { "huge-total.flac", flacBytes, 4410, 4410, &flacWhole.buffer, 0, 44100 },
        { "huge-xing-count.mp3", hugeCount, framesInStream * 1152 - encoderDelay, framesInStream * 1152 - encoderDelay, &untaggedSample.buffer, encoderDelay, 44100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = fixtures.withBytes (c.name, c.bytes);

        AudioFileDecoder::Sample sample;
        bool loaded = false;
        finishesWithin (1.0, c.name, [&] { loaded = AudioFileDecoder::decode (file, sample, c.budget); });
        ASSERT_TRUE (loaded);
        EXPECT_EQ (sample.sampleRate, c.rate);
        EXPECT_EQ (sample.lengthInSamples, sample.buffer.getNumSamples());
        EXPECT_EQ (sample.buffer.getNumSamples(), c.length);
        if (sample.buffer.getNumSamples() != c.length)
            continue;

        const int held = c.held == whatWasRead ? soundingFrames (sample.buffer) : c.held;
        if (c.held == whatWasRead)
        {
            EXPECT_GE (held, c.length / 4);
        }

        int differing = 0, firstDiffering = -1;
        for (int ch = 0; ch < sample.buffer.getNumChannels(); ++ch)
            for (int i = 0; i < c.length; ++i)
            {
                const int r = i + c.referenceStart;
                const bool known = c.reference != nullptr && r >= 0 && r < c.reference->getNumSamples();
                const float expected = i >= held ? 0.0f : known ? c.reference->getSample (ch, r) : sample.buffer.getSample (ch, i);
                if (std::abs (sample.buffer.getSample (ch, i) - expected) > c.tolerance && differing++ == 0)
                    firstDiffering = i;
            }
        EXPECT_EQ (differing, 0) << "first at frame " << firstDiffering;

        AudioFileDecoder::Layout layout;
        ASSERT_TRUE (AudioFileDecoder::readLayout (file, layout));
        EXPECT_EQ (layout.frames, c.length);
        EXPECT_EQ (layout.channels, sample.buffer.getNumChannels());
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

TEST (AudioFileDecoder, RefusesHeadersThatWouldHangOrOverflow)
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
        { "odd-width.wav", withFrames (wavHeader (1, 12, 64), 64) },
    };

    for (const auto& c : cases)
    {
        const auto file = fixtures.withBytes (c.name, c.bytes);
        AudioFileDecoder::Sample sample;
        EXPECT_FALSE (AudioFileDecoder::decode (file, sample)) << c.name;
    }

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
