#include "AudioFileDecoder.h"

#include "MpegAudioStream.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
enum class Family
{
    none,
    wav,
    aiff,
    flac,
    oggVorbis,
    mp3
};

// Each format reads only files whose name asks for it, as the format manager chose them.
Family familyOfName (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav" || ext == ".bwf")
        return Family::wav;
    if (ext == ".aif" || ext == ".aiff")
        return Family::aiff;
    if (ext == ".flac")
        return Family::flac;
    if (ext == ".ogg")
        return Family::oggVorbis;
    if (ext == ".mp3")
        return Family::mp3;
    return Family::none;
}

bool contentMatches (Family family, int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const int sub = format & SF_FORMAT_SUBMASK;
    const bool plainPcm = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16
                          || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT;

    switch (family)
    {
        case Family::wav:       return (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64) && plainPcm;
        case Family::aiff:      return major == SF_FORMAT_AIFF && plainPcm;
        case Family::flac:      return major == SF_FORMAT_FLAC;
        case Family::oggVorbis: return major == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS;
        case Family::mp3:       // read by libmpg123, not here
        case Family::none:
        default:                return false;
    }
}

// What the chunk list of a RIFF, RF64 or FORM file says about its audio. libsndfile quietly
// shortens a data chunk that runs past the end of the file, so the length the header states
// is read here: a file cut short keeps it, silent where the file ends.
struct ChunkFacts
{
    bool isChunkList = false;
    juce::int64 dataBytes = -1;  // the audio chunk's stated size; -1 when there is none
    juce::int64 bytesToEnd = 0;  // from the audio chunk's body to the end of the file
    bool toEndOfFile = false;    // a WAV size never finalised while recording
    int channels = 0, bits = 0;
    juce::int64 commFrames = 0;  // AIFF states its length in COMM, not SSND
};

void readFormatChunk (juce::InputStream& in, bool aiff, ChunkFacts& facts)
{
    if (aiff)
    {
        facts.channels = (juce::uint16) in.readShortBigEndian();
        facts.commFrames = (juce::uint32) in.readIntBigEndian();
        facts.bits = (juce::uint16) in.readShortBigEndian();
        return;
    }

    in.skipNextBytes (2);
    facts.channels = (juce::uint16) in.readShort();
    in.skipNextBytes (10); // rate, byte rate and block align
    facts.bits = (juce::uint16) in.readShort();
}

ChunkFacts readChunkFacts (const juce::File& file, bool aiff)
{
    ChunkFacts facts;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return facts;

    char magic[4] = {};
    if (in.read (magic, 4) != 4)
        return facts;
    const bool rf64 = ! aiff && std::memcmp (magic, "RF64", 4) == 0;
    if (! rf64 && std::memcmp (magic, aiff ? "FORM" : "RIFF", 4) != 0)
        return facts;

    facts.isChunkList = true;
    const auto total = in.getTotalLength();
    juce::int64 position = 12, ds64DataBytes = -1;
    bool formatRead = false;

    // Every step moves on by at least the 8-byte chunk header, so this ends. The format chunk may
    // stand before or after the audio chunk: the walk goes on until it has both.
    while (position + 8 <= total && in.setPosition (position))
    {
        char id[4] = {};
        in.read (id, 4);
        const auto field = (juce::uint32) (aiff ? in.readIntBigEndian() : in.readInt());
        const auto body = position + 8;
        auto size = (juce::int64) field;

        // RF64 keeps the sizes that do not fit their fields in ds64.
        if (rf64 && std::memcmp (id, "ds64", 4) == 0 && size >= 16 && in.setPosition (body + 8))
            ds64DataBytes = in.readInt64();

        if (std::memcmp (id, aiff ? "SSND" : "data", 4) == 0 && facts.dataBytes < 0)
        {
            const bool inDs64 = rf64 && field == 0xffffffff && ds64DataBytes >= 0;
            size = inDs64 ? ds64DataBytes : size;
            facts.dataBytes = size;
            facts.bytesToEnd = total - body;
            facts.toEndOfFile = ! aiff && field == 0xffffffff && ! inDs64;
            if (formatRead)
                break;
        }
        else if (std::memcmp (id, aiff ? "COMM" : "fmt ", 4) == 0 && in.setPosition (body))
        {
            readFormatChunk (in, aiff, facts);
            formatRead = true;
            if (facts.dataBytes >= 0)
                break;
        }

        // A chunk that runs to the end of the file leaves no room for another.
        if (size >= total - body)
            break;
        position = body + size + (size & 1);
    }

    return facts;
}

// The length a WAV or AIFF states when its audio chunk runs past the end of the file; -1 for a
// complete file, which keeps the length libsndfile reads, whatever a zero size or COMM says.
juce::int64 statedFramesOfCutFile (const ChunkFacts& facts, bool aiff)
{
    // A size never finalised while recording means "to the end of the file".
    if (facts.dataBytes <= facts.bytesToEnd || facts.toEndOfFile)
        return -1;

    if (aiff)
        return facts.commFrames;

    // Frames are channels times width, as libsndfile reads them whatever the block align says:
    // a damaged block align must not stretch or cut a whole file.
    return facts.dataBytes / (facts.channels * facts.bits / 8);
}

// The length a WAV or AIFF cut short states, or -1. False for a chunk list whose audio or
// sample width no decoder here reads.
bool readStatedLength (const juce::File& file, Family family, juce::int64& frames)
{
    frames = -1;
    const bool aiff = family == Family::aiff;
    const auto facts = readChunkFacts (file, aiff);
    if (! facts.isChunkList)
        return true;

    const bool wholeBytes = facts.bits == 8 || facts.bits == 16 || facts.bits == 24 || facts.bits == 32;
    if (! wholeBytes || facts.channels < 1 || facts.dataBytes < 0)
        return false;

    frames = statedFramesOfCutFile (facts, aiff);
    return true;
}

struct SndFileCloser
{
    void operator() (SNDFILE* f) const noexcept { sf_close (f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

SndFile openSndFile (const juce::File& file, Family family, SF_INFO& info, juce::int64& statedLength)
{
    info = {};
    SndFile handle (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info));
    if (handle == nullptr || ! contentMatches (family, info.format))
        return nullptr;

    if (info.channels < 1 || info.channels > AudioFileDecoder::maxChannels || info.frames < 0 || info.samplerate < 0)
        return nullptr;

    statedLength = -1;
    if (family == Family::wav || family == Family::aiff)
        return readStatedLength (file, family, statedLength) ? std::move (handle) : nullptr;

    // FLAC and Ogg state their length in their own headers, as libsndfile reports it.
    if (info.frames != SF_COUNT_MAX)
        statedLength = info.frames;
    return handle;
}

// What an opened file tells before any audio is decoded.
struct StreamFacts
{
    int channels = 0;
    double sampleRate = 0.0;
    // Frames the decoder will deliver, where the file's bytes already show it (PCM); else -1.
    juce::int64 heldLength = -1;
    // The length the file states, kept when reading stops early; -1 when it states none.
    juce::int64 statedLength = -1;
    // How far short of the stated length a reading may stop and still count as complete.
    juce::int64 lengthSlack = 0;
};

// MP3 lengths come from the encoder's tag; a few frames either way are not a file cut short.
constexpr juce::int64 mp3LengthSlack = 2 * 1152;

// Opens the file with the decoder its name asks for and passes `use` what the file states and
// a function that reads its next interleaved frames (0 at its end). False when no decoder
// here reads the file.
template <typename Use>
bool withStream (const juce::File& file, Use&& use)
{
    // A folder, a missing file or a name no format reads.
    const auto family = familyOfName (file);
    if (family == Family::none || ! file.existsAsFile())
        return false;

    if (family == Family::mp3)
    {
        MpegAudioStream mp3 (file);
        if (! mp3.openedOk())
            return false;
        const StreamFacts facts { mp3.getNumChannels(), mp3.getSampleRate(), -1, mp3.getStatedLength(), mp3LengthSlack };
        return use (facts, [&mp3] (float* dest, int frames) { return mp3.read (dest, frames); });
    }

    SF_INFO info;
    juce::int64 stated = -1;
    auto handle = openSndFile (file, family, info, stated);
    if (handle == nullptr)
        return false;

    // libsndfile shortens a WAV or AIFF audio chunk to the bytes the file holds, and reads
    // exactly that many frames.
    const bool pcm = family == Family::wav || family == Family::aiff;
    const StreamFacts facts { info.channels, (double) info.samplerate, pcm ? (juce::int64) info.frames : -1, stated, 0 };
    return use (facts, [&handle] (float* dest, int frames) { return (int) sf_readf_float (handle.get(), dest, frames); });
}

// The most silence a stated length may add, in samples: one minute of stereo at 48 kHz (23 MB as
// floats). Counted in samples, not in time at the file's rate, so no damaged rate or channel
// count in a header can stretch it.
constexpr juce::int64 silenceBoundSamples = 60 * 48000 * 2;

// The length a load keeps: what was read, or the stated length when reading stopped early,
// as long as the silence that adds is no longer than what was read or the bound, whichever is
// longer, counted in samples. A header stating far more than its file holds is damage, not a
// cut copy.
juce::int64 lengthToKeep (juce::int64 read, const StreamFacts& facts)
{
    if (facts.statedLength <= read + facts.lengthSlack)
        return read;

    const auto silence = facts.statedLength - read;
    return silence <= std::max (read, silenceBoundSamples / facts.channels) ? facts.statedLength : read;
}

// NaN and infinity become silence; anything else is held within the bound.
void sanitise (float* samples, int count) noexcept
{
    constexpr float bound = AudioFileDecoder::maxSampleMagnitude;
    for (int i = 0; i < count; ++i)
        samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-bound, bound, samples[i]) : 0.0f;
}

constexpr int framesPerRead = 4096;

// The next frames of a stream, at most framesPerRead. A stream that reports more than it was
// asked for is not to be trusted with the buffer, and ends the reading as a failure does.
template <typename ReadFrames>
int readNext (ReadFrames& readFrames, float* interleaved)
{
    const int read = readFrames (interleaved, framesPerRead);
    return read <= framesPerRead ? read : 0;
}

// The most room made before a stream is read whose bytes do not show its length: 2^20 frames,
// and no more samples than the silence a header could add. The buffer then grows with what is
// read.
juce::int64 mostFirstRoom (int channels)
{
    return std::min (juce::int64 (1) << 20, silenceBoundSamples / channels);
}

// The memory rule: the most frames of `channels` (at least one) a load may hold. Frames times
// channels stay within the int range, and the decoded buffer, the play buffer and the
// unstretched copy are held at once.
juce::int64 mostFramesInMemory (int channels, juce::int64 availableBytes)
{
    const auto intMax = (juce::int64) std::numeric_limits<int>::max();
    const auto bytesPerFrame = 3 * channels * (juce::int64) sizeof (float);
    return std::min (intMax / channels, std::max<juce::int64> (availableBytes, 0) / bytesPerFrame);
}

// Gives `buffer` room for `wanted` frames, or for the most the memory rule allows when `wanted`
// cannot be had, keeping what it holds and zeroing the rest. False when that room is less than
// `needed`.
bool makeRoom (juce::AudioBuffer<float>& buffer, juce::int64 wanted, juce::int64 needed, juce::int64 availableBytes)
{
    const int channels = buffer.getNumChannels();
    const auto frames = std::min (wanted, mostFramesInMemory (channels, availableBytes));
    if (frames < needed)
        return false;

    buffer.setSize (channels, (int) frames, true, true, false);
    return true;
}

template <typename ReadFrames>
bool readWhole (const StreamFacts& facts, ReadFrames&& readFrames, AudioFileDecoder::Sample& sample, juce::int64 availableBytes)
{
    const int channels = facts.channels;
    // Bytes that back a length are trusted; a length stated without them is not.
    const auto firstRoom = facts.heldLength >= 0     ? facts.heldLength
                           : facts.statedLength >= 0 ? std::min (facts.statedLength, mostFirstRoom (channels))
                                                     : mostFirstRoom (channels);

    try
    {
        juce::AudioBuffer<float> buffer (channels, 0);
        if (! makeRoom (buffer, firstRoom, std::max<juce::int64> (facts.heldLength, 0), availableBytes))
            return false;

        std::vector<float> interleaved ((size_t) (framesPerRead * channels));
        juce::int64 got = 0;

        // A decoder error ends the reading like the end of the file does.
        for (int read; (read = readNext (readFrames, interleaved.data())) > 0; got += read)
        {
            // The room doubles, so a stream of any length is copied a few times, never once a read.
            const auto capacity = (juce::int64) buffer.getNumSamples();
            if (got + read > capacity)
            {
                auto wanted = std::max (capacity * 2, got + read);
                if (facts.statedLength >= got + read)
                    wanted = std::min (wanted, facts.statedLength);
                if (! makeRoom (buffer, wanted, got + read, availableBytes))
                    return false;
            }

            sanitise (interleaved.data(), read * channels);
            for (int c = 0; c < channels; ++c)
            {
                auto* dest = buffer.getWritePointer (c, (int) got);
                for (int i = 0; i < read; ++i)
                    dest[i] = interleaved[(size_t) (i * channels + c)];
            }
        }

        // A file cut short keeps its stated length, silent after what was read.
        const auto length = lengthToKeep (got, facts);
        if (length > buffer.getNumSamples() && ! makeRoom (buffer, length, length, availableBytes))
            return false;
        buffer.setSize (channels, (int) length, true, true, true);

        sample.buffer = std::move (buffer);
        sample.sampleRate = facts.sampleRate;
        sample.lengthInSamples = length;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// Frames a stream delivers, read and let go.
template <typename ReadFrames>
juce::int64 countFrames (ReadFrames&& readFrames, int channels)
{
    std::vector<float> interleaved ((size_t) (framesPerRead * channels));
    juce::int64 got = 0;
    for (int read; (read = readNext (readFrames, interleaved.data())) > 0;)
        got += read;
    return got;
}
} // namespace

bool AudioFileDecoder::fitsInMemory (juce::int64 frames, int channels, juce::int64 availableBytes)
{
    return channels >= 1 && channels <= maxChannels && frames >= 0 && frames <= mostFramesInMemory (channels, availableBytes);
}

juce::int64 AudioFileDecoder::availableMemoryBytes()
{
    const auto meminfo = juce::File ("/proc/meminfo").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (meminfo))
        if (line.startsWith ("MemAvailable:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

    return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() << 20;
}

bool AudioFileDecoder::readLayout (const juce::File& file, Layout& layout)
{
    return withStream (file, [&layout] (const StreamFacts& facts, auto&& readFrames)
    {
        const auto got = facts.heldLength >= 0 ? facts.heldLength : countFrames (readFrames, facts.channels);
        layout.channels = facts.channels;
        layout.frames = lengthToKeep (got, facts);
        layout.sampleRate = facts.sampleRate;
        return true;
    });
}

bool AudioFileDecoder::decode (const juce::File& file, Sample& sample)
{
    return decode (file, sample, availableMemoryBytes());
}

bool AudioFileDecoder::decode (const juce::File& file, Sample& sample, juce::int64 availableBytes)
{
    return withStream (file, [&] (const StreamFacts& facts, auto&& readFrames)
    {
        return readWhole (facts, readFrames, sample, availableBytes);
    });
}
