#pragma once
// Trailweave version 4 music paths (".mpf"): the node graph of a score, the
// events that steer it, and the tracks that place each segment's audio
// stream in the score's ".mus" file.

#include <array>
#include <cstdint>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct MpfBranch {
    std::uint16_t target = 0;  // node index; 0xFFFF for none
    std::uint16_t tag = 0;

    friend bool operator==(const MpfBranch&, const MpfBranch&) = default;
};

struct MpfNode {
    std::array<std::uint8_t, 14> head{};  // file bytes 2 to 15 of the node
    std::vector<MpfBranch> branches;
    std::uint64_t offset = 0;             // byte offset in the file
    std::uint16_t sample = 0;             // segment number, from 1; 0xFFFF for none

    friend bool operator==(const MpfNode&, const MpfNode&) = default;
};

struct MpfEvent {
    std::array<std::uint8_t, 16> head{};
    std::vector<std::array<std::uint8_t, 16>> actions;
    std::uint64_t offset = 0;

    friend bool operator==(const MpfEvent&, const MpfEvent&) = default;
};

struct MpfSample {
    std::uint32_t stream_offset = 0;  // bytes into the ".mus" file
    std::uint32_t word = 0;

    friend bool operator==(const MpfSample&, const MpfSample&) = default;
};

struct Mpf {
    std::vector<MpfNode> nodes;
    std::vector<MpfEvent> events;
    std::vector<std::array<std::uint8_t, 4>> extras;
    std::vector<std::vector<MpfSample>> tracks;
    std::uint8_t byte14 = 0;
    std::uint8_t byte17 = 0;

    static Result<Mpf> parse(Bytes bytes);

    friend bool operator==(const Mpf&, const Mpf&) = default;
};

}  // namespace kro_formats
