#include <gtest/gtest.h>

#include "analysis/BiquadFilter.h"
#include "analysis/PeakPicker.h"

#include <algorithm>
#include <vector>

TEST (BiquadFilter, ImpulseResponseFollowsTheStoredCoefficients)
{
    const double b0 = 0.15998789, b1 = 0.31997577, b2 = 0.15998789, a1 = 0.23484048;
    const double y1 = b1 - a1 * b0;
    const double y2 = b2 - a1 * y1;
    const double expected[] = { b0, y1, y2, -a1 * y2, a1 * a1 * y2 };

    BiquadFilter filter;
    std::vector<double> impulse { 1.0, 0.0, 0.0, 0.0, 0.0 };
    filter.process (impulse);
    for (size_t i = 0; i < impulse.size(); ++i)
        EXPECT_NEAR (impulse[i], expected[i], 1e-15) << i;
}

TEST (BiquadFilter, FiltfiltIsSymmetricAndStartsFromZeroEveryCall)
{
    BiquadFilter filter;
    std::vector<double> scratch;
    std::vector<double> first { 0, 0, 0, 1, 0, 0, 0 };
    std::vector<double> second = first;
    filter.filtfilt (first, scratch);
    filter.filtfilt (second, scratch);

    EXPECT_EQ (first, second);
    // Zero phase: the smoothed impulse still peaks where it was, spread to both sides.
    EXPECT_EQ (std::max_element (first.begin(), first.end()) - first.begin(), 3);
    EXPECT_GT (first[2], 0.0);
    EXPECT_GT (first[4], 0.0);
}

TEST (PeakPicker, QuadraticPeakPosition)
{
    const struct
    {
        double p0, p1, p2, expected;
    } cases[] = {
        { 0.0, 1.0, 0.0, 1.0 },
        { 1.0, 2.0, 0.0, 1.0 - 1.0 / 6.0 },
        { 0.0, 2.0, 1.0, 1.0 + 1.0 / 6.0 },
        { 0.5, 1.0, 1.0 - 1e-12, 1.5 - 1e-12 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (quadraticPeakPosition (c.p0, c.p1, c.p2), c.expected, 1e-9);
}

TEST (PeakPicker, ReportsASpikeTwoValuesLateAndOnlyOnce)
{
    PeakPicker picker;
    std::vector<double> results;
    for (const double v : { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 })
        results.push_back (picker.process (v));

    // The thresholded value is one hop old, and a maximum shows only once the next value falls.
    for (size_t i = 0; i < results.size(); ++i)
    {
        if (i == 9)
        {
            EXPECT_GT (results[i], 0.5);
            EXPECT_LT (results[i], 1.5);
        }
        else
            EXPECT_EQ (results[i], 0.0) << i;
    }
}

TEST (PeakPicker, FirstValueCanNeverBeAPeak)
{
    PeakPicker picker;
    EXPECT_EQ (picker.process (1000.0), 0.0);
}

TEST (PeakPicker, SteadyOnsetFunctionHasNoPeaks)
{
    PeakPicker picker;
    int peaks = 0;
    for (int i = 0; i < 50; ++i)
        peaks += picker.process (i < 10 ? 0.0 : 3.0) > 0.0 ? 1 : 0;
    // One step up is one onset; the plateau after it gives none.
    EXPECT_LE (peaks, 1);
}

// The mean weighs 0.02 in the threshold: over a background of 1, a spike of 0.436 is a peak and
// one of 0.424 is not (weights of 0.015 and 0.025 would move that line past either of them).
TEST (PeakPicker, TheMeanWeighsTwoHundredthsInTheThreshold)
{
    const struct
    {
        double spike;
        bool peak;
    } cases[] = {
        { 0.436, true },
        { 0.424, false },
    };

    for (const auto& c : cases)
    {
        PeakPicker picker;
        bool found = false;
        for (int i = 0; i < 30; ++i)
        {
            const double position = picker.process (i == 20 ? 1.0 + c.spike : 1.0);
            found = found || (i >= 19 && position > 0.0);
        }
        EXPECT_EQ (found, c.peak) << c.spike;
    }
}
