/*
 * Keeps one fixed slot per settings-panel row, indexed by control id, plus a hash map for any
 * other id a restored state holds, so the audio thread's lookups never allocate. A static table
 * gives each row its label, parameter id and default controller. Every read or write of either
 * store takes one critical section, while the learn flag and target are atomics outside it.
 * Changes made through setMapping, stopLearning and fromValueTree run the change callback with
 * that lock held.
 */
#include "CCMappingManager.h"

namespace
{
// One row's static data; an empty parameterID, as for the ZOLT knob and the AUTO and EVEN buttons,
// makes getParameterID return an empty string.
struct ControlInfo
{
    const char* name;
    const char* parameterID;
    int defaultCC;
};

// The default label is the settings panel's own number, not a lookup in the default controller
// map: for ZOLT, AUTO, EVEN, PITCH PRESERVE and STRETCH! the two differ.
constexpr std::array<ControlInfo, CCMappingManager::numMappableControls> controlInfos { {
    { "ZOLT knob", "", 3 },
    { "BREAK knob", "breakAmount", 2 },
    { "Mode ComboBox", "playbackMode", 8 },
    { "AUTO button", "", 6 },
    { "EVEN button", "", 9 },
    { "PITCH PRESERVE", "pitchPreserve", 75 },
    { "REVERSE!", "reverse", 7 },
    { "STRETCH!", "timestretchEnabled", 74 },
    { "STUTTER!", "stutterEnabled", 76 },
    { "TAPESTOP!", "tapeStopEnabled", 77 },
    { "RATE dial", "rate", 4 },
    { "STRETCH RATE dial", "stretchRate", 12 },
    { "STUTTER RATE dial", "stutterRate", 14 },
    { "ON TIME dial", "tapeStopOnTime", 22 },
    { "XFADE dial", "crossfade", 5 },
    { "STRETCH dial", "stretch", 11 },
    { "STUTTER dial", "stutterTimes", 13 },
    { "OFF TIME dial", "tapeStopOffTime", 23 },
    { "STUTTER VOL START (dB)", "stutterVolStart", 17 },
    { "STUTTER VOL END (dB)", "stutterVolEnd", 18 },
    { "STUTTER PITCH START (st)", "stutterPitchStart", 19 },
    { "STUTTER PITCH END (st)", "stutterPitchEnd", 20 },
    { "STUTTER X-FADE (ms)", "stutterXfadeMs", 21 },
    { "VOLUME (dB)", "outputVolume", 1 },
} };

// Guards every index into controlInfos and mappings: id 24 or -1 falls to the fallback path
// ("Unknown", empty string, -1 or the unlisted map).
constexpr bool hasRow (int id) noexcept
{
    return id >= 0 && id < CCMappingManager::numMappableControls;
}

const juce::Identifier mappingsType { "CCMappings" };
const juce::Identifier mappingType { "Mapping" };
const juce::Identifier controlProperty { "control" };
const juce::Identifier ccProperty { "cc" };
} // namespace

// At least 8 buckets with a maximum load factor of 1, so the first few unlisted entries insert
// without a rehash.
CCMappingManager::CCMappingManager()
    : unlistedMappings (8)
{
    unlistedMappings.max_load_factor (1.0f);
}

juce::String CCMappingManager::getControlName (int id)
{
    return hasRow (id) ? juce::String (controlInfos[(size_t) id].name) : juce::String ("Unknown");
}

juce::String CCMappingManager::getParameterID (int id)
{
    return hasRow (id) ? juce::String (controlInfos[(size_t) id].parameterID) : juce::String();
}

int CCMappingManager::getDefaultCC (int id)
{
    return hasRow (id) ? controlInfos[(size_t) id].defaultCC : -1;
}

void CCMappingManager::setOnMappingsChanged (std::function<void()> callback)
{
    const juce::ScopedLock sl (lock);
    onMappingsChanged = std::move (callback);
}

// -1 means unmapped, but a slot restored with controller -1 also returns -1; for example id 7
// mapped to 74 gives 74, and id 30 with no unlisted entry gives -1.
int CCMappingManager::getCCForControl (int id) const
{
    const juce::ScopedLock sl (lock);

    if (hasRow (id))
    {
        const auto& slot = mappings[(size_t) id];
        return slot.mapped ? slot.controller : -1;
    }

    const auto it = unlistedMappings.find (id);
    return it != unlistedMappings.end() ? it->second : -1;
}

// Scans the 24 slots in id order and adds each id at most once, so size never passes the array's
// capacity.
CCMappingManager::ControlList CCMappingManager::getControlsForCC (int controller) const noexcept
{
    ControlList result;
    const juce::ScopedLock sl (lock);

    for (int id = 0; id < numMappableControls; ++id)
        if (mappings[(size_t) id].mapped && mappings[(size_t) id].controller == controller)
            result.ids[(size_t) result.size++] = id;

    return result;
}

// Replaces any earlier controller for this id. Several ids may share one controller, and
// getControlsForCC then returns them together.
void CCMappingManager::setMapping (int id, int controller)
{
    const juce::ScopedLock sl (lock);

    if (hasRow (id))
        mappings[(size_t) id] = { true, controller };
    else
        unlistedMappings[id] = controller;

    notifyMappingsChanged();
}

void CCMappingManager::startLearning (int id) noexcept
{
    // The target must be in place before the flag is seen.
    learnTarget.store (id);
    learning.store (true);
}

void CCMappingManager::stopLearning()
{
    // The panel and the audio thread may both stop it at once.
    learning.exchange (false);

    // The flag is cleared outside the lock, but the callback still runs under it, as every
    // notification does.
    const juce::ScopedLock sl (lock);
    notifyMappingsChanged();
}

bool CCMappingManager::isLearning() const noexcept
{
    return learning.load();
}

int CCMappingManager::getLearnTarget() const noexcept
{
    return learnTarget.load();
}

juce::ValueTree CCMappingManager::toValueTree() const
{
    juce::ValueTree tree (mappingsType);
    const juce::ScopedLock sl (lock);

    auto addMapping = [&tree] (int id, int controller)
    {
        juce::ValueTree child (mappingType);
        child.setProperty (controlProperty, id, nullptr);
        child.setProperty (ccProperty, controller, nullptr);
        tree.appendChild (child, nullptr);
    };

    for (int id = 0; id < numMappableControls; ++id)
        if (mappings[(size_t) id].mapped)
            addMapping (id, mappings[(size_t) id].controller);

    // Unlisted entries follow the row entries, in the hash map's unspecified order.
    for (const auto& [id, controller] : unlistedMappings)
        addMapping (id, controller);

    return tree;
}

void CCMappingManager::fromValueTree (const juce::ValueTree& tree)
{
    const juce::ScopedLock sl (lock);

    // Both stores are cleared first, so a tree of another type leaves every control unmapped and
    // returns without running the callback.
    mappings.fill ({});
    unlistedMappings.clear();

    if (! tree.hasType (mappingsType))
        return;

    for (const auto& child : tree)
    {
        // Children lacking either property are skipped; when an id appears twice, the later
        // child's controller wins.
        if (! child.hasProperty (controlProperty) || ! child.hasProperty (ccProperty))
            continue;

        const int id = child[controlProperty];
        const int controller = child[ccProperty];

        if (hasRow (id))
            mappings[(size_t) id] = { true, controller };
        else
            unlistedMappings[id] = controller;
    }

    notifyMappingsChanged();
}

void CCMappingManager::notifyMappingsChanged()
{
    // Called with the lock held, so the callback cannot be removed while it runs.
    if (onMappingsChanged)
        onMappingsChanged();
}
