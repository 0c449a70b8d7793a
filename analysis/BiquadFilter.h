#pragma once

#include <cstddef>
#include <vector>

// Second-order low-pass that smooths the onset function. The coefficients are
// the fixed ones of the peak picker; a2 is 0, so this is effectively first order
// in its feedback.
class BiquadFilter
{
public:
    // Direct form I, one value after the other, history carried between calls.
    void process (std::vector<double>& values);

    // Zero-phase: forward, then backward through scratch; histories start and end at 0.
    void filtfilt (std::vector<double>& values, std::vector<double>& scratch);

    void resetHistory() noexcept;

    double b0 = 0.15998789, b1 = 0.31997577, b2 = 0.15998789;
    double a0 = 1.0, a1 = 0.23484048, a2 = 0.0;
    double x0 = 0.0, x1 = 0.0, x2 = 0.0;
    double y0 = 0.0, y1 = 0.0, y2 = 0.0;
};
