/*
 * Fuzzes the processor's state restore and its audio file loading with seeded random damage. The
 * state test saves a configured processor once, then feeds it 3000 blobs: either raw byte damage
 * to the saved binary, or blobs rebuilt from token-mutated XML text. After each restore it checks
 * slice and parameter invariants, and for unparsable blobs it checks that the saved state and the
 * restore counter are unchanged. The loader test damages files in up to five formats and checks
 * that a successful load agrees with the decoder's layout and magnitude bound, while a failed load
 * leaves buffer, slices and path as they were.
 */
#include "AudioFixtureFiles.h"
#include "ProcessorFixture.h"

#include "engine/AudioFileDecoder.h"
#include "engine/StateFormat.h"

#include <limits>
#include <random>

// Thousands of damaged state blobs and hundreds of damaged audio files, from fixed seeds.
// Whatever comes in, the processor keeps sound invariants and the audio stays finite;
// input that is refused leaves the previous state exactly as it was.

namespace
{
// The framework's binary XML: magic, text length, the text and a terminating zero.
juce::MemoryBlock blobOfText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    const auto utf8 = text.toUTF8();
    // The length excludes the terminating zero, but all bytes are written: "ab" has sizeInBytes 3,
    // so it writes length 2 followed by three bytes.
    out.writeInt ((int) utf8.sizeInBytes() - 1);
    out.write (utf8.getAddress(), utf8.sizeInBytes());
    return out.getMemoryBlock();
}

// Base64 of the full saved state turns two states into comparable strings, which is how a refused
// blob is shown to have changed nothing.
juce::String savedText (ZindravelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toBase64Encoding();
}

// Slices must start at 0, end at 1 and rise strictly, so no slice has zero or negative width;
// every parameter value must be finite.
void expectSoundInvariants (ZindravelAudioProcessor& p)
{
    const auto points = p.engine.getSlicePoints();
    ASSERT_GE (points.size(), 2u);
    EXPECT_EQ (points.front(), 0.0f);
    EXPECT_EQ (points.back(), 1.0f);
    for (size_t i = 1; i < points.size(); ++i)
        ASSERT_LT (points[i - 1], points[i]);

    for (auto* parameter : p.getParameters())
        ASSERT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (64);
}

std::string mutateText (std::string text, std::mt19937& rng)
{
    static const char* const tokens[] = { "nan", "inf", "-inf", "1e999", "-1", ",", ";", ":", "\"", "<", ">",
                                          "&amp;", "0", "999999999999", "", "/", "C:\\x.wav", "ccMappings=\"1:2\"",
                                          "<CCMappings><Mapping control=\"3\" cc=\"4\"/></CCMappings>",
                                          // Constructs the framework's own parser looped or overflowed on.
                                          "<?p?>", "&#x", "&#", "&e;", "<![CDATA[", "]]>", "<!--", "-->",
                                          "<!DOCTYPE a [<!ENTITY e \"&e;\">]>" };
    // There are one to four edits, and the loop stops early if erasing has emptied the text.
    const int edits = 1 + (int) (rng() % 4);
    for (int e = 0; e < edits && ! text.empty(); ++e)
    {
        const size_t at = rng() % text.size();
        switch (rng() % 4)
        {
            // Replaces one character with printable ASCII, 32 through 126.
            case 0: text[at] = (char) (32 + rng() % 95); break;
            case 1: text.insert (at, tokens[rng() % std::size (tokens)]); break;
            // The erase is clamped to the end: with size 10 and at 7, at most 3 characters go,
            // whatever the random length.
            case 2: text.erase (at, std::min<size_t> (text.size() - at, 1 + rng() % 12)); break;
            // Duplicates up to 23 characters from a random position; substr clamps the count when
            // it runs past the end.
            default: text.insert (at, text.substr (rng() % text.size(), rng() % 24)); break;
        }
    }
    return text;
}
} // namespace

class StateFuzz : public ProcessorFixture
{
protected:
    AudioFixtureFiles fixtures { "state-fuzz" };
};

TEST_F (StateFuzz, DamagedStatesNeverBreakTheProcessor)
{
    // A loaded file, a CC mapping and uneven slice points give the seed state real values for
    // damage to hit.
    const auto file = fixtures.write ("fuzz_130bpm.wav", slicedLevels (8, 600), 48000);
    ASSERT_TRUE (processor.loadAudioFile (file));
    processor.ccMappingManager.setMapping (5, 42);
    processor.engine.setSlicePoints ({ 0.0f, 0.1f, 0.11f, 0.5f, 1.0f }, false);

    juce::MemoryBlock seedBlob;
    processor.getStateInformation (seedBlob);
    auto seedXml = StateFormat::readBinaryXml (seedBlob.getData(), (int) seedBlob.getSize());
    ASSERT_NE (seedXml, nullptr);
    // Single-line text lets every mutation work on one flat string.
    const auto seedText = seedXml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    std::mt19937 rng (20240611);
    midi.addEvent (juce::MidiMessage::noteOn (1, 3, (juce::uint8) 100), 0);

    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock blob;
        // Every fifth iteration, starting with the first, damages the binary bytes; the rest
        // mutate the text.
        if (i % 5 == 0)
        {
            // Raw byte damage to the binary form.
            blob = seedBlob;
            for (int e = 0; e < 1 + (int) (rng() % 6); ++e)
                blob[(size_t) (rng() % blob.getSize())] = (char) (rng() % 256);
            // One time in three the blob is also cut to a random shorter size, which can be zero.
            if (rng() % 3 == 0)
                blob.setSize (rng() % blob.getSize());
        }
        else
        {
            blob = blobOfText (juce::String (mutateText (seedText, rng)));
        }

        // The same reading the processor does: the framework's parser can hang on damaged text.
        const auto parses = StateFormat::readBinaryXml (blob.getData(), (int) blob.getSize()) != nullptr;
        // The snapshot is taken only for blobs that will not parse, because only those must leave
        // the state unchanged; a parsable blob may legitimately alter it.
        const auto before = parses ? juce::String() : savedText (processor);
        const int count = processor.hostStateRestoreCount.load();

        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        if (! parses)
        {
            ASSERT_EQ (processor.hostStateRestoreCount.load(), count) << i;
            ASSERT_EQ (savedText (processor), before) << i;
        }
        expectSoundInvariants (processor);

        // Every tenth restore is followed by rendering a block with the note on, so damaged values
        // reach the audio path.
        if (i % 10 == 0)
        {
            runBlock();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, buffer.getNumSamples()))) << i;
        }
    }
}

class LoaderFuzz : public ProcessorFixture
{
protected:
    AudioFixtureFiles fixtures { "loader-fuzz" };
};

TEST_F (LoaderFuzz, DamagedFilesLoadOrChangeNothing)
{
    std::vector<juce::File> seeds;
    for (const auto* name : { "s.wav", "s.aiff", "s.flac", "s.ogg", "s.mp3" })
        if (auto f = fixtures.write (name, AudioFixtureFiles::ramp (2, 3000), 22050); f.existsAsFile())
            seeds.push_back (f);
    // At least four seed files are required, so one format may fail to write.
    ASSERT_GE (seeds.size(), 4u);
    // Loading a real file first means failed loads are compared against a non-empty prior state.
    ASSERT_TRUE (processor.loadAudioFile (seeds[0]));

    std::mt19937 rng (77);
    for (int i = 0; i < 400; ++i)
    {
        const auto& seed = seeds[(size_t) i % seeds.size()];
        juce::MemoryBlock data;
        seed.loadFileAsData (data);

        // Most damage goes where the headers are.
        const auto headerBytes = std::min<size_t> (data.getSize(), 160);
        for (int e = 0; e < 1 + (int) (rng() % 8); ++e)
        {
            // One edit in four lands anywhere in the file; the rest land in the header region.
            const size_t at = rng() % 4 == 0 ? rng() % data.getSize() : rng() % headerBytes;
            data[at] = (char) (rng() % 3 == 0 ? 0xff : rng() % 256);
        }
        // Finite but enormous samples, as a damaged float file holds them.
        if (seed.hasFileExtension ("wav") && rng() % 2 == 0)
            for (int e = 0; e < 1 + (int) (rng() % 64); ++e)
            {
                const float huge = (rng() % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max() / (float) (1 + rng() % 8);
                // Offsets step in 4-byte units after the first 44 bytes: a 1000-byte file gives
                // 239 slots, from 44 to 996.
                const size_t at = 44 + 4 * (rng() % ((data.getSize() - 44) / 4));
                // Guards against a write running past the end.
                if (at + 4 <= data.getSize())
                    data.copyFrom (&huge, (int) at, 4);
            }
        // Truncation comes last, so it can also cut into injected samples.
        if (rng() % 4 == 0)
            data.setSize (rng() % data.getSize());

        const auto file = fixtures.withBytes ("m" + juce::String (i) + seed.getFileExtension(), data);

        // These snapshots are what a failed load must leave untouched.
        std::vector<float> slicesBefore = processor.engine.getSlicePoints();
        const int samplesBefore = processor.engine.originalBuffer.getNumSamples();
        const auto pathBefore = processor.loadedFilePath;

        if (processor.loadAudioFile (file))
        {
            // The engine lock is held while the buffer is inspected.
            const juce::ScopedLock sl (processor.engine.lock);
            const auto& b = processor.engine.originalBuffer;
            ASSERT_GE (b.getNumChannels(), 1);
            ASSERT_LE (b.getNumChannels(), 64);
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                ASSERT_LE (b.getMagnitude (ch, 0, b.getNumSamples()), AudioFileDecoder::maxSampleMagnitude) << file.getFileName();
            ASSERT_EQ (processor.loadedFilePath, file.getFullPathName());

            // Whatever damage did to its header, the layout is the one the load gave.
            AudioFileDecoder::Layout layout;
            // Re-reading the damaged file's layout must reproduce exactly the frames and channels
            // the load produced.
            ASSERT_TRUE (AudioFileDecoder::readLayout (file, layout)) << file.getFileName();
            ASSERT_EQ (layout.frames, b.getNumSamples()) << file.getFileName();
            ASSERT_EQ (layout.channels, b.getNumChannels()) << file.getFileName();
        }
        else
        {
            ASSERT_EQ (processor.engine.originalBuffer.getNumSamples(), samplesBefore) << file.getFileName();
            ASSERT_EQ (processor.engine.getSlicePoints(), slicesBefore) << file.getFileName();
            ASSERT_EQ (processor.loadedFilePath, pathBefore) << file.getFileName();
        }
        // Each damaged file is deleted once it has been checked, so files from 400 iterations do
        // not pile up.
        file.deleteFile();

        if (i % 4 == 0)
        {
            // Because i is a multiple of 4 here, the note number cycles through 0, 4, 8 and 12,
            // reaching different slices.
            midi.addEvent (juce::MidiMessage::noteOn (1, i % 16, (juce::uint8) 100), 0);
            runBlock();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, buffer.getNumSamples()))) << i;
        }
    }
}
