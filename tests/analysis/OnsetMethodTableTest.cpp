/*
 * Checks the parameters the OnsetDetector constructor takes from the method table and the run
 * settings derived from the sample rate. The parameters are method id, delay, whitening and
 * compression for each name. Names match without regard to case. Unknown names fall back to method
 * id 2 with compression off, among them "consensus", the empty name and one with a leading space;
 * only "default" gets hfc's compression.
 */
#include <gtest/gtest.h>

#include "analysis/OnsetDetector.h"
#include "analysis/OnsetMethodTable.h"

TEST (OnsetMethodTable, LooksUpLowerCasedNamesAndFallsBackToPlainHfc)
{
    const struct
    {
        const char* name;
        int methodId;
        std::uint64_t delay;
        bool whitening;
        double relaxTime;
        double peakFloor;
        bool compression;
        double lambda;
    } cases[] = {
        { "energy", 0, 1100, false, 250.0, 0.0001, false, 0.0 },
        { "specdiff", 1, 1100, false, 250.0, 0.0001, false, 0.0 },
        { "hfc", 2, 1100, false, 250.0, 0.0001, true, 1.0 },
        { "HFC", 2, 1100, false, 250.0, 0.0001, true, 1.0 },
        { "HfC", 2, 1100, false, 250.0, 0.0001, true, 1.0 },
        { "default", 2, 1100, false, 250.0, 0.0001, true, 1.0 },
        { "complex", 3, 1177, true, 250.0, 0.0001, true, 1.0 },
        { "ComplexDomain", 3, 1177, true, 250.0, 0.0001, true, 1.0 },
        { "phase", 4, 1100, false, 250.0, 0.0001, false, 0.0 },
        { "wphase", 5, 1100, false, 250.0, 0.0001, false, 0.0 },
        { "kl", 6, 1100, true, 250.0, 0.0001, true, 0.02 },
        { "mkl", 7, 1100, true, 250.0, 0.0001, true, 0.02 },
        { "SpecFlux", 8, 1100, true, 100.0, 1.0, true, 10.0 },
        { "consensus", 2, 1100, false, 250.0, 0.0001, false, 0.0 },
        { "", 2, 1100, false, 250.0, 0.0001, false, 0.0 },
        { " hfc", 2, 1100, false, 250.0, 0.0001, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        // Each case builds a fresh detector from the name alone at 44.1 kHz.
        OnsetDetector detector (c.name, 44100.0);
        EXPECT_EQ (detector.methodId, c.methodId) << c.name;
        EXPECT_EQ (detector.descriptor.getMethodId(), c.methodId) << c.name;
        EXPECT_EQ (detector.delay, c.delay) << c.name;
        EXPECT_EQ (detector.applyWhitening, c.whitening) << c.name;
        EXPECT_EQ (detector.whitening.relaxTime, c.relaxTime) << c.name;
        EXPECT_EQ (detector.whitening.peakFloor, c.peakFloor) << c.name;
        EXPECT_EQ (detector.applyCompression, c.compression) << c.name;
        EXPECT_EQ (detector.compressionLambda, c.lambda) << c.name;
        // The first whitening peak value starts at 0.0001 for every method, even specflux with its
        // peak floor of 1.0.
        EXPECT_EQ (detector.whitening.peakValues[0], 0.0001) << c.name;
    }
}

TEST (OnsetMethodTable, RunSettingsUseTheWholeNumberSampleRate)
{
    const struct
    {
        double rate;
        const char* method;
        std::uint64_t sampleRate;
        std::int64_t minIoi;
        double decay;
    } cases[] = {
        { 44100.0, "complex", 44100, 441, 0.99983962 },
        { 44100.0, "specflux", 44100, 441, 0.99959909 },
        { 44100.9, "complex", 44100, 441, 0.99983962 },
        { 48000.0, "hfc", 48000, 480, 0.0 },
    };

    for (const auto& c : cases)
    {
        OnsetDetector detector (c.method, c.rate);
        // The fractional rate 44100.9 is truncated to 44100, not rounded.
        EXPECT_EQ (detector.sampleRate, c.sampleRate) << c.rate;
        // Minimum interval is 1% of the whole-number rate: 441 or 480 samples.
        EXPECT_EQ (detector.minIoi, c.minIoi) << c.rate;
        EXPECT_EQ (detector.silenceThreshold, -70.0);
        EXPECT_EQ (detector.peakPicker.threshold, 0.02);
        // Decay is checked only for the whitening methods; hfc's case carries 0.0 to skip it.
        if (c.decay > 0.0)
        {
            EXPECT_NEAR (detector.whitening.decay, c.decay, 5e-9) << c.method;
        }
    }
}

TEST (OnsetMethodTable, ConsensusRunsTheNineMethodsInOrder)
{
    const std::vector<std::string> expected { "energy", "hfc", "complex", "phase", "wphase",
                                              "specdiff", "kl", "mkl", "specflux" };
    // The consensus list holds these nine names in this exact order.
    EXPECT_EQ (std::vector<std::string> (consensusMethodNames.begin(), consensusMethodNames.end()), expected);
}
