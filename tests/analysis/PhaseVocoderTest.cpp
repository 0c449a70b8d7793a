/*
 * Checks PhaseVocoder, which turns one hop of samples into magnitude and phase for numBins bins of
 * a 512-point frame. The test builds the same spectrum by a direct DFT and requires a bin-by-bin
 * match: the hop is multiplied by the start of a periodic Hann window, rounded to float, zero
 * padded to 512 and transformed. Further cases cover the window values, the real edge bins,
 * silence, and hops that share no data.
 */
#include <gtest/gtest.h>

#include "analysis/PhaseVocoder.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Spectrum
{
    std::vector<double> magnitude = std::vector<double> (PhaseVocoder::numBins);
    std::vector<double> phase = std::vector<double> (PhaseVocoder::numBins);
};

Spectrum analyse (const std::vector<double>& hop)
{
    // A fresh vocoder for each call means no earlier hop can affect the spectrum.
    PhaseVocoder vocoder;
    Spectrum s;
    vocoder.process (hop.data(), s.magnitude.data(), s.phase.data());
    return s;
}
} // namespace

TEST (PhaseVocoder, WindowIsThePeriodicHannOf512)
{
    PhaseVocoder vocoder;
    EXPECT_EQ (vocoder.window[0], 0.0);
    // The window is periodic, dividing by 512 rather than 511, so the middle sample 256 is exactly
    // 1.
    EXPECT_DOUBLE_EQ (vocoder.window[128], 0.5);
    EXPECT_DOUBLE_EQ (vocoder.window[256], 1.0);
    EXPECT_DOUBLE_EQ (vocoder.window[511], 0.5 - 0.5 * std::cos (2.0 * pi * 511.0 / 512.0));
}

TEST (PhaseVocoder, MatchesANaiveDftOfTheHalfWindowedZeroPaddedHop)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> hop (PhaseVocoder::hopSize);
    for (auto& x : hop)
        x = dist (rng);

    const auto spectrum = analyse (hop);

    // Only the rising half of the window touches the hop; the rest of the frame is zero.
    for (int k = 0; k < PhaseVocoder::numBins; ++k)
    {
        std::complex<double> sum;
        for (int j = 0; j < PhaseVocoder::hopSize; ++j)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * j / 512.0);
            // Rounding through float matches the vocoder's single-precision framing; the tolerance
            // grows with the magnitude of large bins.
            const auto framed = (double) (float) (w * hop[(size_t) j]);
            sum += framed * std::polar (1.0, -2.0 * pi * j * k / 512.0);
        }

        const double magnitude = std::abs (sum);
        EXPECT_NEAR (spectrum.magnitude[(size_t) k], magnitude, 1e-5 * std::max (1.0, magnitude)) << "bin " << k;

        // Phase is compared only in interior bins with magnitude above 0.01, where it is well
        // defined; remainder wraps the difference into -pi..pi.
        if (k > 0 && k < PhaseVocoder::numBins - 1 && magnitude > 1e-2)
        {
            const double difference = std::remainder (spectrum.phase[(size_t) k] - std::arg (sum), 2.0 * pi);
            EXPECT_NEAR (difference, 0.0, 1e-4) << "bin " << k;
        }
    }
}

TEST (PhaseVocoder, EdgeBinsAreRealSoTheirPhaseIsZeroOrPi)
{
    const struct
    {
        double level;
        double dcPhase;
    } cases[] = { { 0.5, 0.0 }, { -0.5, (double) (float) pi } };

    for (const auto& c : cases)
    {
        const auto spectrum = analyse (std::vector<double> (PhaseVocoder::hopSize, c.level));
        EXPECT_EQ (spectrum.phase[0], c.dcPhase) << c.level;
        const double nyquistPhase = spectrum.phase.back();
        EXPECT_TRUE (nyquistPhase == 0.0 || nyquistPhase == (double) (float) pi) << nyquistPhase;
        EXPECT_GT (spectrum.magnitude[0], 0.0);
    }
}

TEST (PhaseVocoder, ZeroHopHasNoMagnitude)
{
    const auto spectrum = analyse (std::vector<double> (PhaseVocoder::hopSize, 0.0));
    for (const double m : spectrum.magnitude)
        EXPECT_EQ (m, 0.0);
}

TEST (PhaseVocoder, FramesDoNotOverlapSoEachHopStandsAlone)
{
    std::vector<double> loud (PhaseVocoder::hopSize, 0.8), quiet (PhaseVocoder::hopSize, 0.0);
    PhaseVocoder vocoder;
    Spectrum s;
    vocoder.process (loud.data(), s.magnitude.data(), s.phase.data());
    // The silent hop alone decides the output, so every magnitude is exactly 0.
    vocoder.process (quiet.data(), s.magnitude.data(), s.phase.data());
    for (const double m : s.magnitude)
        EXPECT_EQ (m, 0.0);
}
