#pragma once
// The two front-end tables inside the original 32-bit program file: the card
// table, stored as data, and the load-set table, recovered from the code that
// builds it at start-up. Both lie at fixed virtual addresses of the one known
// build, mapped to file offsets through the PE section table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

inline constexpr std::uint32_t CARD_TABLE_ADDRESS = 0x5F1988;
inline constexpr std::uint32_t CARD_TABLE_SIZE = 150;
inline constexpr std::uint32_t CARD_COUNT = 104;
inline constexpr std::uint8_t CARD_EMPTY = 0xFF;

inline constexpr std::uint32_t LOAD_SET_CODE_ADDRESS = 0x4C1370;
inline constexpr std::uint32_t LOAD_SET_CODE_SIZE = 20438;
inline constexpr std::uint32_t LOAD_SET_NAMES_ADDRESS = 0x68D530;
inline constexpr std::uint32_t LOAD_SET_NAMES_END = 0x68DAFC;
inline constexpr std::uint32_t LOAD_SET_SLOTS = 371;
inline constexpr std::uint32_t LOAD_SET_ENTRY_SIZE = 16;

struct PeSection {
    std::uint32_t virtual_address = 0;  // relative to the image base
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
    friend bool operator==(const PeSection&, const PeSection&) = default;
};

struct PeImage {
    std::uint32_t image_base = 0;
    std::vector<PeSection> sections;

    static Result<PeImage> parse(Bytes data);
    // File offset of a virtual address, through the first section that holds it.
    std::optional<std::uint64_t> file_offset(std::uint32_t virtual_address) const;
};

struct CardTable {
    // Card numbers 1 to 104, each once, or CARD_EMPTY, per place.
    std::array<std::uint8_t, CARD_TABLE_SIZE> places{};

    static Result<CardTable> read(Bytes program);
};

struct LoadSet {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::uint32_t slot = 0;  // 0 to 370
    std::uint32_t hash = 0;  // name hash of `name`
    friend bool operator==(const LoadSet&, const LoadSet&) = default;
};

struct LoadSetTable {
    std::vector<LoadSet> sets;  // ascending slot order

    static Result<LoadSetTable> read(Bytes program);
};

}  // namespace kro_formats
