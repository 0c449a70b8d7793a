// Stretches a 10-second stereo break through the pitch-preserve worker and, for comparison, a
// bare Rubber Band run with the same options, blocks and drain in the same process.
//
//   stretch-bench             10 s of audio, 5 runs of each at every ratio
//   stretch-bench --runs N    N runs of each
//   stretch-bench --seconds S a break of S seconds
//   stretch-bench --smoke     1 s, one run, for CI: checks the output's length, not the speed
#include "analysis/PitchPreserveThread.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockFrames = PitchPreserveThread::blockFrames;

// Kick-like thumps, noise bursts and clicks every eighth at 120 BPM over two held tones.
juce::AudioBuffer<float> synthesiseBreak (double seconds)
{
    const auto n = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> sample (2, n);
    juce::Random noise (77);
    const int eighth = (int) (0.25 * sampleRate);

    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const int step = i / eighth;
        const double sinceStep = (i % eighth) / sampleRate;

        float v = 0.15f * (float) (std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                                   + std::sin (juce::MathConstants<double>::twoPi * 164.8 * t));
        if (step % 4 == 0)
            v += 0.7f * (float) (std::exp (-sinceStep * 25.0) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * sinceStep));
        if (step % 4 == 2)
            v += 0.5f * (noise.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-sinceStep * 30.0);
        if (i % eighth < 16)
            v += 0.6f;

        sample.setSample (0, i, v);
        sample.setSample (1, i, 0.8f * v + 0.1f * (noise.nextFloat() * 2.0f - 1.0f));
    }
    return sample;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run
{
    double seconds = 0.0;
    int frames = 0;
};

Run runWorker (const juce::AudioBuffer<float>& source, double ratio)
{
    int frames = -1;
    double posted = 0.0;
    PitchPreserveThread worker (1, {}, source, sampleRate, ratio, 120.0f, 120.0f, 0u,
                                [&] (PitchPreserveResult r)
                                {
                                    posted = wallSeconds();
                                    frames = r.buffer.getNumSamples();
                                });

    // Timed to the post, as the editor sees it; joining the thread polls in steps of its own.
    const double start = wallSeconds();
    worker.startThread();
    worker.waitForThreadToExit (-1);
    return { posted - start, frames };
}

// The library alone: the same options, blocks and wait for the last output, into a buffer of
// the final size.
Run runBare (const juce::AudioBuffer<float>& source, double ratio)
{
    const int n = source.getNumSamples(), channels = source.getNumChannels();
    const double start = wallSeconds();

    RubberBand::RubberBandStretcher stretcher ((size_t) sampleRate, (size_t) channels,
                                               RubberBand::RubberBandStretcher::OptionPitchHighQuality, ratio, 1.0);
    juce::AudioBuffer<float> output (channels, (int) std::ceil (n * ratio) + 4096);
    std::vector<const float*> in ((size_t) channels);
    std::vector<float*> out ((size_t) channels);
    int written = 0;

    const auto feed = [&] (bool studying)
    {
        for (int offset = 0; offset < n; offset += blockFrames)
        {
            const int count = std::min (blockFrames, n - offset);
            for (int ch = 0; ch < channels; ++ch)
                in[(size_t) ch] = source.getReadPointer (ch, offset);

            if (studying)
            {
                stretcher.study (in.data(), (size_t) count, offset + count >= n);
                continue;
            }

            stretcher.process (in.data(), (size_t) count, offset + count >= n);
            for (int avail = stretcher.available(); avail > 0; avail = stretcher.available())
            {
                for (int ch = 0; ch < channels; ++ch)
                    out[(size_t) ch] = output.getWritePointer (ch, written);
                written += (int) stretcher.retrieve (out.data(), (size_t) std::min (avail, output.getNumSamples() - written));
            }
        }
    };

    feed (true);
    feed (false);

    for (int avail = stretcher.available(); avail >= 0; avail = stretcher.available())
    {
        if (avail == 0)
        {
            std::this_thread::yield();
            continue;
        }
        for (int ch = 0; ch < channels; ++ch)
            out[(size_t) ch] = output.getWritePointer (ch, written);
        written += (int) stretcher.retrieve (out.data(), (size_t) std::min (avail, output.getNumSamples() - written));
    }

    return { wallSeconds() - start, written };
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto mid = v.size() / 2;
    return v.size() % 2 == 1 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
}

double loadAverage()
{
    double load = -1.0;
    if (auto* f = std::fopen ("/proc/loadavg", "r"))
    {
        if (std::fscanf (f, "%lf", &load) != 1)
            load = -1.0;
        std::fclose (f);
    }
    return load;
}
} // namespace

int main (int argc, char** argv)
{
    bool smoke = false;
    int runs = 5;
    double seconds = 10.0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = juce::jlimit (0.01, 600.0, std::atof (argv[++i]));
    }
    if (smoke)
    {
        runs = 1;
        seconds = 1.0;
    }

    const auto source = synthesiseBreak (seconds);
    const int n = source.getNumSamples();

    std::printf ("stretch-bench: %.1f s stereo at %.0f Hz, %d run(s) of each, %u cores, load average %.1f\n",
                 n / sampleRate, sampleRate, runs, std::thread::hardware_concurrency(), loadAverage());
    std::printf ("%8s %12s %12s %12s %12s %10s\n", "ratio", "worker med", "bare med", "worker min", "bare min",
                 "med ratio");

    bool lengthsRight = true;
    for (const double ratio : { 0.5, 170.0 / 120.0, 4.0 })
    {
        std::vector<double> worker, bare;
        for (int r = 0; r < runs; ++r)
        {
            // Interleaved, each first every other time, so changes in the machine's load and
            // in the allocator's state fall on both alike.
            Run w, b;
            if (r % 2 == 0)
            {
                w = runWorker (source, ratio);
                b = runBare (source, ratio);
            }
            else
            {
                b = runBare (source, ratio);
                w = runWorker (source, ratio);
            }
            worker.push_back (w.seconds);
            bare.push_back (b.seconds);

            const double expected = n * ratio;
            if (std::abs (w.frames - expected) > 1.0 || std::abs (b.frames - expected) > 1.0)
            {
                std::printf ("ratio %.4f: %d frames from the worker, %d bare, %.1f expected\n", ratio, w.frames,
                             b.frames, expected);
                lengthsRight = false;
            }
        }

        std::printf ("%8.4f %11.3fs %11.3fs %11.3fs %11.3fs %9.3fx\n", ratio, median (worker), median (bare),
                     *std::min_element (worker.begin(), worker.end()), *std::min_element (bare.begin(), bare.end()),
                     median (worker) / median (bare));
    }

    std::printf ("load average after: %.1f\n", loadAverage());
    return lengthsRight ? 0 : 1;
}
