/*
 * Selects onsets from detector output. rankOnsetsByStrength scores each time by the RMS of the 50
 * ms after it and keeps the strongest, in time order. The consensus pools the nine methods' times,
 * chains them into clusters, and keeps one robust mean per cluster with enough members. When there
 * are more clusters than numSlices, the strength ranking cuts them down.
 */
#include "OnsetSelection.h"

#include "OnsetMethodTable.h"
#include "OnsetSettings.h"
#include "RobustStatistics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr double strengthWindowMs = 50.0;
constexpr double clusterGapSeconds = 0.05;
constexpr int defaultMinimumClusterSize = 3;
} // namespace

double rmsAfterOnset (const std::vector<double>& samples, double sampleRate, double t)
{
    const auto start = (long long) (sampleRate * t);
    // 50 ms in samples: 2205 at 44100 Hz.
    const auto length = (long long) (sampleRate * strengthWindowMs / 1000.0);
    const auto end = std::min ((long long) samples.size(), start + length);

    // A negative time, or one at or past the end of the signal, scores 0.
    if (start < 0 || start >= end)
        return 0.0;

    double sumOfSquares = 0.0;
    for (auto i = start; i < end; ++i)
        sumOfSquares += samples[(size_t) i] * samples[(size_t) i];

    return std::sqrt (sumOfSquares / (double) (end - start));
}

std::vector<double> rankOnsetsByStrength (const std::vector<double>& samples,
                                          double sampleRate,
                                          const std::vector<double>& onsets,
                                          int count)
{
    std::vector<std::pair<double, double>> ranked; // (time, RMS)
    ranked.reserve (onsets.size());
    for (const double t : onsets)
        ranked.emplace_back (t, rmsAfterOnset (samples, sampleRate, t));

    // The stable sort keeps equal strengths in input order, so among ties the earlier input
    // entries survive the cut.
    std::stable_sort (ranked.begin(), ranked.end(),
                      [] (const auto& a, const auto& b) { return a.second > b.second; });

    // A count of 0 or below keeps nothing.
    ranked.resize (std::min (ranked.size(), (size_t) std::max (0, count)));

    std::sort (ranked.begin(), ranked.end(),
               [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<double> times;
    times.reserve (ranked.size());
    for (const auto& [time, rms] : ranked)
        times.push_back (time);
    return times;
}

std::vector<double> detectStrongestOnsets (const std::vector<double>& samples,
                                           double sampleRate,
                                           int numSlices,
                                           const std::string& methodName,
                                           const OnsetStopCheck& shouldStop)
{
    auto onsets = detectOnsetsWithMethod (samples, sampleRate, methodName, shouldStop);
    if (onsets.empty())
        return onsets;

    return rankOnsetsByStrength (samples, sampleRate, onsets, numSlices);
}

std::vector<double> clusterConsensusTimes (std::vector<double> pool, int consensusCluster)
{
    if (pool.empty())
        return {};

    std::sort (pool.begin(), pool.end());

    // A consensusCluster of 0 or below uses 3, so clusters of 1 or 2 times are dropped.
    const auto minimumClusterSize = (size_t) (consensusCluster >= 1 ? consensusCluster : defaultMinimumClusterSize);
    std::vector<double> clusterTimes;
    std::vector<double> cluster { pool.front() };

    const auto closeCluster = [&]
    {
        if (cluster.size() >= minimumClusterSize)
            clusterTimes.push_back (robustMean (cluster));
    };

    for (size_t i = 1; i < pool.size(); ++i)
    {
        // Chained: the gap is measured to the last member, so a cluster may be long.
        if (pool[i] - cluster.back() <= clusterGapSeconds)
        {
            cluster.push_back (pool[i]);
            continue;
        }

        closeCluster();
        cluster.assign (1, pool[i]);
    }
    // Closes the last cluster, which the loop leaves open.
    closeCluster();

    return clusterTimes;
}

std::vector<double> detectConsensusOnsets (const std::vector<double>& samples,
                                           double sampleRate,
                                           const OnsetSettings& settings,
                                           const OnsetStopCheck& shouldStop)
{
    // The nine runs share each hop's spectrum; their results equal nine separate runs.
    const std::vector<std::string> methods (consensusMethodNames.begin(), consensusMethodNames.end());
    const auto runs = detectOnsetsWithMethods (samples, sampleRate, methods, shouldStop);
    // Checked here because a stopped run returns empty lists, which would otherwise look like a
    // run with no onsets.
    if (shouldStop && shouldStop())
        return {};

    std::vector<double> pool;
    for (const auto& onsets : runs)
        pool.insert (pool.end(), onsets.begin(), onsets.end());

    if (pool.empty())
        return {};

    const auto clusterTimes = clusterConsensusTimes (std::move (pool), settings.consensusCluster);

    // Ranks only when there are more clusters than slices; otherwise every cluster time is kept.
    if (settings.numSlices > 0 && clusterTimes.size() > (size_t) settings.numSlices)
        return rankOnsetsByStrength (samples, sampleRate, clusterTimes, settings.numSlices);

    return clusterTimes;
}
