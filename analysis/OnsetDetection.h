#pragma once

#include <vector>

#include "OnsetDetector.h"
#include "OnsetSettings.h"

// The detector's one entry: one method's onsets (all, or the strongest
// settings.numSlices) or the consensus of all nine, then optionally moved to the
// best nearby split and thinned to a minimum spacing. Times in seconds; without
// the spacing filter they need not be increasing. Empty when stopped.
std::vector<double> detectOnsets (const std::vector<double>& samples,
                                  double sampleRate,
                                  const OnsetSettings& settings,
                                  const OnsetStopCheck& shouldStop = {});

// Keeps the first onset and every later one at least spacingMs after the last kept.
std::vector<double> applyMinimumSpacing (const std::vector<double>& onsets, double spacingMs);
