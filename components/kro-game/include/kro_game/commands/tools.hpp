#pragma once
// The tool subcommands: list, textures, pack, export and movie.

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"

namespace kro_game {

void list_command(const Args& args, const kro_assets::GameData& data);
void textures_command(const Args& args, const kro_assets::GameData& data);
void pack_command(const Args& args);
void export_command(const Args& args, const kro_assets::GameData& data);
void movie_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
