#pragma once
// Hand-made TGQ movie pictures: a bit writer over the picture's stream of
// 32-bit little-endian words, each filled from its most significant bit.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kro_testkit {

class TgqWriter {
public:
    // Bits written as '0' and '1'; any other character (spaces) is skipped.
    TgqWriter& bits(std::string_view pattern);
    // The low `count` bits of value, most significant first.
    TgqWriter& bits(std::uint32_t value, unsigned count);
    // A DC difference: its size code (luminance or chrominance) and value bits.
    TgqWriter& dc(bool chroma, std::int32_t diff);
    // An escaped coefficient: 000001, the 6-bit run, then the level
    // (-256 to 255) in its one- or two-byte form.
    TgqWriter& escape(unsigned run, std::int32_t level);
    TgqWriter& end_of_block() { return bits("10"); }
    // A block holding only its DC difference.
    TgqWriter& dc_block(bool chroma, std::int32_t diff) { return dc(chroma, diff).end_of_block(); }

    std::uint64_t bit_count() const { return bits_.size(); }

    // The picture header (W, H, Q, three unused bytes), the stream with its
    // last word padded with zero bits, then `tail` bytes appended as they are.
    std::vector<std::uint8_t> picture(std::uint16_t width, std::uint16_t height, std::uint8_t quant,
                                      std::span<const std::uint8_t> tail = {}) const;

private:
    std::vector<bool> bits_;
};

}  // namespace kro_testkit
