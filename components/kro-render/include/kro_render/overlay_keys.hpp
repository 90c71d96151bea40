#pragma once
// The overlay's texture keys, split between its users in disjoint ranges so
// that two layers drawn through one Overlay never replace each other's
// pictures.

#include <cstdint>

namespace kro_render {

inline constexpr std::uint64_t OVERLAY_KEY_RANGE = std::uint64_t{1} << 60;
inline constexpr std::uint64_t OVERLAY_KEYS_FRONTEND_HOST = 0;
inline constexpr std::uint64_t OVERLAY_KEYS_HUD = OVERLAY_KEY_RANGE;
inline constexpr std::uint64_t OVERLAY_KEYS_MATCH_WINDOW = 2 * OVERLAY_KEY_RANGE;

}  // namespace kro_render
