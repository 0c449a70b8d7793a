/*
 * Tests the editor's slicing. AUTO starts a background onset job whose result replaces the slice
 * points, and EVEN replaces them with an even grid from the numSlices parameter. Each job carries
 * a number, and a result installs only when its number is the current one and a job is still
 * awaited. That is why loads, host restores, EVEN, a closed editor or the refresh timer can each
 * leave a running job's result unused. Tests render snare hits at known times and load them, pump
 * the message loop until autoSliceRunning clears, then compare the engine's points, the view and
 * the stored settings.
 */
#include "EditorFixture.h"

#include "analysis/AutoSliceThread.h"
#include "analysis/DrumFixtures.h"
#include "ui/XmlPropertiesFile.h"

#include <cmath>
#include <vector>

using Editor = ZindravelAudioProcessorEditor;

namespace
{
// Snare hits at the given times over faint noise: onsets where the test puts them.
juce::AudioBuffer<float> hitsAt (const std::vector<double>& seconds, double lengthSeconds, double rate)
{
    // Each time becomes one snare hit.
    std::vector<DrumFixtures::Hit> hits;
    for (const double t : seconds)
        hits.push_back ({ DrumFixtures::Drum::snare, t, 1.0 });

    const auto samples = DrumFixtures::render (hits, lengthSeconds, rate, 0.001);
    // A mono float buffer with one sample per rendered value.
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, (float) samples[(size_t) i]);
    return buffer;
}

juce::AudioBuffer<float> silence (int numSamples)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    buffer.clear();
    return buffer;
}

// Uneven on purpose, so that automatic slices never look like an even grid.
const std::vector<double> unevenHits { 0.30, 0.55, 0.95, 1.20, 1.70, 1.90, 2.35, 2.60,
                                         2.85, 3.30, 3.55, 4.05, 4.40, 4.80, 5.30, 5.65 };
constexpr double unevenLengthSeconds = 6.0;

bool isEvenGrid (const std::vector<float>& positions)
{
    // n is the slice count: 5 points give n = 4 and expected positions 0, 0.25, 0.5, 0.75 and 1,
    // each within 0.001.
    const auto n = (int) positions.size() - 1;
    for (int i = 0; i <= n; ++i)
        if (std::abs (positions[(size_t) i] - (float) i / (float) n) > 0.001f)
            return false;
    // Lists of fewer than two points never count as a grid. An empty list skips the loop, and a
    // single point gives n = 0.
    return n > 0;
}
} // namespace

class EditorSlicing : public EditorFixture
{
protected:
    void SetUp() override
    {
        // Removes slices stored by earlier runs before the fixture builds the editor, so no saved
        // list is picked up when audio loads.
        SlicePersistence::getSliceDirectory().deleteRecursively();
        EditorFixture::SetUp();
    }

    static juce::File settingsFile() { return Editor::getSettingsFileOptions().getDefaultFile(); }

    // Reads the key from the settings file on disk, so checks see what was actually written.
    static juce::String storedSetting (const char* key) { return XmlPropertiesFile (settingsFile()).getValue (key); }

    std::vector<float> enginePositions() const { return processor.engine.getSlicePoints(); }

    // Through the editor, so the global settings know the file and store its slices.
    void dropWav (const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto file = writeWav (name, audio);
        editor->filesDropped ({ file.getFullPathName() }, 0, 0);
        // The drop must set currentFilePath at once; the stored-settings checks depend on it.
        ASSERT_EQ (editor->currentFilePath, file.getFullPathName());
    }

    void loadUnevenHits()
    {
        processor.engine.loadBuffer (hitsAt (unevenHits, unevenLengthSeconds, sampleRate), sampleRate);
    }

    // Every interior boundary lies on one of the hits (within the detector's reach).
    static void expectOnHits (const std::vector<float>& positions, const std::vector<double>& hits, double lengthSeconds)
    {
        // Only interior boundaries are checked, since the first and last are the buffer's ends.
        for (size_t i = 1; i + 1 < positions.size(); ++i)
        {
            double nearest = 1.0e9;
            for (const double t : hits)
                nearest = std::min (nearest, std::abs (positions[i] * lengthSeconds - t));
            EXPECT_LT (nearest, 0.02) << "boundary " << i << " at " << positions[i] * lengthSeconds << " s";
        }
    }

    // Waits, with a long limit, until no job is marked running; false means the wait ran out.
    bool waitForJob() { return pumpUntil ([this] { return ! editor->autoSliceRunning; }, 20000); }
};

//==============================================================================
TEST_F (EditorSlicing, AutoShowsTheSpinnerWhileItRunsAndInstallsTheHitsWhenItEnds)
{
    // Eight slices over seven hits in 4 s: the nine boundaries must be the two ends plus hits.
    set ("numSlices", 8.0f);
    const std::vector<double> hits { 0.5, 1.0, 1.5, 2.25, 2.5, 3.0, 3.75 };
    dropWav ("hits.wav", hitsAt (hits, 4.0, sampleRate));
    set ("sourceBPM", 120.0f);
    const auto jobBefore = editor->autoSliceJobId;

    editor->autoButton.triggerClick();
    // The thread exists once the click has been handled, so the following checks see the job
    // mid-run.
    ASSERT_TRUE (pumpUntil ([&] { return editor->autoSliceThread != nullptr; }));

    EXPECT_TRUE (editor->autoSliceRunning);
    EXPECT_TRUE (editor->spinnerOverlay.isVisible());
    EXPECT_TRUE (editor->spinnerOverlay.isTimerRunning());
    EXPECT_FALSE (editor->autoButton.isEnabled());
    // Each start takes a new, larger job number.
    EXPECT_GT (editor->autoSliceJobId, jobBefore);

    ASSERT_TRUE (waitForJob());

    EXPECT_FALSE (editor->spinnerOverlay.isVisible());
    EXPECT_FALSE (editor->spinnerOverlay.isTimerRunning());
    EXPECT_TRUE (editor->autoButton.isEnabled());
    EXPECT_EQ (editor->autoSliceThread, nullptr);
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::automatic);

    const auto positions = enginePositions();
    ASSERT_EQ (positions.size(), 9u);
    expectOnHits (positions, hits, 4.0);
    EXPECT_EQ (editor->waveformDisplay.getSlicePositions(), positions);
    // Half a second a slice at 120 BPM: two eighth notes.
    EXPECT_FLOAT_EQ (get ("sequencerStepDuration"), 2.0f);
    // The installed list is also written to the settings file in SlicePersistence's format.
    EXPECT_EQ (storedSetting ("slicePositions"), SlicePersistence::formatSlicePositions (positions));
}

TEST_F (EditorSlicing, AJobThatFindsTooLittleLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };

    // Two audio inputs that give the detector nothing: two seconds of silence, and a 30 ms file
    // with one hit at 10 ms.
    const Case cases[] = {
        { "no onsets in silence", silence (2 * 44100) },
        { "shorter than the 50 ms spacing", hitsAt ({ 0.01 }, 0.03, sampleRate) },
    };

    // Four slices, so each load leaves five even boundaries to compare against.
    set ("numSlices", 4.0f);

    for (const auto& c : cases)
    {
        dropWav (juce::String (c.name).replaceCharacter (' ', '_') + ".wav", c.audio);
        // Lets the load's posted work finish, so the snapshot and the settings file are settled.
        pump (50);
        const auto before = enginePositions();
        // The raw file contents, so any write at all would show.
        const auto settingsBefore = settingsFile().loadFileAsString();
        ASSERT_EQ (before.size(), 5u);

        editor->autoButtonClicked();
        ASSERT_TRUE (editor->autoSliceRunning) << c.name;
        ASSERT_TRUE (waitForJob()) << c.name;

        EXPECT_EQ (enginePositions(), before) << c.name;
        EXPECT_EQ (editor->waveformDisplay.getSlicePositions(), before) << c.name;
        EXPECT_FALSE (editor->spinnerOverlay.isVisible()) << c.name;
        EXPECT_TRUE (editor->autoButton.isEnabled()) << c.name;
        EXPECT_EQ (settingsFile().loadFileAsString(), settingsBefore) << c.name << ": nothing is written";
        EXPECT_EQ (editor->sliceMode, Editor::SliceMode::automatic) << c.name << ": as the click left it";
    }
}

TEST_F (EditorSlicing, AutoWithoutAudioOrWhileAJobRunsStartsNothing)
{
    // No audio is loaded, so nothing starts and no spinner shows.
    editor->startAutoSlice();
    EXPECT_FALSE (editor->autoSliceRunning);
    EXPECT_EQ (editor->autoSliceThread, nullptr);
    EXPECT_FALSE (editor->spinnerOverlay.isVisible());

    loadUnevenHits();
    editor->startAutoSlice();
    ASSERT_TRUE (editor->autoSliceRunning);
    const auto* running = editor->autoSliceThread.get();
    const auto job = editor->autoSliceJobId;

    // A second start while one is running is ignored: same thread object, same job number.
    editor->startAutoSlice();

    EXPECT_EQ (editor->autoSliceThread.get(), running);
    EXPECT_EQ (editor->autoSliceJobId, job);
    ASSERT_TRUE (waitForJob());
}

//==============================================================================
TEST_F (EditorSlicing, ResultsOfAnyJobButTheCurrentOneAreDropped)
{
    loadUnevenHits();
    processor.engine.setEvenSlices (4);
    const auto before = enginePositions();
    // A hand-built result whose boundaries differ from the four even slices, so any install would
    // show.
    const AutoSliceResult fabricated { 0, editor.get(), { 0.0f, 0.3f, 0.6f, 1.0f }, true };

    // No job at all.
    auto noJob = fabricated;
    // The current number, but no job is awaited, so the result is dropped.
    noJob.jobId = editor->autoSliceJobId;
    editor->autoSliceFinished (noJob);
    EXPECT_EQ (enginePositions(), before);

    // A job runs, the result carries an older number.
    editor->startAutoSlice();
    ASSERT_TRUE (editor->autoSliceRunning);
    auto old = fabricated;
    // One below the current number: an older job's result, dropped while the current job keeps
    // running.
    old.jobId = editor->autoSliceJobId - 1;
    editor->autoSliceFinished (old);

    EXPECT_EQ (enginePositions(), before);
    EXPECT_TRUE (editor->autoSliceRunning) << "the current job is still awaited";
    EXPECT_TRUE (editor->spinnerOverlay.isVisible());

    ASSERT_TRUE (waitForJob());
    EXPECT_NE (enginePositions(), before) << "the current job's own result is installed";
}

TEST_F (EditorSlicing, AJobOvertakenByALoadInstallsNothingOnTheNewFile)
{
    set ("numSlices", 8.0f);
    const auto first = writeWav ("first.wav", hitsAt (unevenHits, unevenLengthSeconds, sampleRate));
    const auto second = writeWav ("second.wav", silence (3 * 44100));

    editor->filesDropped ({ first.getFullPathName() }, 0, 0);
    editor->autoButtonClicked(); // a job on the first file ...
    ASSERT_TRUE (editor->autoSliceRunning);
    const auto firstJob = editor->autoSliceJobId;

    editor->filesDropped ({ second.getFullPathName() }, 0, 0); // ... overtaken by the second

    // A new number is taken for the second file's job, so the first job's result no longer
    // matches.
    EXPECT_GT (editor->autoSliceJobId, firstJob);
    ASSERT_TRUE (waitForJob());
    pump (200); // anything the first job may still have posted

    // The second file's own job finds no onsets: it keeps the even slices of its load.
    EXPECT_TRUE (isEvenGrid (enginePositions()));
    EXPECT_EQ (enginePositions().size(), 9u);
    EXPECT_EQ (editor->waveformDisplay.getSlicePositions(), enginePositions());
}

TEST_F (EditorSlicing, EvenDuringAJobStopsItAndItsResultNeverLands)
{
    set ("numSlices", 6.0f);
    loadUnevenHits();
    editor->autoButtonClicked();
    ASSERT_TRUE (editor->autoSliceRunning);

    // EVEN stops the job at once and resets the spinner and button without waiting.
    editor->evenButtonClicked();

    EXPECT_FALSE (editor->autoSliceRunning);
    EXPECT_EQ (editor->autoSliceThread, nullptr);
    EXPECT_FALSE (editor->spinnerOverlay.isVisible());
    EXPECT_TRUE (editor->autoButton.isEnabled());
    // Time for anything the stopped job posted; the grid of 6 slices, 7 boundaries, must survive
    // it.
    pump (300);
    EXPECT_TRUE (isEvenGrid (enginePositions()));
    EXPECT_EQ (enginePositions().size(), 7u);
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::even);
}

TEST_F (EditorSlicing, AJobOvertakenByAHostRestoreInstallsNothing)
{
    set ("numSlices", 8.0f);
    const auto restored = writeWav ("restored.wav", hitsAt ({ 1.0, 2.0 }, 3.0, sampleRate));
    // The sample and slices to be restored are saved into host state before the other audio is
    // loaded.
    processor.loadAudioFile (restored);
    processor.engine.setSlicePoints ({ 0.0f, 0.1f, 0.9f, 1.0f }, false);
    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);

    loadUnevenHits();
    editor->autoButtonClicked();
    ASSERT_TRUE (editor->autoSliceRunning);

    // The host puts its own sample and slices back while the job runs.
    processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
    const auto afterRestore = enginePositions();
    ASSERT_EQ (afterRestore, (std::vector<float> { 0.0f, 0.1f, 0.9f, 1.0f }));

    ASSERT_TRUE (waitForJob());
    pump (200);

    // The restored slices stand; the job's result, found on the earlier audio, never lands.
    EXPECT_EQ (enginePositions(), afterRestore);
    EXPECT_EQ (editor->sliceMode, Editor::SliceMode::automatic) << "only the AUTO click set it";
}

TEST_F (EditorSlicing, TheRefreshTimerStopsAJobOnceAHostRestoreReplacedTheSample)
{
    loadUnevenHits();
    editor->autoButtonClicked();
    ASSERT_TRUE (editor->autoSliceRunning);

    // The engine's buffer is replaced without the editor being told; a single tick must notice and
    // stop the job.
    processor.engine.loadBuffer (sine (44100), sampleRate); // what a host restore does
    editor->timerCallback();

    EXPECT_FALSE (editor->autoSliceRunning);
    EXPECT_EQ (editor->autoSliceThread, nullptr);
    EXPECT_FALSE (editor->spinnerOverlay.isVisible());
}

//==============================================================================
TEST_F (EditorSlicing, ANewSliceCountOnAutomaticSlicesGivesAutomaticSlicesAtThatCount)
{
    set ("numSlices", 8.0f);
    loadUnevenHits();
    // A block first, so the engine takes the count of 8 from the parameter before slicing.
    runBlock();
    editor->autoButtonClicked();
    ASSERT_TRUE (waitForJob());
    ASSERT_EQ (enginePositions().size(), 9u);
    ASSERT_FALSE (isEvenGrid (enginePositions()));

    // Entering a count while the slices are automatic starts a new job instead of laying an even
    // grid.
    editor->sliceCountEntered (12.0f);
    ASSERT_TRUE (editor->autoSliceRunning) << "automatic slices are re-sliced automatically";
    ASSERT_TRUE (waitForJob());

    const auto installed = enginePositions();
    EXPECT_EQ (installed.size(), 13u);
    expectOnHits (installed, unevenHits, unevenLengthSeconds);

    // The audio callback follows the count: the engine already has it and keeps the list.
    runBlock();
    runBlock();
    EXPECT_EQ (enginePositions(), installed);
    EXPECT_EQ (editor->waveformDisplay.getSlicePositions(), installed);
}

TEST_F (EditorSlicing, EvenSlicesUseTheSliceCountParameterAtOnce)
{
    set ("numSlices", 12.0f);
    loadUnevenHits();
    editor->waveformDisplay.setPlayheadPosition (0.5f);

    // Slices at once, without waiting for a block: numSlices 12 gives 13 boundaries.
    editor->applyEvenSlices();

    const auto positions = enginePositions();
    ASSERT_EQ (positions.size(), 13u);
    EXPECT_TRUE (isEvenGrid (positions));
    EXPECT_EQ (editor->waveformDisplay.getSlicePositions(), positions);
    // The even slicing also writes the settings file.
    EXPECT_TRUE (settingsFile().existsAsFile());
}

TEST_F (EditorSlicing, EvenWithoutAudioStillSlicesAndWritesTheSettings)
{
    set ("numSlices", 3.0f);
    // With no audio loaded, the engine still gets four boundaries and the settings are written.
    editor->evenButtonClicked();

    EXPECT_EQ (enginePositions().size(), 4u);
    EXPECT_TRUE (settingsFile().existsAsFile());
}

TEST_F (EditorSlicing, ClosingTheEditorDuringAJobJoinsItAndDropsItsResult)
{
    loadUnevenHits();
    processor.engine.setEvenSlices (5);
    const auto before = enginePositions();

    editor->autoButtonClicked();
    ASSERT_TRUE (editor->autoSliceRunning);
    // Closing joins the job; the pump then lets anything it posted run.
    closeEditor();
    pump (300);

    EXPECT_EQ (enginePositions(), before);
}

TEST_F (EditorSlicing, StoppingTheSequencerResetsPlaybackAndSwitchesItOff)
{
    processor.engine.loadBuffer (sine (44100), sampleRate);
    set ("sequencerEnabled", 1.0f);
    processor.engine.triggerSlice (1, false);

    // Playback stops, sequencerEnabled goes off and isRestoringState is left cleared.
    editor->stopSequencer();

    EXPECT_FALSE (processor.engine.isPlaying());
    EXPECT_LT (get ("sequencerEnabled"), 0.5f);
    EXPECT_FALSE (editor->isRestoringState);
}
