#pragma once

#include <cmath>
#include <random>
#include <vector>

// Synthetic drum hits for onset tests: every hit starts with its first sample
// at a known position, so detections can be scored against exact times.
namespace DrumFixtures
{
enum class Drum { kick, snare, hat };

struct Hit
{
    Drum drum;
    double timeSeconds;
    double gain = 1.0;
};

inline void addHit (std::vector<double>& out, double sampleRate, const Hit& hit, std::mt19937& rng)
{
    std::normal_distribution<double> noise (0.0, 1.0);
    const auto start = (size_t) std::llround (hit.timeSeconds * sampleRate);
    const double twoPi = 2.0 * 3.14159265358979323846;

    const double lengthSeconds = hit.drum == Drum::kick ? 0.35 : hit.drum == Drum::snare ? 0.25 : 0.08;
    const auto length = (size_t) (lengthSeconds * sampleRate);

    double phase = 0.0, previousNoise = 0.0;
    for (size_t i = 0; i < length && start + i < out.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        double value = 0.0;

        switch (hit.drum)
        {
            case Drum::kick:
            {
                // A sine sweeping from 150 Hz down to 50 Hz with a short click on top.
                const double frequency = 50.0 + 100.0 * std::exp (-t * 30.0);
                phase += twoPi * frequency / sampleRate;
                value = 0.9 * std::sin (phase) * std::exp (-t * 9.0) + 0.3 * noise (rng) * std::exp (-t * 400.0);
                break;
            }
            case Drum::snare:
            {
                phase += twoPi * 190.0 / sampleRate;
                value = 0.35 * std::sin (phase) * std::exp (-t * 25.0) + 0.4 * noise (rng) * std::exp (-t * 18.0);
                break;
            }
            case Drum::hat:
            {
                // Differenced noise: most of its energy sits high.
                const double n = noise (rng);
                value = 0.25 * (n - previousNoise) * std::exp (-t * 60.0);
                previousNoise = n;
                break;
            }
        }

        out[start + i] += hit.gain * value;
    }
}

// A one-bar-per-second break pattern repeated over the given seconds: kick and
// snare on the beats, hats on the off-beats, at the given tempo.
inline std::vector<Hit> breakPattern (double seconds, double bpm)
{
    std::vector<Hit> hits;
    const double eighth = 30.0 / bpm;
    const Drum pattern[] = { Drum::kick, Drum::hat, Drum::snare, Drum::hat,
                             Drum::kick, Drum::kick, Drum::snare, Drum::hat };
    int step = 0;
    for (double t = 0.1; t < seconds - 0.4; t += eighth, ++step)
        hits.push_back ({ pattern[step % 8], t, step % 2 == 1 ? 0.6 : 1.0 });
    return hits;
}

inline std::vector<double> render (const std::vector<Hit>& hits, double seconds, double sampleRate,
                                   double noiseLevel = 0.0, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::vector<double> out ((size_t) (seconds * sampleRate), 0.0);

    if (noiseLevel > 0.0)
    {
        std::normal_distribution<double> noise (0.0, noiseLevel);
        for (auto& x : out)
            x = noise (rng);
    }

    for (const auto& hit : hits)
        addHit (out, sampleRate, hit, rng);

    return out;
}

// 30 ms noise bursts at the given times over silence: the plainest onsets.
inline std::vector<double> noiseBursts (double sampleRate, double seconds, std::initializer_list<double> times,
                                        unsigned seed = 9)
{
    std::vector<double> x ((size_t) (seconds * sampleRate), 0.0);
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, 0.3);
    for (const double t : times)
        for (auto i = (size_t) (t * sampleRate); i < (size_t) ((t + 0.03) * sampleRate) && i < x.size(); ++i)
            x[i] = dist (rng);
    return x;
}

inline std::vector<double> times (const std::vector<Hit>& hits)
{
    std::vector<double> t;
    for (const auto& hit : hits)
        t.push_back (hit.timeSeconds);
    return t;
}
} // namespace DrumFixtures
