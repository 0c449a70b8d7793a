/*
 * Statistical tests of the processor's break events. BreakProcessor seeds the break randomness and
 * sets breakAmount; the tests then call triggerBreakEvents thousands of times and count how often
 * reverse, stutter, timestretch and tape stop switch on or off, and how often a step jump is
 * pended. Those counts are compared with chances that scale with amount/100, within the band that
 * tolerance gives. Other tests check that user-held flags and the breakAllow switches block
 * changes, and that a break-started stutter draws its end values, rate and repeat count within
 * fixed sets. The fixture test checks that each sequencer step plays its slice shifted by the
 * offset pended at the previous step.
 */
#include <gtest/gtest.h>

#include "ProcessorFixture.h"

#include <cmath>
#include <map>
#include <set>

namespace
{
void setPlain (ZindravelAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    // Parameters are stored normalised, so a plain value such as breakAmount 50 is mapped into
    // 0..1 before the host is notified; callers pass plain units.
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

float parameterValue (const ZindravelAudioProcessor& p, const char* id)
{
    // The raw value is in plain units, so breakAmount reads back as 50, not 0.5.
    return p.parameters.getRawParameterValue (id)->load();
}

// Switch parameters hold 0 or 1; the 0.5 threshold tells them apart.
bool isOn (const ZindravelAudioProcessor& p, const char* id) { return parameterValue (p, id) > 0.5f; }

// Stutter is left out because its switching off is never measured; setAllEffects always turns it
// off instead.
constexpr const char* switchedEffects[] = { "reverse", "timestretchEnabled", "tapeStopEnabled" };

struct BreakProcessor : ZindravelAudioProcessor
{
    explicit BreakProcessor (float amount, unsigned int seed = 1234)
    {
        // Seeding before any trigger makes the whole event sequence repeatable from run to run.
        seedBreakRandom (seed);
        setPlain (*this, "breakAmount", amount);
    }

    void setAllEffects (bool on)
    {
        for (auto* id : switchedEffects)
            setPlain (*this, id, on ? 1.0f : 0.0f);
        // Stutter always starts off, so each trial measures whether a break starts it.
        setPlain (*this, "stutterEnabled", 0.0f);
    }

    // Runs the events once; the jump counts as taken when the pending offset was written.
    bool runAndReportJump()
    {
        // -1 is a sentinel: any other value after triggering means an offset was written, and an
        // offset of 0 still counts as a jump.
        engine.setPendingStepOffset (-1);
        triggerBreakEvents();
        return engine.pendingStepOffset != -1;
    }
};

// Four standard deviations of a frequency measured over n trials.
double tolerance (double p, int n) { return 4.0 * std::sqrt (std::max (p * (1.0 - p), 0.0) / n) + 1e-9; }
} // namespace

TEST (BreakEvents, SwitchOnAndOffFrequenciesFollowTheAmount)
{
    // With p=0.25 over 4000 trials the band is 4*sqrt(0.1875/4000) ≈ 0.027 around the expected
    // frequency.
    constexpr int trials = 4000;

    for (const float amount : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (amount);
        BreakProcessor processor (amount);
        // Amount 0 makes every expected chance 0, which leaves a band of only 1e-9, so a single
        // switch would fail the test.
        const double b = amount / 100.0;

        std::map<std::string, int> switchedOn, switchedOff;
        int jumps = 0;

        for (int i = 0; i < trials; ++i)
        {
            // Each trial has two phases: with all effects off it counts switch-ons, and with all
            // on it counts switch-offs.
            processor.setAllEffects (false);
            jumps += processor.runAndReportJump() ? 1 : 0;
            for (auto* id : switchedEffects)
                switchedOn[id] += isOn (processor, id) ? 1 : 0;
            switchedOn["stutterEnabled"] += isOn (processor, "stutterEnabled") ? 1 : 0;

            processor.setAllEffects (true);
            processor.triggerBreakEvents();
            for (auto* id : switchedEffects)
                switchedOff[id] += isOn (processor, id) ? 0 : 1;
        }

        const std::pair<const char*, double> onChances[] = {
            { "reverse", 0.25 * b }, { "stutterEnabled", 0.25 * b },
            { "timestretchEnabled", 0.05 * b }, { "tapeStopEnabled", 0.05 * b },
        };
        for (const auto& [id, chance] : onChances)
            EXPECT_NEAR (switchedOn[id] / (double) trials, chance, tolerance (chance, trials)) << id;

        // The off chance falls from 0.9 at b=0 to 0.5 at b=1; at amount 50 it is 0.7.
        const double offChance = (90.0 - 40.0 * b) / 100.0;
        for (auto* id : switchedEffects)
            EXPECT_NEAR (switchedOff[id] / (double) trials, offChance, tolerance (offChance, trials)) << id;

        // The jump chance equals b, so at amount 100 every trigger pends a jump.
        EXPECT_NEAR (jumps / (double) trials, b, tolerance (b, trials));
    }
}

TEST (BreakEvents, JumpOffsetsCoverEverySliceAndNeedTwoSlices)
{
    BreakProcessor processor (100.0f);
    // With eight even slices, offsets 0 to 7 must all appear, each about one time in eight.
    processor.engine.setEvenSlices (8);

    std::map<int, int> offsets;
    constexpr int trials = 4000;
    for (int i = 0; i < trials; ++i)
    {
        ASSERT_TRUE (processor.runAndReportJump());
        ++offsets[processor.engine.pendingStepOffset];
    }

    ASSERT_EQ (offsets.size(), 8u);
    EXPECT_EQ (offsets.begin()->first, 0);
    EXPECT_EQ (offsets.rbegin()->first, 7);
    for (const auto& [offset, count] : offsets)
        EXPECT_NEAR (count / (double) trials, 1.0 / 8.0, tolerance (1.0 / 8.0, trials)) << offset;

    // With a single slice, none of 200 triggers may pend a jump.
    processor.engine.setEvenSlices (1);
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE (processor.runAndReportJump());
}

TEST (BreakEvents, HeldEffectsAreNeverSwitchedOffAndHeldStutterNeverStarts)
{
    BreakProcessor processor (0.0f);
    // Amount 0 keeps the on-chances at zero, so only switching off is exercised; held effects must
    // stay on even though the off chance is 0.9.
    processor.reverseHeldByUser = true;
    processor.timestretchHeldByUser = true;
    processor.tapeStopHeldByUser = true;
    processor.setAllEffects (true);

    for (int i = 0; i < 500; ++i)
        processor.triggerBreakEvents();

    for (auto* id : switchedEffects)
        EXPECT_TRUE (isOn (processor, id)) << id;

    setPlain (processor, "breakAmount", 100.0f);
    // The amount is raised to 100 so that stutter would start often if the held flag did not block
    // it.
    processor.stutterHeldByUser = true;
    for (int i = 0; i < 500; ++i)
        processor.triggerBreakEvents();
    EXPECT_FALSE (isOn (processor, "stutterEnabled"));
}

TEST (BreakEvents, AnEffectSwitchedOnByABreakIsNoLongerHeld)
{
    BreakProcessor processor (100.0f);
    processor.setAllEffects (false);
    processor.reverseHeldByUser = true;

    // Reverse's on-chance at amount 100 is 0.25, so 200 triggers without a switch-on would be
    // vanishingly rare.
    for (int i = 0; i < 200 && ! isOn (processor, "reverse"); ++i)
        processor.triggerBreakEvents();

    ASSERT_TRUE (isOn (processor, "reverse"));
    EXPECT_FALSE (processor.reverseHeldByUser.load());

    // Unheld now, so a later event can switch it off again.
    for (int i = 0; i < 200 && isOn (processor, "reverse"); ++i)
        processor.triggerBreakEvents();
    EXPECT_FALSE (isOn (processor, "reverse"));
}

TEST (BreakEvents, AllowSwitchesProtectTheirEffectBothWays)
{
    for (const float amount : { 0.0f, 100.0f })
    {
        SCOPED_TRACE (amount);
        BreakProcessor processor (amount);
        // All five allow switches are off, so at either amount and from either starting state
        // nothing may change and no jump may be pended.
        for (auto* id : { "breakAllowReverse", "breakAllowStutter", "breakAllowTimestretch",
                          "breakAllowTapestop", "breakAllowJump" })
            setPlain (processor, id, 0.0f);

        for (const bool on : { false, true })
        {
            processor.setAllEffects (on);
            for (int i = 0; i < 300; ++i)
                EXPECT_FALSE (processor.runAndReportJump());

            for (auto* id : switchedEffects)
                EXPECT_EQ (isOn (processor, id), on) << id;
            EXPECT_FALSE (isOn (processor, "stutterEnabled"));
        }
    }
}

TEST (BreakEvents, BreakStartedStutterDrawsItsEndValuesAndShape)
{
    BreakProcessor processor (100.0f);
    // Non-default start values are set here and checked at the end to show that breaks leave them
    // alone.
    setPlain (processor, "stutterVolStart", -12.0f);
    setPlain (processor, "stutterPitchStart", 5.0f);

    int bursts = 0, flatVolume = 0, flatPitch = 0;
    std::map<float, int> rates;
    std::map<int, int> times;

    // At a stutter chance of 0.25, 2000 bursts need about 8000 triggers; the cap is 20000.
    for (int i = 0; i < 20000 && bursts < 2000; ++i)
    {
        processor.setAllEffects (false);
        processor.triggerBreakEvents();
        if (! isOn (processor, "stutterEnabled"))
            continue;

        ++bursts;
        const float volEnd = parameterValue (processor, "stutterVolEnd");
        const float pitchEnd = parameterValue (processor, "stutterPitchEnd");
        EXPECT_TRUE (volEnd >= -6.0f && volEnd <= 0.0f) << volEnd;
        EXPECT_TRUE (pitchEnd >= -12.0f && pitchEnd <= 12.0f) << pitchEnd;
        flatVolume += volEnd == 0.0f ? 1 : 0;
        flatPitch += pitchEnd == 0.0f ? 1 : 0;
        // Rates are keyed by their exact float value; five values, each near 0.2, are expected.
        ++rates[parameterValue (processor, "stutterRate")];
        ++times[(int) parameterValue (processor, "stutterTimes")];

        // Reset the end values so a draw of 0 cannot hide behind the previous burst's value.
        setPlain (processor, "stutterVolEnd", -3.0f);
        setPlain (processor, "stutterPitchEnd", 7.0f);
    }

    ASSERT_EQ (bursts, 2000);
    // Three times out of four the end stays flat (a random draw lands on 0 only rarely).
    EXPECT_NEAR (flatVolume / (double) bursts, 0.75, 0.05);
    EXPECT_NEAR (flatPitch / (double) bursts, 0.75, 0.05);

    ASSERT_EQ (rates.size(), 5u);
    for (const float rate : { 4.0f, 6.0f, 8.0f, 12.0f, 16.0f })
        EXPECT_NEAR (rates[rate] / (double) bursts, 0.2, tolerance (0.2, bursts)) << rate;

    // The repeat count must cover every integer from 4 to 16, which is 13 values.
    ASSERT_EQ (times.size(), 13u);
    EXPECT_EQ (times.begin()->first, 4);
    EXPECT_EQ (times.rbegin()->first, 16);

    EXPECT_FLOAT_EQ (parameterValue (processor, "stutterVolStart"), -12.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "stutterPitchStart"), 5.0f);
}

//==============================================================================
using BreakJump = ProcessorFixture;

TEST_F (BreakJump, EachStepPlaysItsSliceShiftedByTheOffsetDrawnAfterThePreviousStep)
{
    // Eight slices on the loaded sample let currentSlice be checked against the step number.
    loadSample (slicedLevels (8, 4800));
    set ("numSlices", 8.0f);
    // Only jumps stay allowed, so no other effect changes which slice plays.
    for (const char* id : { "breakAllowReverse", "breakAllowStutter", "breakAllowTimestretch", "breakAllowTapestop" })
        set (id, 0.0f);
    set ("breakAmount", 100.0f);
    set ("sequencerEnabled", 1.0f);
    processor.seedBreakRandom (7);

    // Straight order on the internal clock: step k plays slice k, shifted once by the pending jump.
    int pending = 0, steps = 0;
    std::set<int> offsets;
    for (int block = 0; block < 4000 && steps < 40; ++block)
    {
        const int step = processor.engine.currentStep;
        runBlock();
        // Blocks that do not advance the step are skipped; only step changes are checked.
        if (processor.engine.currentStep == step)
            continue;

        ++steps;
        // Step 3 with a pending offset of 6 must play slice (3+6)%8 = 1. The offset read right
        // after a step is the one applied to the next step.
        EXPECT_EQ (currentSlice(), (step + pending) % 8) << "step " << steps;
        pending = processor.engine.pendingStepOffset;
        offsets.insert (pending);
    }

    EXPECT_EQ (steps, 40);
    // Across 40 steps the seeded draws must produce at least six distinct offsets.
    EXPECT_GE (offsets.size(), 6u);
}
