#include "SliceEngine.h"
#include "SliceEngineInternal.h"
#include "SliceEngineRenderSteps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64)
 #include <emmintrin.h>
 #define ZINDRAVEL_RUN_QUADS 1
#else
 #define ZINDRAVEL_RUN_QUADS 0
#endif

using namespace slice_engine_detail;

// Held-note runs: the main voice fading in or steady, with up to two voices fading out under it,
// a held envelope and no repeat due. A run is cut where a fading voice ends, a grain starts or a
// burst's next repeat is due, so inside it only the main voice meeting its bound can change what
// happens, and that ends it early. Each voice's weights for the run are worked out first, with the
// very expressions of the full step, and its position moves in a local; on one or two channels
// four samples are read at once where every voice stays inside its range. Every output sample
// comes out bit for bit as the full step gives it.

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
    bool atBound = false;    // the main voice met its bound at the last sample
};

void SliceEngine::setHeldNoteRuns (bool enabled)
{
    const juce::ScopedLock sl (lock);
    heldNoteRuns = enabled;
}

bool SliceEngine::runAllowed() const noexcept
{
    if (! heldNoteRuns || envelopeState != EnvelopeState::hold || voice.state == VoiceState::fadeOut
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
    const auto worked = [length, fadeIn] (int k) { return equalPowerGain (k, length, fadeIn); };

    if (table == nullptr)
    {
        for (int j = 0; j < count; ++j)
            weights[j] = worked (juce::jlimit (0, length, counter + j)) * gain;

        return;
    }

    // The gains the run reaches are worked out into the table first; then it is a plain product.
    float* const gains = (fadeIn ? table->sine : table->cosine).data();
    const int first = juce::jlimit (0, length, counter);
    const int last = juce::jlimit (0, length, counter + count - 1);

    int& known = fadeIn ? table->sineKnown : table->cosineKnown;

    for (int k = first <= known ? std::max (first, known) : first; k <= last; ++k)
        if (gains[k] != gains[k])
            gains[k] = worked (k);

    if (first <= known)
        known = std::max (known, last + 1);

    if (counter >= 0 && counter + count - 1 <= length)
    {
        const float* const from = gains + counter;

        for (int j = 0; j < count; ++j)
            weights[j] = from[j] * gain;
    }
    else
    {
        for (int j = 0; j < count; ++j)
            weights[j] = gains[juce::jlimit (0, length, counter + j)] * gain;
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

#if ZINDRAVEL_RUN_QUADS
namespace
{
// Four consecutive samples of one voice: where each reads, and where the voice stands after them.
// Inside when every read is inside the range and every move inside the limits.
struct Quad
{
    int first[4] {};
    __m128 t {};
    double next = 0.0;
    bool inside = false;
};

forcedinline Quad placeQuad (double position, double step, int lo, int top, double lowLimit, double highLimit) noexcept
{
    Quad q;
    bool inside = true;
    float t[4];

    for (int s = 0; s < 4; ++s)
    {
        const int i1 = (int) position;
        inside = inside & (i1 > lo) & (i1 < top - 2);
        q.first[s] = i1;
        t[s] = (float) (position - i1);
        position += step;
        inside = inside & (position >= lowLimit) & (position < highLimit);
    }

    q.t = _mm_setr_ps (t[0], t[1], t[2], t[3]);
    q.next = position;
    q.inside = inside;
    return q;
}

// readAt for the four samples of a quad, one per lane, with its very operations in their order.
forcedinline __m128 readQuad (const float* data, const Quad& q) noexcept
{
    __m128 y0 = _mm_loadu_ps (data + q.first[0] - 1);
    __m128 y1 = _mm_loadu_ps (data + q.first[1] - 1);
    __m128 y2 = _mm_loadu_ps (data + q.first[2] - 1);
    __m128 y3 = _mm_loadu_ps (data + q.first[3] - 1);
    _MM_TRANSPOSE4_PS (y0, y1, y2, y3);

    const __m128 half = _mm_set1_ps (0.5f), oneAndHalf = _mm_set1_ps (1.5f);
    const __m128 a = _mm_add_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (oneAndHalf, y1), _mm_mul_ps (half, y0)),
                                             _mm_mul_ps (oneAndHalf, y2)),
                                 _mm_mul_ps (half, y3));
    const __m128 b = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (y0, _mm_mul_ps (_mm_set1_ps (2.5f), y1)),
                                             _mm_mul_ps (_mm_set1_ps (2.0f), y2)),
                                 _mm_mul_ps (half, y3));
    const __m128 c = _mm_sub_ps (_mm_mul_ps (half, y2), _mm_mul_ps (half, y0));
    const __m128 t = q.t;
    return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (a, t), b), t), c), t), y1);
}
} // namespace
#endif

// Mixes and moves the voices of a run: the full step's read, mix and move, four samples at once
// or sample by sample. Returns the samples rendered; stops after the main voice meets its bound.
// A main voice whose weights are never zero is read at every sample without asking.
template <int numFading, int fixedChannels, bool mainMaybeSilent>
int SliceEngine::mixRun (Run& run, float* const* outputs, int numChannels, int start) noexcept
{
    constexpr auto numVoices = (size_t) numFading;
    constexpr auto numOutputs = (size_t) std::max (1, fixedChannels);
    const int channels = fixedChannels > 0 ? fixedChannels : numChannels;
    const int n = run.n, count = run.count;
    const float level = run.level;

    const float* const mainWeights = run.main.weights;
    double position = run.main.position;
    const double step = run.main.step;
    const int lo = run.main.lo, top = run.main.top;
    const bool wraps = run.main.wraps, backwards = run.mainBackwards;

    // Inside these limits the main voice neither wraps nor meets its bound; outside them the exact
    // tests decide.
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    const double lowLimit = wraps ? 0.0 : (backwards ? (double) lo : -unbounded);
    const double highLimit = wraps ? (double) n : (backwards ? unbounded : (double) top);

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

    std::array<const float*, numOutputs> sources {};
    std::array<float*, numOutputs> destinations {};

    for (size_t ch = 0; ch < (size_t) fixedChannels; ++ch)
    {
        sources[ch] = sourceChannel ((int) ch);
        destinations[ch] = outputs[ch] + start;
    }

    bool atBound = false;
    int j = 0;

    for (; j < count; ++j)
    {
#if ZINDRAVEL_RUN_QUADS
        // Four samples at once while every voice reads inside its range and moves inside its limits.
        if constexpr (fixedChannels > 0 && ! mainMaybeSilent)
        {
            while (j + 4 <= count)
            {
                const auto mainQuad = placeQuad (position, step, lo, top, lowLimit, highLimit);
                std::array<Quad, numVoices> fadingQuad;
                bool inside = mainQuad.inside;

                for (size_t k = 0; k < numVoices; ++k)
                {
                    fadingQuad[k] = placeQuad (fadingPosition[k], fadingStep[k], 0, n, 0.0, (double) n);
                    inside = inside && fadingQuad[k].inside;
                }

                if (! inside)
                    break;

                const __m128 mainGains = _mm_loadu_ps (mainWeights + j);
                const __m128 levels = _mm_set1_ps (level);

                for (size_t ch = 0; ch < (size_t) fixedChannels; ++ch)
                {
                    const float* data = sources[ch];
                    __m128 sum = _mm_mul_ps (readQuad (data, mainQuad), mainGains);

                    for (size_t k = 0; k < numVoices; ++k)
                        sum = _mm_add_ps (sum, _mm_mul_ps (readQuad (data, fadingQuad[k]), _mm_loadu_ps (fadingGains[k] + j)));

                    float* out = destinations[ch] + j;
                    _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), _mm_mul_ps (levels, sum)));
                }

                position = mainQuad.next;

                for (size_t k = 0; k < numVoices; ++k)
                    fadingPosition[k] = fadingQuad[k].next;

                j += 4;
            }

            if (j >= count)
                break;
        }
#endif
        const float weight = mainWeights[j];
        ReadPoint point;

        if (! mainMaybeSilent || weight != 0.0f)
            point = runReadPoint (position, lo, top, wraps, n);

        std::array<ReadPoint, numVoices> fadingPoint;
        std::array<float, numVoices> fadingWeight;

        for (size_t k = 0; k < numVoices; ++k)
        {
            fadingWeight[k] = fadingGains[k][j];
            fadingPoint[k] = runReadPoint (fadingPosition[k], 0, n, fadingWraps[k], n);
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* data = fixedChannels > 0 ? sources[(size_t) ch] : sourceChannel (ch);
            float sum;

            if constexpr (mainMaybeSilent)
                sum = weight != 0.0f ? readAt (data, point) * weight : 0.0f;
            else
                sum = readAt (data, point) * weight;

            for (size_t k = 0; k < numVoices; ++k)
                sum += readAt (data, fadingPoint[k]) * fadingWeight[k];

            float& out = fixedChannels > 0 ? destinations[(size_t) ch][j] : outputs[ch][start + j];
            out += level * sum;
        }

        position += step;

        if (! (position >= lowLimit && position < highLimit))
        {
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
        }

        for (size_t k = 0; k < numVoices; ++k)
        {
            fadingPosition[k] += fadingStep[k];
            keepInBuffer (fadingPosition[k], n);
        }
    }

    run.main.position = position;

    for (size_t k = 0; k < numVoices; ++k)
        run.fading[k].position = fadingPosition[k];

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

    // Cut where a fading voice's fade ends or the next grain starts, and at the scratch's end.
    int count = std::min (numOut - start, runCapacity);

    for (int k = 0; k < numFading; ++k)
        count = std::min (count, std::max (1, fadingLengths[k] - fadingVoices[(size_t) k].fadeCounter));

    if (stretching)
        count = std::min (count, std::max (1, std::max (1, frame.fadeLength) - grainCounter));

    // A burst's countdown falls by one a sample; below 2^52 it stays exact, so the samples left
    // before a repeat is due can be counted ahead and the countdown moved by them all at once.
    if (stutterActive)
        count = stutterCountdown < 0x1p52 ? (int) std::min ((double) count, std::ceil (stutterCountdown - 1.0)) : 1;

    Run run;
    run.count = count;
    run.n = n;
    envelopeLevel = 1.0f;
    run.level = envelopeLevel * outputGain;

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

    // A main voice whose weights are never zero needs no test per sample.
    bool mainMaybeSilent = fadeInSamples < count && voice.gain == 0.0f;

    for (int j = 0; j < fadeInSamples; ++j)
        mainMaybeSilent = mainMaybeSilent || runWeights[0][j] == 0.0f;

    using Kernel = int (SliceEngine::*) (Run&, float* const*, int, int) noexcept;
    static constexpr Kernel kernels[1 + maxRunFading][3][2] = {
        { { &SliceEngine::mixRun<0, 1, false>, &SliceEngine::mixRun<0, 1, true> },
          { &SliceEngine::mixRun<0, 2, false>, &SliceEngine::mixRun<0, 2, true> },
          { &SliceEngine::mixRun<0, 0, false>, &SliceEngine::mixRun<0, 0, true> } },
        { { &SliceEngine::mixRun<1, 1, false>, &SliceEngine::mixRun<1, 1, true> },
          { &SliceEngine::mixRun<1, 2, false>, &SliceEngine::mixRun<1, 2, true> },
          { &SliceEngine::mixRun<1, 0, false>, &SliceEngine::mixRun<1, 0, true> } },
        { { &SliceEngine::mixRun<2, 1, false>, &SliceEngine::mixRun<2, 1, true> },
          { &SliceEngine::mixRun<2, 2, false>, &SliceEngine::mixRun<2, 2, true> },
          { &SliceEngine::mixRun<2, 0, false>, &SliceEngine::mixRun<2, 0, true> } },
    };

    const int channelKind = numChannels == 1 ? 0 : numChannels == 2 ? 1 : 2;
    const int done = (this->*kernels[numFading][channelKind][mainMaybeSilent ? 1 : 0]) (run, outputs, numChannels, start);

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

    if (stutterActive)
        stutterCountdown -= (double) done;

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

        stepStretchRun (stretchIncrement, frame.fadeLength, done);
    }

    return start + done;
}

// stepStretch for count samples. While the heads move inside their ranges and no counter ends,
// a sample only moves them: those samples move them in locals, the others take stepStretch.
void SliceEngine::stepStretchRun (double increment, int mainFadeLength, int count) noexcept
{
    const int n = playBuffer.getNumSamples();
    const int fadeLength = mainFadeLength;
    const auto last = (double) (n - 1);
    int j = 0;

    while (j < count)
    {
        auto& head = stretchHeads[activeStretchHead];
        auto& old = stretchHeads[1 - activeStretchHead];
        const bool moveHead = head.active && n > 0;
        const bool moveOld = stretchHeadCrossfading && old.active && n > 0;

        int quiet = std::min (count - j, std::max (1, fadeLength) - grainCounter) - 1;

        if (stretchHeadCrossfading)
            quiet = std::min (quiet, fadeLength - stretchHeadFadeCounter - 1);

        int q = 0;

        if (quiet > 0)
        {
            const auto range = ! moveHead || playMode == PlayMode::oneshotSample ? std::pair<int, int> { 0, n }
                                                                                 : sliceSampleRange (n, head.start, head.end);
            const auto lo = (double) range.first, top = (double) range.second;
            const double headStep = head.reverse ? -increment : increment;
            const double oldStep = old.reverse ? -increment : increment;
            double headPosition = head.position, oldPosition = old.position;

            for (; q < quiet; ++q)
            {
                const double headMoved = headPosition + headStep;
                const double oldMoved = oldPosition + oldStep;

                if (moveHead && ((head.reverse ? headMoved < lo : headMoved >= top) || ! (headMoved >= 0.0 && headMoved <= last)))
                    break;

                if (moveOld && ((old.reverse ? oldMoved < 0.0 : oldMoved >= (double) n) || ! (oldMoved >= 0.0 && oldMoved <= last)))
                    break;

                if (moveHead)
                    headPosition = headMoved;

                if (moveOld)
                    oldPosition = oldMoved;
            }

            head.position = headPosition;
            old.position = oldPosition;
            grainCounter += q;

            if (stretchHeadCrossfading)
                stretchHeadFadeCounter += q;
        }

        j += q;

        if (j < count)
        {
            stepStretch (increment, fadeLength);
            ++j;
        }
    }
}
