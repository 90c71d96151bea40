#pragma once
// The set-up of a match started from the command line (two team folders and
// a stadium word) and the team folders that typed team names stand for.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_formats/exe_tables.hpp"
#include "kro_plix/frontend.hpp"

namespace kro_game {

// Where the texture replacement lists of the match come from.
struct TextureLists {
    enum class From : std::uint8_t { None, File, Packs };
    From from = From::Packs;
    std::filesystem::path file;  // with From::File
    friend bool operator==(const TextureLists&, const TextureLists&) = default;
};
// --original-textures: none; --textures FILE: that list; else the packs'.
TextureLists texture_lists(const Args& args);

struct PlaySetup {
    sim::MatchSpec match;  // stadium, teams, skill, desc
    std::string hoops = "hoopnorm";
    std::string music;
    std::optional<std::string> sounds;
    TextureLists textures;
    bool remastered = true;

    static PlaySetup create(const Args& args, std::string team0, std::string team1, std::string stadium);
};

// The team folder, as the game data writes it, of a typed (trimmed) team
// name; none when no folder of that name holds an .fpm model.
std::optional<std::string> find_team_folder(const kro_assets::GameData& data, std::string_view name);

// Both words' folders, the first looked up first; a word without a folder
// ends the process with "no team folder teams/{word}".
std::pair<std::string, std::string> play_team_folders(std::string_view first, std::string_view second,
                                                      const kro_assets::GameData& data);

// The part of a load-set folder path between its first and second
// backslash (to the end without a second), ASCII lower case; none without
// a backslash.
std::optional<std::string> second_path_part(std::string_view path);

// The team folder, in lower case, that the front end's load-set global
// (for example "Team1LoadSet") names: the second part of the set's first
// folder under "teams\"; the fallback without such a load set or folder.
// The session's load sets, front end and script machine are handed in.
std::string load_set_team_folder(const kro_formats::LoadSetTable& load_sets, const kro_plix::FrontEnd& front_end,
                                 const kro_plix::Vm& vm, std::string_view global, std::string_view fallback);

}  // namespace kro_game
