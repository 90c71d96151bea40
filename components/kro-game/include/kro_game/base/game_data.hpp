#pragma once
// Opening the player's game data and laying pack and mod folders over it,
// and the line of a failed game-data read.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"

namespace kro_game {

// "{key}: {error}" of a game-data read, the key written once.
std::string data_error_line(std::string_view key, const kro_assets::GameDataError& error);

// The index over the game data folder of the command line.
kro_assets::DataResult<kro_assets::GameData> open_game_data(const Args& args);

// Lays a folder over the index; the count is the number of keys that are new
// or whose entry changed.
kro_assets::DataResult<std::size_t> mount_mods(kro_assets::GameData& data, const fs::path& folder);

// open_game_data, then every pack disc folder (last pack of the profile
// first), then every --mods folder, each printing its layer line; a failure
// ends the process.
kro_assets::GameData open_layered_game_data(const Args& args);

}  // namespace kro_game
