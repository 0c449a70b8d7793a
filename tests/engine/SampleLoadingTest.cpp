/*
 * Exercises ZindravelAudioProcessor::loadAudioFile against files that AudioFixtureFiles writes to
 * disk. The tests cover what a successful load installs: the buffer, the file rate, sourceBPM from
 * the name or the length, even slices, the straight pattern and the path. They also check that
 * failed loads leave all of that untouched, and cover cut-short files, concurrent loads and
 * extreme float data. Snapshot gathers every field a load replaces under one lock, so a whole
 * before and after state compares with a single ==.
 */
#include "AudioFixtureFiles.h"
#include "ProcessorFixture.h"

#include <thread>

namespace
{
// Everything a load replaces, read the way the editor reads it.
struct Snapshot
{
    // Both counts come from originalBuffer, not playBuffer.
    int channels = 0, samples = 0;
    double fileRate = 0.0;
    std::vector<float> slices;
    float sourceBpm = 0.0f;
    juce::String path;
    int pattern = 0;

    // Floats and doubles are compared exactly, because a failed load must leave identical values,
    // not just close ones.
    bool operator== (const Snapshot& o) const
    {
        return channels == o.channels && samples == o.samples && fileRate == o.fileRate && slices == o.slices
               && sourceBpm == o.sourceBpm && path == o.path && pattern == o.pattern;
    }
};

Snapshot snapshot (ZindravelAudioProcessor& p)
{
    // One lock around all the reads keeps a load on another thread from landing between them, so a
    // snapshot never mixes two files.
    const juce::ScopedLock sl (p.engine.lock);
    return { p.engine.originalBuffer.getNumChannels(), p.engine.originalBuffer.getNumSamples(), p.engine.fileSampleRate,
             p.engine.getSlicePoints(), p.parameters.getRawParameterValue ("sourceBPM")->load(), p.loadedFilePath,
             p.currentPattern };
}
} // namespace

class SampleLoading : public ProcessorFixture
{
protected:
    AudioFixtureFiles fixtures { "loading" };
};

TEST_F (SampleLoading, InstallsTheWholeFileWithItsTempoEvenSlicesAndTheStraightPattern)
{
    // Preparing at 44.1 kHz while the file is 48 kHz shows that the file's own rate is kept.
    processor.prepareToPlay (44100.0, blockSize);
    // Five slices and pattern 7 set beforehand show that a load keeps the slice count but respaces
    // it evenly and resets the pattern to 1.
    processor.engine.setEvenSlices (5);
    processor.applySequencerPattern (7, true);
    const auto source = AudioFixtureFiles::ramp (2, 24000);
    const auto file = fixtures.write ("amen_165bpm.wav", source, 48000);

    ASSERT_TRUE (processor.loadAudioFile (file));

    const juce::ScopedLock sl (processor.engine.lock);
    // Nothing is resampled: the engine plays at the ratio of the rates.
    EXPECT_EQ (processor.engine.originalBuffer.getNumChannels(), 2);
    EXPECT_EQ (processor.engine.playBuffer.getNumSamples(), 24000);
    EXPECT_EQ (processor.engine.fileSampleRate, 48000.0);
    EXPECT_FLOAT_EQ (processor.engine.playBuffer.getSample (1, 12000), source.getSample (1, 12000));
    EXPECT_FALSE (processor.engine.playBufferStretched);
    EXPECT_FLOAT_EQ (get ("sourceBPM"), 165.0f);
    // Five even slices give six points, 0, 0.2, 0.4, 0.6, 0.8 and 1.0.
    EXPECT_EQ (processor.engine.getSlicePoints(), (std::vector<float> { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f }));
    EXPECT_EQ (processor.currentPattern, 1);
    // The straight pattern plays every slice, so the step count follows the five slices.
    EXPECT_EQ ((int) get ("sequencerNumSteps"), 5);
    EXPECT_EQ (processor.loadedFilePath, file.getFullPathName());
}

TEST_F (SampleLoading, TakesTheTempoFromTheNameElseTheLengthElseKeepsIt)
{
    const struct
    {
        const char* name;
        double seconds;
        float expected;
    } cases[] = {
        { "loop.wav", 1.0, 120.0f },           // 2 beats at 120
        { "loop.wav", 0.5, 150.0f },           // no tempo: the parameter keeps its value
        { "loop_170bpm.wav", 0.5, 170.0f },    // the name wins over the length
        { "loop_170bpm.wav", 8.0, 170.0f },
        { "Break BPM 99.wav", 6.0, 160.0f },   // out-of-range name, length decides
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Resetting to 150 before each case makes "keeps its value" observable. In the 6 s case,
        // 160 BPM is exactly 16 beats, and in the 1 s case 120 BPM is 2 beats.
        set ("sourceBPM", 150.0f);
        // The length in samples is seconds times the 8 kHz rate; 6.0 s gives 48000 samples.
        const auto file = fixtures.write (c.name, AudioFixtureFiles::ramp (1, (int) (c.seconds * 8000)), 8000);
        ASSERT_TRUE (processor.loadAudioFile (file));
        EXPECT_FLOAT_EQ (get ("sourceBPM"), c.expected);
    }
}

TEST_F (SampleLoading, LoadsEveryFormatFromItsName)
{
    for (const auto* name : { "a.wav", "b.aiff", "c.flac", "d.ogg", "e.mp3" })
    {
        SCOPED_TRACE (name);
        // MP3 cases run only when AudioFixtureFiles::haveLame() is true, as everywhere in this
        // file.
        if (juce::String (name).endsWith (".mp3") && ! AudioFixtureFiles::haveLame())
            continue;
        const auto file = fixtures.write (name, AudioFixtureFiles::ramp (1, 44100), 44100);
        ASSERT_TRUE (processor.loadAudioFile (file));
        EXPECT_EQ (processor.loadedFilePath, file.getFullPathName());
        // Only a lower bound on the decoded length is required across formats here.
        EXPECT_GE (snapshot (processor).samples, 44100);
    }
}

TEST_F (SampleLoading, AFailedLoadChangesNothing)
{
    const auto good = fixtures.write ("first_140bpm.wav", AudioFixtureFiles::ramp (2, 9600), 48000);
    ASSERT_TRUE (processor.loadAudioFile (good));
    // Custom slice points and pattern 4 make any reset to even slices or to pattern 1 visible in
    // the snapshot.
    processor.engine.setSlicePoints ({ 0.0f, 0.3f, 1.0f });
    processor.applySequencerPattern (4, true);
    const auto before = snapshot (processor);

    const auto source = AudioFixtureFiles::ramp (2, 44100);
    // The bad files are a missing file, a zero-byte file and a text file. Each has a tempo in its
    // name, so a tempo leaking into sourceBPM before the load fails would break the snapshot
    // comparison.
    std::vector<juce::File> bad {
        fixtures.folder().getChildFile ("missing_120bpm.wav"),
        fixtures.withBytes ("empty_120bpm.flac", {}),
        fixtures.withBytes ("notes_120bpm.txt", juce::MemoryBlock ("not audio", 9)),
    };
    for (const auto* ext : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        if (juce::String (ext) == ".mp3" && ! AudioFixtureFiles::haveLame())
            continue;
        const auto whole = fixtures.write (juce::String ("whole") + ext, source, 44100);
        // Adds a damaged copy, in each format, of a file that on its own would load.
        bad.push_back (fixtures.corrupted (whole, 0, 48, juce::String ("noise_120bpm") + ext));
    }

    for (const auto& file : bad)
    {
        EXPECT_FALSE (processor.loadAudioFile (file)) << file.getFileName();
        // Each failed load must leave every snapshot field equal to the state before it.
        EXPECT_TRUE (snapshot (processor) == before) << file.getFileName();
    }
}

TEST_F (SampleLoading, AFileCutShortInstallsAtTheLengthItsHeaderStates)
{
    set ("sourceBPM", 150.0f);
    processor.engine.setEvenSlices (4);
    processor.applySequencerPattern (7, true);

    // The header states 4 s (8 beats at 120); the 3 s the file still holds would say 160.
    const auto source = AudioFixtureFiles::ramp (1, 4 * 8000);
    const auto whole = fixtures.write ("whole.wav", source, 8000);
    const auto cut = fixtures.truncated (whole, whole.getSize() - 8000 * 4, "cut.wav");
    ASSERT_TRUE (processor.loadAudioFile (cut));

    {
        const juce::ScopedLock sl (processor.engine.lock);
        // The buffer is sized from the header's stated length, not from the data that survived.
        ASSERT_EQ (processor.engine.originalBuffer.getNumSamples(), 4 * 8000);
        EXPECT_NEAR (processor.engine.originalBuffer.getSample (0, 3 * 8000 - 1), source.getSample (0, 3 * 8000 - 1), 1.0e-6f);
        // The missing last second, samples 24000 to 31999, is installed as zeros.
        EXPECT_EQ (processor.engine.originalBuffer.getMagnitude (0, 3 * 8000, 8000), 0.0f);
    }
    // The tempo follows the stated 4 s: 8 beats at 120 BPM.
    EXPECT_FLOAT_EQ (get ("sourceBPM"), 120.0f);
    EXPECT_EQ (processor.engine.getSlicePoints(), (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }));
    EXPECT_EQ (processor.currentPattern, 1);
    EXPECT_EQ (processor.loadedFilePath, cut.getFullPathName());

    // The other formats, cut in half, install too.
    for (const auto* ext : { ".aiff", ".flac", ".ogg", ".mp3" })
    {
        if (juce::String (ext) == ".mp3" && ! AudioFixtureFiles::haveLame())
            continue;
        const auto wholeFile = fixtures.write (juce::String ("whole") + ext, AudioFixtureFiles::noise (2, 44100), 44100);
        // Cuts each file to half its byte size; the load must still succeed and record the path.
        const auto half = fixtures.truncated (wholeFile, wholeFile.getSize() / 2, juce::String ("half_120bpm") + ext);
        EXPECT_TRUE (processor.loadAudioFile (half)) << ext;
        EXPECT_EQ (processor.loadedFilePath, half.getFullPathName()) << ext;
    }
}

TEST_F (SampleLoading, ASecondLoadStopsTheSoundingSliceAndStartsAgainFromEvenSlices)
{
    ASSERT_TRUE (processor.loadAudioFile (fixtures.write ("first.wav", AudioFixtureFiles::ramp (1, 48000), 48000)));
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    runBlocks (4);
    ASSERT_TRUE (processor.engine.isPlaying());
    // The slice count is captured before the second load, which keeps it but respaces the slices
    // evenly over the new, longer sample.
    const int slices = (int) processor.engine.getSlicePoints().size() - 1;

    ASSERT_TRUE (processor.loadAudioFile (fixtures.write ("second.wav", AudioFixtureFiles::ramp (1, 96000), 48000)));

    EXPECT_FALSE (processor.engine.isPlaying());
    EXPECT_EQ (snapshot (processor).samples, 96000);
    const auto points = processor.engine.getSlicePoints();
    ASSERT_EQ ((int) points.size(), slices + 1);
    for (int i = 0; i <= slices; ++i)
        EXPECT_FLOAT_EQ (points[(size_t) i], (float) i / (float) slices);
    EXPECT_EQ (processor.currentPattern, 1);
}

TEST_F (SampleLoading, LoadsFromTwoThreadsNeverMixTwoFiles)
{
    const juce::File files[] = {
        fixtures.write ("short_110bpm.wav", AudioFixtureFiles::ramp (1, 4000), 44100),
        fixtures.write ("long_190bpm.aiff", AudioFixtureFiles::ramp (2, 30000), 22050),
    };

    // Each thread loads its file 25 times while the main thread renders 50 blocks. Afterwards the
    // recorded path, sample count, channel count and tempo must all belong to the same file.
    auto loadMany = [&] (const juce::File& file)
    {
        for (int i = 0; i < 25; ++i)
            processor.loadAudioFile (file);
    };
    std::thread a (loadMany, files[0]);
    std::thread b (loadMany, files[1]);
    for (int i = 0; i < 50; ++i)
        runBlock();
    a.join();
    b.join();

    const auto s = snapshot (processor);
    const bool fromShort = s.path == files[0].getFullPathName();
    EXPECT_EQ (s.samples, fromShort ? 4000 : 30000);
    EXPECT_EQ (s.channels, fromShort ? 1 : 2);
    EXPECT_FLOAT_EQ (s.sourceBpm, fromShort ? 110.0f : 190.0f);
}

TEST_F (SampleLoading, Mp3LengthsGiveTheTempoTheirDurationSays)
{
    if (! AudioFixtureFiles::haveLame())
        GTEST_SKIP() << "lame is not installed";

    // Decoded without the encoder's delay and padding, so the length is the source's.
    const struct
    {
        double seconds;
        float expected;
    } cases[] = { { 8.0, 120.0f }, { 3.4286, 140.0f }, { 1.0, 120.0f }, { 6.0, 160.0f }, { 4.8, 100.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        set ("sourceBPM", 150.0f);
        // Rounds to whole samples; 3.4286 × 44100 = 151201.26, giving 151201.
        const auto samples = (int) std::lround (c.seconds * 44100);
        const auto file = fixtures.write ("loop" + juce::String (c.seconds) + ".mp3", AudioFixtureFiles::ramp (1, samples), 44100);
        ASSERT_TRUE (processor.loadAudioFile (file));
        // An exact length is expected, so any leftover decoder padding would fail this.
        EXPECT_EQ (snapshot (processor).samples, samples);
        EXPECT_FLOAT_EQ (get ("sourceBPM"), c.expected);
    }
}

TEST_F (SampleLoading, AFloatFileOfEnormousValuesPlaysFinite)
{
    // Every sample near the top of float's range: interpolation, voice sums and gain
    // would overflow to infinity and NaN.
    juce::MemoryOutputStream out;
    const int frames = 48000;
    // A hand-written WAV header. The RIFF size is 36 plus the data bytes. Format tag 3 is IEEE
    // float, with 2 channels at 48 kHz. The byte rate is 48000 × 8 and each frame is two 4-byte
    // floats, so the block align is 8 and the bit depth 32.
    out.write ("RIFF", 4);
    out.writeInt (36 + frames * 8);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3);
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 8);
    out.writeShort (8);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt (frames * 8);
    for (int i = 0; i < frames * 2; ++i)
        out.writeFloat ((i % 3 == 0 ? -3.0e38f : 3.0e38f) * (1.0f - (float) (i % 7) * 0.01f));
    const auto file = fixtures.withBytes ("hot_120bpm.wav", out.getMemoryBlock());

    ASSERT_TRUE (processor.loadAudioFile (file));
    // Maximum output gain, +24 dB, on top of near-maximal samples.
    set ("outputVolume", 24.0f);
    for (int note = 0; note < 8; ++note)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + note, (juce::uint8) 127), note * 8);

    for (int block = 0; block < 40; ++block)
    {
        runBlock();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << block << " " << ch << " " << i;
        if (block % 5 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 8, (juce::uint8) 127), 0);
    }
}
