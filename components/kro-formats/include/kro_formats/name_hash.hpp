#pragma once
// The 32-bit name hash of the front end: a reflected CRC-32 register
// (polynomial 0xEDB88320) run from 0 with no final complement.

#include <cstdint>
#include <string_view>

#include "kro_formats/util.hpp"

namespace kro_formats {

// Hash of a UTF-8 name: each character (code point) cut to its low 8 bits.
std::uint32_t name_hash(std::string_view text);

// The register after running over `bytes`, starting from `reg`.
std::uint32_t crc32_continue(Bytes bytes, std::uint32_t reg);

}  // namespace kro_formats
