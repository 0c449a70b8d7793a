/*
 * Picks the detection path from the settings: the consensus, every onset of one method, or that
 * method's strongest numSlices. The times are then optionally refined and thinned. Each stage
 * polls the stop check, so a stopped run returns an empty list rather than partial onsets.
 */
#include "OnsetDetection.h"

#include "OnsetPositionOptimiser.h"
#include "OnsetSelection.h"

std::vector<double> detectOnsets (const std::vector<double>& samples,
                                  double sampleRate,
                                  const OnsetSettings& settings,
                                  const OnsetStopCheck& shouldStop)
{
    // An empty method name falls back to hfc.
    const std::string name = settings.method.empty() ? "hfc" : settings.method;

    std::vector<double> onsets;
    if (name == "consensus")
        onsets = detectConsensusOnsets (samples, sampleRate, settings, shouldStop);
    else if (settings.numSlices <= 0)
        onsets = detectOnsetsWithMethod (samples, sampleRate, name, shouldStop);
    else
        onsets = detectStrongestOnsets (samples, sampleRate, settings.numSlices, name, shouldStop);

    if (shouldStop && shouldStop())
        return {};

    // Refinement checks for a stop before each onset because each one scans a window of samples.
    // Moved onsets can end up out of order.
    if (settings.optimize)
    {
        for (auto& t : onsets)
        {
            if (shouldStop && shouldStop())
                return {};
            t = optimizeOnsetPosition (samples, sampleRate, t, settings.optimizeWindowMs);
        }
    }

    if (settings.useMinimumSpacing && ! onsets.empty())
        onsets = applyMinimumSpacing (onsets, settings.minimumSpacingMs);

    return onsets;
}

std::vector<double> applyMinimumSpacing (const std::vector<double>& onsets, double spacingMs)
{
    if (onsets.empty())
        return {};

    std::vector<double> kept { onsets.front() };
    for (size_t i = 1; i < onsets.size(); ++i)
        if (onsets[i] - kept.back() >= spacingMs / 1000.0)
            kept.push_back (onsets[i]);

    return kept;
}
