/*
 * Dispatches each hop's spectrum to the selected onset descriptor. Energy and high-frequency
 * content use only the current spectrum, while the others compare it with magnitudes or phases
 * stored from earlier hops and overwrite them as they go. All descriptors share the three history
 * arrays, so after setMethodId the next hop compares against whatever the previous method left
 * there, and phase-based methods may read phases no other method updated.
 */
#include "SpectralDescriptor.h"

#include <cmath>

SpectralDescriptor::SpectralDescriptor (int id) : methodId (id) {}

double SpectralDescriptor::compute (const double* magnitude, const double* phase)
{
    switch (methodId)
    {
        case energyDescriptor:                  return energy (magnitude);
        case spectralDifferenceDescriptor:      return spectralDifference (magnitude);
        case complexDomainDescriptor:           return complexDomain (magnitude, phase);
        case phaseDeviationDescriptor:          return phaseDeviation (magnitude, phase, false);
        case weightedPhaseDeviationDescriptor:  return phaseDeviation (magnitude, phase, true);
        case kullbackLeiblerDescriptor:         return kullbackLeibler (magnitude, false);
        case modifiedKullbackLeiblerDescriptor: return kullbackLeibler (magnitude, true);
        case spectralFluxDescriptor:            return spectralFlux (magnitude);
        // Any unknown id falls through to high-frequency content.
        case highFrequencyContentDescriptor:
        default:                                return highFrequencyContent (magnitude);
    }
}

double SpectralDescriptor::energy (const double* m) const
{
    double value = 0.0;
    for (int k = 0; k < PhaseVocoder::numBins; ++k)
        value += m[k] * m[k];
    return value;
}

double SpectralDescriptor::spectralDifference (const double* m)
{
    double value = 0.0;
    // Bins at or below magnitudeThreshold add nothing but still update the stored magnitude.
    for (size_t k = 0; k < oldMagnitude.size(); ++k)
    {
        if (m[k] > magnitudeThreshold)
        {
            const double rise = m[k] * m[k] - oldMagnitude[k] * oldMagnitude[k];
            if (rise > 0.0)
                value += std::sqrt (rise);
        }
        oldMagnitude[k] = m[k];
    }
    return value;
}

double SpectralDescriptor::highFrequencyContent (const double* m) const
{
    double value = 0.0;
    for (int k = 0; k < PhaseVocoder::numBins; ++k)
        value += (double) (k + 1) * m[k];
    return value;
}

double SpectralDescriptor::complexDomain (const double* m, const double* phi)
{
    double value = 0.0;
    for (size_t k = 0; k < oldMagnitude.size(); ++k)
    {
        const double o = oldMagnitude[k];
        // Distance from the spectrum predicted by constant magnitude and phase velocity.
        const double d = m[k] * m[k] + o * o - 2.0 * o * m[k] * std::cos (2.0 * theta1[k] - theta2[k] - phi[k]);
        if (d > 0.0)
            value += std::sqrt (d);
        // Shifts the phase history: theta2 becomes two hops back and theta1 one hop back.
        theta2[k] = theta1[k];
        theta1[k] = phi[k];
        oldMagnitude[k] = m[k];
    }
    return value;
}

double SpectralDescriptor::phaseDeviation (const double* m, const double* phi, bool weighted)
{
    double value = 0.0;
    for (size_t k = 0; k < theta1.size(); ++k)
    {
        if (m[k] > magnitudeThreshold)
        {
            const double deviation = std::abs (phi[k] - theta1[k]);
            value += weighted ? m[k] * deviation : deviation;
        }
        theta1[k] = phi[k];
    }
    return value;
}

double SpectralDescriptor::kullbackLeibler (const double* m, bool modified)
{
    double value = 0.0;
    for (size_t k = 0; k < oldMagnitude.size(); ++k)
    {
        // The 0.1 keeps the ratio finite when the previous bin was silent; for example, m=1 and
        // old=0 give ln(11) ≈ 2.40.
        const double divergence = std::log (1.0 + m[k] / (oldMagnitude[k] + 0.1));
        // The modified form sums the logs alone; the plain form weights each log by the current
        // magnitude.
        value += modified ? divergence : m[k] * divergence;
        oldMagnitude[k] = m[k];
    }
    // A NaN total from NaN input is reported as 0.
    return std::isnan (value) ? 0.0 : value;
}

double SpectralDescriptor::spectralFlux (const double* m)
{
    double value = 0.0;
    for (size_t k = 0; k < oldMagnitude.size(); ++k)
    {
        // Only rising bins count, as a half-wave rectified difference.
        if (m[k] > oldMagnitude[k])
            value += m[k] - oldMagnitude[k];
        oldMagnitude[k] = m[k];
    }
    return value;
}
