#pragma once
// Code tables of the TGQ picture decoder, shared with the tests.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kro_formats/tqi.hpp"

namespace kro_formats::tgq::detail {

// DC size codes, indexed by size 0 to 8.
inline constexpr std::array<std::string_view, 9> DC_LUMA_CODES = {
    "100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
inline constexpr std::array<std::string_view, 9> DC_CHROMA_CODES = {
    "00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

inline constexpr std::string_view END_OF_BLOCK_CODE = "10";
inline constexpr std::string_view ESCAPE_CODE = "000001";

// Run-level codes of the coefficients after the DC (a sign bit follows each).
struct RunLevelCode {
    std::string_view bits;
    std::uint8_t run;
    std::uint8_t level;
};

inline constexpr std::array<RunLevelCode, 111> RUN_LEVEL_CODES = {{
    {"11", 0, 1}, {"011", 1, 1}, {"0100", 0, 2},
    {"0101", 2, 1}, {"00101", 0, 3}, {"00111", 3, 1},
    {"00110", 4, 1}, {"000110", 1, 2}, {"000111", 5, 1},
    {"000101", 6, 1}, {"000100", 7, 1}, {"0000110", 0, 4},
    {"0000100", 2, 2}, {"0000111", 8, 1}, {"0000101", 9, 1},
    {"00100110", 0, 5}, {"00100001", 0, 6}, {"00100101", 1, 3},
    {"00100100", 3, 2}, {"00100111", 10, 1}, {"00100011", 11, 1},
    {"00100010", 12, 1}, {"00100000", 13, 1}, {"0000001010", 0, 7},
    {"0000001100", 1, 4}, {"0000001011", 2, 3}, {"0000001111", 4, 2},
    {"0000001001", 5, 2}, {"0000001110", 14, 1}, {"0000001101", 15, 1},
    {"0000001000", 16, 1}, {"000000011101", 0, 8}, {"000000011000", 0, 9},
    {"000000010011", 0, 10}, {"000000010000", 0, 11}, {"000000011011", 1, 5},
    {"000000010100", 2, 4}, {"000000011100", 3, 3}, {"000000010010", 4, 3},
    {"000000011110", 6, 2}, {"000000010101", 7, 2}, {"000000010001", 8, 2},
    {"000000011111", 17, 1}, {"000000011010", 18, 1}, {"000000011001", 19, 1},
    {"000000010111", 20, 1}, {"000000010110", 21, 1}, {"0000000011010", 0, 12},
    {"0000000011001", 0, 13}, {"0000000011000", 0, 14}, {"0000000010111", 0, 15},
    {"0000000010110", 1, 6}, {"0000000010101", 1, 7}, {"0000000010100", 2, 5},
    {"0000000010011", 3, 4}, {"0000000010010", 5, 3}, {"0000000010001", 9, 2},
    {"0000000010000", 10, 2}, {"0000000011111", 22, 1}, {"0000000011110", 23, 1},
    {"0000000011101", 24, 1}, {"0000000011100", 25, 1}, {"0000000011011", 26, 1},
    {"00000000011111", 0, 16}, {"00000000011110", 0, 17}, {"00000000011101", 0, 18},
    {"00000000011100", 0, 19}, {"00000000011011", 0, 20}, {"00000000011010", 0, 21},
    {"00000000011001", 0, 22}, {"00000000011000", 0, 23}, {"00000000010111", 0, 24},
    {"00000000010110", 0, 25}, {"00000000010101", 0, 26}, {"00000000010100", 0, 27},
    {"00000000010011", 0, 28}, {"00000000010010", 0, 29}, {"00000000010001", 0, 30},
    {"00000000010000", 0, 31}, {"000000000011000", 0, 32}, {"000000000010111", 0, 33},
    {"000000000010110", 0, 34}, {"000000000010101", 0, 35}, {"000000000010100", 0, 36},
    {"000000000010011", 0, 37}, {"000000000010010", 0, 38}, {"000000000010001", 0, 39},
    {"000000000010000", 0, 40}, {"000000000011111", 1, 8}, {"000000000011110", 1, 9},
    {"000000000011101", 1, 10}, {"000000000011100", 1, 11}, {"000000000011011", 1, 12},
    {"000000000011010", 1, 13}, {"000000000011001", 1, 14}, {"0000000000010011", 1, 15},
    {"0000000000010010", 1, 16}, {"0000000000010001", 1, 17}, {"0000000000010000", 1, 18},
    {"0000000000010100", 6, 3}, {"0000000000011010", 11, 2}, {"0000000000011001", 12, 2},
    {"0000000000011000", 13, 2}, {"0000000000010111", 14, 2}, {"0000000000010110", 15, 2},
    {"0000000000010101", 16, 2}, {"0000000000011111", 27, 1}, {"0000000000011110", 28, 1},
    {"0000000000011101", 29, 1}, {"0000000000011100", 30, 1}, {"0000000000011011", 31, 1},
}};

enum class AcKind : std::uint8_t { Invalid, EndOfBlock, Escape, RunLevel };

struct AcEntry {
    AcKind kind = AcKind::Invalid;
    std::uint8_t run = 0;
    std::uint8_t level = 0;
    std::uint8_t len = 0;  // code length without the sign bit
};

struct DcEntry {
    std::uint8_t size = 0;
    std::uint8_t len = 0;  // 0: no code matches
};

// Lookups by the next 16 (coefficients) or 8 (DC sizes) bits, built once.
const std::array<AcEntry, 65536>& ac_table();
const std::array<DcEntry, 256>& dc_table(bool chroma);
// Zigzag scan: scan index to row-major position.
const std::array<std::uint8_t, 64>& zigzag();

// The inverse transform of one block of coefficients (row-major) into 8 x 8
// samples at `out`, rows `stride` apart. `rows` has bit r set where row r of
// f may be non-zero. In order: the sums as written, terms in ascending order.
void inverse_transform_in_order(const std::array<double, 64>& f, std::uint8_t rows, std::uint8_t* out,
                                std::size_t stride);
// The same samples by a faster route; `magnitude` is the sum of |f|.
void inverse_transform(const std::array<double, 64>& f, std::uint8_t rows, double magnitude, std::uint8_t* out,
                       std::size_t stride);

// to_rgba with an explicit number of row bands, converted one after another.
std::vector<std::uint8_t> to_rgba_bands(const TgqPicture& picture, unsigned bands);

}  // namespace kro_formats::tgq::detail
