#include "PitchPreserveThread.h"

#include "ui/ZindravelAudioProcessorEditor.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Output grows by this much whenever the stretcher hands over more than was expected.
constexpr int growthFrames = 4096;

// Linux keeps 15 characters of a thread's name.
constexpr const char* osThreadName = "PitchPreserve";

// With threaded processing the last frames can come after the final process call. Waiting
// for them polls this often, and gives up when nothing has come for this long.
constexpr int tailPollMs = 1;
constexpr juce::uint32 tailStallMs = 10000;

// The rate only sets the stretcher's analysis resolution, not the output's length. Far below
// audio rates the library never returns from the stretch, and a huge one overflows the
// integer it takes, so files with rates outside this range are analysed at its nearest end.
constexpr double minAnalysisRate = 8000.0;
constexpr double maxAnalysisRate = 768000.0;

using Stretcher = RubberBand::RubberBandStretcher;

// High-quality pitch with every other option at its default: offline, the faster engine,
// automatic threading.
constexpr int stretcherOptions = Stretcher::OptionPitchHighQuality;
} // namespace

PitchPreserveThread::PitchPreserveThread (int job,
                                          juce::Component::SafePointer<ZindravelAudioProcessorEditor> editor,
                                          juce::AudioBuffer<float> source,
                                          double rate,
                                          double ratio,
                                          float sourceTempo,
                                          float targetTempo,
                                          unsigned int generation,
                                          PostFunction postFunction)
    : juce::Thread ("PitchPreserveThread"),
      jobId (job),
      owner (editor),
      sourceAudio (std::move (source)),
      sampleRate (rate),
      timeRatio (ratio),
      sourceBpm (sourceTempo),
      targetBpm (targetTempo),
      sampleGeneration (generation),
      post (std::move (postFunction))
{
}

PitchPreserveThread::~PitchPreserveThread()
{
    // The owner asks the thread to exit and joins it first; this is the safety net.
    stopThread (-1);
}

bool PitchPreserveThread::exitRequested()
{
    return threadShouldExit();
}

void PitchPreserveThread::run()
{
    juce::Thread::setCurrentThreadName (osThreadName);

    if (exitRequested())
        return;

    auto stretched = stretch (sourceAudio, sampleRate, timeRatio, [this] { return exitRequested(); });

    if (! stretched.has_value() || exitRequested())
        return;

    PitchPreserveResult result;
    result.jobId = jobId;
    result.owner = owner;
    result.buffer = std::move (*stretched);
    result.ok = result.buffer.getNumSamples() > 0;
    result.sourceBpm = sourceBpm;
    result.targetBpm = targetBpm;
    result.sampleGeneration = sampleGeneration;

    if (post)
        post (std::move (result));
}

double PitchPreserveThread::clampTimeRatio (double ratio) noexcept
{
    if (std::isnan (ratio))
        return 1.0;

    return juce::jlimit (minTimeRatio, maxTimeRatio, ratio);
}

std::optional<juce::AudioBuffer<float>> PitchPreserveThread::stretch (const juce::AudioBuffer<float>& source,
                                                                      double sampleRate,
                                                                      double timeRatio,
                                                                      const ExitCheck& shouldExit)
{
    const int n = source.getNumSamples();
    const int channels = source.getNumChannels();

    if (n <= 0 || channels <= 0 || ! (sampleRate > 0.0))
        return juce::AudioBuffer<float> {};

    const double r = clampTimeRatio (timeRatio);

    // The output must fit an AudioBuffer's int frame count, with room to grow.
    const double expectedFrames = std::ceil ((double) n * r);
    if (expectedFrames > (double) (std::numeric_limits<int>::max() - 16 * growthFrames))
        return juce::AudioBuffer<float> {};

    const auto analysisRate = (size_t) juce::jlimit (minAnalysisRate, maxAnalysisRate, sampleRate);
    Stretcher stretcher (analysisRate, (size_t) channels, stretcherOptions, r, 1.0);

    std::vector<const float*> input ((size_t) channels);
    const auto inputAt = [&] (int offset)
    {
        for (int ch = 0; ch < channels; ++ch)
            input[(size_t) ch] = source.getReadPointer (ch, offset);
        return input.data();
    };

    for (int offset = 0; offset < n; offset += blockFrames)
    {
        const int count = std::min (blockFrames, n - offset);
        stretcher.study (inputAt (offset), (size_t) count, offset + count >= n);

        if (shouldExit())
            return std::nullopt;
    }

    int capacity = (int) expectedFrames + growthFrames;
    juce::AudioBuffer<float> output (channels, capacity);
    output.clear();
    int written = 0;

    std::vector<float*> outputPointers ((size_t) channels);
    const auto drain = [&]
    {
        for (int avail = stretcher.available(); avail > 0; avail = stretcher.available())
        {
            int want = std::min (capacity - written, avail);
            if (want <= 0)
            {
                if (capacity > std::numeric_limits<int>::max() - growthFrames)
                    break;

                capacity += growthFrames;
                output.setSize (channels, capacity, true, true, false);
                want = std::min (capacity - written, avail);
            }

            for (int ch = 0; ch < channels; ++ch)
                outputPointers[(size_t) ch] = output.getWritePointer (ch, written);

            const auto got = (int) stretcher.retrieve (outputPointers.data(), (size_t) want);
            written += got;

            if (got == 0)
                break;
        }
    };

    for (int offset = 0; offset < n; offset += blockFrames)
    {
        const int count = std::min (blockFrames, n - offset);
        stretcher.process (inputAt (offset), (size_t) count, offset + count >= n);
        drain();

        if (shouldExit())
            return std::nullopt;
    }

    // Channels processed on the stretcher's own threads may still be finishing; it reports
    // -1 once everything has been read, 0 while more is still to come.
    auto lastProgress = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const int before = written;
        drain();

        if (stretcher.available() < 0)
            break;

        if (written != before)
        {
            lastProgress = juce::Time::getMillisecondCounter();
            continue;
        }

        if (shouldExit())
            return std::nullopt;

        if (juce::Time::getMillisecondCounter() - lastProgress > tailStallMs)
            break;

        juce::Thread::sleep (tailPollMs);
    }

    output.setSize (channels, written, true, true, true);
    return output;
}

PitchPreserveThread::PostFunction PitchPreserveThread::postToMessageThread (Delivery deliver)
{
    return [deliver = std::move (deliver)] (PitchPreserveResult result)
    {
        // Shared, so the posted call never copies the stretched audio.
        auto shared = std::make_shared<PitchPreserveResult> (std::move (result));
        juce::MessageManager::callAsync ([deliver, shared] { deliverIfOwnerAlive (*shared, deliver); });
    };
}

void PitchPreserveThread::deliverIfOwnerAlive (PitchPreserveResult& result, const Delivery& deliver)
{
    if (auto* editor = result.owner.getComponent())
        if (deliver)
            deliver (*editor, result);
}
