#pragma once
// Builds FFN fonts for tests: glyph records of either width, a kerning
// table, the descriptor and the texture's FSH block chain.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kro_testkit/fsh_writer.hpp"

namespace kro_testkit {

struct FfnGlyphPlan {
    std::uint16_t code = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::int16_t advance = 0;  // short records keep the low byte
    std::int8_t x_offset = 0;
    std::int8_t y_offset = 0;
    std::uint8_t kerning_count = 0;
    // Long records: the stored run start; by default the running sum.
    std::optional<std::uint16_t> kerning_start;
};

struct FfnPlan {
    std::uint16_t header_word = 0;
    bool long_records = false;
    std::uint32_t extra_flags = 0;
    std::uint8_t height_a = 0;
    std::uint8_t height_b = 0;
    std::vector<FfnGlyphPlan> glyphs;
    std::optional<std::vector<std::uint32_t>> kerning;  // none: no table
    std::vector<std::uint8_t> gap;                      // bytes between the tables and the descriptor
    std::array<std::uint8_t, 32> descriptor{};
    std::vector<FshBlockPlan> texture;  // the block chain, image block first
};

// A kerning entry: other code, signed amount, low byte of the owner's code.
constexpr std::uint32_t ffn_kerning_entry(std::uint16_t other, std::int8_t amount, std::uint16_t owner) {
    return other | (std::uint32_t{static_cast<std::uint8_t>(amount)} << 16) | (std::uint32_t{owner & 0xFFu} << 24);
}

// Header field offsets of the written file.
namespace ffn_header {
inline constexpr std::size_t SIZE = 4, GLYPH_COUNT = 10, FLAGS = 12, KERNING_OFFSET = 24,
                             TEXTURE_OFFSET = 28, DESCRIPTOR_OFFSET = 48, GLYPHS = 128;
}  // namespace ffn_header

std::vector<std::uint8_t> write_ffn(const FfnPlan& plan);

}  // namespace kro_testkit
