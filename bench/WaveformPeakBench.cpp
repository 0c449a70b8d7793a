// Rebuilds the waveform view's peak cache for a long stereo sample while a stand-in audio thread
// takes the engine lock once per block, and reports how long that thread ever waited for it.
//
//   waveform-peak-bench           a 10-minute sample, 200 rebuilds
//   waveform-peak-bench --smoke   a 20-second sample, for CI: checks the peaks, not the times
#include "ui/WaveformDisplay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace
{
using Clock = std::chrono::steady_clock;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp (argv[1], "--smoke") == 0;
    const double sampleRate = 48000.0;
    const int numSamples = (int) (sampleRate * (smoke ? 20.0 : 600.0));
    const int rebuilds = smoke ? 20 : 200;

    juce::AudioBuffer<float> sample (2, numSamples);
    juce::Random random (99);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            sample.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);
    sample.setSample (1, numSamples / 2, -1.0f);

    juce::CriticalSection lock;
    WaveformDisplay view;
    view.setSize (780, 150);

    // A stand-in audio thread takes the lock far more often than once per 512-sample block, so
    // that it meets the scan at every point. It runs once alone, as a baseline for what the
    // machine's own scheduling costs, and once against the rebuilds.
    struct Waits { double longestUs = 0.0; int count = 0, overOneMs = 0; };

    bool realTime = false;

    const auto runAgainst = [&] (const std::function<void()>& messageThreadWork)
    {
        std::atomic<bool> done { false };
        Waits waits;
        std::thread audio ([&]
        {
            // Hosts run their audio threads with real-time priority; do the same where allowed.
            sched_param param {};
            param.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
            realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

            while (! done.load())
            {
                const auto start = Clock::now();
                {
                    const juce::ScopedLock sl (lock);
                    const auto waited = microsecondsSince (start);
                    waits.longestUs = juce::jmax (waits.longestUs, waited);
                    waits.overOneMs += waited > 1000.0 ? 1 : 0;
                }
                ++waits.count;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

        messageThreadWork();
        done = true;
        audio.join();
        return waits;
    };

    double totalUs = 0.0, longestRebuildUs = 0.0;
    const auto contended = runAgainst ([&]
    {
        for (int i = 0; i < rebuilds; ++i)
        {
            const auto start = Clock::now();
            view.setAudioBuffer (&sample, lock);
            const auto took = microsecondsSince (start);
            totalUs += took;
            longestRebuildUs = juce::jmax (longestRebuildUs, took);
        }
    });
    const auto baseline = runAgainst ([&] { std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) totalUs)); });

    const auto& peaks = view.getPeakCache();
    const bool peaksOk = peaks.size() == 780 && peaks[390] == 1.0f && peaks[0] > 0.5f && peaks[0] <= 0.8f;

    std::printf ("whole-view rebuild of %d stereo samples into 780 columns: mean %.1f ms, longest %.1f ms\n",
                 numSamples, totalUs / rebuilds / 1000.0, longestRebuildUs / 1000.0);
    for (const auto& [what, waits] : { std::pair { "alone", baseline }, std::pair { "during the rebuilds", contended } })
        std::printf ("stand-in audio thread %s: %d lock acquisitions, %d waits over 1 ms, longest %.1f us\n",
                     what, waits.count, waits.overOneMs, waits.longestUs);
    std::printf ("(%s priority; one 512-sample block at 48 kHz lasts 10667 us)\n", realTime ? "real-time" : "normal");
    std::printf ("peaks %s\n", peaksOk ? "ok" : "WRONG");
    return peaksOk ? 0 : 1;
}
