#pragma once
// The numbers a layout or crop file may hold: finite, and no farther from 0
// than these (far past any screen or texture), else the file fails to read.
// Coordinates: offsets, positions, crop corners; factors: a scale, a pin's
// place between its edges. An editor keeps its values within them.

namespace kro_frontend {

inline constexpr float MAX_LAYOUT_COORDINATE = 100'000.0f;
inline constexpr float MAX_LAYOUT_FACTOR = 1'000.0f;

}  // namespace kro_frontend
