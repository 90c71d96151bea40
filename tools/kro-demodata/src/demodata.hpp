#pragma once
// The synthetic game-data folder: one writer per format family.

#include <filesystem>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kro_demodata {

namespace fs = std::filesystem;

// The folder and the folders above it, made when missing; throws the one
// line naming the folder and why when it cannot be.
void make_folders(const fs::path& folder);

// Writes `bytes` to root/relative, creating folders.
void write_file(const fs::path& root, std::string_view relative, std::span<const std::uint8_t> bytes);
void write_text(const fs::path& root, std::string_view relative, std::string_view text);
// A file of the demo copied whole to another path (saved as write_file saves).
void copy_whole_file(const fs::path& from, const fs::path& to);

struct DemoWriter {
    std::string_view name;
    void (*write)(const fs::path& root);
};

// One declaration per format family; each lives in its own source file.
void write_loose_files(const fs::path& root);
void write_frontend_objects(const fs::path& root);
void write_textures(const fs::path& root);
void write_frontend_tables(const fs::path& root);
void write_frontend_backdrop(const fs::path& root);
void write_archives(const fs::path& root);
void write_sound(const fs::path& root);
void write_anims(const fs::path& root);
void write_sound_tables(const fs::path& root);
void write_match_data(const fs::path& root);
void write_models(const fs::path& root);
// A pack folder (pack.ron, textures/) of remastered textures for the data.
void write_remaster(const fs::path& pack);
// The pack's scenery for the "arena" stadium (stadiums/arena/), beside
// the game data written to data_root.
void write_pack_stadium(const fs::path& pack, const fs::path& data_root);
void write_stadium(const fs::path& root);
void write_sim_data(const fs::path& root);
// A scripted cutscene with its animation sets, event tracks and models, and a .tgq movie.
void write_cutscene(const fs::path& root);
void write_hud(const fs::path& root);
void write_arena(const fs::path& root);
// The play command's default teams, England and France, in the arena teams' figures.
void write_play_teams(const fs::path& root);
void write_launcher_setup(const fs::path& root);
// The match effects: their definition files, texture groups, textures and goal settings.
void write_effects(const fs::path& root);
// England's and France's flyers on a rig with "world" and "righthand" bones.
void write_arena_figures(const fs::path& root);
// A skinned flat figure in `kit` on three palette bones, its rows at heights `ys`.
std::vector<std::uint8_t> flat_figure(const std::string& kit, std::array<std::uint8_t, 3> palette,
                                      const std::array<float, 5>& ys);

// The title screen's animated puppet: its layer, animation set, skeleton, model and textures.
void write_frontend_puppet(const fs::path& root);

}  // namespace kro_demodata
