#pragma once
// Importing the player's checked copy into the library folder and naming it
// in profile.ron.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "kro_launcher/game/game_check.hpp"

namespace kro_launcher {

// "{library}/game/{edition id}", or ".../game/custom" without an edition.
fs::path library_game_dir(const fs::path& library, const GameVerdict& game);

// "{path}: {error}".
std::string path_error(const fs::path& path, const std::error_code& error);

// Copies the game files and the program file (as "KRO.exe") into
// library_game_dir, then sets the profile's `data` and `exe`; the path of the
// profile file written. The copy is made in ".{id}.importing" beside it; an
// earlier import is moved aside before the new one takes its place and
// removed after, so the profile never names a folder that is gone.
std::expected<fs::path, std::string> import_game(const GameVerdict& game, const ExeVerdict& exe,
                                                 const fs::path& library, Progress& progress);

}  // namespace kro_launcher
