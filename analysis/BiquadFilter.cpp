/*
 * Runs the fixed biquad one value at a time, carrying history across calls. filtfilt runs it
 * forward, then over the reversed signal, which cancels the phase shift so smoothed peaks keep
 * their times.
 */
#include "BiquadFilter.h"

void BiquadFilter::process (std::vector<double>& values)
{
    for (auto& value : values)
    {
        x0 = value;
        y0 = b0 * x0;
        y0 += b1 * x1;
        y0 -= a1 * y1;
        y0 += b2 * x2;
        y0 -= a2 * y2;
        value = y0;
        // The histories shift only after the output is written, so each value uses the two
        // previous inputs and outputs.
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
}

void BiquadFilter::filtfilt (std::vector<double>& values, std::vector<double>& scratch)
{
    const auto n = values.size();
    scratch.resize (n);

    process (values);
    resetHistory();

    for (size_t i = 0; i < n; ++i)
        scratch[n - 1 - i] = values[i];

    process (scratch);
    resetHistory();

    for (size_t i = 0; i < n; ++i)
        values[i] = scratch[n - 1 - i];
}

void BiquadFilter::resetHistory() noexcept
{
    x0 = x1 = x2 = 0.0;
    y0 = y1 = y2 = 0.0;
}
