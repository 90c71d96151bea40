/*
 * Turns HUD texture names into GUI texture handles and team names into bar colours, loading
 * pictures from the game data on demand. The constructor scans the entry names once into two
 * sorted lists. Lookups go through maps that keep empty answers too, so a picture that failed or
 * passed the budget is not tried again. The texel total grows with each picture registered and
 * limits what may still be decoded. Without game data the lists stay empty and no texture or
 * colour is found.
 */
#include "kro_studio/hud_textures.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_hud/scene.hpp"
#include "kro_studio/helpers.hpp"

namespace kro_studio {

namespace {

// Empty pieces are kept, so the result has one part more than the path has slashes: "root/hud/x"
// gives 3 and "" gives 1. The parts are views into the path, whose text must outlive them.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t slash = path.find('/', pos);
        parts.push_back(path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return parts;
}

}  // namespace

HudTextures::HudTextures(std::shared_ptr<const kro_assets::GameData> data) : game_data(std::move(data)) {
    if (!game_data) return;
    for (const auto& [key, entry] : game_data->entries()) {
        const std::vector<std::string_view> parts = split(entry.name);
        // Exactly three parts means directly inside root/hud; an entry in a deeper folder is no
        // archive for the list.
        if (parts.size() == 3 && kro_formats::text::ascii_iequals(parts[0], "root") &&
            kro_formats::text::ascii_iequals(parts[1], "hud"))
            if (auto stem = fsh_archive_stem(entry.name)) archive_names.push_back(std::move(*stem));
        if (auto team = bar_team_name(entry.name)) team_folders.push_back(std::move(*team));
    }
    for (auto* list : {&archive_names, &team_folders}) {
        sort_names_ignore_case(*list);
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
}

std::optional<GuiTexture> HudTextures::get(const GuiRegister& gui, std::string_view name) {
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::optional<GuiTexture> texture;
    if (game_data) {
        const std::string path = kro_hud::hud_fsh_path(name);
        // Names whose paths share a file key also share one handle, and the texels are charged
        // once.
        const std::string file = game_data->file_key(path);
        if (const auto it = files.find(file); it != files.end()) {
            texture = it->second;
        } else {
            // A picture whose header passes the budget left is not decoded.
            auto image = kro_assets::load_fsh_admitted(*game_data, path, [&](std::uint32_t w, std::uint32_t h) {
                // The product is taken in 64 bits, and the min keeps the unsigned subtraction from
                // wrapping once the total has reached the limit.
                return std::uint64_t{w} * h <= kro_hud::MAX_HUD_TEXELS - std::min(texels, kro_hud::MAX_HUD_TEXELS);
            });
            if (image && *image && !(*image)->levels.empty()) {
                texture = gui(name, **image);
                if (texture) texels += std::uint64_t{(*image)->width} * (*image)->height;
            }
            files.emplace(file, texture);
        }
    }
    cache.emplace(std::string(name), texture);
    return texture;
}

std::optional<std::array<float, 3>> HudTextures::team_colour_of(const std::string& team) {
    if (const auto it = team_colours.find(team); it != team_colours.end()) return it->second;
    std::optional<std::array<float, 3>> colour;
    if (game_data) {
        // This load does not count towards the texel budget: only the colour is kept, and no
        // texture is registered.
        auto image = kro_assets::load_fsh(*game_data, kro_hud::hud_fsh_path(fmt::format("teams/{}/KRO_GUI_GlimletBar", team)));
        if (image && !image->levels.empty()) colour = kro_hud::fsh_colour(image->levels[0], image->width);
    }
    team_colours.insert_or_assign(team, colour);
    return colour;
}

std::optional<std::array<float, 3>> team_bar_colour(HudTextures& textures, std::string_view team) {
    return textures.team_colour_of(std::string(team));
}

}  // namespace kro_studio
