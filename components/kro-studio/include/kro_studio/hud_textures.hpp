#pragma once
// The studio's cache of HUD pictures: which HUD texture archives and team
// bars the game data has, and each texture name turned into a GUI texture
// once, success or failure, for the rest of the run: each file the names
// resolve to read once, within the HUD's own budget of texels
// (kro_hud::MAX_HUD_TEXELS; a picture past it is not read). Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"

namespace kro_studio {

// A texture registered with the GUI toolkit.
using GuiTexture = std::uint64_t;
// Registers a picture (first level, RGBA, linear filtering) under a name.
using GuiRegister = std::function<std::optional<GuiTexture>(std::string_view name, const kro_assets::TextureImage& image)>;

struct HudTextures {
    std::vector<std::string> archive_names;
    std::vector<std::string> team_folders;
    std::shared_ptr<const kro_assets::GameData> game_data;
    std::map<std::string, std::optional<GuiTexture>, std::less<>> cache;
    std::map<std::string, std::optional<GuiTexture>, std::less<>> files;  // by the game data's file key
    std::uint64_t texels = 0;                                             // of the pictures registered
    std::map<std::string, std::optional<std::array<float, 3>>, std::less<>> team_colours;

    explicit HudTextures(std::shared_ptr<const kro_assets::GameData> data);
    std::optional<GuiTexture> get(const GuiRegister& gui, std::string_view name);
    // The team's bar colour: read once, then kept (none kept on failure).
    std::optional<std::array<float, 3>> team_colour_of(const std::string& team);
};

// The colour of team's glimlet bar, read at most once a run.
std::optional<std::array<float, 3>> team_bar_colour(HudTextures& textures, std::string_view team);

}  // namespace kro_studio
