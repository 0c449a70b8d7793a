#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PeakPicker.h"
#include "PhaseVocoder.h"
#include "SpectralDescriptor.h"
#include "SpectralWhitening.h"

// Polled between units of analysis work; returning true abandons the analysis.
using OnsetStopCheck = std::function<bool()>;

// True when the hop's raw samples lie below levelDb (all-zero hops count as -90 dB).
bool isSilentHop (const double* hop, int numSamples, double levelDb);

// All state of one detection run with one method: spectrum, descriptor, peak
// picker and onset decision. Created per run, fed the hops in order.
class OnsetDetector
{
public:
    OnsetDetector (const std::string& methodName, double sampleRate);

    void applyMethodSettings (const std::string& methodName);

    // Returns above 0 when an onset was accepted in this hop.
    double processHop (const double* hop);

    // The rest of processHop once magnitude and phase hold the hop's spectrum,
    // for runs that share one spectrum.
    double processSpectrum (const double* hop);

    // Only the complex-domain and phase descriptors read the phase.
    bool usesPhase() const noexcept;

    double getLastOnsetSeconds() const noexcept;

    // The onset decision for one hop starting at totalFrames, given the peak picker's result:
    // returns above 0 and moves lastOnset when an onset is accepted.
    double decideOnset (double peakPosition, const double* hop);

    std::uint64_t sampleRate;
    std::uint64_t hopSize = PhaseVocoder::hopSize;
    int methodId = highFrequencyContentDescriptor;
    std::uint64_t delay = 1100;
    bool applyWhitening = false;
    bool applyCompression = false;
    double compressionLambda = 0.0;

    std::array<double, PhaseVocoder::numBins> magnitude {}, phase {};

    std::int64_t minIoi = 0;
    double silenceThreshold = -70.0;
    std::uint64_t totalFrames = 0;
    std::uint64_t lastOnset = 0;

    PhaseVocoder phaseVocoder;
    SpectralWhitening whitening;
    SpectralDescriptor descriptor;
    PeakPicker peakPicker;
};

// Onset times in seconds, strictly increasing, of one method over the whole signal.
// Returns an empty list when stopped.
std::vector<double> detectOnsetsWithMethod (const std::vector<double>& samples,
                                            double sampleRate,
                                            const std::string& methodName,
                                            const OnsetStopCheck& shouldStop = {});

// detectOnsetsWithMethod for several methods at once, one list per name, equal to
// separate runs: the spectrum of each hop is computed once and copied to each run.
std::vector<std::vector<double>> detectOnsetsWithMethods (const std::vector<double>& samples,
                                                          double sampleRate,
                                                          const std::vector<std::string>& methodNames,
                                                          const OnsetStopCheck& shouldStop = {});
