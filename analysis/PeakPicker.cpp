/*
 * Keeps a sliding window of onset-function values, filters it forward and backward, and scores the
 * value at index winPost against the window's median and mean; the last three scores decide
 * whether a peak just passed.
 */
#include "PeakPicker.h"

#include <algorithm>
#include <numeric>

double quadraticPeakPosition (double p0, double p1, double p2)
{
    // Example: p0=1, p1=3, p2=2 gives 1 + 0.5*(1-2)/(1-6+2) = 1 + 0.5*(-1)/(-3) ≈ 1.17.
    return 1.0 + 0.5 * (p0 - p2) / (p0 - 2.0 * p1 + p2);
}

PeakPicker::PeakPicker()
    : onsetKeep (winPost + winPre + 1, 0.0),
      onsetProc (onsetKeep.size(), 0.0),
      onsetPeek (3, 0.0),
      scratch (onsetKeep.size(), 0.0)
{
}

double PeakPicker::process (double value)
{
    std::rotate (onsetKeep.begin(), onsetKeep.begin() + 1, onsetKeep.end());
    onsetKeep.back() = value;

    std::copy (onsetKeep.begin(), onsetKeep.end(), onsetProc.begin());
    biquad.filtfilt (onsetProc, scratch);

    const double mean = std::accumulate (onsetProc.begin(), onsetProc.end(), 0.0) / (double) onsetProc.size();

    std::copy (onsetProc.begin(), onsetProc.end(), scratch.begin());
    const auto middle = scratch.begin() + (std::ptrdiff_t) (scratch.size() / 2);
    std::nth_element (scratch.begin(), middle, scratch.end());
    const double median = *middle;

    std::rotate (onsetPeek.begin(), onsetPeek.begin() + 1, onsetPeek.end());
    // Only a positive score can be a peak, so the smoothed value must exceed the median plus
    // threshold times the mean.
    onsetPeek.back() = onsetProc[winPost] - median - threshold * mean;

    const double p0 = onsetPeek[0], p1 = onsetPeek[1], p2 = onsetPeek[2];
    if (p1 > p0 && p1 > p2 && p1 > 0.0)
        return quadraticPeakPosition (p0, p1, p2);

    return 0.0;
}
