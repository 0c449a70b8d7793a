#pragma once

#include <juce_core/juce_core.h>

// The per-file memory key: the MD5 digest of the file's whole contents as 32 lower-case hex
// digits, so a renamed or moved file keeps its key and an edited one gets a new one.
// Empty when the path is empty, names a folder or a missing file, or cannot be read.
juce::String computeAudioFileKey (const juce::File& file);
