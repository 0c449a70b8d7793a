/*
 * Turns each hop of samples into an onset decision. The phase vocoder gives a spectrum, which is
 * optionally whitened and compressed, reduced to one value by the method's descriptor, passed to
 * the peak picker, and then checked for silence and minimum gap. totalFrames counts samples
 * consumed and lastOnset holds the last accepted sample including the method's delay, so hops must
 * be fed in order from the start. detectOnsetsWithMethods shares one vocoder and copies each hop's
 * spectrum into every detector before processSpectrum.
 */
#include "OnsetDetector.h"

#include "SpectralCompression.h"

#include <algorithm>
#include <cmath>
#include <memory>

bool isSilentHop (const double* hop, int numSamples, double levelDb)
{
    double sumOfSquares = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sumOfSquares += hop[i] * hop[i];

    // Mean square in decibels, using 10·log10 for a power ratio: a mean square of 1e-8 gives -80
    // dB, which is silent against the -70 dB default.
    const double hopLevelDb = sumOfSquares > 0.0 ? 10.0 * std::log10 (sumOfSquares / numSamples) : -90.0;
    return levelDb > hopLevelDb;
}

OnsetDetector::OnsetDetector (const std::string& methodName, double rate)
    : sampleRate ((std::uint64_t) rate)
{
    // Set before the method settings, so applyMethodSettings recomputes only when the method's
    // relax time differs.
    whitening.setRelaxTime (250.0, sampleRate);

    applyMethodSettings (methodName);

    peakPicker.threshold = 0.02;
    // 10 ms in samples, rounded: 441 at 44100 Hz.
    minIoi = (int) std::floor ((10.0 / 1000.0) * (double) sampleRate + 0.5);
    totalFrames = 0;
    lastOnset = 0;
}

void OnsetDetector::applyMethodSettings (const std::string& methodName)
{
    const auto settings = findOnsetMethodSettings (methodName);

    methodId = settings.methodId;
    descriptor.setMethodId (methodId);
    delay = settings.delay;

    applyWhitening = settings.applyWhitening;
    whitening.peakFloor = settings.peakFloor;
    if (settings.relaxTime != whitening.relaxTime)
        whitening.setRelaxTime (settings.relaxTime, sampleRate);

    applyCompression = settings.applyCompression;
    compressionLambda = settings.compressionLambda;
}

double OnsetDetector::processHop (const double* hop)
{
    phaseVocoder.process (hop, magnitude.data(), phase.data(), usesPhase());
    return processSpectrum (hop);
}

bool OnsetDetector::usesPhase() const noexcept
{
    return methodId == complexDomainDescriptor || methodId == phaseDeviationDescriptor
        || methodId == weightedPhaseDeviationDescriptor;
}

double OnsetDetector::processSpectrum (const double* hop)
{
    if (applyWhitening)
        whitening.process (magnitude.data());

    if (applyCompression)
        compressSpectrum (magnitude.data(), (int) magnitude.size(), compressionLambda);

    const double value = descriptor.compute (magnitude.data(), phase.data());
    const double peakPosition = decideOnset (peakPicker.process (value), hop);

    totalFrames += hopSize;
    return peakPosition;
}

double OnsetDetector::decideOnset (double peakPosition, const double* hop)
{
    const bool silent = isSilentHop (hop, (int) hopSize, silenceThreshold);
    // A negative minIoi is treated as 0.
    const auto minIoiSamples = (std::uint64_t) std::max<std::int64_t> (0, minIoi);

    if (peakPosition > 0.0)
    {
        if (silent)
            return 0.0;

        // The peak position is a fraction of a hop: 0.5 puts the peak half a hop after
        // totalFrames.
        const std::uint64_t peakSample = totalFrames + (std::uint64_t) (int) std::floor ((double) hopSize * peakPosition + 0.5);
        // Rejects peaks within minIoi samples of the last onset. Because lastOnset starts at 0, a
        // peak in the first minIoi samples is also rejected.
        if (lastOnset + minIoiSamples >= peakSample)
            return 0.0;

        // The stored sample includes the delay, which getLastOnsetSeconds subtracts. A peak
        // earlier than delay is stored as delay and reported at 0 s.
        lastOnset = std::max (peakSample, delay);
        return peakPosition;
    }

    // The sound is already there at the start: the peak picker cannot see it yet.
    if (totalFrames <= delay && ! silent && (totalFrames == 0 || lastOnset + minIoiSamples < totalFrames))
    {
        lastOnset = totalFrames + delay;
        return (double) delay / (double) hopSize;
    }

    return 0.0;
}

double OnsetDetector::getLastOnsetSeconds() const noexcept
{
    // Guards the unsigned subtraction below against wrapping.
    if (lastOnset < delay)
        return 0.0;

    return (double) (lastOnset - delay) / (double) sampleRate;
}

std::vector<double> detectOnsetsWithMethod (const std::vector<double>& samples,
                                            double sampleRate,
                                            const std::string& methodName,
                                            const OnsetStopCheck& shouldStop)
{
    std::vector<double> onsets;
    OnsetDetector detector (methodName, sampleRate);

    const auto hop = (size_t) PhaseVocoder::hopSize;
    // A hop is processed only when more samples follow it, so a trailing partial hop, or a signal
    // of exactly one hop, adds nothing.
    for (size_t start = 0; start + hop < samples.size(); start += hop)
    {
        if (shouldStop && shouldStop())
            return {};

        if (detector.processHop (samples.data() + start) > 0.0)
            onsets.push_back (detector.getLastOnsetSeconds());
    }

    return onsets;
}

std::vector<std::vector<double>> detectOnsetsWithMethods (const std::vector<double>& samples,
                                                          double sampleRate,
                                                          const std::vector<std::string>& methodNames,
                                                          const OnsetStopCheck& shouldStop)
{
    std::vector<std::unique_ptr<OnsetDetector>> detectors;
    bool anyUsesPhase = false;
    for (const auto& name : methodNames)
    {
        detectors.push_back (std::make_unique<OnsetDetector> (name, sampleRate));
        // The shared vocoder computes phase only if at least one method reads it.
        anyUsesPhase = anyUsesPhase || detectors.back()->usesPhase();
    }

    std::vector<std::vector<double>> onsets (methodNames.size());
    PhaseVocoder phaseVocoder;
    std::array<double, PhaseVocoder::numBins> magnitude {}, phase {};

    const auto hop = (size_t) PhaseVocoder::hopSize;
    for (size_t start = 0; start + hop < samples.size(); start += hop)
    {
        if (shouldStop && shouldStop())
            return std::vector<std::vector<double>> (methodNames.size());

        phaseVocoder.process (samples.data() + start, magnitude.data(), phase.data(), anyUsesPhase);

        for (size_t m = 0; m < detectors.size(); ++m)
        {
            auto& detector = *detectors[m];
            // Copied per detector because whitening and compression change the magnitudes in
            // place.
            detector.magnitude = magnitude;
            detector.phase = phase;
            if (detector.processSpectrum (samples.data() + start) > 0.0)
                onsets[m].push_back (detector.getLastOnsetSeconds());
        }
    }

    return onsets;
}
