#pragma once
// RefPack: the LZ77-style packing of archive data blocks.

#include <cstdint>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats::refpack {

// Unpacks one whole stream; the result must have the size its header announces.
Result<std::vector<std::uint8_t>> decompress(Bytes packed);

}  // namespace kro_formats::refpack
