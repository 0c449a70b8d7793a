#pragma once

#include <cstdint>
#include <vector>

// Population variance of samples [start, end); 0 when the range is empty or
// reaches past the end.
double segmentVariance (const std::vector<double>& samples, std::uint64_t start, std::uint64_t end);

// Moves an onset to the split of a window around it where the signal after the
// split is most varied compared with the signal before it. Linear in the window
// (running sums of x and x^2), with the same choice as scoring every split with
// segmentVariance.
double optimizeOnsetPosition (const std::vector<double>& samples, double sampleRate, double t, double windowMs);
