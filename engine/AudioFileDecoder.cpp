#include "AudioFileDecoder.h"

#include <FLAC/stream_decoder.h>

#include <cmath>

namespace
{
// Passes reads through to the file and notes when one comes back short: the WAV and AIFF
// readers only ask for bytes their header promised, and pad what is missing with silence.
class ShortReadWatcher : public juce::InputStream
{
public:
    ShortReadWatcher (std::unique_ptr<juce::InputStream> sourceIn, bool& shortReadIn)
        : source (std::move (sourceIn)), shortRead (shortReadIn) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

    int read (void* dest, int numBytes) override
    {
        const int got = source->read (dest, numBytes);
        if (got < numBytes)
            shortRead = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool& shortRead;
};

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

bool isFlac (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "FLAC file";
}

struct FlacTally
{
    juce::int64 samples = 0;
    bool damaged = false;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> AudioFileDecoder::createReader (juce::AudioFormatManager& formats,
                                                                         const juce::File& file,
                                                                         bool& shortRead)
{
    // Same order and name test as the manager's own lookup; a format that accepts the
    // name but not the content is passed over.
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;

        auto watched = std::make_unique<ShortReadWatcher> (std::move (stream), shortRead);
        if (auto* reader = format->createReaderFor (watched.get(), false))
        {
            watched.release();
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return nullptr;
}

bool AudioFileDecoder::isSane (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto channels = (juce::int64) reader.numChannels;
    const auto length = reader.lengthInSamples;

    if (channels < 1 || channels > maxChannels)
        return false;
    if (length < 0 || length > std::numeric_limits<int>::max() || length * channels > maxTotalSamples)
        return false;
    if (! std::isfinite (reader.sampleRate) || reader.sampleRate < 0.0)
        return false;

    if (isUncompressed (reader))
    {
        // Other widths decode as garbage or divide by a zero frame size.
        const auto bits = reader.bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return false;
        // A header that promises more audio than the file holds.
        if (length * channels * (bits / 8) > file.getSize())
            return false;
    }

    return true;
}

bool AudioFileDecoder::flacDeliversEverySample (const juce::File& file, juce::int64 expectedLength)
{
    // The framework's FLAC reader pads a cut-off stream with silence and says nothing, so
    // the frames are counted once more here, straight through the library.
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return false;

    FlacTally tally;
    auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* client)
    {
        static_cast<FlacTally*> (client)->samples += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        static_cast<FlacTally*> (client)->damaged = true;
    };

    bool complete = false;
    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &tally)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        complete = FLAC__stream_decoder_process_until_end_of_stream (decoder)
                   && ! tally.damaged && tally.samples >= expectedLength;
        FLAC__stream_decoder_finish (decoder);
    }

    FLAC__stream_decoder_delete (decoder);
    return complete;
}

bool AudioFileDecoder::decode (juce::AudioFormatManager& formats, const juce::File& file, Sample& sample)
{
    // A folder opens as a stream that never ends, and the FLAC reader would wait on it forever.
    if (! file.existsAsFile())
        return false;

    bool shortRead = false;
    auto reader = createReader (formats, file, shortRead);
    if (reader == nullptr || ! isSane (*reader, file))
        return false;

    const int channels = (int) reader->numChannels;
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (channels, length);

    shortRead = false;
    if (! reader->read (&buffer, 0, length, 0, true, true))
        return false;
    if (shortRead && isUncompressed (*reader))
        return false;
    if (isFlac (*reader) && ! flacDeliversEverySample (file, reader->lengthInSamples))
        return false;

    // A damaged float file can hold NaN or infinity; the audio must never carry them.
    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    sample.buffer = std::move (buffer);
    sample.sampleRate = reader->sampleRate;
    sample.lengthInSamples = reader->lengthInSamples;
    return true;
}
