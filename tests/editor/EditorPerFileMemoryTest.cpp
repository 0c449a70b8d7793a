#include "EditorFixture.h"

#include "ui/AudioFileKey.h"
#include "ui/XmlPropertiesFile.h"

#include <thread>

using Editor = ZindravelAudioProcessorEditor;

class EditorPerFileMemory : public EditorFixture
{
protected:
    void SetUp() override
    {
        SlicePersistence::getSliceDirectory().deleteRecursively();
        EditorFixture::SetUp();
        set ("numSlices", 8.0f); // eight even slices: marker moves below stay between neighbours
    }

    static juce::File writeBreak (const juce::String& name = "break.wav")
    {
        return writeWav (name, clickTrack (88200, 11025));
    }

    static void drop (Editor& target, const juce::File& file)
    {
        target.filesDropped ({ file.getFullPathName() }, 0, 0);
        EXPECT_EQ (target.currentFilePath, file.getFullPathName());
        EXPECT_EQ (target.currentFileKey.length(), 32);
    }

    static std::vector<float> slicesOf (ZindravelAudioProcessor& p)
    {
        const juce::ScopedLock sl (p.engine.lock);
        return p.engine.slicePoints;
    }

    static float rawValue (ZindravelAudioProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    // The parameter tree's listener hears a change once the framework copies it into the tree.
    bool pumpUntilPending() { return pumpUntil ([this] { return editor->slicePersistence.isPending(); }, 2000); }

    // The processor's parameter state with some values replaced (texts as a file holds them).
    juce::ValueTree parameterStateWith (const std::map<juce::String, juce::String>& values)
    {
        auto tree = processor.parameters.copyState();
        for (auto child : tree)
            if (const auto it = values.find (child["id"].toString()); it != values.end())
                child.setProperty ("value", it->second, nullptr);
        return tree;
    }

    static void writeSliceFile (const juce::File& audio, const std::map<juce::String, juce::String>& values)
    {
        XmlPropertiesFile file (SlicePersistence::getSliceFile (computeAudioFileKey (audio)));
        for (const auto& [key, value] : values)
            file.setValue (key, value);
        ASSERT_TRUE (file.save());
    }
};

TEST_F (EditorPerFileMemory, SlicesParametersAndOnsetSettingsComeBackWithTheFile)
{
    const auto file = writeBreak();
    drop (*editor, file);

    editor->waveformMarkerMoved (3, 0.4f);
    set ("rate", 2.0f);
    editor->optionsDialog.setOnsetMethod ("kl");
    editor->optionsDialog.setMinimumSpacingMs (120.0);
    editor->optionsChanged();
    ASSERT_TRUE (editor->slicePersistence.isPending());
    editor->slicePersistence.timerCallback();

    // Another editor, with the engine changed while none was open.
    closeEditor();
    set ("rate", 1.0f);
    processor.engine.setEvenSlices (8);
    openEditor();
    ASSERT_EQ (editor->optionsDialog.getOnsetMethod(), "hfc");

    drop (*editor, file);

    const auto slices = slicesOf (processor);
    ASSERT_EQ (slices.size(), 9u);
    EXPECT_NEAR (slices[3], 0.4f, 1.0e-6f);
    EXPECT_FLOAT_EQ (rawValue (processor, "rate"), 2.0f);
    EXPECT_EQ (editor->optionsDialog.getOnsetMethod(), "kl");
    EXPECT_DOUBLE_EQ (editor->optionsDialog.getMinimumSpacingMs(), 120.0);
    EXPECT_FALSE (editor->isRestoringState);
}

TEST_F (EditorPerFileMemory, ASingleStoredPositionGivesFreshSlicingWithTheRestoredCount)
{
    const auto file = writeBreak();
    writeSliceFile (file, { { "slicePositions", "0.500000" },
                            { "parameterState", parameterStateWith ({ { "numSlices", "4" } }).createXml()->toString() } });

    drop (*editor, file);

    EXPECT_FLOAT_EQ (rawValue (processor, "numSlices"), 4.0f);
    const auto slices = slicesOf (processor);
    ASSERT_EQ (slices.size(), 5u);
    for (size_t i = 0; i < slices.size(); ++i)
        EXPECT_NEAR (slices[i], 0.25f * (float) i, 1.0e-6f) << i;
}

TEST_F (EditorPerFileMemory, DamagedPartsOfASliceFileLeaveWhatTheyWouldHaveSet)
{
    const auto file = writeBreak();
    set ("rate", 1.5f);
    set ("crossfade", 10.0f);

    writeSliceFile (file, { { "slicePositions", "0,nan,1" },
                            { "parameterState", parameterStateWith ({ { "rate", "nan" }, { "crossfade", "20" } }).createXml()->toString() },
                            { "customSettings", "<OnsetSettings method=\"mkl\" optimizeWindowMs=\"nan\" consensusCluster=\"1e300\"/>" } });

    editor->optionsDialog.setOptimizeWindowMs (200.0);
    drop (*editor, file);

    EXPECT_FLOAT_EQ (rawValue (processor, "rate"), 1.5f);
    EXPECT_FLOAT_EQ (rawValue (processor, "crossfade"), 20.0f);
    EXPECT_EQ (editor->optionsDialog.getOnsetMethod(), "mkl");
    EXPECT_DOUBLE_EQ (editor->optionsDialog.getOptimizeWindowMs(), 200.0);
    EXPECT_EQ (editor->optionsDialog.getConsensusCluster(), 9);
    EXPECT_EQ (slicesOf (processor).size(), 9u) << "unusable positions: fresh even slicing";
}

TEST_F (EditorPerFileMemory, OnsetSettingsTreeSetsOnlyThePropertiesItHolds)
{
    struct Case
    {
        const char* name;
        juce::ValueTree tree; // texts, as a slice file gives them back
        const char* method;
        bool optimize;
        double windowMs;
    };

    using P = juce::NamedValueSet::NamedValue;

    // The panel starts each case at kl, optimize off, window 200.
    const Case cases[] = {
        { "all present", { "OnsetSettings", { P ("method", "energy"), P ("optimize", "1"), P ("optimizeWindowMs", "50") } }, "energy", true, 50.0 },
        { "capitalised method", { "OnsetSettings", { P ("method", "Energy") } }, "hfc", false, 200.0 },
        { "window not a number", { "OnsetSettings", { P ("optimizeWindowMs", "12ms") } }, "kl", false, 200.0 },
        { "only optimize", { "OnsetSettings", { P ("optimize", "true") } }, "kl", true, 200.0 },
        { "another tree type", { "Other", { P ("method", "energy") } }, "kl", false, 200.0 },
    };

    for (const auto& c : cases)
    {
        editor->optionsDialog.setOnsetMethod ("kl");
        editor->optionsDialog.setOptimize (false);
        editor->optionsDialog.setOptimizeWindowMs (200.0);

        editor->applyOnsetSettingsTree (c.tree);

        EXPECT_EQ (editor->optionsDialog.getOnsetMethod(), c.method) << c.name;
        EXPECT_EQ (editor->optionsDialog.getOptimize(), c.optimize) << c.name;
        EXPECT_DOUBLE_EQ (editor->optionsDialog.getOptimizeWindowMs(), c.windowMs) << c.name;
        EXPECT_FALSE (editor->slicePersistence.isPending()) << c.name;
    }
}

TEST_F (EditorPerFileMemory, AHostRestoreDropsTheKeyAndLaterChangesWriteNothing)
{
    const auto file = writeBreak();
    drop (*editor, file);
    const auto key = editor->currentFileKey;

    editor->waveformMarkerMoved (2, 0.3f); // pending, captured before the restore
    ASSERT_TRUE (editor->slicePersistence.isPending());

    set ("rate", 2.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    set ("rate", 1.0f);
    processor.parameters.copyState(); // the tree holds 1 now, so the restore changes it
    processor.setStateInformation (state.getData(), (int) state.getSize());
    pump (100);

    EXPECT_TRUE (editor->currentFileKey.isEmpty());

    editor->slicePersistence.timerCallback();
    std::vector<float> stored;
    ASSERT_TRUE (SlicePersistence::parseSlicePositions (
        XmlPropertiesFile (SlicePersistence::getSliceFile (key)).getValue ("slicePositions"), stored));
    EXPECT_NEAR (stored[2], 0.3f, 1.0e-6f);

    const auto written = SlicePersistence::getSliceFile (key).getLastModificationTime();
    set ("rate", 3.0f);
    editor->waveformMarkerMoved (2, 0.2f);
    pump (100);
    EXPECT_FALSE (editor->slicePersistence.isPending());
    EXPECT_EQ (SlicePersistence::getSliceFile (key).getLastModificationTime(), written);
}

TEST_F (EditorPerFileMemory, AParameterTreeChangeOnTheHostsThreadReachesTheEditorOnlyOnTheMessageThread)
{
    const auto file = writeBreak();
    drop (*editor, file);
    editor->slicePersistence.saveNow();

    // A host saving its project on a thread of its own: taking the state copies the changed
    // value into the parameter tree there, and the tree's listeners hear it on that thread.
    set ("rate", 2.0f);
    juce::MemoryBlock state;
    std::thread host ([&] { processor.getStateInformation (state); });
    host.join();

    EXPECT_FALSE (editor->slicePersistence.isPending()) << "the editor was touched off the message thread";

    pump (50);
    EXPECT_TRUE (editor->slicePersistence.isPending());

    editor->slicePersistence.timerCallback();
    SliceFileState stored;
    ASSERT_TRUE (editor->slicePersistence.load (editor->currentFileKey, stored));
    EXPECT_DOUBLE_EQ (stored.parameterState.getChildWithProperty ("id", "rate")["value"].toString().getDoubleValue(), 2.0);
}

TEST_F (EditorPerFileMemory, ChangesWithoutALoadedFileStoreNothing)
{
    set ("rate", 2.0f);
    editor->waveformMarkerMoved (1, 0.2f);
    pump (100);

    EXPECT_FALSE (editor->slicePersistence.isPending());
    EXPECT_EQ (SlicePersistence::getSliceDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (EditorPerFileMemory, ClosingTheEditorWritesThePendingChange)
{
    const auto file = writeBreak();
    drop (*editor, file);
    editor->waveformMarkerMoved (4, 0.55f);
    ASSERT_TRUE (editor->slicePersistence.isPending());
    const auto key = editor->currentFileKey;

    closeEditor();

    std::vector<float> stored;
    ASSERT_TRUE (SlicePersistence::parseSlicePositions (
        XmlPropertiesFile (SlicePersistence::getSliceFile (key)).getValue ("slicePositions"), stored));
    EXPECT_NEAR (stored[4], 0.55f, 1.0e-6f);
}

TEST_F (EditorPerFileMemory, AChangeToOneFileIsNotLostWhenAnotherLoadsWithinTheDebounce)
{
    const auto first = writeBreak ("first.wav");
    const auto second = writeWav ("second.wav", sine (66150));

    drop (*editor, first);
    const auto firstKey = editor->currentFileKey;
    editor->waveformMarkerMoved (5, 0.7f);

    drop (*editor, second);
    ASSERT_NE (editor->currentFileKey, firstKey);

    std::vector<float> stored;
    ASSERT_TRUE (SlicePersistence::parseSlicePositions (
        XmlPropertiesFile (SlicePersistence::getSliceFile (firstKey)).getValue ("slicePositions"), stored));
    EXPECT_NEAR (stored[5], 0.7f, 1.0e-6f);
}

TEST_F (EditorPerFileMemory, ABreakComesBackInANewInstanceAndUnderAnotherName)
{
    closeEditor();
    const auto file = writeBreak ("amen.wav");
    const auto copy = file.getSiblingFile ("renamed amen copy.wav");
    ASSERT_TRUE (file.copyFileTo (copy));

    {
        auto first = std::make_unique<ZindravelAudioProcessor>();
        first->prepareToPlay (sampleRate, blockSize);
        first->parameters.getParameter ("numSlices")->setValueNotifyingHost (
            first->parameters.getParameter ("numSlices")->convertTo0to1 (8.0f));
        auto firstEditor = std::make_unique<Editor> (*first);
        drop (*firstEditor, file);
        firstEditor->waveformMarkerMoved (2, 0.3f);
        firstEditor.reset(); // writes the pending change
        first.reset();
    }

    auto second = std::make_unique<ZindravelAudioProcessor>();
    second->prepareToPlay (sampleRate, blockSize);
    auto secondEditor = std::make_unique<Editor> (*second);

    EXPECT_EQ (secondEditor->currentFilePath, file.getFullPathName());
    EXPECT_EQ (secondEditor->fileNameLabel.getText(), "amen.wav");
    auto slices = slicesOf (*second);
    ASSERT_EQ (slices.size(), 9u);
    EXPECT_NEAR (slices[2], 0.3f, 1.0e-6f);

    second->engine.setEvenSlices (8);
    drop (*secondEditor, copy);

    slices = slicesOf (*second);
    ASSERT_EQ (slices.size(), 9u);
    EXPECT_NEAR (slices[2], 0.3f, 1.0e-6f);

    secondEditor.reset();
    second.reset();
}
