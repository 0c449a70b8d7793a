/*
 * Runs one automatic-slicing job on its own thread. detectOnsets reads the private sample copy,
 * computeSlicePositions turns the onset times into boundaries between 0 and 1, and the result goes
 * to the post function. run checks threadShouldExit between stages, so a stopped job posts
 * nothing. postToMessageThread builds a post function that queues the result with callAsync. On
 * the message thread, deliverIfOwnerAlive checks the SafePointer before it calls the delivery. The
 * point helpers all edit one vector in place and are called in a fixed order.
 */
#include "AutoSliceThread.h"

#include "OnsetDetection.h"
#include "ui/ZindravelAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double minimumSliceSeconds = 0.05;
// Used when the given rate is not positive, so the later divisions by and multiplications with
// sampleRate stay meaningful.
constexpr double fallbackSampleRate = 44100.0;
} // namespace

AutoSliceThread::AutoSliceThread (int job,
                                  juce::Component::SafePointer<ZindravelAudioProcessorEditor> editor,
                                  std::vector<double> sampleCopy,
                                  double rate,
                                  const OnsetSettings& onsetSettings,
                                  PostFunction postFunction)
    : juce::Thread ("AutoSliceThread"),
      jobId (job),
      owner (editor),
      samples (std::move (sampleCopy)),
      sampleRate (rate > 0.0 ? rate : fallbackSampleRate),
      numSamples ((int) samples.size()),
      settings (onsetSettings),
      post (std::move (postFunction))
{
}

AutoSliceThread::~AutoSliceThread()
{
    // The owner asks the thread to exit and joins it first; this is the safety net.
    stopThread (-1);
}

void AutoSliceThread::run()
{
    // The stop check is polled inside detection, so a long analysis can be abandoned part way.
    const auto onsets = detectOnsets (samples, sampleRate, settings, [this] { return threadShouldExit(); });

    if (threadShouldExit())
        return;

    auto positions = computeSlicePositions (onsets, sampleRate, numSamples, settings.numSlices);

    if (threadShouldExit())
        return;

    if (post)
        post ({ jobId, owner, std::move (positions), ! onsets.empty() });
}

AutoSliceThread::PostFunction AutoSliceThread::postToMessageThread (Delivery deliver)
{
    return [deliver = std::move (deliver)] (AutoSliceResult result)
    {
        // The delivery is captured by copy, so the returned function can post more than one
        // result.
        juce::MessageManager::callAsync ([deliver, result = std::move (result)]
                                         { deliverIfOwnerAlive (result, deliver); });
    };
}

void AutoSliceThread::deliverIfOwnerAlive (const AutoSliceResult& result, const Delivery& deliver)
{
    if (auto* editor = result.owner.getComponent())
        if (deliver)
            deliver (*editor, result);
}

std::vector<float> AutoSliceThread::computeSlicePositions (const std::vector<double>& onsets,
                                                          double sampleRate,
                                                          int numSamples,
                                                          int numSlices)
{
    // Boundaries include both ends: numSlices 4 gives 5 points, and numSlices 0 or below gives 2,
    // just the ends.
    const int target = std::max (numSlices + 1, 2);

    std::vector<float> points { 0.0f };
    for (const double t : onsets)
    {
        // Converts onset seconds to a fraction of the sample: 0.5 s at 44100 Hz in 88200 samples
        // gives 0.25. Points at or before 0 are dropped because 0 is already the first point.
        const auto f = (float) (t * sampleRate / numSamples);
        if (f > 0.0f)
            points.push_back (f);
    }
    points.push_back (1.0f);

    normalisePoints (points);
    // Thins close onsets before the count is fitted, so onsets closer than 50 ms do not count
    // toward the target.
    enforceMinimumSpacing (points, sampleRate, numSamples);

    const auto n = (int) points.size();
    // Reached when the sample is shorter than 50 ms. For example, 1000 samples at 44100 Hz give a
    // minimum gap of 2.2, so spacing collapses the points to {1.0}.
    if (n < 2)
        makeEvenPoints (points, target);
    else if (n < target)
        splitLargestGaps (points, target);
    else if (n > target)
        resamplePoints (points, target);

    // This pass can remove points added by splitting or resampling, so the result may have fewer
    // than target points.
    enforceMinimumSpacing (points, sampleRate, numSamples);
    return points;
}

void AutoSliceThread::normalisePoints (std::vector<float>& points)
{
    for (auto& p : points)
        p = juce::jlimit (0.0f, 1.0f, p);

    std::sort (points.begin(), points.end());
    points.erase (std::unique (points.begin(), points.end()), points.end());

    // points can be empty here only when the caller passed an empty vector.
    if (points.empty() || points.front() > 0.0f)
        points.insert (points.begin(), 0.0f);

    if (points.back() < 1.0f)
        points.push_back (1.0f);
}

void AutoSliceThread::enforceMinimumSpacing (std::vector<float>& points, double sampleRate, int numSamples)
{
    if (points.size() < 2)
        return;

    // The minimum gap as a fraction of the sample: 44100 * 0.05 / 88200 = 0.025.
    const double minGap = sampleRate * minimumSliceSeconds / numSamples;
    const auto farEnough = [minGap] (float p, float previous) { return (double) (p - previous) >= minGap; };

    std::vector<float> kept { points.front() };
    // Each inner point is compared with the last kept point, not with its neighbour; the first and
    // last points are handled outside the loop.
    for (size_t i = 1; i + 1 < points.size(); ++i)
        if (farEnough (points[i], kept.back()))
            kept.push_back (points[i]);

    // The end always stays; a kept point too close to it gives way.
    const float last = points.back();
    if (farEnough (last, kept.back()))
        kept.push_back (last);
    else
        kept.back() = last;

    points = std::move (kept);
}

void AutoSliceThread::makeEvenPoints (std::vector<float>& points, int target)
{
    points.clear();
    for (int i = 0; i < target; ++i)
        points.push_back ((float) i / (float) (target - 1));
}

void AutoSliceThread::splitLargestGaps (std::vector<float>& points, int target)
{
    while ((int) points.size() < target)
    {
        // Because the comparison below is strict, ties go to the earliest gap. Splitting {0, 1}
        // toward 5 points gives 0, 0.25, 0.5, 0.75, 1.
        size_t widest = 0;
        float widestGap = -1.0f;
        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const float gap = points[i + 1] - points[i];
            if (gap > widestGap)
            {
                widestGap = gap;
                widest = i;
            }
        }

        const float a = points[widest], b = points[widest + 1];
        points.insert (points.begin() + (std::ptrdiff_t) widest + 1, a + (b - a) * 0.5f);
    }
}

void AutoSliceThread::resamplePoints (std::vector<float>& points, int target)
{
    const auto n = (int) points.size();
    std::vector<float> picked { 0.0f };
    for (int i = 1; i <= target - 2; ++i)
    {
        // Picks evenly spaced indices: with n 11 and target 5, k is 2.5, 5 and 7.5, which lround
        // rounds to 3, 5 and 8.
        const float k = (float) i / (float) (target - 1) * (float) (n - 1);
        picked.push_back (points[(size_t) std::min (n - 1, (int) std::lround (k))]);
    }
    picked.push_back (1.0f);

    points = std::move (picked);
    // Two picks that round to the same index become duplicates, which normalisePoints removes, so
    // fewer than target points can remain.
    normalisePoints (points);
}
