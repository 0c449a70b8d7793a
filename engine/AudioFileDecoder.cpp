#include "AudioFileDecoder.h"

#include <sndfile.h>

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
        case Family::mp3:       return major == SF_FORMAT_MPEG;
        case Family::none:
        default:                return false;
    }
}

// What the chunk list of a RIFF or FORM file says about its audio. libsndfile quietly
// shortens a data chunk that runs past the end of the file, so the length the header states
// is read here: a file cut short keeps it, silent where the file ends.
struct ChunkFacts
{
    bool isChunkList = false;
    juce::int64 dataBytes = -1;  // the audio chunk's stated size; -1 when there is none
    juce::int64 bytesToEnd = 0;  // from the audio chunk's body to the end of the file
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
    if (in.read (magic, 4) != 4 || std::memcmp (magic, aiff ? "FORM" : "RIFF", 4) != 0)
        return facts; // RF64 keeps its sizes elsewhere; libsndfile checks those

    facts.isChunkList = true;
    const auto total = in.getTotalLength();
    juce::int64 position = 12;

    // Every step moves on by at least the 8-byte chunk header, so this ends.
    while (position + 8 <= total && in.setPosition (position))
    {
        char id[4] = {};
        in.read (id, 4);
        const auto size = (juce::int64) (juce::uint32) (aiff ? in.readIntBigEndian() : in.readInt());
        const auto body = position + 8;

        if (std::memcmp (id, aiff ? "SSND" : "data", 4) == 0)
        {
            facts.dataBytes = size;
            facts.bytesToEnd = total - body;
            break;
        }

        if (std::memcmp (id, aiff ? "COMM" : "fmt ", 4) == 0 && in.setPosition (body))
            readFormatChunk (in, aiff, facts);

        position = body + size + (size & 1);
    }

    return facts;
}

juce::int64 statedFrames (const ChunkFacts& facts, bool aiff)
{
    if (aiff)
        return facts.commFrames;

    // A size never finalised while recording runs to the end of the file, as libsndfile
    // reads it. Frames are channels times width, as libsndfile reads them whatever the
    // block align says: a damaged block align must not stretch or cut a whole file.
    const auto bytes = facts.dataBytes == 0xffffffff ? facts.bytesToEnd : facts.dataBytes;
    return bytes / (facts.channels * facts.bits / 8);
}

// The length the file states, in frames: WAV and AIFF by their own header, the other formats
// by what libsndfile reports. False for a chunk list whose audio or sample width no decoder
// here reads.
bool readStatedLength (const juce::File& file, Family family, const SF_INFO& info, juce::int64& frames)
{
    frames = info.frames;
    if (family != Family::wav && family != Family::aiff)
        return true;

    const bool aiff = family == Family::aiff;
    const auto facts = readChunkFacts (file, aiff);
    if (! facts.isChunkList)
        return true;

    const bool wholeBytes = facts.bits == 8 || facts.bits == 16 || facts.bits == 24 || facts.bits == 32;
    if (! wholeBytes || facts.channels < 1 || facts.dataBytes < 0)
        return false;

    frames = statedFrames (facts, aiff);
    return true;
}

// libmpg123 searches past damage for the next frame; a file whose start is damaged is
// refused instead, as the framework refused it. The stream starts with a frame, or with an
// ID3v2 tag followed by a frame.
bool startsWithMpegFrame (const juce::File& file)
{
    juce::FileInputStream in (file);
    unsigned char head[10] = {};
    if (! in.openedOk() || in.read (head, 10) != 10)
        return false;

    auto isFrameSync = [] (const unsigned char* b) { return b[0] == 0xff && (b[1] & 0xe0) == 0xe0; };

    if (head[0] != 'I' || head[1] != 'D' || head[2] != '3')
        return isFrameSync (head);

    // The tag's size is stored in seven bits per byte; a footer adds ten more bytes.
    const auto size = (juce::int64) ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f));
    unsigned char frame[2] = {};
    return in.setPosition (10 + size + ((head[5] & 0x10) != 0 ? 10 : 0)) && in.read (frame, 2) == 2 && isFrameSync (frame);
}

struct SndFileCloser
{
    void operator() (SNDFILE* f) const noexcept { sf_close (f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

SndFile open (const juce::File& file, SF_INFO& info, Family& family, juce::int64& statedLength)
{
    // A folder, a missing file or a name no format reads.
    family = familyOfName (file);
    if (family == Family::none || ! file.existsAsFile())
        return nullptr;

    if (family == Family::mp3 && ! startsWithMpegFrame (file))
        return nullptr;

    info = {};
    SndFile handle (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info));
    if (handle == nullptr || ! contentMatches (family, info.format) || ! readStatedLength (file, family, info, statedLength))
        return nullptr;

    if (info.channels < 1 || info.channels > AudioFileDecoder::maxChannels || info.frames < 0 || info.samplerate < 0)
        return nullptr;

    return handle;
}

// NaN and infinity become silence; anything else is held within the bound.
void sanitise (float* samples, int count) noexcept
{
    constexpr float bound = AudioFileDecoder::maxSampleMagnitude;
    for (int i = 0; i < count; ++i)
        samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-bound, bound, samples[i]) : 0.0f;
}

// MP3 lengths come from the encoder's tag or an estimate; a few frames either way are not
// a file cut short.
constexpr juce::int64 mp3LengthSlack = 2 * 1152;
constexpr int framesPerRead = 4096;
constexpr juce::int64 initialFrames = juce::int64 (1) << 22;
} // namespace

bool AudioFileDecoder::fitsInMemory (juce::int64 frames, int channels, juce::int64 availableBytes)
{
    if (frames < 0 || frames > std::numeric_limits<int>::max() || channels < 1 || channels > maxChannels)
        return false;

    const auto samples = frames * channels;
    if (samples > std::numeric_limits<int>::max())
        return false;

    // The decoded buffer, the play buffer and the unstretched copy are held at once.
    return 3 * samples * (juce::int64) sizeof (float) <= availableBytes;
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
    SF_INFO info;
    Family family;
    juce::int64 statedLength = 0;
    if (open (file, info, family, statedLength) == nullptr)
        return false;

    layout.channels = info.channels;
    layout.frames = statedLength;
    layout.sampleRate = (double) info.samplerate;
    return true;
}

bool AudioFileDecoder::decode (const juce::File& file, Sample& sample)
{
    return decode (file, sample, availableMemoryBytes());
}

bool AudioFileDecoder::decode (const juce::File& file, Sample& sample, juce::int64 availableBytes)
{
    SF_INFO info;
    Family family;
    juce::int64 stated = 0;
    auto handle = open (file, info, family, stated);
    if (handle == nullptr)
        return false;

    const int channels = info.channels;
    const bool isMp3 = family == Family::mp3;
    // A stream that states no length is read to its end.
    const bool lengthKnown = isMp3 ? stated < std::numeric_limits<int>::max() : stated != SF_COUNT_MAX;

    // MP3 reads on to the end of its stream whatever its header said; the others stop at
    // their stated length. A stated length is held whole, as a complete file of that length
    // would be, so the memory rule below refuses a header that promises too much.
    const auto readLimit = lengthKnown && ! isMp3 ? stated : std::numeric_limits<juce::int64>::max();
    juce::int64 capacity = (lengthKnown ? stated : initialFrames) + (isMp3 ? mp3LengthSlack : 0);

    try
    {
        juce::AudioBuffer<float> buffer;
        if (! fitsInMemory (capacity, channels, availableBytes))
            return false;
        buffer.setSize (channels, (int) capacity, false, true);

        std::vector<float> interleaved ((size_t) (framesPerRead * channels));
        juce::int64 got = 0;

        for (;;)
        {
            const auto wanted = std::min<juce::int64> (framesPerRead, readLimit - got);
            if (wanted <= 0)
                break;

            // A decoder error ends the reading like the end of the file does.
            const auto read = (int) sf_readf_float (handle.get(), interleaved.data(), wanted);
            if (read <= 0)
                break;

            if (got + read > capacity)
            {
                const auto grown = std::max (capacity * 2, got + read);
                if (! fitsInMemory (grown, channels, availableBytes))
                    return false;
                capacity = grown;
                buffer.setSize (channels, (int) capacity, true, true, false);
            }

            sanitise (interleaved.data(), read * channels);
            for (int c = 0; c < channels; ++c)
            {
                auto* dest = buffer.getWritePointer (c, (int) got);
                for (int i = 0; i < read; ++i)
                    dest[i] = interleaved[(size_t) (i * channels + c)];
            }
            got += read;
        }

        // A reading that stopped early keeps the stated length, silent after what was read;
        // an MP3 within a few frames of its stated length keeps what it decoded.
        const auto length = lengthKnown && got + (isMp3 ? mp3LengthSlack : 0) < stated ? stated : got;
        buffer.setSize (channels, (int) length, true, true, true);

        sample.buffer = std::move (buffer);
        sample.sampleRate = (double) info.samplerate;
        sample.lengthInSamples = length;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
