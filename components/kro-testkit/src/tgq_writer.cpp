/*
 * Collects the bits of a picture one by one and packs them into a file at the end. The bits, dc
 * and escape calls append in call order and return the writer so that they can be chained. picture
 * is const, so it can be called repeatedly with different headers over the same bits.
 */
#include "kro_testkit/tgq_writer.hpp"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace kro_testkit {
namespace {

constexpr std::array<std::string_view, 9> LUMA_SIZE = {"100",  "00",    "01",     "101",    "110",
                                                       "1110", "11110", "111110", "1111110"};
constexpr std::array<std::string_view, 9> CHROMA_SIZE = {
    "00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

}  // namespace

// Characters other than 0 and 1 are skipped, so a pattern may be grouped with spaces.
TgqWriter& TgqWriter::bits(std::string_view pattern) {
    for (char c : pattern)
        if (c == '0' || c == '1') bits_.push_back(c == '1');
    return *this;
}

// Appends the low count bits, highest first; count may be at most 32.
TgqWriter& TgqWriter::bits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bits_.push_back((value >> i) & 1u);
    return *this;
}

TgqWriter& TgqWriter::dc(bool chroma, std::int32_t diff) {
    const std::uint32_t mag = static_cast<std::uint32_t>(std::abs(diff));
    // The size is the number of bits in the magnitude, 0 for no difference. It picks the prefix
    // code and the number of bits that follow.
    unsigned size = 0;
    while (size < 32 && (mag >> size) != 0) ++size;
    if (size > 8) throw std::invalid_argument("DC difference beyond 8 bits");
    bits((chroma ? CHROMA_SIZE : LUMA_SIZE)[size]);
    if (size != 0) {
        // Negative values are moved up so that their first bit is 0: -5 has size 3 and becomes -5
        // + 7 = 2, written 010, while 5 is written 101. For luma, -5 is thus 101 010.
        const std::int32_t v = diff > 0 ? diff : diff + (1 << size) - 1;
        bits(static_cast<std::uint32_t>(v), size);
    }
    return *this;
}

TgqWriter& TgqWriter::escape(unsigned run, std::int32_t level) {
    if (run > 63 || level < -256 || level > 255) throw std::invalid_argument("escape out of range");
    bits("000001").bits(run, 6);
    // Levels from -127 to 127 other than 0 take one byte. The rest take a marker byte, 0x00 or
    // 0x80, and then the low byte: 200 becomes 00 C8 and -200 becomes 80 38.
    if (level >= 1 && level <= 127) return bits(static_cast<std::uint32_t>(level), 8);
    if (level >= -127 && level <= -1) return bits(static_cast<std::uint32_t>(level + 256), 8);
    if (level >= 0) return bits(0, 8).bits(static_cast<std::uint32_t>(level), 8);
    return bits(0x80, 8).bits(static_cast<std::uint32_t>(level + 256), 8);
}

std::vector<std::uint8_t> TgqWriter::picture(std::uint16_t width, std::uint16_t height,
                                             std::uint8_t quant,
                                             std::span<const std::uint8_t> tail) const {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(width),
                                     static_cast<std::uint8_t>(width >> 8),
                                     static_cast<std::uint8_t>(height),
                                     static_cast<std::uint8_t>(height >> 8),
                                     quant,
                                     0,
                                     0,
                                     0};
    // The first bit goes to the top of a 32-bit word and missing bits at the end count as 0. The
    // word is stored low byte first, so a single 1 bit gives 00 00 00 80.
    for (std::size_t w = 0; w * 32 < bits_.size(); ++w) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 32; ++b) {
            const std::size_t k = w * 32 + b;
            word = (word << 1) | (k < bits_.size() && bits_[k] ? 1u : 0u);
        }
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

}  // namespace kro_testkit
