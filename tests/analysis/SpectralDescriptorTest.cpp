/*
 * Checks the per-hop onset functions of SpectralDescriptor, plus SpectralWhitening and
 * compressSpectrum, against values worked by hand on spectra of numBins bins. A descriptor keeps
 * what its earlier compute calls saw, so its first call compares against silence and later calls
 * compare against the hop before. Complex domain predicts the phase from the two previous hops.
 * Whitening divides each bin by a running peak that decays each hop and never drops below
 * peakFloor.
 */
#include <gtest/gtest.h>

#include "analysis/SpectralCompression.h"
#include "analysis/SpectralDescriptor.h"
#include "analysis/SpectralWhitening.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Bins = std::vector<double>;

Bins bins (double value) { return Bins (PhaseVocoder::numBins, value); }

// A spectrum that is zero except for the given bins.
Bins sparse (std::initializer_list<std::pair<int, double>> values)
{
    auto b = bins (0.0);
    for (const auto& [k, v] : values)
        b[(size_t) k] = v;
    return b;
}
} // namespace

TEST (SpectralDescriptor, FirstHopValuesAgainstSilence)
{
    // High frequency content weighs bin k by k + 1. Each Kullback-Leibler term is log(1 + m / (old
    // + 0.1)); old is 0 here, so 0.5 gives log 6. The plain Kullback-Leibler form multiplies each
    // term by m, and the modified form does not.
    const auto m = sparse ({ { 0, 0.5 }, { 3, 2.0 }, { 10, 0.1 }, { 256, 1.0 } });
    // Phase deviation sums |phase - old phase| over the bins, weighted by magnitude in the
    // weighted form; the terms here are 1 and |-2|.
    const auto phase = sparse ({ { 3, 1.0 }, { 256, -2.0 } });

    const struct
    {
        int id;
        double expected;
    } cases[] = {
        { energyDescriptor, 0.25 + 4.0 + 0.01 + 1.0 },
        // Only bins strictly above 0.1 count.
        { spectralDifferenceDescriptor, 0.5 + 2.0 + 1.0 },
        { highFrequencyContentDescriptor, 1 * 0.5 + 4 * 2.0 + 11 * 0.1 + 257 * 1.0 },
        // cos(2 * 0 - 0 - phi) with no old magnitude: sqrt(m^2) per bin.
        { complexDomainDescriptor, 0.5 + 2.0 + 0.1 + 1.0 },
        { phaseDeviationDescriptor, 1.0 + 2.0 },
        { weightedPhaseDeviationDescriptor, 2.0 * 1.0 + 1.0 * 2.0 },
        { kullbackLeiblerDescriptor, 0.5 * std::log (6.0) + 2.0 * std::log (21.0) + 0.1 * std::log (2.0) + std::log (11.0) },
        { modifiedKullbackLeiblerDescriptor, std::log (6.0) + std::log (21.0) + std::log (2.0) + std::log (11.0) },
        { spectralFluxDescriptor, 0.5 + 2.0 + 0.1 + 1.0 },
    };

    for (const auto& c : cases)
    {
        SpectralDescriptor descriptor (c.id);
        EXPECT_NEAR (descriptor.compute (m.data(), phase.data()), c.expected, 1e-12) << "method " << c.id;
    }
}

TEST (SpectralDescriptor, SecondHopComparesWithTheFirst)
{
    // Bin 1 rises from 1 to 3 and bin 2 falls from 2 to 1. Flux sums only rises, so it gives 3 - 1
    // = 2.
    const auto first = sparse ({ { 1, 1.0 }, { 2, 2.0 } });
    const auto second = sparse ({ { 1, 3.0 }, { 2, 1.0 } });
    const auto phase1 = sparse ({ { 1, 0.5 }, { 2, 0.5 } });
    const auto phase2 = sparse ({ { 1, 0.2 }, { 2, 1.5 } });

    // Complex domain is the distance from the predicted phasor (old magnitude, predicted phase) to
    // the new one, by the law of cosines: bin 1 gives 9 + 1 - 2*3*1*cos(1.0 - 0.2).
    const struct
    {
        int id;
        double expected;
    } cases[] = {
        { spectralDifferenceDescriptor, std::sqrt (9.0 - 1.0) }, // bin 2 fell: no term
        { spectralFluxDescriptor, 2.0 },
        { phaseDeviationDescriptor, 0.3 + 1.0 },
        { weightedPhaseDeviationDescriptor, 3.0 * 0.3 + 1.0 * 1.0 },
        { modifiedKullbackLeiblerDescriptor, std::log (1.0 + 3.0 / 1.1) + std::log (1.0 + 1.0 / 2.1) },
        // Prediction 2 * 0.5 - 0 = 1.0 for the phase.
        { complexDomainDescriptor, std::sqrt (9.0 + 1.0 - 6.0 * std::cos (1.0 - 0.2))
                                       + std::sqrt (1.0 + 4.0 - 4.0 * std::cos (1.0 - 1.5)) },
    };

    for (const auto& c : cases)
    {
        SpectralDescriptor descriptor (c.id);
        descriptor.compute (first.data(), phase1.data());
        EXPECT_NEAR (descriptor.compute (second.data(), phase2.data()), c.expected, 1e-12) << "method " << c.id;
    }
}

TEST (SpectralDescriptor, ComplexDomainIsZeroForAStationarySinusoid)
{
    // Constant magnitude and constant phase advance are exactly what it predicts.
    SpectralDescriptor descriptor (complexDomainDescriptor);
    const auto m = sparse ({ { 5, 1.0 } });
    double value = 0.0;
    for (int hop = 0; hop < 4; ++hop)
    {
        // The phase advances 0.3 per hop, so from the third hop on, twice the last phase minus the
        // one before equals the new phase.
        const auto phase = sparse ({ { 5, 0.3 * hop } });
        value = descriptor.compute (m.data(), phase.data());
    }
    EXPECT_NEAR (value, 0.0, 1e-6);
}

TEST (SpectralDescriptor, KullbackLeiblerTurnsNotANumberIntoZero)
{
    auto m = bins (0.0);
    // One NaN bin sits among zeros, and every other term is 0, so the sum shows what the NaN
    // became.
    m[4] = std::numeric_limits<double>::quiet_NaN();
    const auto phase = bins (0.0);
    for (const int id : { kullbackLeiblerDescriptor, modifiedKullbackLeiblerDescriptor })
    {
        SpectralDescriptor descriptor (id);
        EXPECT_EQ (descriptor.compute (m.data(), phase.data()), 0.0) << id;
    }
}

TEST (SpectralWhitening, DividesByRunningPeakThatDecaysTowardItsFloor)
{
    SpectralWhitening whitening;
    // The per-hop decay is set from a 250 ms relax time at 44100 Hz; the test reads its value back
    // from the object.
    whitening.setRelaxTime (250.0, 44100);

    auto m = bins (0.0);
    m[3] = 2.0;
    whitening.process (m.data());
    // The first hop's peak is the magnitude itself, so 2 becomes 1.
    EXPECT_EQ (m[3], 1.0);
    EXPECT_EQ (whitening.peakValues[3], 2.0);

    // Silent hops: the peak decays, the magnitude stays 0, the floor holds.
    for (int hop = 0; hop < 3; ++hop)
    {
        auto zeros = bins (0.0);
        whitening.process (zeros.data());
        EXPECT_EQ (zeros[3], 0.0);
    }
    EXPECT_NEAR (whitening.peakValues[3], 2.0 * std::pow (whitening.decay, 3), 1e-15);
    // Bin 0 never rose, so its peak sits at the default floor of 0.0001 and its zero stays zero.
    EXPECT_EQ (whitening.peakValues[0], 0.0001);

    auto half = bins (0.0);
    half[3] = 1.0;
    whitening.process (half.data());
    // The peak decays once more before meeting the new 1.0. Since 2 * decay^4 still exceeds 1, the
    // bin is divided by it.
    EXPECT_NEAR (half[3], 1.0 / (2.0 * std::pow (whitening.decay, 4)), 1e-12);
}

TEST (SpectralWhitening, FloorOfOneGovernsFromTheFirstHop)
{
    SpectralWhitening whitening;
    whitening.setRelaxTime (100.0, 44100);
    // With a floor of 1, the peak of a 0.5 bin is 1, which leaves 0.5 unchanged.
    whitening.peakFloor = 1.0;
    auto m = bins (0.5);
    whitening.process (m.data());
    EXPECT_EQ (m[10], 0.5);
    EXPECT_EQ (whitening.peakValues[10], 1.0);
}

TEST (SpectralCompression, LogCompressesAndIgnoresNonPositiveLambda)
{
    auto m = bins (2.0);
    // Each bin becomes log(1 + lambda * m), here 1 + 10 * 2 = 21.
    compressSpectrum (m.data(), (int) m.size(), 10.0);
    EXPECT_DOUBLE_EQ (m[0], std::log (21.0));

    auto unchanged = bins (2.0);
    // A lambda of 0 leaves every bin as it was.
    compressSpectrum (unchanged.data(), (int) unchanged.size(), 0.0);
    EXPECT_EQ (unchanged[0], 2.0);
}

// The phase deviations take the plain difference of the phases, never wrapped into -pi..pi.
TEST (SpectralDescriptor, PhaseDeviationTakesDifferencesBeyondPiUnwrapped)
{
    const auto m = sparse ({ { 1, 2.0 }, { 2, 0.5 } });
    // Bin 1 moves from -3 to 3 and bin 2 from 3 to -1, giving raw differences of 6 and 4, where
    // wrapping would give about 0.28 and 2.28.
    const auto phase1 = sparse ({ { 1, -3.0 }, { 2, 3.0 } });
    const auto phase2 = sparse ({ { 1, 3.0 }, { 2, -1.0 } });

    const struct
    {
        int id;
        double expected;
    } cases[] = {
        { phaseDeviationDescriptor, 6.0 + 4.0 },
        { weightedPhaseDeviationDescriptor, 2.0 * 6.0 + 0.5 * 4.0 },
    };

    for (const auto& c : cases)
    {
        SpectralDescriptor descriptor (c.id);
        descriptor.compute (m.data(), phase1.data());
        EXPECT_NEAR (descriptor.compute (m.data(), phase2.data()), c.expected, 1e-12) << "method " << c.id;
    }
}
