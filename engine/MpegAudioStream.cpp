#include "MpegAudioStream.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
bool isFrameSync (const unsigned char* b) noexcept
{
    return b[0] == 0xff && (b[1] & 0xe0) == 0xe0;
}

// Where the stream's first frame starts: at the start of the file or just after an ID3v2 tag.
// libmpg123 searches past damage for the next frame; a file whose start is damaged is refused
// instead, as the framework refused it. -1 when no frame starts there.
juce::int64 firstFrameOffset (juce::InputStream& in)
{
    unsigned char head[10] = {};
    if (! in.setPosition (0) || in.read (head, 10) != 10)
        return -1;

    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3')
        return isFrameSync (head) ? 0 : -1;

    // The tag's size is stored in seven bits per byte; a footer adds ten more bytes.
    const auto size = (juce::int64) ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f));
    const auto offset = 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
    unsigned char frame[2] = {};
    return in.setPosition (offset) && in.read (frame, 2) == 2 && isFrameSync (frame) ? offset : -1;
}

// The frame count that the first frame carries, and how it counts.
struct FrameCount
{
    enum class Tag
    {
        none,
        xing, // Xing or Info: libmpg123 reads it too, and gives LAME's delay and padding from it
        vbri
    };
    Tag tag = Tag::none;
    juce::int64 frames = 0;
    int samplesPerFrame = 0;
};

// libmpg123's largest frame (MAXFRAMESIZE), in bytes after the header.
constexpr int largestFrameBytes = 3456;

// A free-format frame's header states no size: libmpg123 takes the bytes after the 4-byte header
// up to the next header of the same version, layer, bitrate, rate and channel mode, searched
// within its largest frame. `frame` holds the first `bytes` of the frame; -1 when no header
// starts there.
int freeFormatFrameBytes (const unsigned char* frame, int bytes)
{
    // The sync, version, layer, bitrate, rate and channel mode bits of a header.
    static constexpr unsigned char same[] = { 0xff, 0xfe, 0xfc, 0xc0 };
    const auto isNextHeader = [frame] (const unsigned char* h)
    {
        for (int i = 0; i < 4; ++i)
            if ((h[i] & same[i]) != (frame[i] & same[i]))
                return false;
        return true;
    };

    for (int next = 5; next <= largestFrameBytes + 4 && next + 4 <= bytes; ++next)
        if (isNextHeader (frame + next))
            return next - 4;
    return -1;
}

// Reads a Layer III first frame's Xing/Info tag where libmpg123 looks for it (after the side
// information, which must be zero), or a VBRI tag 32 bytes after the header.
FrameCount readFrameCount (juce::InputStream& in, juce::int64 frameStart)
{
    // The frame's header and its largest body, and the next frame's header.
    unsigned char b[4 + largestFrameBytes + 4] = {};
    const int got = in.setPosition (frameStart) ? in.read (b, (int) sizeof (b)) : 0;
    if (got < 4)
        return {};

    const int version = (b[1] >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3; // bitrate 0: free format
    if (version == 1 || layerBits != 1 || bitrateIndex == 15 || rateIndex == 3)
        return {};

    static constexpr int mpeg1Kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int lsfKbps[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int mpeg1Rates[] = { 44100, 48000, 32000 };

    const bool lsf = version != 3, mono = (b[3] >> 6) == 3;
    const int rate = mpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = (lsf ? lsfKbps : mpeg1Kbps)[bitrateIndex];
    const int padding = (b[2] >> 1) & 1;
    // Bytes after the 4-byte header, as libmpg123 counts them.
    const int frameBytes = bitrateIndex == 0 ? freeFormatFrameBytes (b, got)
                                             : (lsf ? 72000 : 144000) * kbps / rate + padding - 4;
    if (frameBytes < 0)
        return {};
    const int samplesPerFrame = lsf ? 576 : 1152;

    const unsigned char* data = b + 4;
    const int sideInfo = mono ? (lsf ? 9 : 17) : (lsf ? 17 : 32);
    bool sideInfoZero = true;
    for (int i = 2; i < sideInfo; ++i)
        sideInfoZero = sideInfoZero && data[i] == 0;

    const auto* xing = data + sideInfo;
    const bool isXing = std::memcmp (xing, "Xing", 4) == 0 || std::memcmp (xing, "Info", 4) == 0;
    if (sideInfoZero && isXing && frameBytes >= sideInfo + 12 && (juce::ByteOrder::bigEndianInt (xing + 4) & 1) != 0)
        return { FrameCount::Tag::xing, juce::ByteOrder::bigEndianInt (xing + 8), samplesPerFrame };

    const auto* vbri = data + 32;
    if (std::memcmp (vbri, "VBRI", 4) == 0 && frameBytes >= 32 + 18)
        return { FrameCount::Tag::vbri, juce::ByteOrder::bigEndianInt (vbri + 14), samplesPerFrame };

    return {};
}

struct HandleDeleter
{
    void operator() (mpg123_handle* h) const noexcept { mpg123_delete (h); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// A handle on the file giving float samples at the file's own rate, printing nothing. No length
// the tag announces ends the decoding (MPG123_NO_FRANKENSTEIN would stop at the tag's count; it is
// off by default and removed here all the same), and libmpg123 trims nothing: the stream checks
// the tag's count against the frames before it trims.
Handle openHandle (const juce::File& file)
{
    int error = MPG123_OK;
    Handle h (mpg123_new (nullptr, &error));
    if (h == nullptr)
        return nullptr;

    mpg123_param (h.get(), MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0);
    mpg123_param (h.get(), MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
    if (mpg123_open (h.get(), file.getFullPathName().toRawUTF8()) != MPG123_OK)
        return nullptr;
    return h;
}

// The frames of the stream's first format after the tag's frame, counted by parsing their
// headers without decoding them, up to the stream's end, a frame that fails to parse or a change
// of rate or channels.
juce::int64 framesInStream (const juce::File& file)
{
    const auto h = openHandle (file);
    if (h == nullptr)
        return -1;

    juce::int64 frames = 0;
    for (int result; (result = mpg123_framebyframe_next (h.get())) == MPG123_OK || (result == MPG123_NEW_FORMAT && frames == 0);)
        ++frames;
    return frames;
}
} // namespace

MpegAudioStream::MpegAudioStream (const juce::File& file)
{
    FrameCount count;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return;
        const auto start = firstFrameOffset (in);
        if (start < 0)
            return;
        count = readFrameCount (in, start);
    }

    auto h = openHandle (file);
    long rate = 0;
    int channelCount = 0, encoding = 0;
    if (h == nullptr || mpg123_getformat (h.get(), &rate, &channelCount, &encoding) != MPG123_OK
        || encoding != MPG123_ENC_FLOAT_32 || channelCount < 1 || channelCount > 2 || rate <= 0)
        return;

    if (count.frames > 0 && count.tag == FrameCount::Tag::xing)
    {
        // LAME's delay and padding, as libmpg123 read them from the tag, and the decoder's own
        // delay, which LAME's does not count. libmpg123 states one it does not have as -1 (no
        // LAME tag; a frame just read that is not Layer III): none.
        const auto framesOrNone = [&h] (mpg123_state key)
        {
            long frames = 0;
            mpg123_getstate (h.get(), key, &frames, nullptr);
            return std::max (frames, 0L);
        };
        const auto delay = framesOrNone (MPG123_ENC_DELAY), padding = framesOrNone (MPG123_ENC_PADDING),
                   decoderDelay = framesOrNone (MPG123_DEC_DELAY);

        // The encoded span, as libmpg123's gapless decoding gives it: after the delays, and
        // before the padding at the end of the counted frames. The decoder's delay moves the
        // span later, into the padding, and the frames end where they end: the end loses the
        // longer of padding and decoder delay, not their sum.
        framesToSkip = delay + decoderDelay;
        statedLength = std::max<juce::int64> (0, count.frames * count.samplesPerFrame - delay - std::max (padding, decoderDelay));

        // The padding is cut only where the count is the stream's: a file joined to another, or
        // whose tag counts wrong, keeps every frame after the delay.
        if (framesInStream (file) == count.frames)
            framesLeft = statedLength;
    }
    else if (count.frames > 0 && count.tag == FrameCount::Tag::vbri)
    {
        statedLength = count.frames * count.samplesPerFrame;
    }

    channels = channelCount;
    sampleRate = (double) rate;
    handle = h.release();
}

MpegAudioStream::~MpegAudioStream()
{
    if (handle != nullptr)
        mpg123_delete (handle);
}

int MpegAudioStream::read (float* interleaved, int frames)
{
    int got = 0;
    while (! ended && frames > 0)
    {
        got = readUntrimmed (interleaved, frames);
        if (framesToSkip == 0 || got == 0)
            break;

        // The encoder's and the decoder's delay, dropped from the start.
        const auto skipped = (int) std::min<juce::int64> (framesToSkip, got);
        framesToSkip -= skipped;
        got -= skipped;
        std::memmove (interleaved, interleaved + skipped * channels, (size_t) (got * channels) * sizeof (float));
        if (got > 0)
            break;
    }

    if (framesLeft >= 0)
    {
        got = (int) std::min<juce::int64> (got, framesLeft);
        framesLeft -= got;
        ended = ended || framesLeft == 0;
    }
    return got;
}

int MpegAudioStream::readUntrimmed (float* interleaved, int frames)
{
    // Whatever ends the stream (its end, a frame that fails, a new format) ends the reading;
    // what was decoded before it is kept.
    size_t done = 0;
    const auto bytes = (size_t) frames * (size_t) channels * sizeof (float);
    if (mpg123_read (handle, reinterpret_cast<unsigned char*> (interleaved), bytes, &done) != MPG123_OK)
        ended = true;

    return (int) (done / ((size_t) channels * sizeof (float)));
}
