#pragma once
// Save files built byte by byte for the launcher's tests: the header's five
// words, the slots, and the check over everything after the first word.

#include <cstdint>
#include <string>
#include <vector>

#include <kro_formats/name_hash.hpp>

namespace kro_launcher::testing {

struct SaveBytes {
    std::uint32_t count = 4;
    std::uint32_t slot_size = 100;
    std::uint32_t last_used = 1;
    std::vector<std::vector<std::uint8_t>> summaries;  // the first bytes of each slot
    std::size_t extra = 0;                              // bytes after the slots
    bool damaged = false;

    static void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> b(20 + (std::size_t{slot_size} + 8) * count + extra, 0);
        put32(b, 4, count);
        put32(b, 8, 0x5A5A5A5A);
        put32(b, 12, slot_size);
        put32(b, 16, last_used);
        for (std::size_t i = 0; i < summaries.size() && i < count; ++i)
            for (std::size_t k = 0; k < summaries[i].size(); ++k) b[20 + i * (slot_size + 8) + k] = summaries[i][k];
        for (std::size_t i = 0; i < extra; ++i) b[b.size() - 1 - i] = static_cast<std::uint8_t>(i * 7 + 1);
        seal(b);
        if (damaged) b[0] ^= 1;
        return b;
    }

    static void seal(std::vector<std::uint8_t>& b) {
        put32(b, 0, kro_formats::crc32_continue(std::span<const std::uint8_t>(b).subspan(4), 0x9CA1F2CA));
    }

    std::string text() const {
        const auto b = build();
        return std::string(b.begin(), b.end());
    }
};

}  // namespace kro_launcher::testing
