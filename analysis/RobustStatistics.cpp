/*
 * Computes a mean that ignores outliers by Tukey's fences: quartiles come from linear
 * interpolation on a sorted copy, then the original values are filtered.
 */
#include "RobustStatistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Linear interpolation between the order statistics around (n - 1) * p.
double quartile (const std::vector<double>& sorted, double p)
{
    const auto last = sorted.size() - 1;
    // Example: 5 values and p=0.25 give pos 1, so lo=hi=1 and sorted[1] is returned; 6 values give
    // pos 1.25, mixing sorted[1] and sorted[2] 3:1.
    const double pos = (double) last * p;
    const auto lo = (size_t) std::floor (pos);
    const auto hi = std::min ((size_t) std::ceil (pos), last);

    if (lo == hi)
        return sorted[lo];

    const double fraction = pos - (double) lo;
    return (1.0 - fraction) * sorted[lo] + fraction * sorted[hi];
}

double mean (const std::vector<double>& values)
{
    return std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
}
} // namespace

std::vector<double> removeOutliersIqr (const std::vector<double>& values)
{
    if (values.size() < 4)
        return values;

    auto sorted = values;
    std::sort (sorted.begin(), sorted.end());

    const double q1 = quartile (sorted, 0.25);
    const double q3 = quartile (sorted, 0.75);
    const double fence = 1.5 * (q3 - q1);

    std::vector<double> kept;
    for (const double v : values)
        if (q1 - fence <= v && v <= q3 + fence)
            kept.push_back (v);

    return kept;
}

double robustMean (const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;

    if (values.size() < 4)
        return mean (values);

    auto kept = removeOutliersIqr (values);
    // Keeps the mean defined if the filter removes every value.
    if (kept.empty())
        kept = values;

    return mean (kept);
}
