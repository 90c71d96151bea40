#pragma once
// The decoded-sound record and its RIFF WAVE form.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kro_formats {

struct Pcm {
    // Interleaved: frame after frame, channel 0 first within a frame.
    std::vector<std::int16_t> samples;
    std::size_t channels = 0;
    std::uint32_t sample_rate = 0;

    // (whole frames, left-over samples); a channel count of 0 counts as 1.
    std::pair<std::size_t, std::size_t> frames() const;
    // A 44-byte canonical header for 16-bit integer PCM, then the samples.
    std::vector<std::uint8_t> to_wav() const;

    friend bool operator==(const Pcm&, const Pcm&) = default;
};

}  // namespace kro_formats
