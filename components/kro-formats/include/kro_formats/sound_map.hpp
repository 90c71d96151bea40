#pragma once
// ".map" sound tables: the banks of a sound category and, per event, variants
// of weighted entries that each name a bank and a sound in it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct MapBank {
    std::string name;
    std::uint8_t flag = 0;

    friend bool operator==(const MapBank&, const MapBank&) = default;
};

struct MapEntry {
    std::uint32_t sound = 0;
    std::uint32_t threshold = 0;  // in units of 1/65535
    std::uint32_t word = 0;       // kept
    std::uint16_t bank = 0;       // counted from 1
    std::uint16_t half = 0;       // kept

    friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

struct MapLink {
    std::uint32_t target = 0;  // a variant of the same event, counted from 1
    std::uint32_t word = 0;    // kept

    friend bool operator==(const MapLink&, const MapLink&) = default;
};

struct MapVariant {
    std::vector<MapEntry> entries;
    std::vector<MapLink> links;
    std::array<std::uint8_t, 34> extra{};

    friend bool operator==(const MapVariant&, const MapVariant&) = default;
};

struct MapEvent {
    std::uint32_t id = 0;
    std::vector<MapVariant> variants;
    std::array<std::uint32_t, 3> words{};

    friend bool operator==(const MapEvent&, const MapEvent&) = default;
};

struct MapGroup {
    std::vector<MapEvent> events;
    std::array<std::uint32_t, 5> words{};

    friend bool operator==(const MapGroup&, const MapGroup&) = default;
};

struct SoundMap {
    std::vector<MapBank> banks;
    std::uint32_t header_word = 0;
    std::vector<MapGroup> groups;

    static Result<SoundMap> parse(Bytes bytes);

    friend bool operator==(const SoundMap&, const SoundMap&) = default;
};

// The path hash of the bank's file: the name after its last "\" plus ".sdt".
std::uint32_t sdt_hash(std::string_view bank_name);

}  // namespace kro_formats
