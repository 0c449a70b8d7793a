/*
 * Normalises each bin by a per-bin peak that decays between hops.
 */
#include "SpectralWhitening.h"

#include <algorithm>
#include <cmath>

SpectralWhitening::SpectralWhitening()
{
    peakValues.fill (0.0001);
}

void SpectralWhitening::setRelaxTime (double relaxTimeSeconds, std::uint64_t sampleRate)
{
    relaxTime = relaxTimeSeconds;
    // Example: a 256-sample hop at 44100 Hz with 0.25 s gives 0.001^(0.0058/0.25) ≈ 0.852 per hop.
    decay = std::pow (0.001, ((double) PhaseVocoder::hopSize / (double) sampleRate) / relaxTime);
}

void SpectralWhitening::process (double* magnitude)
{
    for (size_t k = 0; k < peakValues.size(); ++k)
    {
        peakValues[k] = std::max ({ peakFloor, decay * peakValues[k], magnitude[k] });
        magnitude[k] /= peakValues[k];
    }
}
