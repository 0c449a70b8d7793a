#pragma once

#include "SliceFileState.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// The per-file slice memory: one small properties file per audio file, named after the
// file's key, holding its slice positions, parameter state and onset settings. Saves are
// debounced: only the latest state of a burst of changes is written, debounceMs after the
// last of them, and a pending write is made at once when the store is destroyed.
// Message thread only.
class SlicePersistence : public juce::Timer
{
public:
    SlicePersistence() = default;
    ~SlicePersistence() override;

    // $ZINDRAVEL_SLICE_DIR when set, else "ZINDRAVEL/slices" in the user's application-data
    // folder, else in the working directory. Decided afresh at every use.
    static juce::File getSliceDirectory();
    static juce::File getSliceFile (const juce::String& key);
    static juce::PropertiesFile::Options makeSliceFileOptions();

    // Slice positions as stored: each with 6 decimals, joined by "," without spaces.
    static juce::String formatSlicePositions (const std::vector<float>& positions);
    // The positions of a stored text when it holds at least two pieces, each a finite number;
    // false (and positions untouched) for anything else.
    static bool parseSlicePositions (const juce::String& text, std::vector<float>& positions);

    // A stored number: a finite numeric value, or a text holding one plain decimal number.
    static bool readFiniteNumber (const juce::var& value, double& result);

    // Fills the parts of state the key's file holds readably; true when it held any.
    bool load (const juce::String& key, SliceFileState& state) const;

    // Replaces the pending state of the same file and restarts the debounce; a change pending
    // for another file is written first rather than lost.
    void scheduleSave (const juce::String& key,
                       const std::vector<float>& slicePositions,
                       const juce::ValueTree& parameterState,
                       const juce::ValueTree& customSettings);

    // Writes the pending state now; nothing when none is pending. A failed write is dropped.
    void saveNow();

    bool isPending() const noexcept { return pending; }
    const juce::String& getPendingKey() const noexcept { return key; }

    void timerCallback() override;

    int debounceMs = 500;
    std::function<void()> onSaved;

private:
    juce::String key;
    std::vector<float> slicePositions;
    juce::ValueTree parameterState;
    juce::ValueTree customSettings;
    bool pending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicePersistence)
};
