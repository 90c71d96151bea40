#pragma once
// FFN bitmap fonts: a glyph table, an optional kerning table, a 32-byte
// descriptor and the glyph texture as an FSH block chain.

#include <cstdint>
#include <vector>

#include "kro_formats/fsh.hpp"
#include "kro_formats/util.hpp"

namespace kro_formats {

struct FfnGlyph {
    std::uint16_t code = 0;
    std::uint16_t x = 0;  // rectangle in the texture, in texels
    std::uint16_t y = 0;
    std::int16_t advance = 0;  // short records: the signed byte, widened
    std::uint16_t kerning_start = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::int8_t x_offset = 0;
    std::int8_t y_offset = 0;
    std::uint8_t kerning_count = 0;
};

// A parsed font. `file`, `gap` and `descriptor` are views of the file's
// bytes, which must outlive the font.
struct FfnFont {
    std::vector<FfnGlyph> glyphs;  // codes strictly ascending
    // Bits 0-15 the other code, 16-23 the signed amount, 24-31 the low byte
    // of the owning glyph's code.
    std::vector<std::uint32_t> kerning;
    std::vector<FshBlock> texture_blocks;
    Bytes file;
    Bytes gap;
    Bytes descriptor;
    std::uint32_t flags = 0;
    std::uint32_t kerning_offset = 0;
    std::uint32_t texture_offset = 0;
    std::uint32_t descriptor_offset = 0;
    std::uint16_t header_word = 0;
    std::uint16_t texture_width = 0;
    std::uint16_t texture_height = 0;
    std::uint8_t height_a = 0;  // line height: height_a + height_b
    std::uint8_t height_b = 0;

    static Result<FfnFont> parse(Bytes file);

    // The kerning amount between two codes (a signed byte), 0 without an entry.
    // (Not named `kerning`: that is the table's field.)
    std::uint8_t kerning_between(std::uint16_t first, std::uint16_t second) const;
    // RGBA8 texels of the texture's first block, rows top first.
    Result<std::vector<std::uint8_t>> texture_rgba() const;
};

namespace ffn {
// Flag of 16-byte glyph records (else 12-byte ones).
inline constexpr std::uint32_t FLAG_LONG_RECORDS = 0x40000;
inline constexpr std::uint8_t TYPE_PALETTE16 = 0x2D;
}  // namespace ffn

}  // namespace kro_formats
