#pragma once
// The demo sounds shared by the sound writers.

#include <cstdint>
#include <span>
#include <vector>

namespace kro_demodata {

// A tone with a short fade at both ends.
std::vector<std::int16_t> tone(std::size_t n, double hz, double rate, double amp);
// A mono JV-XA stream at 22050 Hz of two data blocks (whole 28-sample frames of `pcm`).
std::vector<std::uint8_t> xa_stream(std::span<const std::int16_t> pcm);
// 0.5 s of 440 Hz.
std::vector<std::uint8_t> demo_stream();
// Three slots: a mono blip, an empty slot and a stereo chord.
std::vector<std::uint8_t> demo_bank();

}  // namespace kro_demodata
