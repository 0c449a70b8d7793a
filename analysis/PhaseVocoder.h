#pragma once

#include <array>
#include <memory>

namespace juce::dsp { class FFT; }

// Spectrum of one hop: the hop's 256 samples under the rising half of a
// 512-point periodic Hann window, zero-padded to 512. Frames never overlap.
class PhaseVocoder
{
public:
    static constexpr int fftOrder = 9;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = fftSize / 2;
    static constexpr int numBins = fftSize / 2 + 1;

    PhaseVocoder();
    ~PhaseVocoder();

    // Fills numBins magnitudes and, when asked for, phases from hopSize samples.
    void process (const double* hop, double* magnitude, double* phase, bool withPhase = true);

    std::array<double, fftSize> window;

private:
    std::unique_ptr<juce::dsp::FFT> fft;
    std::array<float, 2 * fftSize> frameBuffer {};
};
