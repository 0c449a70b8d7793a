/*
 * Computes one magnitude spectrum, and optionally one phase spectrum, per hop with a JUCE real
 * FFT, reusing one frame buffer between calls.
 */
#include "PhaseVocoder.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

PhaseVocoder::PhaseVocoder()
    : fft (std::make_unique<juce::dsp::FFT> (fftOrder))
{
    for (int j = 0; j < fftSize; ++j)
        window[(size_t) j] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / fftSize);
}

PhaseVocoder::~PhaseVocoder() = default;

void PhaseVocoder::process (const double* hop, double* magnitude, double* phase, bool withPhase)
{
    for (int j = 0; j < hopSize; ++j)
        frameBuffer[(size_t) j] = (float) (window[(size_t) j] * hop[j]);

    std::fill (frameBuffer.begin() + hopSize, frameBuffer.end(), 0.0f);

    // The real-only transform leaves interleaved re/im pairs in the 2*fftSize float buffer, bin k
    // at 2k and 2k+1.
    fft->performRealOnlyForwardTransform (frameBuffer.data());

    for (int k = 0; k < numBins; ++k)
    {
        const float re = frameBuffer[(size_t) (2 * k)];
        // DC and Nyquist are real; whatever rounding left in their imaginary part is dropped.
        const float im = (k == 0 || k == numBins - 1) ? 0.0f : frameBuffer[(size_t) (2 * k + 1)];
        magnitude[k] = (double) std::sqrt (re * re + im * im);
        if (withPhase)
            phase[k] = (double) std::atan2 (im, re);
    }
}
