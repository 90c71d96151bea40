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

// The front-end host's range, split by kind: each kind's keys carry its
// own tag bits, so an image, a glyph picture, a disc font and the movie
// never share a key, and none leaves the host's range.
inline constexpr std::uint64_t FE_KEY_WHITE = OVERLAY_KEYS_FRONTEND_HOST;
inline constexpr std::uint64_t FE_KEY_MOVIE = OVERLAY_KEYS_FRONTEND_HOST + 1;
inline constexpr std::uint64_t FE_KEYS_DISC_FONT = OVERLAY_KEYS_FRONTEND_HOST + (std::uint64_t{1} << 32);  // + font id
inline constexpr std::uint64_t FE_KEYS_TEXT = OVERLAY_KEYS_FRONTEND_HOST + (std::uint64_t{1} << 58);       // + 58 bits
inline constexpr std::uint64_t FE_KEYS_IMAGE = OVERLAY_KEYS_FRONTEND_HOST + (std::uint64_t{1} << 59);      // + 59 bits
inline constexpr std::uint64_t FE_TEXT_BITS = (std::uint64_t{1} << 58) - 1;
inline constexpr std::uint64_t FE_IMAGE_BITS = (std::uint64_t{1} << 59) - 1;
static_assert(FE_KEYS_IMAGE + FE_IMAGE_BITS < OVERLAY_KEYS_HUD);

}  // namespace kro_render
