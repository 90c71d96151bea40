#pragma once
// Writer of ".map" sound tables.

#include <cstdint>
#include <vector>

#include "kro_formats/sound_map.hpp"

namespace kro_testkit {

// The file id, the bank-list record and the sound-table record of `map`,
// each body closed by its padding: 4 - (p mod 4) zero bytes, so an aligned
// end still gets four.
std::vector<std::uint8_t> write_sound_map(const kro_formats::SoundMap& map, std::uint32_t version = 2);

// The zero padding that follows a body ending at file offset `p`.
constexpr std::size_t map_padding(std::size_t p) { return 4 - p % 4; }

}  // namespace kro_testkit
