/*
 * Refines an onset time by searching a window around it for the index that best separates a quiet
 * part before from a varied part after. segmentVariance is the direct definition.
 * optimizeOnsetPosition gets the same per-split variances from prefix sums, so each candidate
 * split costs constant time.
 */
#include "OnsetPositionOptimiser.h"

#include <algorithm>
#include <limits>

namespace
{
// Splits keep at least this many samples on either side.
constexpr std::int64_t minimumSideSamples = 5;
constexpr std::int64_t minimumWindowSamples = 10;
} // namespace

double segmentVariance (const std::vector<double>& samples, std::uint64_t start, std::uint64_t end)
{
    if (! (start < end && end <= samples.size()))
        return 0.0;

    const double count = (double) (end - start);
    double sum = 0.0;
    for (auto i = start; i < end; ++i)
        sum += samples[i];
    const double mean = sum / count;

    double squares = 0.0;
    for (auto i = start; i < end; ++i)
        squares += (samples[i] - mean) * (samples[i] - mean);

    return squares / count;
}

double optimizeOnsetPosition (const std::vector<double>& samples, double sampleRate, double t, double windowMs)
{
    const auto n = (std::int64_t) samples.size();
    const auto c = (std::int64_t) (sampleRate * t);
    // Half the window in samples: 10 ms at 44100 Hz gives 441, halved to 220.
    const auto half = (std::int64_t) (sampleRate * windowMs / 1000.0) / 2;
    // The window is clipped at both ends of the signal, so onsets near the edges get an uneven
    // window.
    const auto start = c > half ? c - half : 0;
    const auto end = std::min (n, c + half);

    // Windows under 10 samples return t exactly, without rounding to a sample.
    if (end - start < minimumWindowSamples)
        return t;

    // Running sums over the window, in extended precision so the variances of
    // short segments inside a long window keep their digits.
    const auto width = (size_t) (end - start);
    std::vector<long double> sum (width + 1, 0.0L), sumOfSquares (width + 1, 0.0L);
    for (size_t k = 0; k < width; ++k)
    {
        const long double x = samples[(size_t) start + k];
        sum[k + 1] = sum[k] + x;
        sumOfSquares[k + 1] = sumOfSquares[k] + x * x;
    }

    const auto variance = [&] (size_t a, size_t b)
    {
        const long double count = (long double) (b - a);
        const long double mean = (sum[b] - sum[a]) / count;
        // The mean-of-squares form can dip just below 0 from rounding, so it is clamped.
        return (double) std::max (0.0L, (sumOfSquares[b] - sumOfSquares[a]) / count - mean * mean);
    };

    double best = std::numeric_limits<double>::lowest();
    auto bestIndex = c;

    // Each candidate leaves at least 5 samples before the split and at least 6 after. A 10-sample
    // window has no candidates, so bestIndex stays c.
    for (auto i = start + minimumSideSamples; i <= end - minimumSideSamples - 1; ++i)
    {
        const auto split = (size_t) (i - start);
        // The score is the variance after minus the variance before. The strict comparison keeps
        // the earliest of equal scores.
        const double score = variance (split, width) - variance (0, split);
        if (score > best)
        {
            best = score;
            bestIndex = i;
        }
    }

    // The result is a whole sample index, so even an onset that does not move comes back truncated
    // to a sample.
    return (double) bestIndex / sampleRate;
}
