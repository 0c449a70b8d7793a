#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

#include "../engine/SliceEngine.h"

// Reads and writes the editor's sources share: a parameter's plain value, a value set through
// the host-notifying path, and a copy of the engine's slice positions.
namespace EditorEngineAccess
{
// The plain (unnormalised) value; 0 for a parameter that does not exist.
inline float plainValue (juce::AudioProcessorValueTreeState& state, const char* parameterId)
{
    const auto* raw = state.getRawParameterValue (parameterId);
    return raw != nullptr ? raw->load() : 0.0f;
}

// A plain value through the host-notifying path: the range limits it and the parameter snaps it
// to its own grid. No gesture is opened. A missing parameter does nothing.
inline void setPlainValueNotifyingHost (juce::AudioProcessorValueTreeState& state, const char* parameterId, float value)
{
    if (auto* parameter = state.getParameter (parameterId))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (value)));
}

constexpr size_t usualSlicePositions = 129; // the most "numSlices" allows, plus one

// The engine's n + 1 slice positions, 0 where its list is shorter. The room is made before the
// lock is taken, so the audio thread never waits on an allocation; a list installed with more
// slices than the parameter allows (it lasts until the next block) makes room and looks again.
inline std::vector<float> slicePositions (SliceEngine& engine)
{
    std::vector<float> positions;
    size_t room = usualSlicePositions;

    for (;;)
    {
        positions.reserve (room);

        const juce::ScopedLock sl (engine.lock);
        room = (size_t) juce::jmax (0, engine.numSlices) + 1;

        if (room <= positions.capacity())
        {
            positions.assign (room, 0.0f);
            for (size_t i = 0; i < positions.size() && i < engine.slicePoints.size(); ++i)
                positions[i] = engine.slicePoints[i];
            return positions;
        }
    }
}
} // namespace EditorEngineAccess
