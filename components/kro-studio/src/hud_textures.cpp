#include "kro_studio/hud_textures.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kro_hud/scene.hpp"

namespace kro_studio {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void sort_caseless(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
}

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
        const std::string first = parts.empty() ? std::string() : lower(parts[0]);
        if (parts.size() == 3 && first == "root" && lower(parts[1]) == "hud") {
            const std::string_view file = parts[2];
            const std::size_t dot = file.rfind('.');
            if (dot != std::string_view::npos && lower(file.substr(dot + 1)) == "fsh") {
                archive_names.emplace_back(file.substr(0, dot));
            }
        }
        if (parts.size() == 3 && first == "teams" && lower(parts[2]) == "kro_gui_glimletbar.fsh") {
            team_folders.emplace_back(parts[1]);
        }
    }
    sort_caseless(archive_names);
    sort_caseless(team_folders);
    team_folders.erase(std::unique(team_folders.begin(), team_folders.end()), team_folders.end());
}

std::optional<GuiTexture> HudTextures::get(const GuiRegister& gui, std::string_view name) {
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::optional<GuiTexture> texture;
    if (game_data) {
        auto image = kro_assets::load_fsh(*game_data, kro_hud::hud_fsh_path(name));
        if (image && !image->levels.empty()) texture = gui(name, *image);
    }
    cache.emplace(std::string(name), texture);
    return texture;
}

std::optional<std::array<float, 3>> HudTextures::team_colour_of(const std::string& team) {
    std::optional<std::array<float, 3>> colour;
    if (game_data) {
        auto image = kro_assets::load_fsh(*game_data, kro_hud::hud_fsh_path(fmt::format("teams/{}/KRO_GUI_GlimletBar", team)));
        if (image && !image->levels.empty()) colour = kro_hud::fsh_colour(image->levels[0], image->width);
    }
    team_colours.insert_or_assign(team, colour);
    return colour;
}

}  // namespace kro_studio
