#pragma once
// The decoded-sound record and its RIFF WAVE form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// Sample rates a sound file's header may give; others are refused where the
// header is read (a rate of 0 would never play to its end).
inline constexpr std::uint64_t MIN_SAMPLE_RATE = 1000;
inline constexpr std::uint64_t MAX_SAMPLE_RATE = 192000;
// The error for a header's rate outside those bounds; none for one inside.
std::optional<FormatError> sample_rate_refusal(std::uint64_t rate);

// Bytes of samples a WAV's 32-bit size fields can count.
inline constexpr std::uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

struct Pcm {
    // Interleaved: frame after frame, channel 0 first within a frame.
    std::vector<std::int16_t> samples;
    std::size_t channels = 0;
    std::uint32_t sample_rate = 0;

    // (whole frames, left-over samples); a channel count of 0 counts as 1.
    std::pair<std::size_t, std::size_t> frames() const;
    // A 44-byte canonical header for 16-bit integer PCM, then the samples;
    // an error for more samples than the header's sizes can count.
    Result<std::vector<std::uint8_t>> to_wav() const;
    // That header for a sound of `samples` samples.
    static Result<std::array<std::uint8_t, 44>> wav_header(std::size_t channels, std::uint32_t sample_rate,
                                                           std::uint64_t samples);

    friend bool operator==(const Pcm&, const Pcm&) = default;
};

}  // namespace kro_formats
