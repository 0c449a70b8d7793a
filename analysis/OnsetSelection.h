#pragma once

#include <string>
#include <vector>

#include "OnsetDetector.h"

struct OnsetSettings;

// RMS of the 50 ms that follow time t, cut at the end of the signal.
double rmsAfterOnset (const std::vector<double>& samples, double sampleRate, double t);

// The count onsets with the most energy after them, back in time order.
std::vector<double> rankOnsetsByStrength (const std::vector<double>& samples,
                                          double sampleRate,
                                          const std::vector<double>& onsets,
                                          int count);

// One method's onsets, cut to the numSlices strongest.
std::vector<double> detectStrongestOnsets (const std::vector<double>& samples,
                                           double sampleRate,
                                           int numSlices,
                                           const std::string& methodName,
                                           const OnsetStopCheck& shouldStop = {});

// Chains the pooled times of all methods into clusters (gaps of at most 50 ms)
// and gives the robust mean of every cluster with enough members.
std::vector<double> clusterConsensusTimes (std::vector<double> pool, int consensusCluster);

// Places where enough of the nine methods agree, one time per place; cut to the
// strongest numSlices when the settings ask for fewer. Empty when stopped.
std::vector<double> detectConsensusOnsets (const std::vector<double>& samples,
                                           double sampleRate,
                                           const OnsetSettings& settings,
                                           const OnsetStopCheck& shouldStop = {});
