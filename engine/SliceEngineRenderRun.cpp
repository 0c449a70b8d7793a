#include "SliceEngine.h"
#include "SliceEngineInternal.h"
#include "SliceEngineRenderSteps.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace slice_engine_detail;

// Held-note runs: the main voice fading in or steady, with up to two voices fading out under it,
// a held envelope and no repeat due. A run is cut where a fading voice ends or a grain starts, so
// inside it only a voice meeting its bound or a due repeat can change what happens; those end it
// early. Each voice's weights for the run are worked out first, with the very expressions of the
// full step, and its position moves in a local: every output sample comes out bit for bit the same.

struct SliceEngine::RunVoice
{
    double position = 0.0;
    double step = 0.0;       // signed move per sample
    int lo = 0, top = 1;     // read range
    bool wraps = false;      // reads wrap round the buffer
    const float* weights = nullptr;
};

struct SliceEngine::Run
{
    RunVoice main;
    RunVoice fading[maxRunFading];
    int count = 0;           // samples at most
    int n = 1;               // buffer length
    bool mainBackwards = false;
    float level = 0.0f;
    bool bursting = false;
    double countdown = 0.0;
    bool atBound = false;    // the main voice met its bound at the last sample
};

bool SliceEngine::runAllowed() const noexcept
{
    if (envelopeState != EnvelopeState::hold || voice.state == VoiceState::fadeOut
        || fadingVoices.size() > (size_t) maxRunFading || (stutterActive && stutterRepeatDue()))
        return false;

    for (const auto& fading : fadingVoices)
        if (fading.state != VoiceState::fadeOut)
            return false;

    return true;
}

// Inside its range a voice's four neighbours need neither clamping nor wrapping; elsewhere the
// full step's read point is taken.
forcedinline SliceEngine::ReadPoint SliceEngine::runReadPoint (double position, int lo, int top, bool wraps, int n) noexcept
{
    const int i1 = (int) position;

    if (i1 > lo && i1 < top - 2)
    {
        ReadPoint p;
        p.i0 = i1 - 1;
        p.i1 = i1;
        p.i2 = i1 + 1;
        p.i3 = i1 + 2;
        p.t = (float) (position - i1);
        return p;
    }

    return wraps ? wrappedReadPointAt (position, n) : readPointAt (position, lo, top);
}

// gain times sin (fading in) or cos (fading out) for count samples from counter: fadeInGain and
// fadeOutGain with the table looked up once.
void SliceEngine::fillFadeWeights (float* weights, int counter, int length, int count, bool fadeIn, float gain) noexcept
{
    if (count <= 0)
        return;

    FadeTable* const table = fadeTableFor (length);

    for (int j = 0; j < count; ++j)
    {
        const int k = juce::jlimit (0, length, counter + j);
        const auto worked = [&] { const float angle = (float) k / (float) length * halfPi; return fadeIn ? std::sin (angle) : std::cos (angle); };
        float fade;

        if (table != nullptr)
        {
            float& entry = (fadeIn ? table->sine : table->cosine)[(size_t) k];

            if (entry != entry)
                entry = worked();

            fade = entry;
        }
        else
        {
            fade = worked();
        }

        weights[j] = fade * gain;
    }
}

// Fading voices whose fade-out has ended leave the list; the others keep their order.
void SliceEngine::finishFadingVoices() noexcept
{
    const size_t count = fadingVoices.size();
    size_t kept = 0;

    for (size_t k = 0; k < count; ++k)
    {
        const auto& v = fadingVoices[k];

        if (v.state == VoiceState::fadeOut && v.fadeCounter >= fadingLengths[k])
            continue;

        if (kept != k)
        {
            fadingVoices[kept] = v;
            fadingLengths[kept] = fadingLengths[k];
        }

        ++kept;
    }

    if (kept < count)
        fadingVoices.erase (fadingVoices.begin() + (std::ptrdiff_t) kept, fadingVoices.end());
}

// Mixes and moves the voices of a run: the full step's read, mix and move, sample by sample.
// Returns the samples rendered; stops before a due repeat and after the main voice meets its bound.
template <int numFading, int fixedChannels>
int SliceEngine::mixRun (Run& run, float* const* outputs, int numChannels, int start) noexcept
{
    constexpr auto numVoices = (size_t) numFading;
    constexpr auto numSources = (size_t) std::max (1, fixedChannels);
    const int channels = fixedChannels > 0 ? fixedChannels : numChannels;
    const int n = run.n, count = run.count;
    const float level = run.level;

    const float* const mainWeights = run.main.weights;
    double position = run.main.position;
    const double step = run.main.step;
    const int lo = run.main.lo, top = run.main.top;
    const bool wraps = run.main.wraps, backwards = run.mainBackwards;

    std::array<double, numVoices> fadingPosition {}, fadingStep {};
    std::array<bool, numVoices> fadingWraps {};
    std::array<const float*, numVoices> fadingGains {};

    for (size_t k = 0; k < numVoices; ++k)
    {
        fadingPosition[k] = run.fading[k].position;
        fadingStep[k] = run.fading[k].step;
        fadingWraps[k] = run.fading[k].wraps;
        fadingGains[k] = run.fading[k].weights;
    }

    std::array<const float*, numSources> sources {};

    for (size_t ch = 0; ch < (size_t) fixedChannels; ++ch)
        sources[ch] = sourceChannel ((int) ch);

    const bool bursting = run.bursting;
    double countdown = run.countdown;
    bool atBound = false;
    int j = 0;

    for (; j < count; ++j)
    {
        if (bursting)
        {
            if (! (countdown - 1.0 > 0.0))
                break;

            countdown -= 1.0;
        }

        const float weight = mainWeights[j];
        ReadPoint point;

        if (weight != 0.0f)
            point = runReadPoint (position, lo, top, wraps, n);

        std::array<ReadPoint, numVoices> fadingPoint;
        std::array<float, numVoices> fadingWeight;

        for (size_t k = 0; k < (size_t) numFading; ++k)
        {
            fadingWeight[k] = fadingGains[k][j];
            fadingPoint[k] = runReadPoint (fadingPosition[k], 0, n, fadingWraps[k], n);
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* data = fixedChannels > 0 ? sources[(size_t) ch] : sourceChannel (ch);
            float sum = weight != 0.0f ? readAt (data, point) * weight : 0.0f;

            for (size_t k = 0; k < (size_t) numFading; ++k)
                sum += readAt (data, fadingPoint[k]) * fadingWeight[k];

            outputs[ch][start + j] += level * sum;
        }

        position += step;

        if (wraps)
        {
            keepInBuffer (position, n);
        }
        else if (backwards ? position < lo : position >= top)
        {
            atBound = true;
            ++j;
            break;
        }

        for (size_t k = 0; k < (size_t) numFading; ++k)
        {
            fadingPosition[k] += fadingStep[k];
            keepInBuffer (fadingPosition[k], n);
        }
    }

    run.main.position = position;

    for (size_t k = 0; k < numVoices; ++k)
        run.fading[k].position = fadingPosition[k];

    run.countdown = countdown;
    run.atBound = atBound;
    return j;
}

// Renders one run from start; returns the next sample.
int SliceEngine::renderRun (float* const* outputs, int numChannels, int start, int numOut, double speed) noexcept
{
    const int n = playBuffer.getNumSamples();
    const auto frame = mainVoiceFrame();
    const int numFading = (int) fadingVoices.size();
    const bool stretching = timestretchEnabled && ! stutterActive;

    // Cut where a fading voice's fade ends or the next grain starts.
    int count = std::min (numOut - start, runCapacity);

    for (int k = 0; k < numFading; ++k)
        count = std::min (count, std::max (1, fadingLengths[k] - fadingVoices[(size_t) k].fadeCounter));

    if (stretching)
        count = std::min (count, std::max (1, std::max (1, frame.fadeLength) - grainCounter));

    Run run;
    run.count = count;
    run.n = n;
    envelopeLevel = 1.0f;
    run.level = envelopeLevel * outputGain;
    run.bursting = stutterActive;
    run.countdown = stutterCountdown;

    // The main voice is steady from the sample after its fade-in counter reaches the fade length.
    const bool mainFadingIn = voice.state == VoiceState::fadeIn;
    const int fadeInSamples = mainFadingIn ? std::min (count, std::max (1, frame.fadeLength - voice.fadeCounter)) : 0;
    fillFadeWeights (runWeights[0], voice.fadeCounter, frame.fadeLength, fadeInSamples, true, voice.gain);
    std::fill (runWeights[0] + fadeInSamples, runWeights[0] + count, voice.gain);

    const double mainIncrement = (double) voice.pitchRatio * speed;
    run.main.position = voice.position;
    run.main.step = voice.reverse ? -mainIncrement : mainIncrement;
    run.main.lo = frame.lo;
    run.main.top = frame.top;
    run.main.wraps = voice.wrapAround;
    run.main.weights = runWeights[0];
    run.mainBackwards = voice.reverse;

    for (int k = 0; k < numFading; ++k)
    {
        const auto& fading = fadingVoices[(size_t) k];
        fillFadeWeights (runWeights[1 + k], fading.fadeCounter, fadingLengths[k], count, false, fading.gain);

        const double increment = (double) fading.pitchRatio * speed;
        auto& v = run.fading[k];
        v.position = fading.position;
        v.step = fading.reverse ? -increment : increment;
        v.lo = 0;
        v.top = n;
        v.wraps = fading.wrapAround;
        v.weights = runWeights[1 + k];
    }

    int done = 0;

    if (numChannels == 1)
        done = numFading == 0 ? mixRun<0, 1> (run, outputs, numChannels, start)
             : numFading == 1 ? mixRun<1, 1> (run, outputs, numChannels, start)
                              : mixRun<2, 1> (run, outputs, numChannels, start);
    else if (numChannels == 2)
        done = numFading == 0 ? mixRun<0, 2> (run, outputs, numChannels, start)
             : numFading == 1 ? mixRun<1, 2> (run, outputs, numChannels, start)
                              : mixRun<2, 2> (run, outputs, numChannels, start);
    else
        done = numFading == 0 ? mixRun<0, 0> (run, outputs, numChannels, start)
             : numFading == 1 ? mixRun<1, 0> (run, outputs, numChannels, start)
                              : mixRun<2, 0> (run, outputs, numChannels, start);

    voice.position = run.main.position;

    if (mainFadingIn)
    {
        voice.fadeCounter += std::min (done, std::max (1, frame.fadeLength - voice.fadeCounter));

        if (voice.fadeCounter >= frame.fadeLength)
            voice.state = VoiceState::steady;
    }

    // At its bound the main voice moved, the fading voices not yet: the full step's bound handling
    // and fading step finish that sample.
    const int fadingSteps = run.atBound ? done - 1 : done;

    for (int k = 0; k < numFading; ++k)
    {
        auto& fading = fadingVoices[(size_t) k];
        fading.position = run.fading[k].position;
        fading.fadeCounter += fadingSteps;
    }

    stutterCountdown = run.countdown;

    if (run.atBound)
    {
        handleVoiceAtBound (voice, frame.lo, frame.top);
        advanceFadingVoices (speed);
    }
    else
    {
        finishFadingVoices();
    }

    // The grain heads move on their own; a grain can start only at the run's last sample.
    if (stretching)
    {
        const double stretchIncrement = (double) stretchFactor * speed;

        for (int j = 0; j < done; ++j)
            stepStretch (stretchIncrement, frame.fadeLength);
    }

    return start + done;
}
