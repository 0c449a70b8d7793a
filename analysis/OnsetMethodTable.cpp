/*
 * Maps a method name to its settings row: descriptor, delay, whitening and compression. The name
 * is lower-cased and then compared exactly, so "HFC" matches while " hfc" falls through to the
 * final fallback.
 */
#include "OnsetMethodTable.h"

#include <cctype>

// This order fixes the order of the per-method lists that the consensus receives.
const std::array<const char*, 9> consensusMethodNames {
    "energy", "hfc", "complex", "phase", "wphase", "specdiff", "kl", "mkl", "specflux"
};

namespace
{
std::string toLowerCase (const std::string& text)
{
    std::string lower (text);
    for (auto& c : lower)
        c = (char) std::tolower ((unsigned char) c);
    return lower;
}

OnsetMethodSettings plain (int methodId)
{
    OnsetMethodSettings s;
    s.methodId = methodId;
    return s;
}

OnsetMethodSettings whitenedAndCompressed (int methodId, double relaxTime, double peakFloor, double lambda)
{
    auto s = plain (methodId);
    s.applyWhitening = true;
    s.relaxTime = relaxTime;
    s.peakFloor = peakFloor;
    s.applyCompression = true;
    s.compressionLambda = lambda;
    return s;
}
} // namespace

OnsetMethodSettings findOnsetMethodSettings (const std::string& methodName)
{
    const auto name = toLowerCase (methodName);

    if (name == "energy")
        return plain (energyDescriptor);
    if (name == "specdiff")
        return plain (spectralDifferenceDescriptor);

    // "default" is an alias for hfc with compression. An unknown name reaches the fallback at the
    // end, which has no compression.
    if (name == "hfc" || name == "default")
    {
        auto s = plain (highFrequencyContentDescriptor);
        s.applyCompression = true;
        s.compressionLambda = 1.0;
        return s;
    }

    if (name == "complex" || name == "complexdomain")
    {
        auto s = whitenedAndCompressed (complexDomainDescriptor, 250.0, 0.0001, 1.0);
        // Only the complex method overrides the default delay of 1100 samples.
        s.delay = 1177; // 4.6 hops, truncated
        return s;
    }

    if (name == "phase")
        return plain (phaseDeviationDescriptor);
    if (name == "wphase")
        return plain (weightedPhaseDeviationDescriptor);
    if (name == "kl")
        return whitenedAndCompressed (kullbackLeiblerDescriptor, 250.0, 0.0001, 0.02);
    if (name == "mkl")
        return whitenedAndCompressed (modifiedKullbackLeiblerDescriptor, 250.0, 0.0001, 0.02);
    // Spectral flux uses a shorter relax time and a much higher peak floor than the other whitened
    // methods.
    if (name == "specflux")
        return whitenedAndCompressed (spectralFluxDescriptor, 100.0, 1.0, 10.0);

    return plain (highFrequencyContentDescriptor);
}
