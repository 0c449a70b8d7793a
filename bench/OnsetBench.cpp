// onset-bench DIR: scores every detection method and the consensus against the
// reference onsets of the breaks in DIR (NAME.wav beside NAME.onsets, one time
// in seconds a line), with the settings panel's defaults and no slice target.

#include <juce_audio_formats/juce_audio_formats.h>

#include "analysis/OnsetDetection.h"
#include "analysis/OnsetMethodTable.h"
#include "bench/OnsetMatching.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Tolerance passed to OnsetMatching::match; the 10 ms value feeds only the within10ms column
// through shareWithin.
constexpr double matchToleranceSeconds = 0.05;
constexpr double closeToleranceSeconds = 0.01;

// One break: the first channel of its WAV as doubles, its rate, and its sorted reference times in
// seconds.
struct Break
{
    juce::String name;
    std::vector<double> samples;
    double sampleRate = 0.0;
    std::vector<double> reference;
};

// Totals for one method, pooled over all breaks, plus the wall-clock time spent in detectOnsets.
struct Score
{
    OnsetMatching total;
    double analysisSeconds = 0.0;
};

bool readBreak (juce::AudioFormatManager& formats, const juce::File& wav, Break& out)
{
    const auto onsetFile = wav.withFileExtension ("onsets");
    // A WAV without its .onsets file is skipped silently.
    if (! onsetFile.existsAsFile())
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    // Rejects empty files and any longer than 2^28 frames, which also keeps the int casts below in
    // range.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 28))
        return false;

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return false;

    out.name = wav.getFileNameWithoutExtension();
    out.sampleRate = reader->sampleRate;
    // Only channel 0 is analysed; other channels are ignored.
    out.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());

    juce::StringArray lines;
    onsetFile.readLines (lines);
    out.reference.clear();
    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            out.reference.push_back (line.trim().getDoubleValue());
    // Sorted to match the detections, which are sorted before matching.
    std::sort (out.reference.begin(), out.reference.end());
    return true;
}

// The settings panel's initial values, with every onset kept.
OnsetSettings panelDefaults (const std::string& method)
{
    OnsetSettings settings;
    settings.numSlices = 0;
    settings.method = method;
    settings.optimize = true;
    // A 10 ms optimize window here, unlike the struct's 100 ms default.
    settings.optimizeWindowMs = 10.0;
    settings.consensusCluster = 3;
    settings.useMinimumSpacing = true;
    settings.minimumSpacingMs = 80.0;
    return settings;
}

void accumulate (OnsetMatching& total, const OnsetMatching& one)
{
    total.numReference += one.numReference;
    total.numDetected += one.numDetected;
    total.errorsSeconds.insert (total.errorsSeconds.end(), one.errorsSeconds.begin(), one.errorsSeconds.end());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: onset-bench DIR\n");
        // Exit code 2 means bad usage, 1 means no break could be read, and 0 follows a full run.
        return 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::vector<Break> breaks;
    for (const auto& wav : juce::File (argv[1]).findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        Break b;
        if (readBreak (formats, wav, b))
            breaks.push_back (std::move (b));
    }

    if (breaks.empty())
    {
        std::fprintf (stderr, "onset-bench: no WAV with a matching .onsets file in %s\n", argv[1]);
        return 1;
    }

    // Name order makes runs reproducible whatever order the directory listing returns.
    std::sort (breaks.begin(), breaks.end(), [] (const Break& a, const Break& b) { return a.name < b.name; });

    double audioSeconds = 0.0;
    size_t referenceOnsets = 0;
    for (const auto& b : breaks)
    {
        // The total audio length is the denominator of ms-per-s; for example, 0.5 s of analysis
        // over 100 s of audio prints 1000*0.5/100 = 5.00.
        audioSeconds += (double) b.samples.size() / b.sampleRate;
        referenceOnsets += b.reference.size();
    }
    // The summary goes to stderr, so stdout holds only the table.
    std::fprintf (stderr, "%zu breaks, %.1f s of audio, %zu reference onsets\n", breaks.size(), audioSeconds, referenceOnsets);

    std::vector<std::string> methods (consensusMethodNames.begin(), consensusMethodNames.end());
    // Each method in consensusMethodNames is scored, then the consensus under its own name.
    methods.push_back ("consensus");

    std::printf ("%-10s %9s %9s %9s %9s %12s\n", "method", "precision", "recall", "f-measure", "within10ms", "ms-per-s");
    for (const auto& method : methods)
    {
        Score score;
        const auto settings = panelDefaults (method);

        for (const auto& b : breaks)
        {
            // Only detectOnsets is timed; reading and matching are not.
            const auto started = std::chrono::steady_clock::now();
            auto onsets = detectOnsets (b.samples, b.sampleRate, settings);
            score.analysisSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

            std::sort (onsets.begin(), onsets.end());
            // Counts and errors are summed across breaks, so the printed scores come from pooled
            // totals rather than from averages of per-break scores.
            accumulate (score.total, OnsetMatching::match (b.reference, onsets, matchToleranceSeconds));
        }

        std::printf ("%-10s %9.3f %9.3f %9.3f %9.3f %12.2f\n", method.c_str(), score.total.precision(), score.total.recall(),
                     score.total.fMeasure(), score.total.shareWithin (closeToleranceSeconds),
                     1000.0 * score.analysisSeconds / audioSeconds);
    }

    return 0;
}
