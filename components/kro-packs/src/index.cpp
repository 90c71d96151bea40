/*
 * Describes what a pack provides as a list of text keys, such as "movie/intro" for
 * movies/Intro.MP4, and compares packs through them. pack_index gathers the keys part by part,
 * then sorts them and drops repeats. ActivePacks::providers turns those lists round into a map
 * from key to pack ids, and overlaps keeps the keys that two or more packs share. A part that is
 * absent or cannot be read adds no keys and raises no error here.
 */
#include "kro_packs/index.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "files.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/layout.hpp"
#include "kro_packs/shaders.hpp"

namespace kro_packs {

namespace {

std::string lower_name(const fs::path& p) { return detail::ascii_lower(detail::name_text(p.filename())); }

// Stems arrive lower-cased, so skip must be lower case to match, and prefix must bring its own
// "/".
void add_stems(PackIndex& out, std::string_view prefix, const fs::path& folder, std::string_view ext,
               std::string_view skip = {}) {
    for (const std::string& stem : file_stems_with_extension(sorted_files(folder), ext)) {
        if (!skip.empty() && stem == skip) continue;
        out.push_back(std::string(prefix) + stem);
    }
}

// The file name of a shader path, without its ".wgsl" endings, lower-cased.
std::string shader_name(std::string_view file) {
    // The folder is dropped and repeated endings are stripped, so "fx/Glow.wgsl.wgsl" gives
    // "glow". Files of the same name in different folders therefore share a name here.
    if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
    while (file.ends_with(".wgsl")) file.remove_suffix(5);
    return detail::ascii_lower(file);
}

// Every entry under "disc" that is not a folder. Links are followed only to
// targets inside the pack folder, each folder once (a cycle is not walked
// again); a link out of the pack gives no keys.
void add_disc(PackIndex& out, const fs::path& pack_folder, const fs::path& root) {
    std::error_code root_ec;
    // Both detail::inside and detail::classify compare against this path, so it has to be
    // canonical.
    const fs::path pack_root = fs::canonical(pack_folder, root_ec);
    if (root_ec) return;
    struct Visit {
        fs::path path;
        std::string prefix;  // relative text, "" or ending with "/"
    };
    // Holds resolved paths, so a folder reached by two names is recognised as one. Its keys then
    // carry the prefix of whichever visit came off the stack first.
    std::set<fs::path> seen;
    std::vector<Visit> stack{{root, ""}};
    while (!stack.empty()) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        // The test is made when a folder is taken off the stack, which also covers the starting
        // folder: "disc" may itself be a link and has not been through classify.
        if (fs::path real = fs::canonical(visit.path, ec);
            ec || !detail::inside(pack_root, real) || !seen.insert(std::move(real)).second) {
            continue;
        }
        fs::directory_iterator it(visit.path, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& path = it->path();
            std::string rel = visit.prefix + detail::name_text(path.filename());
            const detail::EntryKind kind = detail::classify(pack_root, path);
            if (kind == detail::EntryKind::LinkOut) continue;
            if (kind == detail::EntryKind::Folder) {
                stack.push_back({path, rel + "/"});
                continue;
            }
            std::replace(rel.begin(), rel.end(), '\\', '/');
            out.push_back("disc/" + detail::ascii_lower(rel));
        }
    }
}

}  // namespace

// With no "/" find gives npos and the whole key is returned, so "fonts" is its own kind;
// "tuning/teams/red/kick" gives "tuning".
std::string_view index_kind(std::string_view key) { return key.substr(0, key.find('/')); }

PackIndex pack_index(const InstalledPack& pack) {
    PackIndex out;
    const fs::path& folder = pack.folder;

    if (auto list_path = pack.existing_path("textures/textures.txt")) {
        if (auto list = kro_assets::TextureList::parse_in_pack(*list_path, folder)) {
            for (const auto& [name, picture] : list->map) out.push_back("texture/" + name);
        }
    }
    add_stems(out, "movie/", folder / "movies", "mp4");
    // The stem "crops" is left out, so screens/crops.ron does not become a screen key.
    add_stems(out, "screen/", folder / "screens", "ron", "crops");
    add_stems(out, "hud/", folder / "hud", "ron");
    add_stems(out, "look/", folder / "looks", "ron");

    std::error_code ec;
    for (fs::directory_iterator it(folder / "stadiums", ec), end; !ec && it != end; it.increment(ec)) {
        if (detail::is_folder(it->path())) out.push_back("stadium/" + lower_name(it->path()));
    }
    if (pack.existing_path("fonts.txt")) out.push_back("fonts");

    for (const auto& [part, prefix] : {std::pair{"players", "player/"}, {"props", "prop/"}, {"models", "model/"}}) {
        for (const std::string& name : glb_model_names(folder / part)) out.push_back(prefix + name);
    }
    // Takes .cli files lying directly in tuning/; those of the teams are added further down under
    // longer keys.
    add_stems(out, "tuning/", folder / "tuning", "cli");

    if (auto shaders_dir = pack.existing_path("shaders")) {
        if (auto shaders = read_shaders(*shaders_dir)) {
            for (const Material& m : shaders->materials) out.push_back("shader/material/" + shader_name(m.file));
            // Post keys carry the pack's id, so the same file name in two packs with different ids
            // does not count as an overlap. Material keys carry no id, so there it does.
            for (const Post& p : shaders->post) {
                out.push_back("shader/post/" + pack.pack.id + "/" + shader_name(p.file));
            }
        }
    }

    ec.clear();
    for (fs::directory_iterator it(folder / "tuning" / "teams", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string team = lower_name(it->path());
        // A plain file lying in teams/ adds nothing, because sorted_files returns an empty list
        // for it.
        for (const std::string& stem : file_stems_with_extension(sorted_files(it->path()), "cli")) {
            out.push_back("tuning/teams/" + team + "/" + stem);
        }
    }
    add_disc(out, folder, folder / "disc");

    std::sort(out.begin(), out.end());
    // std::unique drops neighbours only, so the sort must come first. Repeats arise from
    // lower-casing, as with Intro.mp4 and intro.mp4 in one folder.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Every call indexes the packs from disk again, and overlaps calls this too. The ids under a key
// stand in the order of packs.
ProviderMap ActivePacks::providers() const {
    ProviderMap map;
    for (const InstalledPack& p : packs) {
        for (std::string& key : pack_index(p)) {
            std::vector<std::string>& ids = map[std::move(key)];
            // An id once per key, even if the set held a pack twice.
            if (std::find(ids.begin(), ids.end(), p.pack.id) == ids.end()) ids.push_back(p.pack.id);
        }
    }
    return map;
}

OverlapList ActivePacks::overlaps() const {
    OverlapList out;
    for (auto& [key, ids] : providers()) {
        if (ids.size() > 1) out.emplace_back(key, ids);
    }
    return out;
}

}  // namespace kro_packs
