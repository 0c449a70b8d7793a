/*
 * Tests how the processor saves its state for the host and reads it back. The helpers turn XML
 * into the framework's binary blob and back, build a default state for tests to change, and read
 * back the mapping table. Most tests follow the same steps: change a default state, pass it to
 * setStateInformation as a host would, then check parameters, slice points, loaded file, mappings
 * and hostStateRestoreCount. Other tests feed damaged, hostile, huge or concurrent input and
 * require the earlier state to survive, or to be read within a time limit.
 */
#include "AudioFixtureFiles.h"
#include "ProcessorFixture.h"

#include "FinishesWithin.h"
#include "engine/StateFormat.h"

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

namespace
{
// Wraps the element in the framework's binary form (header, then text), which is the input
// setStateInformation expects from a host.
juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Returns null if the processor's bytes don't parse. Callers dereference the result directly, so
// each call also requires the save to be valid.
std::unique_ptr<juce::XmlElement> saved (ZindravelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Narrows the size to int. The negative-size case calls setStateInformation directly instead.
void restore (ZindravelAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Flattens the mapping tree into control to cc. If two entries share a control, the later one
// wins, as with any std::map assignment.
std::map<int, int> mappingsOf (const ZindravelAudioProcessor& p)
{
    std::map<int, int> result;
    for (const auto& m : p.ccMappingManager.toValueTree())
        result[(int) m.getProperty ("control")] = (int) m.getProperty ("cc");
    return result;
}

// A saved state of a default instance with its parameters, to which tests add attributes.
std::unique_ptr<juce::XmlElement> defaultState()
{
    // Removing slicePositions means a restore of this state carries no slice layout of its own.
    // Tests that need one set it explicitly.
    ZindravelAudioProcessor fresh;
    auto xml = saved (fresh);
    xml->removeAttribute ("slicePositions");
    return xml;
}

// Returns null when no child has this id. Tests dereference the result at once, so the id must be
// one of the saved parameters.
juce::XmlElement* paramEntry (juce::XmlElement& xml, const juce::String& id)
{
    for (auto* child : xml.getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}
} // namespace

class HostState : public ProcessorFixture
{
protected:
    // Each test writes its audio files through this helper into a folder named "state".
    AudioFixtureFiles fixtures { "state" };
};

TEST_F (HostState, AFreshInstanceSavesItsParametersAndEightEvenSlicesOnly)
{
    ZindravelAudioProcessor fresh;
    const auto xml = saved (fresh);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ZindravelParams"));
    // The parameter count is fixed here, so adding or removing a parameter means updating it.
    EXPECT_EQ (xml->getNumChildElements(), 47);
    // Eight even slices give nine boundaries from 0 to 1 in steps of 1/8, written with six
    // decimals.
    EXPECT_EQ (xml->getStringAttribute ("slicePositions"),
               "0.000000,0.125000,0.250000,0.375000,0.500000,0.625000,0.750000,0.875000,1.000000");
    EXPECT_FALSE (xml->hasAttribute ("loadedFile"));
    EXPECT_FALSE (xml->hasAttribute ("ccMappings"));
}

TEST_F (HostState, RoundTripsParametersMappingsFileAndTheUsersOwnSliceLayout)
{
    const auto file = fixtures.write ("loop_170bpm.wav", AudioFixtureFiles::ramp (2, 48000), 48000);
    ASSERT_TRUE (processor.loadAudioFile (file));
    set ("numSlices", 4.0f);
    set ("rate", 1.5f);
    set ("playbackMode", 3.0f);
    runBlock();
    // Two markers 10 ms apart: closer than an analysed list would keep them.
    const std::vector<float> layout { 0.0f, 0.25f, 0.26f, 0.7f, 1.0f };
    // The 0.25 and 0.26 pair checks that the restore keeps the user's layout as written, without
    // thinning it.
    processor.engine.setSlicePoints (layout, false);
    processor.ccMappingManager.setMapping (5, 42);
    processor.ccMappingManager.setMapping (23, 7);

    const auto xml = saved (processor);
    EXPECT_EQ (xml->getStringAttribute ("loadedFile"), file.getFullPathName());
    EXPECT_EQ (xml->getStringAttribute ("slicePositions"), "0.000000,0.250000,0.260000,0.700000,1.000000");
    // Mappings are written as control:cc pairs joined by ';'. Their order isn't asserted, so each
    // pair is checked by membership.
    const auto pairs = juce::StringArray::fromTokens (xml->getStringAttribute ("ccMappings"), ";", {});
    EXPECT_EQ (pairs.size(), 2);
    EXPECT_TRUE (pairs.contains ("5:42") && pairs.contains ("23:7"));

    ZindravelAudioProcessor other;
    // The second instance is prepared and runs one block after the restore, so the checks below
    // see state that has been through the audio path.
    other.prepareToPlay (sampleRate, blockSize);
    restore (other, blobOf (*xml));
    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer none;
    other.processBlock (out, none);

    EXPECT_EQ (mappingsOf (other), (std::map<int, int> { { 5, 42 }, { 23, 7 } }));
    EXPECT_EQ (other.loadedFilePath, file.getFullPathName());
    EXPECT_EQ (other.engine.getSlicePoints(), layout); // survives the block's slice-count check
    // sourceBPM is compared too: the file's tempo must come back the same as it was saved.
    for (const auto* id : { "numSlices", "rate", "playbackMode", "sourceBPM" })
        EXPECT_EQ (other.parameters.getRawParameterValue (id)->load(), get (id)) << id;
    // One accepted restore raises the counter by exactly one.
    EXPECT_EQ (other.hostStateRestoreCount.load(), 1);
}

TEST_F (HostState, ReadsTheMappingTextLeniently)
{
    // Tracing the first case: "5 : 42" is trimmed to 5 and 42, the empty piece and "x" (no colon)
    // are skipped, "1:2:3" has three fields and is dropped, and "7:-1" keeps its sign.
    // Out-of-range numbers clamp to the int limits.
    const struct
    {
        const char* text;
        std::map<int, int> expected;
    } cases[] = {
        { "5 : 42;;x;1:2:3;7:-1", { { 5, 42 }, { 7, -1 } } },
        { " 3:4 ; 3:9 ", { { 3, 9 } } },                  // a later pair for the same control wins
        { "12abc:+15xyz", { { 12, 15 } } },                // digits up to the first other character
        { "q:r", { { 0, 0 } } },                           // no leading digits read as 0
        { "99999999999:-99999999999", { { std::numeric_limits<int>::max(), std::numeric_limits<int>::min() } } },
        { ":::;;", { { 1, 1 } } },                         // yields nothing: mappings stay
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The table is emptied first and then seeded with 1:1. Any text that yields a pair
        // replaces the whole table, and the last case shows that text yielding nothing keeps it.
        processor.ccMappingManager.fromValueTree (juce::ValueTree ("CCMappings"));
        processor.ccMappingManager.setMapping (1, 1);
        auto xml = defaultState();
        xml->setAttribute ("ccMappings", c.text);
        restore (processor, blobOf (*xml));
        EXPECT_EQ (mappingsOf (processor), c.expected);
    }
}

TEST_F (HostState, ReadsTheOlderMappingChildAndPrefersTheAttribute)
{
    // Builds the older form of the mappings: a CCMappings child holding Mapping elements.
    // addChildElement takes ownership of the returned pointer.
    auto olderChild = [] (std::initializer_list<std::pair<int, int>> pairs)
    {
        auto* child = new juce::XmlElement ("CCMappings");
        for (const auto& [control, cc] : pairs)
        {
            auto* m = child->createNewChildElement ("Mapping");
            m->setAttribute ("control", control);
            m->setAttribute ("cc", cc);
        }
        return child;
    };

    const struct
    {
        const char* attribute; // nullptr: none
        bool withChild;
        std::map<int, int> expected;
    } cases[] = {
        { nullptr, true, { { 8, 76 }, { 2, 3 } } },       // older form alone
        { "4:44", true, { { 4, 44 } } },                   // both: the attribute wins
        { ";;x", true, { { 8, 76 }, { 2, 3 } } },          // attribute gives nothing: the child
        { nullptr, false, { { 11, 12 } } },                // neither: the learned table stays
    };

    for (const auto& c : cases)
    {
        // The seed 11:12 is left in place only when neither form yields a pair. The last case does
        // exactly that, and the save after the loop relies on it.
        processor.ccMappingManager.fromValueTree (juce::ValueTree ("CCMappings"));
        processor.ccMappingManager.setMapping (11, 12);
        auto xml = defaultState();
        if (c.attribute != nullptr)
            xml->setAttribute ("ccMappings", c.attribute);
        if (c.withChild)
            xml->addChildElement (olderChild ({ { 8, 76 }, { 2, 3 } }));
        restore (processor, blobOf (*xml));
        EXPECT_EQ (mappingsOf (processor), c.expected) << (c.attribute ? c.attribute : "-") << c.withChild;
    }

    // Saved again, the older form becomes the attribute.
    const auto again = saved (processor);
    // Saving drops the child form and writes the table that came from the last case as the
    // attribute.
    EXPECT_EQ (again->getChildByName ("CCMappings"), nullptr);
    EXPECT_EQ (again->getStringAttribute ("ccMappings"), "11:12");
}

TEST_F (HostState, GarbageChangesNothing)
{
    ASSERT_TRUE (processor.loadAudioFile (fixtures.write ("keep.wav", AudioFixtureFiles::ramp (1, 48000), 48000)));
    processor.ccMappingManager.setMapping (6, 9);
    set ("rate", 2.0f);
    // The reference for every check below: each malformed blob must leave this text identical.
    const auto before = saved (processor)->toString();

    const auto valid = blobOf (*defaultState());
    juce::MemoryBlock wrongMagic (valid);
    // Breaks the header's first byte so the header is no longer recognised.
    wrongMagic[0] = 'X';
    juce::MemoryBlock noLength (valid);
    // Zeroes everything after the first four header bytes, so the stated length is zero.
    noLength.fillWith (0);
    noLength.copyFrom (valid.getData(), 0, 4);
    // A zero-filled block with the 8 valid header bytes: its length is plausible, but the text is
    // all zero bytes.
    juce::MemoryBlock notXml (valid.getSize(), true);
    notXml.copyFrom (valid.getData(), 0, 8);
    // A multi-byte character whose tail is missing: at the end of the text the framework's
    // string walkers would take the terminator for that tail and read on past it.
    juce::MemoryOutputStream brokenUtf8;
    const char brokenText[] = "<ZindravelParams slicePositions=\"0,0.5\xc3x,1\"/>";
    brokenUtf8.writeInt (0x21324356);
    // The stated length leaves out the terminator, and the write below includes it, so the broken
    // sequence sits right before the end of the text.
    brokenUtf8.writeInt ((int) sizeof (brokenText) - 1);
    brokenUtf8.write (brokenText, sizeof (brokenText));

    // In order: empty, header word only, bad header, zero length, zero text, valid bytes cut in
    // half, and broken UTF-8.
    const juce::MemoryBlock blobs[] = {
        {}, juce::MemoryBlock ("VC2!", 4), wrongMagic, noLength, notXml,
        juce::MemoryBlock (valid.getData(), valid.getSize() / 2), brokenUtf8.getMemoryBlock(),
    };
    for (const auto& blob : blobs)
        restore (processor, blob);
    // A null pointer and a negative size must also be refused without touching the state.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (valid.getData(), -5);

    EXPECT_EQ (saved (processor)->toString(), before);
    // Zero shows that none of these inputs counted as a restore.
    EXPECT_EQ (processor.hostStateRestoreCount.load(), 0);
}

TEST_F (HostState, AForeignRootStillBringsBackTheFileAndSlices)
{
    const auto file = fixtures.write ("foreign.wav", AudioFixtureFiles::ramp (1, 48000), 48000);
    processor.ccMappingManager.setMapping (6, 9);
    set ("rate", 2.0f);

    // The root tag is foreign, so the file and slice attributes are still applied, but the
    // mappings and the parameter child are not.
    juce::XmlElement foreign ("SomethingElse");
    foreign.setAttribute ("loadedFile", file.getFullPathName());
    foreign.setAttribute ("slicePositions", "0,0.5,1");
    foreign.setAttribute ("ccMappings", "1:1");
    foreign.createNewChildElement ("PARAM")->setAttribute ("id", "rate");
    restore (processor, blobOf (foreign));

    EXPECT_EQ (processor.hostStateRestoreCount.load(), 1);
    EXPECT_EQ (processor.loadedFilePath, file.getFullPathName());
    EXPECT_EQ (processor.engine.getSlicePoints(), (std::vector<float> { 0.0f, 0.5f, 1.0f }));
    // The ccMappings attribute under a foreign root is ignored, so the existing 6:9 stays.
    EXPECT_EQ (mappingsOf (processor), (std::map<int, int> { { 6, 9 } }));
    EXPECT_FLOAT_EQ (get ("rate"), 2.0f);
}

TEST_F (HostState, APathThatNamesNoFileHereKeepsTheSampleAndItsSlices)
{
    const auto current = fixtures.write ("current.wav", AudioFixtureFiles::ramp (1, 48000), 48000);
    ASSERT_TRUE (processor.loadAudioFile (current));
    processor.engine.setSlicePoints ({ 0.0f, 0.4f, 1.0f });
    processor.applySequencerPattern (5, true);
    // A directory whose name ends in .wav, to check that only a regular file counts.
    fixtures.folder().getChildFile ("a folder.wav").createDirectory();
    // Makes sure the relative name can't exist before the loop. It is created only for its own
    // case, then removed again after the loop.
    juce::File::getCurrentWorkingDirectory().getChildFile ("relative_state_test.wav").deleteFile();

    const juce::String paths[] = {
        fixtures.folder().getChildFile ("gone.wav").getFullPathName(),
        fixtures.folder().getChildFile ("a folder.wav").getFullPathName(),
        "C:\\Users\\someone\\breaks\\current.wav",
        "relative_state_test.wav",
        "~/current.wav",
        "",
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        // Even where a relative name exists in the working folder, it names nothing.
        if (path == "relative_state_test.wav")
            current.copyFileTo (juce::File::getCurrentWorkingDirectory().getChildFile (path));

        auto xml = defaultState();
        paramEntry (*xml, "rate")->setAttribute ("value", 0.5);
        xml->setAttribute ("loadedFile", path);
        xml->setAttribute ("slicePositions", "0,0.1,0.2,1");
        restore (processor, blobOf (*xml));

        EXPECT_FLOAT_EQ (get ("rate"), 0.5f); // parameters are restored all the same
        // None of these paths loads, so the current sample, its slices and the pattern stay, even
        // though the state gave other slice positions.
        EXPECT_EQ (processor.loadedFilePath, current.getFullPathName());
        EXPECT_EQ (processor.engine.getSlicePoints(), (std::vector<float> { 0.0f, 0.4f, 1.0f }));
        EXPECT_EQ (processor.currentPattern, 5);
        // Resetting rate lets the next case's 0.5 show up as a change.
        set ("rate", 1.0f);
    }
    juce::File::getCurrentWorkingDirectory().getChildFile ("relative_state_test.wav").deleteFile();

    // The next save names the missing file while no other file has loaded.
    auto xml = defaultState();
    xml->setAttribute ("loadedFile", "/nowhere/gone.wav");
    restore (processor, blobOf (*xml));
    EXPECT_EQ (saved (processor)->getStringAttribute ("loadedFile"), current.getFullPathName());
    // A fresh instance has no sample of its own, so its save keeps the stored path instead of
    // dropping it.
    ZindravelAudioProcessor fresh;
    restore (fresh, blobOf (*xml));
    EXPECT_EQ (saved (fresh)->getStringAttribute ("loadedFile"), "/nowhere/gone.wav");
}

TEST_F (HostState, AnUnreadableFileStillGetsTheStoredSlicesOnTheCurrentSample)
{
    ASSERT_TRUE (processor.loadAudioFile (fixtures.write ("current.wav", AudioFixtureFiles::ramp (1, 48000), 48000)));
    // The bytes begin like a RIFF header but contain no audio, so loading fails.
    const auto unreadable = fixtures.withBytes ("broken.wav", juce::MemoryBlock ("RIFF....nothing", 15));

    auto xml = defaultState();
    xml->setAttribute ("loadedFile", unreadable.getFullPathName());
    xml->setAttribute ("slicePositions", "0,0.3,1");
    restore (processor, blobOf (*xml));

    // Still the 48000 samples of the current file: the stored slices are applied to the sample
    // already loaded.
    EXPECT_EQ (processor.engine.originalBuffer.getNumSamples(), 48000);
    EXPECT_TRUE (processor.loadedFilePath.endsWith ("current.wav"));
    EXPECT_EQ (processor.engine.getSlicePoints(), (std::vector<float> { 0.0f, 0.3f, 1.0f }));
}

TEST_F (HostState, TheFilesTempoOverridesTheSavedOneUnlessItHasNone)
{
    const struct
    {
        const char* name;
        double seconds;
        float expected;
    } cases[] = {
        { "loop_170bpm.wav", 1.0, 170.0f },
        { "loop.wav", 0.5, 128.0f },
    };

    for (const auto& c : cases)
    {
        // At 8000 Hz these are 8000 and 4000 samples. Only the first name carries a tempo, which
        // replaces the stored 128.
        const auto file = fixtures.write (c.name, AudioFixtureFiles::ramp (1, (int) (c.seconds * 8000)), 8000);
        auto xml = defaultState();
        paramEntry (*xml, "sourceBPM")->setAttribute ("value", 128.0);
        xml->setAttribute ("loadedFile", file.getFullPathName());
        // Pattern 6 is applied before each restore. A file that does load resets it to 1, unlike
        // the missing-path test, where the pattern stayed.
        processor.applySequencerPattern (6, true);
        restore (processor, blobOf (*xml));
        EXPECT_FLOAT_EQ (get ("sourceBPM"), c.expected) << c.name;
        EXPECT_EQ (processor.currentPattern, 1) << c.name;
    }
}

TEST_F (HostState, StoredValuesThatAreNotNumbersNeverReachTheAudio)
{
    ASSERT_TRUE (processor.loadAudioFile (fixtures.write ("play.wav", slicedLevels (16, 4800), 48000) ));
    set ("outputVolume", -6.0f);
    set ("rate", 1.25f);

    auto xml = defaultState();
    // NaN and infinity leave outputVolume and rate at their current values. The finite but far
    // out-of-range crossfade ends at 50, and a valid 12.5 is taken as given.
    paramEntry (*xml, "outputVolume")->setAttribute ("value", "nan");
    paramEntry (*xml, "rate")->setAttribute ("value", "inf");
    paramEntry (*xml, "crossfade")->setAttribute ("value", "-1e300");
    paramEntry (*xml, "stretch")->setAttribute ("value", "12.5");
    xml->setAttribute ("loadedFile", processor.loadedFilePath);
    xml->setAttribute ("slicePositions", "0,nan,0.25,inf,-inf,1e999,0.5,,1");
    restore (processor, blobOf (*xml));

    EXPECT_FLOAT_EQ (get ("outputVolume"), -6.0f);
    EXPECT_FLOAT_EQ (get ("rate"), 1.25f);
    EXPECT_FLOAT_EQ (get ("crossfade"), 50.0f);
    EXPECT_FLOAT_EQ (get ("stretch"), 12.5f);
    // The empty piece reads as 0; the pieces that are not numbers are dropped.
    EXPECT_EQ (processor.engine.getSlicePoints(), (std::vector<float> { 0.0f, 0.25f, 0.5f, 1.0f }));

    // A note-on over twenty blocks: every sample must be finite, and a nonzero peak shows playback
    // still runs after the bad values.
    midi.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 100), 0);
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        runBlock();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s)));
                peak = std::max (peak, std::abs (buffer.getSample (ch, s)));
            }
    }
    EXPECT_GT (peak, 0.0f);
}

TEST_F (HostState, RestoresWhileAudioPlays)
{
    const auto a = fixtures.write ("a_120bpm.wav", slicedLevels (16, 3000), 48000);
    const auto b = fixtures.write ("b_150bpm.flac", slicedLevels (8, 2000, 2), 44100);
    std::vector<juce::MemoryBlock> states;
    // Two states with different files, formats, rates and slice layouts, so each restore really
    // changes what the audio reads.
    for (const auto& [file, slices] : { std::pair { a, "0,0.25,0.5,0.75,1" }, std::pair { b, "0,0.1,0.9,1" } })
    {
        auto xml = defaultState();
        xml->setAttribute ("loadedFile", file.getFullPathName());
        xml->setAttribute ("slicePositions", slices);
        xml->setAttribute ("ccMappings", "10:20");
        states.push_back (blobOf (*xml));
    }

    set ("sequencerEnabled", 1.0f);
    std::atomic<bool> done { false };
    // The host thread restores forty times while this thread keeps running blocks with the
    // sequencer on.
    std::thread host ([&]
    {
        for (int i = 0; i < 40; ++i)
            restore (processor, states[(size_t) i % 2]);
        done = true;
    });

    int blocks = 0;
    // Runs at least 100 blocks, and keeps running until every restore has finished.
    while (! done || blocks < 100)
    {
        runBlock();
        ++blocks;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, buffer.getNumSamples())));
    }
    host.join();

    // i % 2 ends on index 1 when i is 39, so the last state applied names file b.
    EXPECT_EQ (processor.hostStateRestoreCount.load(), 40);
    EXPECT_EQ (processor.loadedFilePath, b.getFullPathName());
    EXPECT_EQ (mappingsOf (processor), (std::map<int, int> { { 10, 20 } }));
}

namespace
{
// Turns a hex string into the bytes it spells.
juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

// The binary form's header with `text` after it: the length is the text's own.
juce::MemoryBlock stateBlob (const char* text)
{
    juce::MemoryOutputStream out;
    // Same header integer as the other hand-built blobs. The length comes from strlen, and no
    // terminator is written.
    out.writeInt (0x21324356);
    out.writeInt ((int) std::strlen (text));
    out.write (text, std::strlen (text));
    return out.getMemoryBlock();
}
} // namespace

TEST_F (HostState, StatesThatOnceHungOrOverflowedTheReaderAreReadAtOnce)
{
    set ("rate", 2.0f);
    const auto before = saved (processor)->toString();

    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        // An entity whose text ends in an unfinished reference: the framework's parser never returned.
        { "entity ending in an ampersand", fromHex ("564332212b000000" "3c21444f43545950452061205b3c21454e54495459206520226162" "3b26223e5d3e3c613e26653b3c2f613e") },
        // An entity naming another: unbounded recursion.
        { "recursive entity", stateBlob ("<!DOCTYPE a [<!ENTITY e \"&xe;\">]><a>&e;</a>") },
        // A processing instruction inside an element, followed by text: an endless loop.
        { "instruction before text", fromHex ("564332210d000000" "3c613e3c3f703f3e783c2f613e") },
        // An unfinished character reference at the very end of the text.
        { "unfinished reference", stateBlob ("<ZindravelParams>&#x") },
        { "unfinished reference in a child", stateBlob ("<ZindravelParams><PARAM id=\"rate\" value=\"1\">&#x") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // finishesWithin bounds each restore at 10 seconds, so a parser that loops or recurses
        // without end fails the test instead of hanging it.
        finishesWithin (10.0, c.what, [&] { restore (processor, c.blob); });
        // Each case is rejected, leaving the saved text the same as before.
        EXPECT_EQ (saved (processor)->toString(), before);
    }
}

TEST_F (HostState, AStateOfManyChildrenIsReadInOnePass)
{
    // 80,000 children of an unknown kind, then 80,000 of the older mapping form: a damaged preset
    // of 1.4 MB. The first mapping child is the one that counts (the others are empty and would
    // clear the table), every one of them goes, and the unknown children stay in the tree.
    constexpr int count = 80000;
    auto xml = defaultState();
    paramEntry (*xml, "rate")->setAttribute ("value", 1.5);

    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    // rfind finds the root's own closing tag, which comes last, so the inserted children become
    // direct children of the root.
    const auto close = text.rfind ("</");
    ASSERT_NE (close, std::string::npos);

    std::string children;
    for (int i = 0; i < count; ++i)
        children += "<u/>";
    children += "<CCMappings><Mapping control=\"5\" cc=\"42\"/></CCMappings>";
    // Starts at 1 because the filled CCMappings above is the first of the count mapping children.
    for (int i = 1; i < count; ++i)
        children += "<CCMappings/>";
    text.insert (close, children);

    processor.ccMappingManager.setMapping (11, 12);
    // The text is about 1.4 MB, and it must be read in one pass within the same time limit.
    finishesWithin (10.0, "a state of many children", [&] { restore (processor, stateBlob (text.c_str())); });

    EXPECT_EQ (mappingsOf (processor), (std::map<int, int> { { 5, 42 } }));
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("rate")->load(), 1.5f);

    const auto again = saved (processor);
    EXPECT_EQ (again->getChildByName ("CCMappings"), nullptr);
    int unknown = 0;
    for (auto* child : again->getChildIterator())
        unknown += child->hasTagName ("u") ? 1 : 0;
    // All 80,000 unknown children survive into the next save, while every mapping child is
    // dropped.
    EXPECT_EQ (unknown, count);
}

TEST_F (HostState, SavedBytesAreTheFrameworksBinaryFormAndSurviveARestoreUnchanged)
{
    processor.ccMappingManager.setMapping (5, 42);
    set ("rate", 2.0f);
    processor.engine.setSlicePoints ({ 0.0f, 0.25f, 1.0f }, false);

    juce::MemoryBlock first;
    processor.getStateInformation (first);

    // What the framework itself writes for the same element.
    const auto element = StateFormat::readBinaryXml (first.getData(), (int) first.getSize());
    ASSERT_NE (element, nullptr);
    // Re-encoding that element with the framework must give back the same bytes, so the processor
    // writes exactly the framework's binary form.
    EXPECT_EQ (first, blobOf (*element));

    restore (processor, first);
    juce::MemoryBlock second;
    processor.getStateInformation (second);
    // Restoring a save and saving again reproduces it byte for byte.
    EXPECT_EQ (second, first);
}

TEST_F (HostState, ARootTagInOtherCasingIsReadAndSavedBackInTheTreesOwn)
{
    auto xml = defaultState();
    // The tag differs only in case. It is still accepted, and the parameter value inside is
    // applied.
    xml->setTagName ("zindravelPARAMS");
    paramEntry (*xml, "rate")->setAttribute ("value", 3.0);
    restore (processor, blobOf (*xml));

    EXPECT_FLOAT_EQ (get ("rate"), 3.0f);
    // The tree keeps its canonical type name, so the save writes that name rather than the stored
    // casing.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "ZindravelParams");
    EXPECT_EQ (saved (processor)->getTagName(), "ZindravelParams");
}

TEST_F (HostState, TextEndsAtItsLengthOrAtAZeroWhicheverComesFirst)
{
    // Trailing bytes beyond the stated length, or after a zero, are not part of the text.
    auto xml = defaultState();
    paramEntry (*xml, "rate")->setAttribute ("value", 3.0);
    auto blob = blobOf (*xml);
    // These bytes lie past the stated length and must be ignored.
    blob.append ("<garbage", 8);
    restore (processor, blob);
    EXPECT_FLOAT_EQ (get ("rate"), 3.0f);

    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // This time the stated length includes six extra bytes: a zero and then junk, which must not
    // be read.
    out.writeInt ((int) text.getNumBytesAsUTF8() + 6);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.write ("\0<junk", 6);
    paramEntry (*xml, "rate")->setAttribute ("value", 1.0);
    // Setting rate to 1.0 first means the 3.0 from the next restore shows that the text before the
    // zero was read.
    restore (processor, blobOf (*xml));
    restore (processor, out.getMemoryBlock());
    EXPECT_FLOAT_EQ (get ("rate"), 3.0f);
}
