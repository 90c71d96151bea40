/*
 * Computes table-driven CRC-32 registers for names and byte runs, with no inversion before or
 * after.
 */
#include "kro_formats/name_hash.hpp"

#include <array>

namespace kro_formats {

namespace {

// Built at compile time, so it is shared by every thread without a run-time
// initialisation step.
constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        table[i] = r;
    }
    return table;
}

constexpr auto TABLE = make_table();
static_assert(TABLE[1] == 0x77073096u && TABLE[128] == 0xEDB88320u && TABLE[255] == 0x2D02EF8Du);

constexpr std::uint32_t step(std::uint32_t reg, std::uint8_t b) {
    return (reg >> 8) ^ TABLE[(reg ^ b) & 0xFF];
}

}  // namespace

// Each character feeds one byte, the low 8 bits of its code point: "é" (C3 A9 in UTF-8) feeds E9,
// and U+0142 feeds 42.
std::uint32_t name_hash(std::string_view text) {
    std::uint32_t reg = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            reg = step(reg, b);
            ++i;
            continue;
        }
        const auto [c, len] = decode_utf8(text, i);
        reg = step(reg, static_cast<std::uint8_t>(c & 0xFF));
        i += len;
    }
    return reg;
}

// Returns the raw register, so data may be fed in pieces. For the standard CRC-32, start from
// 0xFFFFFFFF and invert the final result.
std::uint32_t crc32_continue(Bytes bytes, std::uint32_t reg) {
    for (std::uint8_t b : bytes) reg = step(reg, b);
    return reg;
}

}  // namespace kro_formats
