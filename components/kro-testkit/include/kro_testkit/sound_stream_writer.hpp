#pragma once
// A playable sound stream for the sound library's and the players' tests.

#include <cstdint>
#include <span>
#include <vector>

namespace kro_testkit {

struct XaMonoStream {
    std::vector<std::uint8_t> bytes;    // "SCHl" ... "SCEl"
    std::vector<std::int16_t> decoded;  // what a decoder yields
};

// A mono rounding JV-XA stream at `rate` Hz of two data blocks holding the
// whole 28-sample frames of `pcm`.
XaMonoStream xa_mono_stream(std::span<const std::int16_t> pcm, std::uint32_t rate = 22050);

}  // namespace kro_testkit
