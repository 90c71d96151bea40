#pragma once
// Pitch height maps (heightmap.csv): 600 decimal numbers, three rows of 200.

#include <array>
#include <cstddef>
#include <expected>
#include <string>

#include "kro_formats/util.hpp"

namespace kro_formats {

inline constexpr std::size_t HEIGHTMAP_ROWS = 3;
inline constexpr std::size_t HEIGHTMAP_ROW_LEN = 200;

// Row k holds the file's numbers 200k to 200k+199.
struct HeightMap {
    std::array<std::array<double, HEIGHTMAP_ROW_LEN>, HEIGHTMAP_ROWS> rows{};
    friend bool operator==(const HeightMap&, const HeightMap&) = default;
};

// The error is a plain message.
std::expected<HeightMap, std::string> read_heightmap_csv(Bytes bytes);

}  // namespace kro_formats
