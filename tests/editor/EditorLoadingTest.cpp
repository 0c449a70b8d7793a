#include "EditorFixture.h"

#include "analysis/PitchPreserveThread.h"
#include "ui/AudioFileKey.h"
#include "ui/PitchPreserveDebounceTimer.h"

#include <vector>

using Editor = ZindravelAudioProcessorEditor;

class EditorLoading : public EditorFixture
{
protected:
    void SetUp() override
    {
        // Slice files are keyed by content: a break another test stored must not come back here.
        SlicePersistence::getSliceDirectory().deleteRecursively();
        EditorFixture::SetUp();
    }

    static juce::File settingsFile() { return Editor::getSettingsFileOptions().getDefaultFile(); }

    int loadedSamples() const
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.playBuffer.getNumSamples();
    }

    std::vector<float> enginePositions() const { return processor.engine.getSlicePoints(); }

    static std::vector<float> evenPositions (int n)
    {
        std::vector<float> positions;
        for (int i = 0; i <= n; ++i)
            positions.push_back ((float) i / (float) n);
        return positions;
    }
};

//==============================================================================
TEST_F (EditorLoading, DragIsAcceptedWhenAnyPathEndsInALoadableExtension)
{
    struct Case
    {
        juce::StringArray paths;
        bool interested;
    };

    const Case cases[] = {
        { { "/breaks/Break.WAV" }, true },
        { { "/breaks/notes.txt" }, false },
        { { "/breaks/notes.txt", "/breaks/amen.flac" }, true },
        { { "/breaks/take.Ogg" }, true },
        { { "/breaks/take.mp3" }, true },
        { { "/breaks/take.aiff" }, true },
        { { "/breaks/loops.wav" }, true },     // only the name is looked at: a folder passes
        { { "/breaks/take.aif" }, false },     // not among the offered types
        { { "/breaks/take.wav.txt" }, false },
        { { "/breaks/wav" }, false },
        { {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor->isInterestedInFileDrag (c.paths), c.interested) << c.paths.joinIntoString (", ");
}

TEST_F (EditorLoading, DropSkipsMissingPathsFoldersAndUnreadableFilesAndLoadsTheFirstWav)
{
    const auto wav = writeWav ("b.wav", clickTrack (22050, 5512));
    const auto folder = wav.getSiblingFile ("loops.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = wav.getSiblingFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    editor->filesDropped ({ wav.getSiblingFile ("gone.wav").getFullPathName(), folder.getFullPathName(),
                            text.getFullPathName(), wav.getFullPathName() },
                          10, 10);

    EXPECT_EQ (loadedSamples(), 22050);
    EXPECT_EQ (editor->currentFilePath, wav.getFullPathName());
    EXPECT_EQ (editor->fileNameLabel.getText(), "b.wav"); // the name, not the folders
    EXPECT_EQ (editor->currentFileKey, computeAudioFileKey (wav));
    EXPECT_EQ (editor->currentFileKey.length(), 32);
    EXPECT_EQ (editor->fileKeyRestoreCount, processor.hostStateRestoreCount.load());
    EXPECT_TRUE (settingsFile().existsAsFile());
}

TEST_F (EditorLoading, OfTwoReadableFilesOnlyTheFirstDroppedLoads)
{
    const auto first = writeWav ("first.wav", clickTrack (30000, 7500));
    const auto second = writeWav ("second.wav", clickTrack (40000, 10000));

    editor->filesDropped ({ first.getFullPathName(), second.getFullPathName() }, 0, 0);

    EXPECT_EQ (loadedSamples(), 30000);
    EXPECT_EQ (editor->fileNameLabel.getText(), "first.wav");
}

TEST_F (EditorLoading, ADropWithNothingLoadableChangesNothingAndWritesNothing)
{
    const auto folder = fixtureFolder();
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto subfolder = folder.getChildFile ("loops.wav");
    ASSERT_TRUE (subfolder.createDirectory());

    const juce::StringArray nothingLoadable { folder.getChildFile ("gone.wav").getFullPathName(),
                                              subfolder.getFullPathName(), text.getFullPathName(),
                                              "relative/break.wav", "" };

    // Once on a fresh editor, once with a file already loaded through it.
    editor->filesDropped (nothingLoadable, 0, 0);

    EXPECT_EQ (loadedSamples(), 0);
    EXPECT_EQ (editor->currentFilePath, "");
    EXPECT_EQ (editor->fileNameLabel.getText(), "");
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_EQ (SlicePersistence::getSliceDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);

    const auto wav = writeWav ("kept.wav", clickTrack (22050, 5512));
    editor->filesDropped ({ wav.getFullPathName() }, 0, 0);
    const auto settingsWritten = settingsFile().getLastModificationTime();
    const auto positions = enginePositions();
    const auto key = editor->currentFileKey;

    editor->filesDropped (nothingLoadable, 0, 0);

    EXPECT_EQ (loadedSamples(), 22050);
    EXPECT_EQ (editor->currentFilePath, wav.getFullPathName());
    EXPECT_EQ (editor->currentFileKey, key);
    EXPECT_EQ (editor->fileNameLabel.getText(), "kept.wav");
    EXPECT_EQ (enginePositions(), positions);
    EXPECT_EQ (settingsFile().getLastModificationTime(), settingsWritten);
}

TEST_F (EditorLoading, ACancelledChooserChangesNothing)
{
    juce::FileChooser cancelled ("Select audio file...");
    editor->audioFileChosen (cancelled);

    EXPECT_EQ (loadedSamples(), 0);
    EXPECT_EQ (editor->currentFilePath, "");
    EXPECT_FALSE (settingsFile().exists());
}

//==============================================================================
TEST_F (EditorLoading, StepDurationIsOneSliceAtTheSourceTempo)
{
    struct Case
    {
        double seconds;
        int slices;
        float sourceBpm;
        float expected;
    };

    // A low file rate keeps the buffers small: only length / rate matters.
    constexpr double rate = 1000.0;
    const Case cases[] = {
        { 8.0, 16, 120.0f, 2.0f },
        { 1.5, 16, 170.0f, 0.5f },  // 2.125 eighths to the nearest quarter
        { 60.0, 1, 300.0f, 16.0f }, // 600, clamped to the range
        { 2.0, 128, 60.0f, 3.0f },  // rounds to 0: the previous value stays
    };

    for (const auto& c : cases)
    {
        set ("sequencerStepDuration", 3.0f);
        processor.engine.loadBuffer (sine ((int) (c.seconds * rate)), rate);
        processor.engine.setEvenSlices (c.slices);
        set ("sourceBPM", c.sourceBpm);

        editor->updateSequencerStepDuration();

        EXPECT_FLOAT_EQ (get ("sequencerStepDuration"), c.expected) << c.seconds << " s, " << c.slices << " slices";
    }
}

TEST_F (EditorLoading, ALoadSetsTheStepDurationFromTheFileTempoAndItsSlices)
{
    set ("numSlices", 16.0f);
    const auto wav = writeWav ("loop_120bpm.wav", clickTrack (8 * 44100, 44100));

    editor->filesDropped ({ wav.getFullPathName() }, 0, 0);

    EXPECT_FLOAT_EQ (get ("sourceBPM"), 120.0f);
    EXPECT_EQ (processor.engine.getSlicePoints(), evenPositions (16));
    EXPECT_FLOAT_EQ (get ("sequencerStepDuration"), 2.0f);
}

TEST_F (EditorLoading, AFileWithoutStoredSlicesIsSlicedAsTheSliceModeSays)
{
    set ("numSlices", 4.0f);
    const auto evenFile = writeWav ("even.wav", clickTrack (44100, 4410));
    editor->sliceMode = Editor::SliceMode::even;

    editor->filesDropped ({ evenFile.getFullPathName() }, 0, 0);

    EXPECT_EQ (enginePositions(), evenPositions (4));
    EXPECT_EQ (editor->waveformDisplay.getSlicePositions(), evenPositions (4));
    EXPECT_FALSE (editor->autoSliceRunning);
    EXPECT_FALSE (editor->spinnerOverlay.isVisible());

    const auto autoFile = writeWav ("auto.wav", clickTrack (44100, 6000));
    editor->sliceMode = Editor::SliceMode::automatic;

    editor->filesDropped ({ autoFile.getFullPathName() }, 0, 0);

    EXPECT_TRUE (editor->autoSliceRunning);
    EXPECT_TRUE (editor->spinnerOverlay.isVisible());
    EXPECT_FALSE (editor->autoButton.isEnabled());
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->autoSliceRunning; }));
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::automatic);
}

TEST_F (EditorLoading, TheSequencerSwitchSurvivesALoadWhateverTheFileStored)
{
    const auto wav = writeWav ("stored.wav", clickTrack (44100, 11025));

    // The file's memory is written with the sequencer off ...
    editor->filesDropped ({ wav.getFullPathName() }, 0, 0);
    ASSERT_LT (get ("sequencerEnabled"), 0.5f);
    set ("rate", 2.0f);
    pump (100); // the parameter tree follows on the framework's timer, which schedules the save
    closeEditor();
    openEditor();

    // ... and loaded again with it on, while a slice sounds.
    set ("sequencerEnabled", 1.0f);
    processor.engine.triggerSlice (0, false);
    ASSERT_TRUE (processor.engine.isPlaying());

    editor->filesDropped ({ wav.getFullPathName() }, 0, 0);

    EXPECT_FLOAT_EQ (get ("rate"), 2.0f) << "the stored state was applied";
    EXPECT_GT (get ("sequencerEnabled"), 0.5f);
    EXPECT_FALSE (processor.engine.isPlaying());

    set ("sequencerEnabled", 0.0f);
    editor->filesDropped ({ wav.getFullPathName() }, 0, 0);
    EXPECT_LT (get ("sequencerEnabled"), 0.5f);
}

TEST_F (EditorLoading, ALoadStopsTheOldFilesStretchAndArmsOneForTheNewFileOnlyWithPitchPreserveOn)
{
    for (const bool preserve : { true, false })
    {
        SCOPED_TRACE (preserve ? "pitch preserve on" : "pitch preserve off");
        processor.engine.loadBuffer (sine (2 * 44100), sampleRate);
        set ("pitchPreserve", 1.0f);
        set ("sourceBPM", 100.0f);
        set ("targetBPM", 150.0f);
        editor->startPitchPreserve(); // a stretch of the old sample under way
        ASSERT_TRUE (editor->pitchPreserveRunning);
        editor->stretchedSourceBpm = 100.0f;
        editor->stretchedTargetBpm = 140.0f;
        set ("pitchPreserve", preserve ? 1.0f : 0.0f);

        const auto wav = writeWav (preserve ? "on.wav" : "off.wav", clickTrack (22050, 5512));
        editor->filesDropped ({ wav.getFullPathName() }, 0, 0);

        EXPECT_FALSE (editor->pitchPreserveRunning);
        EXPECT_EQ (editor->pitchPreserveThread, nullptr);
        EXPECT_EQ (editor->stretchedSourceBpm, 0.0f);
        EXPECT_EQ (editor->stretchedTargetBpm, 0.0f);
        EXPECT_EQ (editor->pitchPreserveDebounceTimer->isTimerRunning(), preserve);
        editor->pitchPreserveDebounceTimer->stopTimer();
    }
}

//==============================================================================
TEST_F (EditorLoading, StartLoadBringsBackTheLastFileWithTheStoredSlicesAndStopsTheSequencer)
{
    const auto wav = writeWav ("last.wav", clickTrack (88200, 22050));
    set ("sequencerEnabled", 1.0f);

    editor->startLoad (wav.getFullPathName(), "0.000000,0.200000,0.700000,1.000000");

    EXPECT_EQ (loadedSamples(), 88200);
    EXPECT_EQ (editor->currentFilePath, wav.getFullPathName());
    EXPECT_EQ (editor->currentFileKey, computeAudioFileKey (wav));
    EXPECT_EQ (editor->fileNameLabel.getText(), "last.wav");
    EXPECT_EQ (enginePositions(), (std::vector<float> { 0.0f, 0.2f, 0.7f, 1.0f }));
    EXPECT_EQ (editor->waveformDisplay.getSlicePositions(), enginePositions());
    EXPECT_LT (get ("sequencerEnabled"), 0.5f);
    EXPECT_FALSE (editor->isRestoringState);
}

TEST_F (EditorLoading, AStartLoadThatFailsKeepsOnlyThePath)
{
    const auto text = fixtureFolder().getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    const juce::String paths[] = { text.getSiblingFile ("gone.wav").getFullPathName(),
                                   text.getFullPathName(), text.getParentDirectory().getFullPathName(),
                                   "relative.wav" };

    for (const auto& path : paths)
    {
        editor->startLoad (path, "0,0.5,1");

        EXPECT_EQ (editor->currentFilePath, path);
        EXPECT_EQ (editor->currentFileKey, "") << path;
        EXPECT_EQ (editor->fileNameLabel.getText(), "") << path;
        EXPECT_EQ (loadedSamples(), 0) << path;
    }
}
