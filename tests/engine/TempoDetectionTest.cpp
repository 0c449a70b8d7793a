#include <gtest/gtest.h>

#include "engine/TempoDetection.h"

TEST (TempoDetection, FindsTheTempoNextToBpmInAFileName)
{
    const struct
    {
        const char* name;
        double bpm;
    } cases[] = {
        { "break_170bpm.wav", 170 },          // digits before "bpm"
        { "Break BPM 165.aif", 165 },         // lower-cased, blank skipped
        { "loop-bpm-_138.wav", 138 },         // a mixed run of separators
        { "drums 140 bpm 172.wav", 172 },     // the number after "bpm" is tried first
        { "bpm-90_loop_120bpm.wav", 120 },    // first "bpm" gives 90: the next one is tried
        { "bpm0120.wav", 120 },               // leading zero
        { "bpm1700.wav", 0 },                 // a run is taken whole, never as 170
        { "beat95bpm.wav", 0 },               // out of range
        { "120.bpm.wav", 0 },                 // the dot stops the search
        { "amen 100bpm.wav", 100 },           // both ends of the range
        { "amen 200bpm.wav", 200 },
        { "amen 201bpm.wav", 0 },
        { "amen 99bpm.wav", 0 },
        { "amen bpm 99999999999999999999.wav", 0 }, // too large for an int
        { "bpm", 0 },
        { "", 0 },
        { "no tempo here.wav", 0 },
        { "140_bpm_x.wav", 140 },             // before, separators skipped backwards
        { "x_bpm=140.wav", 0 },               // "=" between "bpm" and the digits
        { "BPMBPM150.wav", 150 },             // overlapping occurrences
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseBpmFromFileName (c.name), c.bpm) << c.name;
}

TEST (TempoDetection, EstimatesTheTempoFromTheLength)
{
    const struct
    {
        double seconds;
        double bpm;
    } cases[] = {
        { 8.0, 120 },     // 16 beats
        { 3.4286, 140 },  // 8 beats, 3.5 points
        { 1.0, 120 },     // 2 beats, no bonus, but the only fit
        { 6.0, 160 },     // 16 beats
        { 10.0, 192 },    // 32 beats
        { 30.0, 128 },    // 64 beats
        { 4.8, 100 },     // 8 beats (100) and 16 beats (200) tie; the earlier count wins
        { 0.5, 0 },       // nothing from 100 to 200
        { 0.0, 0 },
        { -3.0, 0 },
        { 1.0e9, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (estimateBpmFromDuration (c.seconds), c.bpm) << c.seconds;

    EXPECT_EQ (estimateBpmFromDuration (std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ (estimateBpmFromDuration (std::numeric_limits<double>::infinity()), 0.0);
}
