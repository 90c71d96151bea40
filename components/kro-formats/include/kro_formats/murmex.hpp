#pragma once
// Murmex: the linear-predictive speech codec of audio streams. One frame
// is 432 samples: 12 reflection coefficients and four subframes of pitch
// lag, pitch gain, fixed gain and coded excitation, run through a 12th-order
// all-pole synthesis filter. All sample arithmetic is 32-bit float.

#include <array>
#include <cstdint>

#include "kro_formats/util.hpp"

namespace kro_formats {

// LSB-first bit reader. At least 8 bits are buffered after the first read;
// bytes past the end of the data read as 0.
struct MurmexBits {
    Bytes data;
    std::uint64_t position = 0;    // next byte to fetch
    std::uint32_t bit_buffer = 0;  // next bit in bit 0
    std::uint32_t bit_count = 0;

    // Reads n bits (n <= 8), first bit in bit 0.
    std::uint32_t read(unsigned n);
    // The next 8 bits without consuming them.
    std::uint32_t peek8();
};

// `new` is a keyword: a value-initialised MurmexState{} is the all-zero start state.
struct MurmexState {
    static constexpr std::size_t HISTORY = 324;
    static constexpr std::size_t FRAME = 432;

    std::array<float, 64> gains{};
    std::array<float, 12> rc{};
    std::array<float, 12> synth_memory{};  // most recent first
    // Excitation history, then the current frame's output (positions 324..755).
    std::array<float, HISTORY + FRAME> buffer{};
    std::uint32_t threshold = 0;
    bool patched = false;
    bool header_read = false;
    bool reduced_band = false;

    // Consumes one frame; leaves its output in buffer[324..755]. Never fails.
    void decode_frame(MurmexBits& bits);
};

}  // namespace kro_formats
