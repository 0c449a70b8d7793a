#pragma once

#include <array>
#include <cstdint>
#include <string>

// The descriptor each detection method reduces a spectrum with.
enum OnsetDescriptorId : int
{
    energyDescriptor = 0,
    spectralDifferenceDescriptor = 1,
    highFrequencyContentDescriptor = 2,
    complexDomainDescriptor = 3,
    phaseDeviationDescriptor = 4,
    weightedPhaseDeviationDescriptor = 5,
    kullbackLeiblerDescriptor = 6,
    modifiedKullbackLeiblerDescriptor = 7,
    spectralFluxDescriptor = 8
};

// One row of the method table: what a method name switches on for a detection run.
struct OnsetMethodSettings
{
    int methodId = highFrequencyContentDescriptor;
    std::uint64_t delay = 1100;        // samples: 4.3 hops, truncated
    bool applyWhitening = false;
    double relaxTime = 250.0;          // seconds
    double peakFloor = 0.0001;
    bool applyCompression = false;
    double compressionLambda = 0.0;
};

// Lower-cases the name and looks it up exactly; an unknown name gets the
// high-frequency-content descriptor without compression.
OnsetMethodSettings findOnsetMethodSettings (const std::string& methodName);

// The nine methods, in the order the consensus runs them.
extern const std::array<const char*, 9> consensusMethodNames;
