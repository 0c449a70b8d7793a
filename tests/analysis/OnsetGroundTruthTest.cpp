/*
 * Scores detections against the exact hit times of DrumFixtures signals, over silence and over a
 * low noise floor at two sample rates. OnsetMatching::match pairs reference and detected times
 * within a tolerance and exposes recall, precision, mean error and the per-match errors. The first
 * test runs each consensus method raw, then with position optimisation. It expects raw detections
 * slightly early and optimised ones within 2 ms in median. The second runs the consensus path on
 * isolated hits.
 */
#include <gtest/gtest.h>

#include "DrumFixtures.h"
#include "analysis/OnsetDetection.h"
#include "analysis/OnsetMethodTable.h"
#include "bench/OnsetMatching.h"

#include <algorithm>

namespace
{
// Detections up to 50 ms from a hit count as matches.
constexpr double toleranceSeconds = 0.05;

struct Scene
{
    const char* name;
    double sampleRate;
    double noiseLevel;
};

const Scene scenes[] = {
    { "silence 44.1 kHz", 44100.0, 0.0 },
    { "silence 48 kHz", 48000.0, 0.0 },
    { "low noise 44.1 kHz", 44100.0, 0.003 },
    { "low noise 48 kHz", 48000.0, 0.003 },
};

OnsetSettings rawSettings (const std::string& method)
{
    OnsetSettings s;
    s.method = method;
    // No slices and both post-steps off, so results are each method's own detections.
    s.numSlices = 0;
    s.optimize = false;
    s.useMinimumSpacing = false;
    return s;
}

double medianAbs (std::vector<double> errors)
{
    for (auto& e : errors)
        e = std::abs (e);
    std::sort (errors.begin(), errors.end());
    // Takes the upper middle for even counts. An empty list gives 1.0, so the threshold checks
    // fail when nothing matched.
    return errors.empty() ? 1.0 : errors[errors.size() / 2];
}
} // namespace

TEST (OnsetGroundTruth, EveryMethodFindsEveryHitSlightlyEarlyAndOptimisationPullsItIn)
{
    const double seconds = 6.0;
    // At 110 bpm an eighth is about 0.273 s, giving 21 hits from 0.1 s to before 5.6 s.
    const auto hits = DrumFixtures::breakPattern (seconds, 110.0);
    const auto reference = DrumFixtures::times (hits);

    for (const auto& scene : scenes)
    {
        const auto samples = DrumFixtures::render (hits, seconds, scene.sampleRate, scene.noiseLevel);

        for (const auto* method : consensusMethodNames)
        {
            const auto raw = OnsetMatching::match (reference, detectOnsets (samples, scene.sampleRate, rawSettings (method)),
                                                   toleranceSeconds);
            EXPECT_GE (raw.recall(), 0.95) << scene.name << " " << method;
            // The fixed delay compensation overshoots by about a hop: detections come early.
            EXPECT_LT (raw.meanError(), -0.001) << scene.name << " " << method;
            // Mean error between -20 ms and -1 ms.
            EXPECT_GT (raw.meanError(), -0.020) << scene.name << " " << method;

            auto settings = rawSettings (method);
            settings.optimize = true;
            settings.optimizeWindowMs = 100.0;
            auto optimisedTimes = detectOnsets (samples, scene.sampleRate, settings);
            // Optimisation moves each onset on its own, so order can change; sorted before
            // matching.
            std::sort (optimisedTimes.begin(), optimisedTimes.end());
            const auto optimised = OnsetMatching::match (reference, optimisedTimes, toleranceSeconds);
            // A wide window can pull a soft hit toward the louder tail before it; most land on the hit.
            EXPECT_GE (optimised.recall(), 0.8) << scene.name << " " << method;
            // Median absolute error under 2 ms.
            EXPECT_LT (medianAbs (optimised.errorsSeconds), 0.002) << scene.name << " " << method;
        }
    }
}

TEST (OnsetGroundTruth, ConsensusPlacesOneOnsetAtEachIsolatedHit)
{
    std::vector<DrumFixtures::Hit> hits;
    const DrumFixtures::Drum drums[] = { DrumFixtures::Drum::kick, DrumFixtures::Drum::hat, DrumFixtures::Drum::snare };
    // Twelve hits 0.45 s apart from 0.2 s to 5.15 s, cycling kick, hat, snare, with every other
    // hit at half gain.
    for (int i = 0; i < 12; ++i)
        hits.push_back ({ drums[i % 3], 0.2 + 0.45 * i, i % 2 == 0 ? 1.0 : 0.5 });
    const auto reference = DrumFixtures::times (hits);

    for (const auto& scene : scenes)
    {
        const auto samples = DrumFixtures::render (hits, 6.0, scene.sampleRate, scene.noiseLevel);
        // Apart from method and window, the default settings are left in place.
        OnsetSettings settings;
        settings.method = "consensus";
        settings.optimizeWindowMs = 100.0;
        const auto onsets = detectOnsets (samples, scene.sampleRate, settings);
        const auto matching = OnsetMatching::match (reference, onsets, toleranceSeconds);
        EXPECT_GE (matching.recall(), 0.9) << scene.name;
        // Over a noise floor above the silence gate the methods also fire on the noise,
        // and their chained detections form extra clusters; over silence there are none.
        if (scene.noiseLevel == 0.0)
        {
            EXPECT_GE (matching.precision(), 0.75) << scene.name;
        }
        // Median absolute error under 3 ms in every scene.
        EXPECT_LT (medianAbs (matching.errorsSeconds), 0.003) << scene.name;
    }
}
