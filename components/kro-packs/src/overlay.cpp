/*
 * Answers which files and folders the packs of a profile supply for each kind of content.
 * Questions with a single answer walk the packs in profile order and stop at the first hit, so an
 * earlier pack wins. Questions with a list gather from the packs, most of them from the last pack
 * to the first, while movies and shader materials keep profile order. The results are paths in the
 * pack folders, looked up anew at each call.
 */
#include "kro_packs/active.hpp"
#include "kro_packs/layout.hpp"

#include <ranges>

#include <fmt/format.h>

#include "files.hpp"
#include "layout_detail.hpp"

namespace kro_packs {

namespace {

// Last pack of the profile first.
auto last_first(const std::vector<InstalledPack>& packs) { return packs | std::views::reverse; }

// A template because it takes both the plain vector and the reversed view. With folder_only, a
// plain file that bears the folder's name is left out.
template <class Range>
std::vector<fs::path> parts(const Range& packs, std::string_view relative, bool folder_only) {
    std::vector<fs::path> out;
    for (const InstalledPack& pack : packs) {
        auto path = pack.existing_path(relative);
        if (path && (!folder_only || detail::is_folder(*path))) out.push_back(std::move(*path));
    }
    return out;
}

// Profile order decides: if the first and third pack both have the file, the first one's path is
// returned.
std::optional<fs::path> first_part(const std::vector<InstalledPack>& packs, std::string_view relative) {
    for (const InstalledPack& pack : packs) {
        if (auto path = pack.existing_path(relative)) return path;
    }
    return std::nullopt;
}

// A single name: not empty, not "." or "..", no separator of either kind.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

std::vector<fs::path> ActivePacks::disc_dirs() const { return parts(last_first(packs), "disc", true); }

std::vector<fs::path> ActivePacks::screens_dirs() const {
    return parts(last_first(packs), "screens", true);
}

// The target is a file, so the folder test is off.
std::vector<fs::path> ActivePacks::font_lists() const {
    return parts(last_first(packs), "fonts.txt", false);
}

std::vector<fs::path> ActivePacks::texture_lists() const {
    return parts(last_first(packs), "textures/textures.txt", false);
}

// In profile order, unlike the disc and screens folders, so the first pack's movies come first.
std::vector<fs::path> ActivePacks::movie_dirs() const { return parts(packs, "movies", false); }

// Only Gameplay packs count, so a Visual pack's tuning folder has no effect. Packs are reversed
// but the files within a pack are not: with packs A (a1, a2) and B (b1) the result is b1, a1, a2.
std::vector<fs::path> ActivePacks::tuning_files() const {
    std::vector<fs::path> out;
    for (const InstalledPack& pack : last_first(packs)) {
        if (pack.pack.kind != Kind::Gameplay) continue;
        for (fs::path& p : detail::files_with_extension(pack.folder / "tuning", "cli")) {
            out.push_back(std::move(p));
        }
    }
    return out;
}

// Same pack order and Gameplay rule as tuning_files; a pack without a result for the team is
// passed over.
std::vector<fs::path> ActivePacks::team_tuning(std::string_view team) const {
    std::vector<fs::path> out;
    for (const InstalledPack& pack : last_first(packs)) {
        if (pack.pack.kind != Kind::Gameplay) continue;
        if (auto files = pack_team_tuning(pack, team)) {
            for (fs::path& p : *files) out.push_back(std::move(p));
        }
    }
    return out;
}

// Keeps profile order, whereas post_passes reverses it. Each material carries its pack's id and
// shaders folder, because the list mixes several packs.
std::vector<PackMaterial> ActivePacks::shader_materials() const {
    std::vector<PackMaterial> out;
    for (const InstalledPack& pack : packs) {
        auto dir = pack.existing_path("shaders");
        if (!dir) continue;
        auto shaders = read_shaders(*dir);
        if (!shaders) continue;  // reported by the pack check
        for (Material& m : shaders->materials) out.push_back({pack.pack.id, *dir, std::move(m)});
    }
    return out;
}

// The last pack's passes come first, and within a pack they keep the order of its list. A pack
// whose shaders cannot be read adds nothing and does not stop the others.
std::vector<PackPost> ActivePacks::post_passes() const {
    std::vector<PackPost> out;
    for (const InstalledPack& pack : last_first(packs)) {
        auto dir = pack.existing_path("shaders");
        if (!dir) continue;
        auto shaders = read_shaders(*dir);
        if (!shaders) continue;
        for (Post& p : shaders->post) out.push_back({pack.pack.id, *dir, std::move(p)});
    }
    return out;
}

// The name must be a single path component, so that the lookup stays directly in the hud folder:
// "a/b" and ".." give no result.
std::optional<fs::path> ActivePacks::hud_file(std::string_view name) const {
    if (!plain_name(name)) return std::nullopt;
    return first_part(packs, fmt::format("hud/{}", name));
}

// The name is lowered before the lookup, so "Arena" asks for looks/arena.ron.
std::optional<fs::path> ActivePacks::look_file(std::string_view stadium) const {
    return first_part(packs, fmt::format("looks/{}.ron", detail::ascii_lower(stadium)));
}

// Takes the first pack for which pack_model_file finds a match to the game's path.
std::optional<fs::path> ActivePacks::model_file(std::string_view game_path) const {
    for (const InstalledPack& pack : packs) {
        if (auto path = pack_model_file(pack.folder, game_path)) return path;
    }
    return std::nullopt;
}

std::optional<fs::path> ActivePacks::first_screens_dir() const { return first_part(packs, "screens"); }

// Combines the checks of the two lookups above: a single plain name as in hud_file, then lower
// case as in look_file. The path found must also be a folder.
std::optional<fs::path> ActivePacks::stadium_dir(std::string_view stadium) const {
    if (!plain_name(stadium)) return std::nullopt;
    auto path = first_part(packs, fmt::format("stadiums/{}", detail::ascii_lower(stadium)));
    if (path && detail::is_folder(*path)) return path;
    return std::nullopt;
}

}  // namespace kro_packs
