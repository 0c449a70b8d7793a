#pragma once

#include "SliceEngine.h"

#include <algorithm>

// Small helpers shared by the slice engine's source files.
namespace slice_engine_detail
{
constexpr float halfPi = 1.5707964f;

// Out-of-range values go to the nearest bound; NaN goes to the lower one, so a bad
// value can never reach a position or a speed.
template <typename T>
T clampValue (T value, T lo, T hi) noexcept
{
    return ! (value >= lo) ? lo : std::min (value, hi);
}

inline bool isSounding (SliceEngine::VoiceState s) noexcept
{
    return s == SliceEngine::VoiceState::fadeIn || s == SliceEngine::VoiceState::steady;
}
} // namespace slice_engine_detail
