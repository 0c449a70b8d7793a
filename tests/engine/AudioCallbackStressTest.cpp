/*
 * Runs the processor's audio callback under concurrent calls and random input, and checks that
 * every output sample stays finite. The first test calls pattern, trigger and parameter methods
 * from a second thread while the test thread runs 600 blocks. The second test races one pattern
 * application against running blocks and counts trials where the engine's step list stops matching
 * that pattern. A third test uses no fixture: it builds its own processor and play head, then
 * feeds random parameters, broken transports, raw MIDI bytes and block sizes from zero to 1024
 * samples.
 */
#include "ProcessorFixture.h"

#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Returns false at the first NaN or infinite sample in any channel. A buffer with no channels or
// no samples passes, because neither loop runs.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

class CallbackConcurrency : public ProcessorFixture
{
};

TEST_F (CallbackConcurrency, PatternsAndTriggersFromTheMessageThreadWhileBlocksRun)
{
    loadSample (slicedLevels (16, 2400, 2));
    set ("sequencerEnabled", 1.0f);
    set ("sequencerStepDuration", 0.25f);
    playHead.bpm = 170.0;

    // The test thread sets this after its 600 blocks. The other thread's loop checks it on each
    // pass, so the join below returns only after that loop has seen it.
    std::atomic<bool> done { false };
    std::thread messageThread ([this, &done]
    {
        juce::Random random (5);
        while (! done)
        {
            // Pattern choices run from 1 to 18, because nextInt(18) gives 0..17; the checks at the
            // end expect currentPattern to stay in that range.
            processor.applySequencerPattern (1 + random.nextInt (18), random.nextBool());
            processor.engine.triggerSlice (random.nextInt (16), false);
            auto* slices = processor.parameters.getParameter ("numSlices");
            // The slice count is a plain value from 4 to 23, converted to the 0..1 range that
            // setValueNotifyingHost takes.
            slices->setValueNotifyingHost (slices->convertTo0to1 ((float) (4 + random.nextInt (20))));
            auto* replace = processor.parameters.getParameter ("sequencerWithReplacement");
            replace->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
            (void) processor.engine.getSlicePoints();
            std::this_thread::yield();
        }
    });

    juce::Random random (9);
    double ppq = 0.0;
    for (int block = 0; block < 600; ++block)
    {
        // The transport toggles every 100 blocks: stopped for blocks 0-99, playing for 100-199,
        // and so on. Starts and stops therefore happen while the other thread is writing.
        playHead.playing = (block / 100) % 2 == 1;
        playHead.ppq = ppq;
        ppq += 0.1;
        // About one block in four gets a note-on and one in nine gets a controller 3 message, both
        // at sample 0.
        if (random.nextInt (4) == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, random.nextInt (128), 1.0f), 0);
        if (random.nextInt (9) == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, random.nextInt (128)), 0);
        runBlock();
        ASSERT_TRUE (allFinite (buffer));
    }

    done = true;
    messageThread.join();

    const juce::ScopedLock sl (processor.engine.lock);
    EXPECT_GE (processor.currentPattern, 1);
    EXPECT_LE (processor.currentPattern, 18);
}

// A pattern applied from another thread must not be overwritten by a random list when a block
// applies a step count read before the pattern arrived.
TEST_F (CallbackConcurrency, APatternAppliedFromAnotherThreadKeepsItsSteps)
{
    loadSample (slicedLevels (16, 2400, 2));
    set ("sequencerEnabled", 1.0f);
    runBlock (32);

    int overwritten = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        // choice cycles from 2 to 17, so each trial expects a pattern of choice - 1, from 1 to 16
        // steps.
        const int choice = 2 + trial % 16;
        std::atomic<bool> applied { false };
        std::thread messageThread ([this, &applied, choice]
        {
            // Yielding first lets the test thread start its blocks, so the pattern arrives while
            // blocks are running.
            std::this_thread::yield();
            processor.applySequencerPattern (choice, true);
            applied = true;
        });

        // Blocks of 32 samples keep running until the other thread reports the pattern applied.
        // Two more blocks then let any pending step count reach the engine before the check.
        while (! applied)
            runBlock (32);
        messageThread.join();
        runBlocks (2);

        const juce::ScopedLock sl (processor.engine.lock);
        // The expected list is the first choice - 1 entries of randomSequence. A trial counts as
        // overwritten if either the engine's list or its step count differs.
        std::vector<int> expected;
        for (int i = 0; i < choice - 1; ++i)
            expected.push_back (processor.randomSequence[(size_t) i]);
        if (processor.engine.stepList != expected || processor.engine.numSteps != choice - 1)
            ++overwritten;
    }

    EXPECT_EQ (overwritten, 0);
}

TEST (CallbackFuzz, RandomParametersTransportsMidiAndBlockSizesKeepTheOutputFinite)
{
    // These tables mix NaN, infinities, negatives, zero and huge values in with ordinary ones. The
    // normalised table also holds values outside 0..1.
    const double tempi[] = { notANumber, inf, -inf, -120.0, 0.0, 1.0e-9, 60.0, 128.04, 400.0, 1.0e12 };
    const double positions[] = { notANumber, inf, -inf, -1.0e300, -4.0, -1.0, 0.0, 3.7, 1.0e9, 1.0e300 };
    const float normalised[] = { 0.0f, 1.0f, 0.5f, -3.0f, 7.0f, std::numeric_limits<float>::quiet_NaN() };

    for (int seed = 1; seed <= 3; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        ZindravelAudioProcessor processor;
        FakePlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (44100.0, 1024);
        // Each of slicedLevels' three arguments is drawn at random: 1..40, then 1..3000, then 1 or
        // 2.
        processor.engine.loadBuffer (slicedLevels (1 + random.nextInt (40), 1 + random.nextInt (3000), 1 + random.nextInt (2)), 44100.0);

        const auto& parameters = processor.getParameters();
        juce::MidiBuffer midi;

        for (int block = 0; block < 400; ++block)
        {
            for (int k = random.nextInt (4); k > 0; --k)
            {
                // Up to three random parameters change per block. One write in five takes a value
                // from the bad-value table; the rest take a uniform value in 0..1.
                auto* p = parameters[random.nextInt (parameters.size())];
                p->setValueNotifyingHost (random.nextInt (5) == 0 ? normalised[random.nextInt ((int) std::size (normalised))]
                                                                   : random.nextFloat());
            }

            // The position is missing in one block of eight and the transport is stopped in one of
            // three. Tempo is absent half the time and ppq in one block of six. When present, ppq
            // is a bad value one time in three, otherwise it advances steadily by 0.37 per block.
            playHead.hasPosition = random.nextInt (8) != 0;
            playHead.playing = random.nextInt (3) != 0;
            playHead.bpm = random.nextBool() ? std::optional<double> (tempi[random.nextInt ((int) std::size (tempi))]) : std::nullopt;
            playHead.ppq = random.nextInt (6) != 0 ? std::optional<double> (random.nextInt (3) == 0 ? positions[random.nextInt ((int) std::size (positions))]
                                                                                                     : block * 0.37)
                                                   : std::nullopt;

            midi.clear();
            for (int e = random.nextInt (6); e > 0; --e)
            {
                // The status byte is drawn from 0x80..0xFF and the data bytes at random. Each
                // event gets a length of 1 to 3 bytes and a position of 0..63, which may lie past
                // the end of a short or empty block.
                const juce::uint8 bytes[] = { (juce::uint8) (0x80 + random.nextInt (0x80)), (juce::uint8) random.nextInt (256),
                                              (juce::uint8) random.nextInt (256) };
                midi.addEvent (bytes, 1 + random.nextInt (3), random.nextInt (64));
            }

            // One block in five has zero samples; the rest have 1..1024, never more than the 1024
            // given to prepareToPlay.
            juce::AudioBuffer<float> buffer (1 + random.nextInt (2), random.nextInt (5) == 0 ? 0 : 1 + random.nextInt (1024));
            processor.processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        }
    }
}
