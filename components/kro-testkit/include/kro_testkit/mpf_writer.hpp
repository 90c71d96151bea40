#pragma once
// Writers of music paths (".mpf") and segment files (".mus").

#include <cstdint>
#include <span>
#include <vector>

#include "kro_formats/mpf.hpp"

namespace kro_testkit {

// Header, node table, the nodes in table order, event table, the events,
// the extra entries, the track table pointer, the track table and the
// tracks. The branch count (node bytes 4-7, bits 12-15) and the action count
// (event bytes 14-15, bits 0-5) are set from the lists over the given heads;
// sample offsets are written in 128-byte units.
std::vector<std::uint8_t> write_mpf(const kro_formats::Mpf& mpf, std::uint8_t version = 4);

struct MusFile {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> offsets;  // of each stream, multiples of 128
};
// Streams back to back, each on a multiple of 128 bytes, zero bytes between.
MusFile write_mus(std::span<const std::vector<std::uint8_t>> streams);

}  // namespace kro_testkit
