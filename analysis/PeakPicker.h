#pragma once

#include <vector>

#include "BiquadFilter.h"

// Vertex of the parabola through (0, p0), (1, p1), (2, p2).
double quadraticPeakPosition (double p0, double p1, double p2);

// Finds peaks of the onset function: smooths the last seven values with a
// zero-phase low-pass, subtracts median and a share of the mean, and reports
// a local maximum of the result one value late.
class PeakPicker
{
public:
    PeakPicker();

    // Returns 0 for no peak, else the refined peak position in (0.5, 1.5).
    double process (double value);

    double threshold = 0.02;
    unsigned int winPost = 5;
    unsigned int winPre = 1;

    std::vector<double> onsetKeep, onsetProc, onsetPeek, scratch;
    BiquadFilter biquad;
};
