#include "ZindravelAudioProcessor.h"

#include "AudioFileDecoder.h"
#include "TempoDetection.h"

bool ZindravelAudioProcessor::loadAudioFile (const juce::File& file)
{
    const juce::ScopedLock loading (loadLock);

    AudioFileDecoder::Sample sample;
    if (! AudioFileDecoder::decode (file, sample))
        return false;

    // The engine refuses audio it could not play at any speed; the load then changes nothing.
    // A file without samples installs as silence.
    if (sample.buffer.getNumSamples() > 0 && ! (sample.sampleRate > 0.0))
        return false;

    engine.loadBuffer (sample.buffer, sample.sampleRate);

    double bpm = parseBpmFromFileName (file.getFileName());
    if (bpm <= 0.0 && sample.sampleRate > 0.0)
        bpm = estimateBpmFromDuration ((double) sample.lengthInSamples / sample.sampleRate);

    if (bpm > 0.0)
        if (auto* sourceBpm = parameters.getParameter ("sourceBPM"))
            sourceBpm->setValueNotifyingHost (sourceBpm->convertTo0to1 ((float) bpm));

    int count = 0;
    {
        const juce::ScopedLock sl (engine.lock);
        count = engine.numSlices;
    }
    engine.setEvenSlices (count);

    applySequencerPattern (1, true);

    const juce::ScopedLock sl (engine.lock);
    loadedFilePath = file.getFullPathName();
    return true;
}
