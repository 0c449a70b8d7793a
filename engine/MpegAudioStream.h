#pragma once

#include <juce_core/juce_core.h>

struct mpg123_handle_struct;

// An MP3 file decoded frame by frame through libmpg123, every frame to the last that decodes,
// files joined one after another included. A file whose start is damaged is refused. A first
// frame with a Xing/Info count, free format included, has the decoder's delay trimmed from the
// start, and LAME's delay too where its tag gives one; LAME's padding is trimmed from the end
// only when the count is the stream's, so a tagged file decodes to exactly the length that was
// encoded.
class MpegAudioStream
{
public:
    explicit MpegAudioStream (const juce::File& file);
    ~MpegAudioStream();

    MpegAudioStream (const MpegAudioStream&) = delete;
    MpegAudioStream& operator= (const MpegAudioStream&) = delete;

    bool openedOk() const noexcept { return handle != nullptr; }
    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

    // The length, in frames after trimming, that the first frame's Xing/Info or VBRI count
    // states, whether or not the stream holds that many; -1 when it states none.
    juce::int64 getStatedLength() const noexcept { return statedLength; }

    // Reads up to `frames` interleaved float frames, never more; 0 once the stream has ended, a
    // frame fails to decode or the format changes.
    int read (float* interleaved, int frames);

private:
    // Reads decoded frames as they come, before any trimming.
    int readUntrimmed (float* interleaved, int frames);

    mpg123_handle_struct* handle = nullptr;
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 statedLength = -1;
    juce::int64 framesToSkip = 0; // still to drop from the start
    juce::int64 framesLeft = -1;  // still to give before the padding; -1 for every frame
    bool ended = false;
};
