// Renders a sequenced break through the processor's audio callback and, for comparison, a bare
// loop: one voice, a 4-point cubic read of both channels and a gain per frame, nothing else.
// Every scene is rendered twice: once timed, once to hash every output sample, so that a faster
// render can be checked to give the very same output.
//
//   render-bench           60 s of audio per scene
//   render-bench --smoke   2 s, for CI: checks that sound comes out, not how fast
#include "engine/ZindravelAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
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
    std::uint64_t checksum = 0;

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

// FNV-1a over the bit patterns of every output sample, channel by channel, block by block.
struct OutputHash
{
    std::uint64_t value = 14695981039346656037ull;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* data = buffer.getReadPointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                std::uint32_t bits;
                std::memcpy (&bits, data + i, sizeof (bits));
                value = (value ^ bits) * 1099511628211ull;
            }
        }
    }
};

// The processor seeded and set up for the scene; the same every time, so two runs render alike.
void renderScene (const juce::AudioBuffer<float>& sample, int numBlocks, bool stereo, const Scene& scene,
                  const std::function<void (const juce::AudioBuffer<float>&)>& onBlock, Figures& f)
{
    ZindravelAudioProcessor processor;
    processor.engine.seedSequenceRandom (1);
    processor.seedBreakRandom (2);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.engine.loadBuffer (sample, sampleRate);
    setParameter (processor, "sourceBPM", (float) breakBpm);
    setParameter (processor, "targetBPM", (float) breakBpm);
    setParameter (processor, "crossfade", 50.0f);
    setParameter (processor, "sequencerStepDuration", 0.5f); // sixteenths
    setParameter (processor, "sequencerEnabled", 1.0f);
    setParameter (processor, "outputStereo", stereo ? 1.0f : 0.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    const double start = threadSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        if (scene)
            scene (processor, b);

        processor.processBlock (buffer, midi);

        if (onBlock)
            onBlock (buffer);
    }
    f.seconds = threadSeconds() - start;
    f.frames = (double) numBlocks * blockSize;
}

Figures renderThroughCallback (const juce::AudioBuffer<float>& sample, int numBlocks, bool stereo, const Scene& scene = {})
{
    Figures f;
    renderScene (sample, numBlocks, stereo, scene, {}, f);

    Figures untimed;
    OutputHash hash;
    renderScene (sample, numBlocks, stereo, scene,
                 [&] (const juce::AudioBuffer<float>& buffer)
                 {
                     hash.add (buffer);
                     f.peak = std::max (f.peak, (double) buffer.getMagnitude (0, blockSize));
                 },
                 untimed);
    f.checksum = hash.value;
    return f;
}

Figures renderBareLoop (const juce::AudioBuffer<float>& sample, int numBlocks)
{
    // The sample with its wrap-around neighbours on both sides, so every read is four plain loads.
    const int length = sample.getNumSamples();
    juce::AudioBuffer<float> padded (2, length + 3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = -1; i < length + 2; ++i)
            padded.setSample (ch, i + 1, sample.getSample (ch, (i + length) % length));

    const float* left = padded.getReadPointer (0) + 1;
    const float* right = padded.getReadPointer (1) + 1;

    juce::AudioBuffer<float> buffer (2, blockSize);
    float* outLeft = buffer.getWritePointer (0);
    float* outRight = buffer.getWritePointer (1);

    const auto cubic = [] (const float* data, int i1, float t)
    {
        const float y0 = data[i1 - 1], y1 = data[i1], y2 = data[i1 + 1], y3 = data[i1 + 2];
        const float a = 1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3;
        const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c = 0.5f * y2 - 0.5f * y0;
        return ((a * t + b) * t + c) * t + y1;
    };

    double position = 0.0;
    const double speed = 1.0;
    volatile float gainSource = 0.9f;
    const float gain = gainSource;
    Figures f;

    const double start = threadSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const int i1 = (int) position;
            const auto t = (float) (position - i1);
            outLeft[i] = gain * cubic (left, i1, t);
            outRight[i] = gain * cubic (right, i1, t);

            position += speed;
            if (position >= length)
                position -= length;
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

void print (const char* name, const Figures& f, const Figures& bare)
{
    std::printf ("%-26s %8.1fx real time  %7.2f ns/frame  %5.2fx bare", name, f.realTimeFactor(), f.nsPerFrame(),
                 f.nsPerFrame() / bare.nsPerFrame());

    if (&f != &bare)
        std::printf ("  checksum %016llx", (unsigned long long) f.checksum);

    std::printf ("  (peak %.3f)\n", f.peak);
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
    const auto plain = renderThroughCallback (sample, numBlocks, false);
    const auto effects = renderThroughCallback (sample, numBlocks, false, effectsScene);
    const auto plainStereo = renderThroughCallback (sample, numBlocks, true);
    const auto effectsStereo = renderThroughCallback (sample, numBlocks, true, effectsScene);
    const auto bare = renderBareLoop (sample, numBlocks);
    print ("processBlock", plain, bare);
    print ("with effects", effects, bare);
    print ("processBlock, stereo out", plainStereo, bare);
    print ("with effects, stereo out", effectsStereo, bare);
    print ("bare interpolated read", bare, bare);

    std::printf ("targets: at least 1000x real time and within 1.5x of the bare loop (mono-folded output, the default)\n");

    // The smoke run guards the path, not the speed: sound must come out, and stay finite.
    bool sound = bare.peak > 0.01;
    for (const auto* f : { &plain, &effects, &plainStereo, &effectsStereo })
        sound = sound && f->peak > 0.01 && std::isfinite (f->peak);

    if (! sound)
        std::printf ("no sound rendered\n");
    return sound ? 0 : 1;
}
