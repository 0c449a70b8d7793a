#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <unordered_map>

// Controller map for MIDI learn: control id -> controller number.
class CCMappingManager
{
public:
    CCMappingManager();

private:
    std::unordered_map<int, int> mappings;
    std::atomic<bool> learning { false };
    std::atomic<int> learnTarget { 0 };
    juce::CriticalSection lock;
    std::function<void()> onMappingsChanged;
};
