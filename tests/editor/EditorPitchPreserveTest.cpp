#include "EditorFixture.h"

#include "analysis/PitchPreserveThread.h"
#include "ui/PitchPreserveDebounceTimer.h"

// Pitch preserve from the switch to the installed stretch. The refresh timer is ticked and the
// debounce timer fired by calling their callbacks; only the jobs themselves run on their own.
class EditorPitchPreserve : public EditorFixture
{
protected:
    void tick() { editor->timerCallback(); }
    void fire() { editor->pitchPreserveDebounceTimer->timerCallback(); }
    bool armed() const { return editor->pitchPreserveDebounceTimer->isTimerRunning(); }

    bool waitForJob() { return pumpUntil ([this] { return ! editor->pitchPreserveRunning; }, 60000); }

    // As a host restore or load does: the engine holds a new sample, not yet stretched.
    void loadSample (int channels, double seconds)
    {
        processor.engine.loadBuffer (clickTrack ((int) (seconds * sampleRate), 5512, channels), sampleRate);
    }

    // Pitch preserve on with the given tempi, noticed by one tick; the debounce is left armed.
    void switchOn (float sourceBpm, float targetBpm)
    {
        set ("sourceBPM", sourceBpm);
        set ("targetBPM", targetBpm);
        set ("pitchPreserve", 1.0f);
        tick();
    }

    bool stretchedFlag()
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.playBufferStretched;
    }

    int playSamples()
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.playBuffer.getNumSamples();
    }

    int playChannels()
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.playBuffer.getNumChannels();
    }

    // A result as the running job would post it.
    PitchPreserveResult resultOfCurrentJob (int numSamples, bool ok)
    {
        PitchPreserveResult result;
        result.jobId = editor->pitchPreserveJobId;
        result.owner = editor.get();
        result.buffer.setSize (2, numSamples);
        result.buffer.clear();
        result.ok = ok;
        result.sourceBpm = 170.0f;
        result.targetBpm = 120.0f;
        result.sampleGeneration = processor.engine.sampleGeneration.load();
        return result;
    }
};

TEST_F (EditorPitchPreserve, TempoPairsGiveAStretchOfTheClampedRatioOrTheUnstretchedSample)
{
    const struct
    {
        const char* name;
        int channels;
        float source, target;
        double expectedRatio; // 0: no job, the unstretched sample plays
    } cases[] = {
        { "within 1 %", 2, 120.0f, 120.5f, 0.0 },
        { "stereo 170 to 120", 2, 170.0f, 120.0f, 170.0 / 120.0 },
        { "mono 170 to 120", 1, 170.0f, 120.0f, 170.0 / 120.0 },
        { "300 to 20 uses 4", 1, 300.0f, 20.0f, 4.0 },
        { "20 to 300 uses a quarter", 2, 20.0f, 300.0f, 0.25 },
    };

    for (const auto& c : cases)
    {
        set ("pitchPreserve", 0.0f);
        tick();
        loadSample (c.channels, 1.0);
        const int n = playSamples();

        switchOn (c.source, c.target);
        EXPECT_TRUE (stretchedFlag()) << c.name;
        EXPECT_TRUE (armed()) << c.name;
        fire();
        EXPECT_FALSE (armed()) << c.name;

        if (c.expectedRatio == 0.0)
        {
            EXPECT_FALSE (editor->pitchPreserveRunning) << c.name;
            EXPECT_EQ (editor->pitchPreserveThread, nullptr) << c.name;
            EXPECT_EQ (playSamples(), n) << c.name;
        }
        else
        {
            ASSERT_TRUE (editor->pitchPreserveRunning) << c.name;
            tick();
            EXPECT_EQ (editor->preserveButton.getButtonText(), "PROCESSING...") << c.name;
            ASSERT_TRUE (waitForJob()) << c.name;
            EXPECT_EQ (editor->pitchPreserveThread, nullptr) << c.name;
            EXPECT_NEAR (playSamples(), n * c.expectedRatio, 1.0) << c.name;
            tick();
            EXPECT_EQ (editor->preserveButton.getButtonText(), "PRESERVING") << c.name;
        }

        EXPECT_EQ (playChannels(), c.channels) << c.name;
        EXPECT_TRUE (stretchedFlag()) << c.name; // installing keeps the tempo ratio out
        EXPECT_EQ (editor->stretchedSourceBpm, c.source) << c.name;
        EXPECT_EQ (editor->stretchedTargetBpm, c.target) << c.name;
        EXPECT_EQ ((int) editor->waveformDisplay.getSlicePositions().size(), processor.engine.numSlices + 1) << c.name;

        // Nothing moved since: the tempo pair is met, so no further job is armed.
        tick();
        EXPECT_FALSE (armed()) << c.name;
    }
}

TEST_F (EditorPitchPreserve, BurstOfTempoChangesStartsOneJobAfterTheFirst)
{
    loadSample (2, 30.0); // long enough that the job still runs when it is looked at
    switchOn (120.0f, 120.0f);
    fire(); // within 1 %: the pair (120, 120) is remembered, no job
    ASSERT_EQ (editor->stretchedTargetBpm, 120.0f);

    // The framework's timer thread counts a new timer from its own last wake-up, which lags
    // far behind while the message loop is not run; run it so the delay is measured fairly.
    pump (100);

    const int jobBefore = editor->pitchPreserveJobId;
    const auto firstChange = juce::Time::getMillisecondCounterHiRes();

    // A change every 50 ms for well over the 250 ms: a timer re-armed by every change would
    // never fire inside the burst.
    float target = 120.0f;
    bool started = false;
    for (int i = 0; i < 16 && ! started; ++i)
    {
        target += 2.0f;
        set ("targetBPM", target);
        tick();
        EXPECT_TRUE (armed() || editor->pitchPreserveRunning);
        pump (50);
        started = editor->pitchPreserveJobId != jobBefore;
    }

    ASSERT_TRUE (started);
    ASSERT_NE (editor->pitchPreserveThread, nullptr);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - firstChange, 200.0); // 250, less a timer-thread wake-up
    EXPECT_EQ (editor->pitchPreserveJobId, jobBefore + 1);
    EXPECT_GT (editor->pitchPreserveThread->targetBpm, 122.0f); // read when it fired, not at the first change
    EXPECT_EQ (editor->pitchPreserveThread->targetBpm, target);
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (editor->stretchedTargetBpm, target);
}

TEST_F (EditorPitchPreserve, SwitchedOffWithinTheDelayStartsNothing)
{
    loadSample (2, 1.0);
    switchOn (170.0f, 120.0f);
    ASSERT_TRUE (armed());

    set ("pitchPreserve", 0.0f);
    tick();
    EXPECT_FALSE (armed());
    pump (400);
    EXPECT_EQ (editor->pitchPreserveThread, nullptr);
    EXPECT_FALSE (editor->pitchPreserveRunning);

    // The callback itself finds the switch off when the timer was not stopped in time.
    switchOn (170.0f, 120.0f);
    set ("pitchPreserve", 0.0f);
    fire();
    EXPECT_EQ (editor->pitchPreserveThread, nullptr);
    EXPECT_FALSE (editor->pitchPreserveRunning);
}

TEST_F (EditorPitchPreserve, NothingLoadedOrNoTempoStartsNothing)
{
    switchOn (170.0f, 120.0f);
    fire();
    EXPECT_EQ (editor->pitchPreserveThread, nullptr);
    EXPECT_EQ (editor->stretchedSourceBpm, 0.0f);

    // A job already running is left to finish.
    loadSample (2, 1.0);
    tick();
    fire();
    ASSERT_NE (editor->pitchPreserveThread, nullptr);
    const int job = editor->pitchPreserveJobId;
    fire();
    EXPECT_EQ (editor->pitchPreserveJobId, job);
    ASSERT_TRUE (waitForJob());
}

TEST_F (EditorPitchPreserve, SwitchingOffWhileAJobRunsDiscardsItAndRestoresTheSample)
{
    loadSample (2, 60.0);
    const int n = playSamples();
    switchOn (170.0f, 120.0f);
    fire();
    ASSERT_TRUE (editor->pitchPreserveRunning);

    set ("pitchPreserve", 0.0f);
    tick();
    EXPECT_EQ (editor->preserveButton.getButtonText(), "PROCESSING...");
    EXPECT_FALSE (editor->pitchPreserveRunning);
    EXPECT_EQ (editor->pitchPreserveThread, nullptr);
    tick();
    EXPECT_EQ (editor->preserveButton.getButtonText(), "PRESERVE");

    pump (200);
    EXPECT_EQ (playSamples(), n);
    EXPECT_FALSE (stretchedFlag());
}

TEST_F (EditorPitchPreserve, ResultMadeFromAReplacedSampleIsNeverInstalled)
{
    loadSample (2, 1.0);
    switchOn (170.0f, 120.0f);
    fire();
    ASSERT_TRUE (editor->pitchPreserveRunning);
    auto stale = resultOfCurrentJob (3 * 44100, true);

    // A host restore while the job runs brings another sample.
    loadSample (1, 2.0);
    editor->pitchPreserveFinished (stale);

    EXPECT_EQ (playSamples(), 2 * 44100);
    EXPECT_EQ (playChannels(), 1);
    EXPECT_EQ (editor->stretchedSourceBpm, 0.0f);
    EXPECT_FALSE (editor->pitchPreserveRunning);
    EXPECT_EQ (editor->pitchPreserveThread, nullptr);

    // The new sample gets its own stretch.
    tick();
    EXPECT_TRUE (armed());
    fire();
    ASSERT_TRUE (waitForJob());
    EXPECT_NEAR (playSamples(), 2 * 44100 * 170.0 / 120.0, 1.0);
}

TEST_F (EditorPitchPreserve, JobForAReplacedSampleIsStoppedAndStartedAfresh)
{
    loadSample (2, 60.0);
    switchOn (170.0f, 120.0f);
    fire();
    ASSERT_TRUE (editor->pitchPreserveRunning);

    loadSample (2, 1.0);
    const int staleJob = editor->pitchPreserveJobId;
    tick(); // the old job stops; the new sample is not stretched, so a job is armed
    EXPECT_FALSE (editor->pitchPreserveRunning);
    EXPECT_EQ (editor->pitchPreserveThread, nullptr);
    EXPECT_NE (editor->pitchPreserveJobId, staleJob);
    ASSERT_TRUE (armed());
    fire();

    ASSERT_NE (editor->pitchPreserveThread, nullptr);
    EXPECT_EQ (editor->pitchPreserveThread->sampleGeneration, processor.engine.sampleGeneration.load());
    EXPECT_EQ (editor->pitchPreserveThread->sourceAudio.getNumSamples(), 44100);
    ASSERT_TRUE (waitForJob());
    EXPECT_NEAR (playSamples(), 44100 * 170.0 / 120.0, 1.0);

    // The delay ends before a tick has looked: the job start itself replaces the stale job.
    loadSample (2, 60.0);
    tick();
    fire();
    ASSERT_TRUE (editor->pitchPreserveRunning);
    loadSample (1, 0.5);
    fire();
    ASSERT_NE (editor->pitchPreserveThread, nullptr);
    EXPECT_EQ (editor->pitchPreserveThread->sourceAudio.getNumSamples(), 22050);
    ASSERT_TRUE (waitForJob());
    EXPECT_NEAR (playSamples(), 22050 * 170.0 / 120.0, 1.0);
}

TEST_F (EditorPitchPreserve, OutdatedOrOrphanedResultIsDropped)
{
    loadSample (2, 1.0);
    switchOn (170.0f, 120.0f);
    fire();
    auto outdated = resultOfCurrentJob (3 * 44100, true);
    outdated.jobId -= 1;
    editor->pitchPreserveFinished (outdated);
    EXPECT_TRUE (editor->pitchPreserveRunning);
    ASSERT_TRUE (waitForJob());

    // No worker left: a second delivery of the same job's result changes nothing.
    const int n = playSamples();
    auto late = resultOfCurrentJob (3 * 44100, true);
    editor->pitchPreserveFinished (late);
    EXPECT_EQ (playSamples(), n);
}

TEST_F (EditorPitchPreserve, FailedStretchPlaysTheSampleWithTheTempoRatio)
{
    loadSample (2, 1.0);
    const int n = playSamples();
    switchOn (170.0f, 120.0f);
    fire();
    ASSERT_TRUE (editor->pitchPreserveRunning);

    // An earlier stretch for another tempo is installed meanwhile.
    processor.engine.setPlayBuffer (clickTrack (2 * n, 5512, 2));
    editor->stretchedSourceBpm = 170.0f;
    editor->stretchedTargetBpm = 85.0f;

    auto failed = resultOfCurrentJob (0, false);
    editor->pitchPreserveFinished (failed);

    EXPECT_FALSE (editor->pitchPreserveRunning);
    EXPECT_FALSE (stretchedFlag());
    EXPECT_EQ (playSamples(), n);
    EXPECT_EQ (editor->stretchedSourceBpm, 0.0f);

    // The refresh timer leaves it so: no flag set behind it, no job retried.
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_FALSE (stretchedFlag());
    EXPECT_FALSE (armed());

    // Switching off and on again tries once more.
    set ("pitchPreserve", 0.0f);
    tick();
    set ("pitchPreserve", 1.0f);
    tick();
    EXPECT_TRUE (stretchedFlag());
    EXPECT_TRUE (armed());

    // So does another sample, after a failure.
    editor->pitchPreserveDebounceTimer->stopTimer();
    fire();
    auto failedAgain = resultOfCurrentJob (0, false);
    editor->pitchPreserveFinished (failedAgain);
    ASSERT_FALSE (stretchedFlag());
    loadSample (1, 1.0);
    tick();
    EXPECT_TRUE (stretchedFlag());
    EXPECT_TRUE (armed());
}

TEST_F (EditorPitchPreserve, ResultReachesOnlyALiveEditor)
{
    int delivered = 0;
    const PitchPreserveThread::Delivery deliver = [&] (ZindravelAudioProcessorEditor& e, PitchPreserveResult&)
    {
        EXPECT_EQ (&e, editor.get());
        ++delivered;
    };

    PitchPreserveResult result;
    result.owner = editor.get();
    PitchPreserveThread::deliverIfOwnerAlive (result, deliver);
    EXPECT_EQ (delivered, 1);

    // Posted through the message thread, then the editor closes before it is handled.
    PitchPreserveThread::postToMessageThread (deliver) (std::move (result));
    closeEditor();
    pump (50);
    EXPECT_EQ (delivered, 1);
}

TEST_F (EditorPitchPreserve, AfterARenderingOnlyADriftPastATenthStartsAnotherJob)
{
    loadSample (1, 1.0);
    switchOn (170.0f, 120.0f);
    fire();
    ASSERT_TRUE (waitForJob());

    set ("targetBPM", 120.05f);
    tick();
    EXPECT_FALSE (armed());

    set ("targetBPM", 100.0f);
    tick();
    ASSERT_TRUE (armed());
    fire();
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (editor->stretchedTargetBpm, 100.0f);
    EXPECT_NEAR (playSamples(), 44100 * 1.7, 1.0);
}

TEST_F (EditorPitchPreserve, ClosingTheEditorDuringAJobLeavesThePlayBufferAlone)
{
    loadSample (2, 20.0);
    const int n = playSamples();
    switchOn (170.0f, 120.0f);
    fire();
    ASSERT_TRUE (editor->pitchPreserveRunning);

    closeEditor();
    pump (300);
    EXPECT_EQ (playSamples(), n);
}
