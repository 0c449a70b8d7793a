#pragma once

#include <juce_core/juce_core.h>

// Tempo of a drum break, found in its file name or guessed from its length.
// Both give a whole number from 100 to 200 BPM, or 0 when nothing fits.

// Looks for a number next to "bpm" in a file name (without its folders).
double parseBpmFromFileName (const juce::String& fileName);

// Picks the tempo at which the sample holds a plausible whole number of beats.
double estimateBpmFromDuration (double seconds);
