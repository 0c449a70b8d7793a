#pragma once

#include <vector>

// The values inside the 1.5 x IQR fences (inclusive), in input order.
// Fewer than 4 values are returned unchanged.
std::vector<double> removeOutliersIqr (const std::vector<double>& values);

// Mean of the values that removeOutliersIqr keeps; 0 for no values.
double robustMean (const std::vector<double>& values);
