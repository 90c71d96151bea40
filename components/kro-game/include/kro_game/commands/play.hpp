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

namespace kro_game {

// The world of a play match: seed 1, the first three pots unlocked,
// KRO_SEEKER_GAME primes the power bars.
kro_sim::World play_world(const PlaySetup& setup, const kro_assets::GameData& data, bool seeker_game);
// The headless simulation: n ticks without input or sound.
void run_headless_ticks(PlayMatch& match, std::uint32_t n);

void play_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
