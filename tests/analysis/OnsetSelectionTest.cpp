/*
 * Checks onset selection: the RMS just after an onset time, ranking onsets by that RMS, merging
 * onset times pooled from several detectors into consensus times, interquartile outlier removal
 * with a robust mean, and the full consensus and single-method detectors. Signals come from steps,
 * whose 0.1 s bursts of alternating sign give each onset a known RMS equal to its level. Each test
 * walks a table of inputs and expected outputs and names the failing case in its message.
 */
#include <gtest/gtest.h>

#include "analysis/OnsetSelection.h"
#include "analysis/OnsetSettings.h"
#include "analysis/RobustStatistics.h"

#include <cmath>
#include <vector>

namespace
{
// Constant levels from given times on: the RMS after each time is its level.
std::vector<double> steps (double sampleRate, double seconds, std::initializer_list<std::pair<double, double>> levels)
{
    // Length truncates toward zero, and samples outside every burst stay 0.
    std::vector<double> x ((size_t) (seconds * sampleRate), 0.0);
    // Each level fills 0.1 s from its time and stops at the buffer's end; where bursts overlap, a
    // later one overwrites an earlier one.
    for (const auto& [time, level] : levels)
        for (auto i = (size_t) (time * sampleRate); i < (size_t) ((time + 0.1) * sampleRate) && i < x.size(); ++i)
            x[i] = (i % 2 == 0) ? level : -level;
    return x;
}
} // namespace

TEST (OnsetSelection, RmsAfterOnsetIsCutAtTheEnd)
{
    const double rate = 44100.0;
    std::vector<double> x ((size_t) rate, 0.0);
    // 441 samples are the last 10 ms at 44.1 kHz.
    for (size_t i = x.size() - 441; i < x.size(); ++i)
        x[i] = 0.5;

    // Together the cases show a 50 ms window (2205 samples) that is cut short at the buffer's end.
    // From 0.95 s it holds 441 samples at 0.5, which gives sqrt(0.05); from 1.0 s on nothing is
    // left, so the result is 0.
    const struct
    {
        double t;
        double expected;
    } cases[] = {
        { 0.0, 0.0 },
        { 1.0 - 0.01, 0.5 },                                  // 10 ms left, all of it at 0.5
        { 1.0 - 0.05, std::sqrt (0.25 * 441.0 / 2205.0) },    // the last full window
        { 1.0, 0.0 },
        { 2.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (rmsAfterOnset (x, rate, c.t), c.expected, 1e-9) << c.t;
}

TEST (OnsetSelection, RankingKeepsTheStrongestInTimeOrder)
{
    const double rate = 44100.0;
    // Burst levels are 0.3, 0.8 and 0.5, so by strength the order is 1.0, 1.5, 0.5.
    const auto x = steps (rate, 2.0, { { 0.5, 0.3 }, { 1.0, 0.8 }, { 1.5, 0.5 } });
    const std::vector<double> onsets { 0.5, 1.0, 1.5 };

    // Kept onsets come back in time order, not strength order, and a count past the number of
    // onsets returns them all.
    const struct
    {
        int count;
        std::vector<double> expected;
    } cases[] = {
        { 2, { 1.0, 1.5 } },
        { 1, { 1.0 } },
        { 3, { 0.5, 1.0, 1.5 } },
        { 10, { 0.5, 1.0, 1.5 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rankOnsetsByStrength (x, rate, onsets, c.count), c.expected) << c.count;
}

TEST (OnsetSelection, ClusteringChainsGapsOfAtMost50Milliseconds)
{
    // Times are sorted first (the first pool is shuffled), and each cluster reports the robust
    // mean of its members. For 1.00 to 1.07 the 1.07 is fenced out, giving 1.015 rather than the
    // plain mean 1.026. Clusters smaller than the minimum are dropped, and a minimum of 0 or -2
    // still drops the lone 0.30.
    const struct
    {
        std::vector<double> pool;
        int minimumSize;
        std::vector<double> expected;
    } cases[] = {
        { { 0.30, 0.10, 0.18, 0.14 }, 3, { 0.14 } },
        // Chained to the last member: four gaps of 40 ms make one long cluster.
        { { 0.0, 0.04, 0.08, 0.12, 0.16 }, 3, { 0.08 } },
        { { 1.00, 1.01, 1.02, 1.03, 1.07 }, 3, { 1.015 } },
        { { 0.10, 0.14, 0.18, 0.30 }, 0, { 0.14 } },
        { { 0.10, 0.14, 0.18, 0.30 }, -2, { 0.14 } },
        { { 0.10, 0.30 }, 1, { 0.10, 0.30 } },
        { { 0.10, 0.11, 0.50, 0.51 }, 2, { 0.105, 0.505 } },
        { {}, 3, {} },
    };

    for (const auto& c : cases)
    {
        const auto times = clusterConsensusTimes (c.pool, c.minimumSize);
        // Stops on a size mismatch before indexing times.
        ASSERT_EQ (times.size(), c.expected.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR (times[i], c.expected[i], 1e-12);
    }

    // A gap of exactly 50 ms joins (binary fractions keep it exact).
    EXPECT_EQ (clusterConsensusTimes ({ 0.25, 0.25 + 0.05, 0.25 + 0.1 }, 3).size(), 1u);
    // So do times whose differences are the double 0.05 itself (0.08 - 0.03 == 0.05), where a
    // strict comparison would split them.
    EXPECT_EQ (clusterConsensusTimes ({ 0.03, 0.08, 0.13 }, 3), (std::vector<double> { 0.08 }));
}

TEST (OnsetSelection, InterquartileFencesAndRobustMean)
{
    // 1.07 lies past the upper fence of the five values, and the survivors keep their input order.
    EXPECT_EQ (removeOutliersIqr ({ 1.07, 1.00, 1.02, 1.01, 1.03 }), (std::vector<double> { 1.00, 1.02, 1.01, 1.03 }));
    EXPECT_EQ (removeOutliersIqr ({ 1.00, 1.01, 1.02, 1.06 }), (std::vector<double> { 1.00, 1.01, 1.02, 1.06 }));
    // Three values come back whole, even with -100 among them.
    EXPECT_EQ (removeOutliersIqr ({ 5.0, -100.0, 7.0 }), (std::vector<double> { 5.0, -100.0, 7.0 }));

    // For {1, 1, 1, 1, 9} the quartiles are equal, so 9 is fenced out and the mean is 1. {1, 2,
    // 30} keeps all three values, giving 11, and an empty list gives 0.
    const struct
    {
        std::vector<double> values;
        double expected;
    } cases[] = {
        { {}, 0.0 },
        { { 2.0 }, 2.0 },
        { { 1.0, 2.0, 30.0 }, 11.0 },
        { { 1.00, 1.01, 1.02, 1.03, 1.07 }, 1.015 },
        { { 1.00, 1.01, 1.02, 1.06 }, 1.0225 },
        { { 1.0, 1.0, 1.0, 1.0, 9.0 }, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (robustMean (c.values), c.expected, 1e-12);
}

TEST (OnsetSelection, ConsensusFindsIsolatedHitsAndRanksThemWhenAskedForFewer)
{
    const double rate = 44100.0;
    // Bursts of 0.2, 0.6 and 0.4 start at 0.3, 0.9 and 1.5 s.
    const auto x = steps (rate, 2.0, { { 0.3, 0.2 }, { 0.9, 0.6 }, { 1.5, 0.4 } });

    OnsetSettings settings;
    // A numSlices of 0 keeps every consensus onset; a positive value keeps that many of the
    // strongest, again in time order.
    settings.numSlices = 0;
    const auto all = detectConsensusOnsets (x, rate, settings);
    ASSERT_EQ (all.size(), 3u);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_NEAR (all[i], 0.3 + 0.6 * (double) i, 0.02);

    settings.numSlices = 2;
    const auto strongest = detectConsensusOnsets (x, rate, settings);
    ASSERT_EQ (strongest.size(), 2u);
    EXPECT_NEAR (strongest[0], 0.9, 0.02);
    EXPECT_NEAR (strongest[1], 1.5, 0.02);

    settings.numSlices = 3;
    EXPECT_EQ (detectConsensusOnsets (x, rate, settings), all);

    // Each method reports an isolated hit once, so no cluster here reaches ten members.
    settings.consensusCluster = 10;
    EXPECT_TRUE (detectConsensusOnsets (x, rate, settings).empty());
}

TEST (OnsetSelection, StrongestOnsetsOfOneMethod)
{
    const double rate = 48000.0;
    // Five bursts lie 0.5 s apart, and the two loudest, 0.9 and 0.7, sit at 0.7 and 1.7 s.
    const auto x = steps (rate, 3.0, { { 0.2, 0.1 }, { 0.7, 0.9 }, { 1.2, 0.3 }, { 1.7, 0.7 }, { 2.2, 0.2 } });
    const auto all = detectOnsetsWithMethod (x, rate, "hfc");
    // hfc may report more onsets than there are bursts, so only a lower bound is checked.
    ASSERT_GE (all.size(), 5u);

    const auto two = detectStrongestOnsets (x, rate, 2, "hfc");
    ASSERT_EQ (two.size(), 2u);
    EXPECT_NEAR (two[0], 0.7, 0.02);
    EXPECT_NEAR (two[1], 1.7, 0.02);

    EXPECT_EQ (detectStrongestOnsets (x, rate, 100, "hfc"), all);
    // One second of silence yields no onsets to rank.
    EXPECT_TRUE (detectStrongestOnsets (std::vector<double> (rate, 0.0), rate, 2, "hfc").empty());
}
