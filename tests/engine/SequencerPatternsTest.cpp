/*
 * Tests applySequencerPattern and the random sequence it draws from. Pattern 1 plays the slices in
 * straight order. Patterns 2 to 17 copy the first choice − 1 entries of randomSequence into the
 * engine's step list. Pattern 18 draws a new sequence and replays the last fixed pattern. The
 * fixture loads a 16-slice sample of levels and runs a block before each test; its helpers read
 * engine and processor state under the engine's lock.
 */
#include "ProcessorFixture.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

class SequencerPatterns : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        loadSample (slicedLevels (16, 4800));
        // This block is needed before any test: only then does the engine pick up the numSlices
        // parameter. useSlices relies on the same step.
        runBlock(); // the engine takes the 16 slices of the parameter
    }

    void useSlices (int n)
    {
        set ("numSlices", (float) n);
        runBlock();
        // Confirms the engine took the new count before a test depends on it.
        ASSERT_EQ (processor.engine.numSlices, n);
    }

    std::vector<int> stepList() const
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.engine.stepList;
    }

    std::vector<int> sequence() const
    {
        const juce::ScopedLock sl (processor.engine.lock);
        return processor.randomSequence;
    }

    // Takes values by copy so sorting leaves the caller's vector alone. The result is true only if
    // every index from 0 to n − 1 appears exactly once.
    static bool isPermutation (std::vector<int> values, int n)
    {
        std::vector<int> expected ((size_t) n);
        std::iota (expected.begin(), expected.end(), 0);
        std::sort (values.begin(), values.end());
        return values == expected;
    }
};

TEST_F (SequencerPatterns, StraightPatternPlaysEverySliceInOrderUpToTheEnginesStepLimit)
{
    for (const int n : { 5, 16, 48 })
    {
        SCOPED_TRACE (n);
        useSlices (n);
        processor.applySequencerPattern (1, true);

        std::vector<int> straight ((size_t) n);
        std::iota (straight.begin(), straight.end(), 0);
        EXPECT_EQ (stepList(), straight);
        // With useStepList false the engine plays straight order rather than reading the step
        // list.
        EXPECT_FALSE (processor.engine.useStepList);
        EXPECT_EQ (processor.engine.numSteps, n);
        EXPECT_EQ (get ("sequencerNumSteps"), (float) n);
        EXPECT_EQ (processor.currentPattern, 1);

        // From the next block the engine keeps to its own 32 steps.
        runBlock();
        // The pattern sets numSteps to n at once, but the next block caps it at 32, so 48 slices
        // give 32 steps.
        EXPECT_EQ (processor.engine.numSteps, std::min (n, 32));
    }
}

TEST_F (SequencerPatterns, FixedPatternsPlayTheFirstEntriesOfTheStoredSequence)
{
    for (int choice = 2; choice <= 17; ++choice)
    {
        SCOPED_TRACE (choice);
        processor.applySequencerPattern (choice, true);

        const auto stored = sequence();
        const auto steps = stepList();
        // Choice c gives c − 1 steps: choice 2 gives 1 step and choice 17 gives 16.
        ASSERT_EQ ((int) steps.size(), choice - 1);
        EXPECT_TRUE (std::equal (steps.begin(), steps.end(), stored.begin()));
        EXPECT_TRUE (processor.engine.useStepList);
        EXPECT_EQ (processor.engine.numSteps, choice - 1);
        EXPECT_EQ (get ("sequencerNumSteps"), (float) (choice - 1));
        EXPECT_EQ (processor.currentPattern, choice);
        EXPECT_EQ (processor.lastFixedPattern, choice);
    }
}

TEST_F (SequencerPatterns, RerollDrawsANewSequenceAndReplaysTheLastFixedPattern)
{
    processor.applySequencerPattern (5, true);
    const auto before = sequence();

    // Choice 18 draws a new sequence, then applies pattern 5 again, whose 4 steps now come from
    // the new sequence.
    processor.applySequencerPattern (18, true);
    const auto after = sequence();
    EXPECT_NE (after, before);
    EXPECT_EQ (stepList(), std::vector<int> (after.begin(), after.begin() + 4));
    EXPECT_EQ (get ("sequencerNumSteps"), 4.0f);
    EXPECT_EQ (processor.currentPattern, 18);
    EXPECT_EQ (processor.lastFixedPattern, 5);

    // A second re-roll again replays pattern 5, not 18.
    processor.applySequencerPattern (18, true);
    EXPECT_EQ (stepList().size(), 4u);
    EXPECT_EQ (processor.lastFixedPattern, 5);
}

TEST_F (SequencerPatterns, RandomSequenceIsConcatenatedPermutationsWithoutReplacement)
{
    const struct
    {
        int slices, expectedSize;
    } cases[] = { { 1, 128 }, { 16, 128 }, { 48, 128 }, { 128, 128 }, { 130, 130 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slices);
        processor.engine.setEvenSlices (c.slices);
        processor.regenerateRandomSequence();

        const auto drawn = sequence();
        ASSERT_EQ ((int) drawn.size(), c.expectedSize);
        // Each full run of `slices` entries must be a permutation; with 48 slices, the runs start
        // at 0 and 48, and 32 entries are left over.
        for (size_t start = 0; start + (size_t) c.slices <= drawn.size(); start += (size_t) c.slices)
            EXPECT_TRUE (isPermutation ({ drawn.begin() + (long) start, drawn.begin() + (long) start + c.slices }, c.slices))
                << "run from " << start;

        // The last, partial run holds no slice twice.
        const auto tail = drawn.size() % (size_t) c.slices;
        const std::set<int> tailValues (drawn.end() - (long) tail, drawn.end());
        EXPECT_EQ (tailValues.size(), tail);
    }
}

TEST_F (SequencerPatterns, RandomSequenceWithReplacementStaysInRange)
{
    processor.engine.setWithReplacement (true);
    processor.regenerateRandomSequence();

    const auto drawn = sequence();
    ASSERT_EQ (drawn.size(), 128u);
    EXPECT_TRUE (std::all_of (drawn.begin(), drawn.end(), [] (int s) { return s >= 0 && s < 16; }));

    // 128 free draws from 16 slices: some run of 16 repeats a slice.
    bool anyRepeat = false;
    // Checks the eight runs of 16 entries each.
    for (size_t start = 0; start < drawn.size(); start += 16)
        anyRepeat = anyRepeat || ! isPermutation ({ drawn.begin() + (long) start, drawn.begin() + (long) start + 16 }, 16);
    EXPECT_TRUE (anyRepeat);
}

TEST_F (SequencerPatterns, SequenceDrawnForFarFewerSlicesIsReplacedFirst)
{
    useSlices (20);
    {
        const juce::ScopedLock sl (processor.engine.lock);
        // A sequence of all 9s is not a permutation of 20 slices, so pattern 3 must draw a fresh
        // one before taking its steps.
        processor.randomSequence.assign (128, 9);
    }

    processor.applySequencerPattern (3, true);
    const auto drawn = sequence();
    EXPECT_TRUE (isPermutation ({ drawn.begin(), drawn.begin() + 20 }, 20));

    // With 8 or fewer slices an old sequence is kept, its entries clamped to the slices.
    useSlices (4);
    {
        const juce::ScopedLock sl (processor.engine.lock);
        processor.randomSequence.assign (128, 9);
    }
    processor.applySequencerPattern (3, true);
    EXPECT_EQ (sequence(), std::vector<int> (128, 9));
    // With 4 slices the 9s clamp to slice 3, and pattern 3 takes two steps, giving {3, 3}.
    EXPECT_EQ (stepList(), (std::vector<int> { 3, 3 }));
}

TEST_F (SequencerPatterns, WithReplacementToggleRedrawsAndReappliesWithoutTouchingTheStepsParameter)
{
    processor.applySequencerPattern (5, true);
    set ("sequencerNumSteps", 7.0f);
    const auto before = sequence();

    // The counter is attached after the steps parameter was set to 7, so it counts only the writes
    // caused by the toggle.
    ParameterWriteCounter steps (*processor.parameters.getParameter ("sequencerNumSteps"));
    set ("sequencerWithReplacement", 1.0f);
    runBlock();

    EXPECT_TRUE (processor.engine.withReplacement);
    EXPECT_NE (sequence(), before);
    // Pattern 5 is reapplied with 4 steps from the new draw, while the sequencerNumSteps parameter
    // stays 7 with no host write.
    EXPECT_EQ (stepList().size(), 4u);
    EXPECT_EQ (steps.writes, 0);
    EXPECT_EQ (get ("sequencerNumSteps"), 7.0f);
    EXPECT_EQ (processor.currentPattern, 5);
}

TEST_F (SequencerPatterns, ControllerValueSelectsThePattern)
{
    const struct
    {
        float value;
        int pattern;
    } cases[] = {
        { 0.0f, 1 }, { 1.0f / 127.0f, 1 }, { 4.0f / 127.0f, 2 }, { 64.0f / 127.0f, 10 },
        { 16.4f / 17.0f, 17 }, { 127.0f / 127.0f, 18 }, { 2.0f, 18 }, { -1.0f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        processor.applySequencerPattern (2, true);
        processor.patternFromControllerValue (c.value);
        EXPECT_EQ (processor.currentPattern, c.pattern);
    }
}

TEST_F (SequencerPatterns, OutOfRangeChoiceChangesNothing)
{
    processor.applySequencerPattern (5, true);
    const auto steps = stepList();

    // Choices outside 1..18 leave both the pattern and the step list as they were.
    for (const int choice : { 0, -3, 19, 1000 })
    {
        processor.applySequencerPattern (choice, true);
        EXPECT_EQ (processor.currentPattern, 5);
        EXPECT_EQ (stepList(), steps);
    }
}

TEST_F (SequencerPatterns, PatternStartsTheSequencerUntilTheNextBlockStopsIt)
{
    // Starts a slice so playback is running before the pattern is applied.
    midi.addEvent (juce::MidiMessage::noteOn (1, 2, 1.0f), 0);
    runBlock();
    ASSERT_TRUE (processor.engine.isPlaying());

    processor.applySequencerPattern (4, true);
    EXPECT_TRUE (processor.engine.sequencerRunning);
    EXPECT_TRUE (processor.engine.isPlaying());

    // sequencerEnabled is still at its default of off, so the next block stops both the sequencer
    // and playback.
    runBlock();
    EXPECT_FALSE (processor.engine.sequencerRunning);
    EXPECT_FALSE (processor.engine.isPlaying());
}

TEST_F (SequencerPatterns, PreparingAgainKeepsTheSequenceAndResetsToStraight)
{
    processor.applySequencerPattern (6, true);
    const auto drawn = sequence();
    ASSERT_FALSE (drawn.empty());

    // Preparing at a new rate and block size keeps the drawn sequence, but resets to pattern 1
    // with steps equal to the 16 slices.
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (sequence(), drawn);
    EXPECT_EQ (processor.currentPattern, 1);
    EXPECT_FALSE (processor.engine.useStepList);
    EXPECT_EQ (get ("sequencerNumSteps"), 16.0f);
}

TEST_F (SequencerPatterns, SequencerPlaysThePatternsSlicesOnItsOwnClock)
{
    set ("sequencerEnabled", 1.0f);
    set ("targetBPM", 120.0f);
    processor.applySequencerPattern (4, true); // three steps
    runBlock();                                // the steps parameter reaches the engine
    const auto steps = stepList();

    // At 120 BPM a step is an eighth note: 12000 samples at 48 kHz.
    std::vector<int> played;
    // At 120 BPM an eighth note is 0.25 s, or 12000 samples at 48 kHz. 144000 / 512 gives 281
    // blocks, about 12 steps.
    for (int block = 0; block < 12 * 12000 / blockSize; ++block)
    {
        runBlock();
        // Records a slice only when it changes, so played holds the successive slices heard.
        if (played.empty() || played.back() != currentSlice())
            played.push_back (currentSlice());
    }

    // At least six changes mean two full passes through the three steps.
    ASSERT_GE (played.size(), 6u);
    for (size_t i = 0; i < played.size(); ++i)
        EXPECT_EQ (played[i], steps[i % 3]) << i;
}
