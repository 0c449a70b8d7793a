#pragma once

#include <array>
#include <cstdint>

#include "PhaseVocoder.h"

// Divides each bin by its running peak, which decays by 60 dB over relaxTime.
class SpectralWhitening
{
public:
    SpectralWhitening();

    // Recomputes the per-hop decay from the whole-number sample rate.
    void setRelaxTime (double relaxTimeSeconds, std::uint64_t sampleRate);

    void process (double* magnitude);

    double relaxTime = 250.0;
    double decay = 0.0;
    double peakFloor = 0.0001;
    std::array<double, PhaseVocoder::numBins> peakValues;
};
