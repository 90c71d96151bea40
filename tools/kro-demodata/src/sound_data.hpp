#pragma once
// The demo sounds shared by the sound writers.

#include <cstdint>
#include <span>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fat_writer.hpp"

namespace kro_demodata {

// A tone with a short fade at both ends.
std::vector<std::int16_t> tone(std::size_t n, double hz, double rate, double amp);
// A mono JV-XA stream at 22050 Hz of two data blocks (whole 28-sample frames of `pcm`).
std::vector<std::uint8_t> xa_stream(std::span<const std::int16_t> pcm);
// 0.5 s of 440 Hz.
std::vector<std::uint8_t> demo_stream();
// Three slots: a mono blip, an empty slot and a stereo chord.
std::vector<std::uint8_t> demo_bank();
// The commentary's events and banks; their nodes join the English category's `dirs`.
void add_commentary_speech(const fs::path& root, std::vector<kro_testkit::StoreDir>& dirs);

}  // namespace kro_demodata
