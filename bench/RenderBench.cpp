// Renders a sequenced break through the processor's audio callback and, for comparison, a bare
// loop that reads the same buffer with the same cubic interpolation and nothing else.
//
//   render-bench           60 s of audio
//   render-bench --smoke   2 s, for CI: checks that sound comes out, not how fast
#include "engine/ZindravelAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double breakBpm = 120.0;

// Two bars of a kick, snare and hat pattern in sixteenths at 120 BPM, stereo.
juce::AudioBuffer<float> synthesiseBreak()
{
    const double sixteenth = 60.0 / breakBpm / 4.0;
    juce::AudioBuffer<float> sample (2, (int) std::lround (32 * sixteenth * sampleRate));
    sample.clear();
    juce::Random noise (1234);

    for (int step = 0; step < 32; ++step)
    {
        const int start = (int) std::lround (step * sixteenth * sampleRate);
        const bool kick = step % 8 == 0 || step % 16 == 10;
        const bool snare = step % 8 == 4;

        for (int i = start; i < std::min (sample.getNumSamples(), start + (int) (sixteenth * sampleRate)); ++i)
        {
            const double t = (double) (i - start) / sampleRate;
            float v = 0.2f * (noise.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-t * 80.0);
            if (kick)
                v += 0.8f * (float) (std::exp (-t * 20.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 80.0 * std::exp (-t * 30.0)) * t));
            if (snare)
                v += 0.5f * (noise.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-t * 25.0);

            sample.addSample (0, i, v);
            sample.addSample (1, i, v * 0.9f);
        }
    }
    return sample;
}

// CPU time of this thread: the figures stay those of one core when the machine is busy.
double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

struct Figures
{
    double seconds = 0.0;
    double frames = 0.0;
    double peak = 0.0;

    double realTimeFactor() const { return frames / sampleRate / seconds; }
    double nsPerFrame() const { return seconds * 1.0e9 / frames; }
};

void setParameter (ZindravelAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Changes parameters between blocks, as a host or a player would; block counts from 0.
using Scene = std::function<void (ZindravelAudioProcessor&, int block)>;

Figures renderThroughCallback (const juce::AudioBuffer<float>& sample, int numBlocks, const Scene& scene = {})
{
    ZindravelAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.engine.loadBuffer (sample, sampleRate);
    setParameter (processor, "sourceBPM", (float) breakBpm);
    setParameter (processor, "targetBPM", (float) breakBpm);
    setParameter (processor, "crossfade", 50.0f);
    setParameter (processor, "sequencerStepDuration", 0.5f); // sixteenths
    setParameter (processor, "sequencerEnabled", 1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    Figures f;

    const double start = threadSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        if (scene)
            scene (processor, b);

        processor.processBlock (buffer, midi);
        f.peak = std::max (f.peak, (double) buffer.getMagnitude (0, blockSize));
    }
    f.seconds = threadSeconds() - start;
    f.frames = (double) numBlocks * blockSize;
    return f;
}

Figures renderBareLoop (const juce::AudioBuffer<float>& sample, int numBlocks)
{
    // The engine's own interpolating read, on one voice over the whole buffer.
    SliceEngine engine;
    engine.prepare (sampleRate);
    engine.loadBuffer (sample, sampleRate);
    SliceEngine::Voice voice;
    const double length = sample.getNumSamples();

    juce::AudioBuffer<float> buffer (2, blockSize);
    Figures f;

    const double start = threadSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, engine.readInterpolated (voice, ch, false));

            voice.position += 1.0;
            if (voice.position >= length)
                voice.position -= length;
        }
        f.peak = std::max (f.peak, (double) buffer.getMagnitude (0, blockSize));
    }
    f.seconds = threadSeconds() - start;
    f.frames = (double) numBlocks * blockSize;
    return f;
}

// Stutter bursts, grain stretch and tape stops, switched on and off in overlapping cycles so
// that every effect keeps starting, running and ending through the minute (a block is 10.7 ms).
void effectsScene (ZindravelAudioProcessor& processor, int block)
{
    if (block == 0)
    {
        setParameter (processor, "stutterTimes", 8.0f);
        setParameter (processor, "stutterRate", 16.0f);
        setParameter (processor, "stutterPitchEnd", 7.0f);
        setParameter (processor, "stutterVolEnd", -12.0f);
        setParameter (processor, "stretch", 4.0f); // heads at a quarter speed
        setParameter (processor, "stretchRate", 30.0f);
        setParameter (processor, "tapeStopOnTime", 150.0f);
        setParameter (processor, "tapeStopOffTime", 100.0f);
    }

    // Grain mode plays no sequencer steps, so it runs 24 blocks out of 32 and lets a step through.
    setParameter (processor, "timestretchEnabled", block % 32 < 24 ? 1.0f : 0.0f);
    if (block % 20 == 10)
        setParameter (processor, "stutterEnabled", 1.0f);
    setParameter (processor, "tapeStopEnabled", block % 90 < 30 ? 1.0f : 0.0f);
}

void print (const char* name, const Figures& f)
{
    std::printf ("%-22s %10.1fx real time  %8.2f ns/frame  (peak %.3f)\n", name, f.realTimeFactor(), f.nsPerFrame(), f.peak);
}
} // namespace

int main (int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp (argv[1], "--smoke") == 0;
    const double seconds = smoke ? 2.0 : 60.0;
    const int numBlocks = (int) std::ceil (seconds * sampleRate / blockSize);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto sample = synthesiseBreak();

    std::printf ("%.0f s at %.0f Hz, stereo, %d-sample blocks, sequencer in sixteenths, 50 ms crossfade\n",
                 seconds, sampleRate, blockSize);
    const auto callback = renderThroughCallback (sample, numBlocks);
    const auto effects = renderThroughCallback (sample, numBlocks, effectsScene);
    const auto bare = renderBareLoop (sample, numBlocks);
    print ("processBlock", callback);
    print ("with effects", effects);
    print ("bare interpolated read", bare);

    const double ratio = callback.nsPerFrame() / bare.nsPerFrame();
    std::printf ("processBlock / bare loop: %.2fx (target within 4x); real time %.0fx (target at least 500x)\n",
                 ratio, callback.realTimeFactor());
    std::printf ("with effects / bare loop: %.2fx (target within 4x); real time %.0fx (target at least 500x)\n",
                 effects.nsPerFrame() / bare.nsPerFrame(), effects.realTimeFactor());

    // The smoke run guards the path, not the speed: sound must come out, and stay finite.
    const bool sound = callback.peak > 0.01 && std::isfinite (callback.peak) && bare.peak > 0.01
                       && effects.peak > 0.01 && std::isfinite (effects.peak);
    if (! sound)
        std::printf ("no sound rendered\n");
    return sound ? 0 : 1;
}
