/*
 * Checks that the processor's parameter list matches a fixed table row by row: position, id,
 * display name, type, range and default. The first test walks the host-ordered parameter array
 * alongside expectedParameters. It downcasts each entry to the JUCE class its Kind names and
 * compares the range fields that class exposes. The second test reads each parameter's plain value
 * from the state by id and compares it with the table's default. Adding, removing or reordering a
 * parameter means editing the matching row here, or the count and order checks fail.
 */
#include <gtest/gtest.h>

#include "engine/ZindravelAudioProcessor.h"

namespace
{
// Kind decides which JUCE parameter class a row must be, and so which of the row's fields are
// compared; only floating rows have their interval and skew checked.
enum class Kind { floating, integer, boolean, choice };

// One expected parameter. For floating rows, start, end, interval and skew mirror the
// juce::NormalisableRange fields. Integer rows use only start and end, as whole-number bounds, and
// boolean and choice rows use none of the four.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    // Integer rows are compared after a cast to int, so they must hold whole numbers; numSlices,
    // for example, compares as the ints 1 and 128.
    float start, end, interval, skew;
    // Always a plain, not normalised, value. For booleans anything above 0.5 counts as true; for
    // the choice row it is an index, so playbackMode's 2 selects "Looping".
    float defaultValue;
};

// The 47 parameters in host order. Integer rows use start/end as min/max; bool rows 0..1;
// the choice row is checked separately for its texts.
const ParameterRow expectedParameters[] = {
    { "rate", "Rate", Kind::floating, 0.1f, 4.0f, 0.01f, 0.5f, 1.0f },
    { "outputVolume", "Output Volume", Kind::floating, -100.0f, 24.0f, 0.1f, 2.0f, 0.0f },
    { "outputStereo", "Output Stereo", Kind::boolean, 0, 1, 1, 1, 0 },
    { "reverse", "Reverse", Kind::boolean, 0, 1, 1, 1, 0 },
    { "numSlices", "Num Slices", Kind::integer, 1, 128, 1, 1, 16 },
    { "crossfade", "Crossfade", Kind::floating, 0.0f, 5000.0f, 1.0f, 0.5f, 50.0f },
    { "playbackMode", "Playback Mode", Kind::choice, 0, 3, 1, 1, 2 },
    { "sourceBPM", "Source BPM", Kind::floating, 20.0f, 300.0f, 0.1f, 1.0f, 120.0f },
    { "targetBPM", "Target BPM", Kind::floating, 20.0f, 300.0f, 0.1f, 1.0f, 175.0f },
    { "pitchPreserve", "Preserve Pitch", Kind::boolean, 0, 1, 1, 1, 0 },
    { "stretch", "Stretch", Kind::floating, 1.0f, 100.0f, 0.1f, 0.3f, 50.0f },
    { "stretchRate", "Stretch Rate", Kind::floating, 1.0f, 1000.0f, 0.01f, 0.3f, 30.0f },
    { "timestretchEnabled", "Timestretch Mode", Kind::boolean, 0, 1, 1, 1, 0 },
    { "zoltTrigger", "Zolt Trigger", Kind::boolean, 0, 1, 1, 1, 0 },
    { "breakTrigger", "Break Trigger", Kind::boolean, 0, 1, 1, 1, 0 },
    { "breakAmount", "Break Amount", Kind::floating, 0.0f, 100.0f, 1.0f, 1.0f, 0.0f },
    { "breakAllowReverse", "Break Allow Reverse", Kind::boolean, 0, 1, 1, 1, 1 },
    { "breakAllowStutter", "Break Allow Stutter", Kind::boolean, 0, 1, 1, 1, 1 },
    { "breakAllowTimestretch", "Break Allow Timestretch", Kind::boolean, 0, 1, 1, 1, 1 },
    { "breakAllowTapestop", "Break Allow Tapestop", Kind::boolean, 0, 1, 1, 1, 1 },
    { "breakAllowJump", "Break Allow Jump", Kind::boolean, 0, 1, 1, 1, 1 },
    { "sequencerEnabled", "Sequencer", Kind::boolean, 0, 1, 1, 1, 0 },
    { "sequencerNumSteps", "Seq Steps", Kind::integer, 1, 128, 1, 1, 8 },
    { "sequencerStepDuration", "Step Duration", Kind::floating, 0.25f, 16.0f, 0.25f, 1.0f, 1.0f },
    { "sequencerRandomize", "Randomize Order", Kind::boolean, 0, 1, 1, 1, 0 },
    { "sequencerWithReplacement", "With Replacement", Kind::boolean, 0, 1, 1, 1, 0 },
    { "sequencerRerollBeats", "Reroll Beats", Kind::integer, 1, 64, 1, 1, 8 },
    { "stutterEnabled", "Stutter Enabled", Kind::boolean, 0, 1, 1, 1, 0 },
    { "stutterTimes", "Stutter Times", Kind::integer, 1, 64, 1, 1, 4 },
    { "stutterRate", "Stutter Rate", Kind::floating, 0.25f, 32.0f, 0.25f, 0.5f, 4.0f },
    { "stutterVolStart", "Vol Start dB", Kind::floating, -60.0f, 6.0f, 0.1f, 1.0f, 0.0f },
    { "stutterVolEnd", "Vol End dB", Kind::floating, -60.0f, 6.0f, 0.1f, 1.0f, 0.0f },
    { "stutterPitchStart", "Pitch Start st", Kind::floating, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
    { "stutterPitchEnd", "Pitch End st", Kind::floating, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
    { "stutterXfadeMs", "Stutter XFade", Kind::floating, 1.0f, 2000.0f, 1.0f, 0.5f, 3.0f },
    { "tapeStopEnabled", "Tape Stop", Kind::boolean, 0, 1, 1, 1, 0 },
    { "tapeStopOnTime", "Tape Stop On Time", Kind::floating, 10.0f, 4000.0f, 1.0f, 0.5f, 300.0f },
    { "tapeStopOffTime", "Tape Stop Off Time", Kind::floating, 10.0f, 4000.0f, 1.0f, 0.5f, 300.0f },
    { "breakReverseProbability", "Break Reverse Probability", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.25f },
    { "breakStutterProbability", "Break Stutter Probability", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f },
    { "breakStretchProbability", "Break Stretch Probability", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.35f },
    { "breakReverseDurationMin", "Break Reverse Duration Min", Kind::floating, 100.0f, 3000.0f, 1.0f, 1.0f, 250.0f },
    { "breakReverseDurationMax", "Break Reverse Duration Max", Kind::floating, 100.0f, 3000.0f, 1.0f, 1.0f, 1000.0f },
    { "breakStutterStepsMin", "Break Stutter Steps Min", Kind::floating, 4.0f, 16.0f, 1.0f, 1.0f, 4.0f },
    { "breakStutterStepsMax", "Break Stutter Steps Max", Kind::floating, 4.0f, 16.0f, 1.0f, 1.0f, 8.0f },
    { "breakStretchDurationMin", "Break Stretch Duration Min", Kind::floating, 100.0f, 3000.0f, 1.0f, 1.0f, 300.0f },
    { "breakStretchDurationMax", "Break Stretch Duration Max", Kind::floating, 100.0f, 3000.0f, 1.0f, 1.0f, 1200.0f },
};
} // namespace

TEST (ParameterLayout, HasTheFortySevenParametersInHostOrder)
{
    ZindravelAudioProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT rather than EXPECT: if the counts differ the test stops here, so the loop below never
    // indexes expectedParameters past its end.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = expectedParameters[i];
        // Tags every failure below with the parameter id, since the loop body alone reports only
        // the line.
        SCOPED_TRACE (row.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        // A parameter that is not a RangedAudioParameter has no id or range to check, so the test
        // aborts instead of dereferencing null.
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        // The 128-character limit is longer than every expected name, so the whole name is
        // compared.
        EXPECT_EQ (ranged->getName (128), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        // The state's lookup by id must return the very object at this host position, tying the
        // ordered list to the id map.
        EXPECT_EQ (processor.parameters.getParameter (row.id), ranged);

        const auto& range = ranged->getNormalisableRange();
        // getDefaultValue is normalised to 0..1, so it is mapped back through the range to compare
        // with the plain table value. For rate (0.1..4, skew 0.5) the stored default of about 0.48
        // maps back to 1.0.
        const float plainDefault = range.convertFrom0to1 (ranged->getDefaultValue());

        switch (row.kind)
        {
            case Kind::floating:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.start, row.start);
                EXPECT_FLOAT_EQ (range.end, row.end);
                EXPECT_FLOAT_EQ (range.interval, row.interval);
                EXPECT_FLOAT_EQ (range.skew, row.skew);
                // The skew must be measured from the range start, not mirrored around its
                // midpoint, so outputVolume's skew of 2 bends the curve from -100 dB upwards.
                EXPECT_FALSE (range.symmetricSkew);
                // The tolerance absorbs float error from the normalise-then-denormalise round
                // trip.
                EXPECT_NEAR (plainDefault, row.defaultValue, 1e-4f);
                break;
            case Kind::integer:
            {
                auto* p = dynamic_cast<juce::AudioParameterInt*> (ranged);
                ASSERT_NE (p, nullptr);
                // Only the integer bounds and current value are checked for AudioParameterInt;
                // interval and skew are not part of an integer row's contract here.
                EXPECT_EQ (p->getRange().getStart(), (int) row.start);
                EXPECT_EQ (p->getRange().getEnd(), (int) row.end);
                EXPECT_EQ (p->get(), (int) row.defaultValue);
                break;
            }
            case Kind::boolean:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (ranged);
                ASSERT_NE (p, nullptr);
                // Converts the table's 0 or 1 into the bool the parameter reports.
                EXPECT_EQ (p->get(), row.defaultValue > 0.5f);
                break;
            }
            case Kind::choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (p, nullptr);
                // The choice texts live here rather than in the table. Their order fixes what each
                // index means, so reordering them changes the meaning of saved index values.
                EXPECT_EQ (p->choices, (juce::StringArray { "Oneshot Slice", "Oneshot Sample", "Looping", "Pingpong" }));
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                break;
            }
        }
    }
}

TEST (ParameterLayout, EveryParameterStartsAtItsDefaultInTheState)
{
    ZindravelAudioProcessor processor;
    for (const auto& row : expectedParameters)
        EXPECT_NEAR (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue, 1e-4f) << row.id;
}
