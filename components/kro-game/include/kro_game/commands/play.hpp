#pragma once
// The play command: one match between two team folders, in a window driven
// by a fixed-tick loop with the local player's input, or headless with one
// picture of the match at the asked time.

#include <cstdint>
#include <optional>
#include <string>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/match/match_setup_cli.hpp"
#include "kro_game/window/play_match.hpp"
#include "kro_sim/world.hpp"

namespace kro_render {
class Gpu;
}

namespace kro_game {

// Why a headless picture of width x height cannot be drawn and read back on
// a device of these limits (its side, or its read-back buffer, too large);
// none when it can.
std::optional<std::string> picture_size_error(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t max_side, std::uint64_t max_buffer);
// Every command that draws a picture of --size asks this first: the
// picture_size_error line through the fatal path, before anything is drawn.
void check_picture_size(const kro_render::Gpu& gpu, Size size);
// The world of a play match: seed 1, the first three pots unlocked,
// KRO_SEEKER_GAME primes the power bars.
kro_sim::World play_world(const PlaySetup& setup, const kro_assets::GameData& data, bool seeker_game);
// The headless simulation: n ticks without input or sound.
void run_headless_ticks(PlayMatch& match, std::uint32_t n);

void play_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
