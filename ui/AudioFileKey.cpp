/*
 * Reads the whole file through a stream into an MD5 digest and returns it as hex. An empty path, a
 * non-file or an unopenable stream gives an empty string.
 */
#include "AudioFileKey.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String computeAudioFileKey (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return {};

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    return juce::MD5 (stream).toHexString();
}
