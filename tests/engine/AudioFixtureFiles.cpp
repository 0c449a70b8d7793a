/*
 * Builds audio test files on disk. The constructor makes a fresh folder for one test, keyed by the
 * given name, the running gtest test's name and the process id, and every later call writes into
 * that folder. write encodes a float buffer chosen by file extension: JUCE writers handle WAV and
 * AIFF, libsndfile handles FLAC and Ogg Vorbis, and an external lame process handles MP3 by way of
 * an intermediate WAV. ramp and noise give deterministic buffers, while truncated and corrupted
 * make damaged copies of existing files through withBytes.
 */
#include "AudioFixtureFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <vector>

// libsndfile 1.2.0 leaves libvorbis's stream information allocated when it refuses a
// damaged Ogg file (a few kilobytes per refusal); the leak checker is told of it here.
extern "C" const char* __lsan_default_suppressions()
{
    // Each newline-ended rule tells the leak checker to ignore leaks whose allocation stack
    // contains the named function.
    return "leak:vorbis_info_init\n";
}

namespace
{
// FLAC and Ogg Vorbis are written by libsndfile: the framework's own encoders are not built.
bool writeWithSndfile (const juce::File& file, int format, const juce::AudioBuffer<float>& buffer, double rate)
{
    // Value-initialised so that every field not set below starts at zero.
    SF_INFO info {};
    info.samplerate = (int) rate;
    info.channels = buffer.getNumChannels();
    info.format = format;

    // If the format bits name a combination libsndfile cannot write, sf_open returns null and the
    // helper reports false.
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
        return false;

    // The quality is set after opening and before any frames are written; its return value is
    // ignored, so a refusal leaves the encoder's default quality.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
    {
        double quality = 0.5;
        sf_command (handle, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof (quality));
    }

    const int channels = buffer.getNumChannels(), frames = buffer.getNumSamples();
    // libsndfile takes frames interleaved, with sample c of frame i at i*channels+c; for stereo,
    // frame 3's right sample goes to index 7.
    std::vector<float> interleaved ((size_t) (channels * frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] = buffer.getSample (c, i);

    // The handle is closed even after a short write, and the result is true only if all frames
    // were written and the close succeeded.
    const bool complete = sf_writef_float (handle, interleaved.data(), frames) == frames;
    return sf_close (handle) == 0 && complete;
}
} // namespace

AudioFixtureFiles::AudioFixtureFiles (const juce::String& testName)
{
    // A non-empty ZINDRAVEL_TEST_ARTEFACTS chooses the root; otherwise the system temp folder is
    // used.
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZINDRAVEL_TEST_ARTEFACTS", {});
    const auto root = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    // ctest runs each test in its own process, side by side: the folder is the test's own.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named testName-gtestName-pid, for example "Loader-ReadsFlac-4321"; outside a
    // running test the middle part is empty ("Loader--4321"). Deleting it first clears anything
    // left by an earlier process with the same id.
    dir = root.getChildFile ("fixtures")
              .getChildFile (testName + "-" + (test != nullptr ? juce::String (test->name()) : juce::String())
                             + "-" + juce::String ((int) getpid()));
    dir.deleteRecursively();
    dir.createDirectory();
}

juce::AudioBuffer<float> AudioFixtureFiles::ramp (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (c % 2 == 0 ? 1.0f : -1.0f) * (-0.9f + 1.8f * (float) i / (float) samples));
    return buffer;
}

juce::AudioBuffer<float> AudioFixtureFiles::noise (int channels, int samples)
{
    // The fixed seed gives the same buffer on every call. Channels are drawn one after another, so
    // channel 1 continues the sequence rather than repeating channel 0.
    juce::Random random (2024);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    return buffer;
}

bool AudioFixtureFiles::haveLame()
{
    return juce::File ("/usr/bin/lame").existsAsFile();
}

juce::File AudioFixtureFiles::write (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate)
{
    const auto file = dir.getChildFile (name);
    // The old file is removed first, so a failed encode cannot leave a stale file that the MP3
    // branch's existence check would accept.
    file.deleteFile();
    const auto ext = file.getFileExtension().toLowerCase();

    if (ext == ".mp3")
    {
        // The recursive call writes a 32-bit WAV named with ".source.wav" appended; it stays in
        // the folder next to the MP3.
        const auto wav = write (name + ".source.wav", buffer, rate);
        juce::ChildProcess lame;
        if (! haveLame() || ! lame.start (juce::StringArray { "/usr/bin/lame", "--quiet", "-b", "128",
                                                                wav.getFullPathName(), file.getFullPathName() }))
            return {};
        // Success is judged only by whether the output file exists afterwards, not by lame's exit
        // code.
        lame.waitForProcessToFinish (30000);
        return file.existsAsFile() ? file : juce::File();
    }

    std::unique_ptr<juce::AudioFormat> format;
    int bits = 16;
    if (ext == ".wav")
    {
        format = std::make_unique<juce::WavAudioFormat>();
        // WAV is written at 32 bits and AIFF at 16. The extension is lower-cased first, so ".WAV"
        // matches too.
        bits = 32;
    }
    else if (ext == ".aif" || ext == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
        return writeWithSndfile (file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, buffer, rate) ? file : juce::File();
    else if (ext == ".ogg")
        return writeWithSndfile (file, SF_FORMAT_OGG | SF_FORMAT_VORBIS, buffer, rate) ? file : juce::File();
    else
        return {};

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return {};

    // The writer takes ownership of the stream only when it is created. The stream is therefore
    // released only after a non-null writer; on failure the unique_ptr still deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return {};
    // Destroying the writer finishes the file and closes the stream before the path is returned.
    writer.reset();
    return file;
}

juce::File AudioFixtureFiles::withBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = dir.getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::File AudioFixtureFiles::truncated (const juce::File& source, juce::int64 bytes, const juce::String& name)
{
    juce::MemoryBlock data;
    source.loadFileAsData (data);
    // The requested length is clamped to [0, size]: a negative count gives an empty file and an
    // oversized one gives a full copy, while 400 bytes of a 1000-byte source keeps bytes 0 to 399.
    data.setSize ((size_t) juce::jlimit<juce::int64> (0, (juce::int64) data.getSize(), bytes));
    return withBytes (name, data);
}

juce::File AudioFixtureFiles::corrupted (const juce::File& source, juce::int64 offset, int count, const juce::String& name)
{
    juce::MemoryBlock data;
    source.loadFileAsData (data);
    // The fixed seed makes the damage identical on every run. Bytes offset to offset+count-1 are
    // replaced but the loop stops at the end of the data, so offset 44 with count 16 on a 50-byte
    // file changes only bytes 44 to 49.
    juce::Random random (1234);
    for (int i = 0; i < count && offset + i < (juce::int64) data.getSize(); ++i)
        data[(size_t) (offset + i)] = (char) random.nextInt (256);
    return withBytes (name, data);
}
