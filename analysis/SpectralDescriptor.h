#pragma once

#include <array>

#include "OnsetMethodTable.h"
#include "PhaseVocoder.h"

// Reduces one hop's spectrum to its onset-function value with one of the nine
// descriptors; keeps the previous magnitudes and phases the descriptors compare with.
class SpectralDescriptor
{
public:
    explicit SpectralDescriptor (int methodId = highFrequencyContentDescriptor);

    void setMethodId (int newMethodId) noexcept { methodId = newMethodId; }
    int getMethodId() const noexcept { return methodId; }

    double compute (const double* magnitude, const double* phase);

    static constexpr double magnitudeThreshold = 0.1;

private:
    using Bins = std::array<double, PhaseVocoder::numBins>;

    double energy (const double* m) const;
    double spectralDifference (const double* m);
    double highFrequencyContent (const double* m) const;
    double complexDomain (const double* m, const double* phi);
    double phaseDeviation (const double* m, const double* phi, bool weighted);
    double kullbackLeibler (const double* m, bool modified);
    double spectralFlux (const double* m);

    int methodId;
    Bins oldMagnitude {}, theta1 {}, theta2 {};
};
