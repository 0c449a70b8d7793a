#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

#include "AutoSliceResult.h"
#include "OnsetSettings.h"

// Background job behind AUTO: detects onsets in a private copy of the sample,
// fits them to the engine's slice count and posts the boundaries.
class AutoSliceThread : public juce::Thread
{
public:
    using PostFunction = std::function<void (AutoSliceResult)>;
    using Delivery = std::function<void (ZindravelAudioProcessorEditor&, const AutoSliceResult&)>;

    AutoSliceThread (int jobId,
                     juce::Component::SafePointer<ZindravelAudioProcessorEditor> owner,
                     std::vector<double> samples,
                     double sampleRate,
                     const OnsetSettings& settings,
                     PostFunction post);
    ~AutoSliceThread() override;

    void run() override;

    // Posts through the message thread; the delivery runs only while the owner lives.
    static PostFunction postToMessageThread (Delivery deliver);
    static void deliverIfOwnerAlive (const AutoSliceResult& result, const Delivery& deliver);

    // Steps 3 to 8 of the job: onset times to exactly target boundaries where the
    // 50 ms spacing allows.
    static std::vector<float> computeSlicePositions (const std::vector<double>& onsets,
                                                     double sampleRate,
                                                     int numSamples,
                                                     int numSlices);

    static void normalisePoints (std::vector<float>& points);
    static void enforceMinimumSpacing (std::vector<float>& points, double sampleRate, int numSamples);
    static void makeEvenPoints (std::vector<float>& points, int target);
    static void splitLargestGaps (std::vector<float>& points, int target);
    static void resamplePoints (std::vector<float>& points, int target);

    const int jobId;
    const juce::Component::SafePointer<ZindravelAudioProcessorEditor> owner;
    const std::vector<double> samples;
    const double sampleRate;
    const int numSamples;
    const OnsetSettings settings;

private:
    PostFunction post;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoSliceThread)
};
