#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>
#include <unordered_map>

// Learned controller mappings (control id -> controller number) and the MIDI learn state.
// The audio thread, the settings panel and the host's state thread all use it.
class CCMappingManager
{
public:
    // The 24 controls that MIDI learn can map, in the order of the settings panel's rows.
    enum MappableControl
    {
        zoltKnob = 0,
        breakKnob,
        modeComboBox,
        autoButton,
        evenButton,
        pitchPreserveButton,
        reverseButton,
        stretchButton,
        stutterButton,
        tapeStopButton,
        rateDial,
        stretchRateDial,
        stutterRateDial,
        onTimeDial,
        xfadeDial,
        stretchDial,
        stutterDial,
        offTimeDial,
        stutterVolStartControl,
        stutterVolEndControl,
        stutterPitchStartControl,
        stutterPitchEndControl,
        stutterXfadeControl,
        volumeControl,

        numMappableControls
    };

    // Ids mapped to one controller. Fixed capacity, so the audio thread can ask without allocating.
    struct ControlList
    {
        std::array<int, numMappableControls> ids {};
        int size = 0;

        const int* begin() const noexcept { return ids.data(); }
        const int* end() const noexcept { return ids.data() + size; }
    };

    CCMappingManager();

    static juce::String getControlName (int id);
    static juce::String getParameterID (int id);
    static int getDefaultCC (int id);

    // The callback runs on whichever thread changed the mappings (the audio thread when a learn
    // completes), always under the lock: it must only post work elsewhere and return.
    void setOnMappingsChanged (std::function<void()> callback);

    int getCCForControl (int id) const;

    // Every control with a row (ids 0 to 23) mapped to the controller; ids without a row act
    // nowhere, so they are not listed. Audio thread safe: takes the lock briefly, never allocates.
    ControlList getControlsForCC (int controller) const noexcept;

    // Allocates only for an id without a row, which never comes from the settings panel.
    void setMapping (int id, int controller);

    void startLearning (int id) noexcept;
    void stopLearning();
    bool isLearning() const noexcept;
    int getLearnTarget() const noexcept;

    juce::ValueTree toValueTree() const;
    void fromValueTree (const juce::ValueTree& tree);

private:
    void notifyMappingsChanged();

    // One slot per row; a restored state may map a control to any integer, -1 included,
    // so presence is kept apart from the number.
    struct Mapping
    {
        bool mapped = false;
        int controller = 0;
    };

    std::array<Mapping, numMappableControls> mappings {};
    // Entries a restored state holds for ids without a row: kept and saved again, never acted on.
    std::unordered_map<int, int> unlistedMappings;
    std::atomic<bool> learning { false };
    std::atomic<int> learnTarget { 0 };
    juce::CriticalSection lock;
    std::function<void()> onMappingsChanged;
};
