/*
 * Inspects an installed pack on disk and gathers what is wrong with it as a list of errors and
 * warnings. check_pack runs its tests in a fixed order, and the helpers append to the one vector
 * it returns, so a finding about one part does not keep the other parts from being tested. What is
 * parsed along the way serves the findings and is then dropped.
 */
#include "kro_packs/check.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "files.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_packs/layout.hpp"
#include "kro_packs/shaders.hpp"

namespace kro_packs {

namespace {

// Entries must be lower case: is_part lowers the name it is given before comparing, so a capital
// here could never match.
constexpr std::string_view PART_NAMES[] = {
    "pack.ron", "icon.png", "disc",     "textures", "movies", "screens", "hud",    "fonts", "fonts.txt",
    "looks",    "stadiums", "players",  "props",    "models", "shaders", "tuning", "scripts",
};
constexpr std::string_view PART_BEGINNINGS[] = {"readme", "license", "licence", "ofl", "changelog"};

// "Textures" matches a whole part name once lowered, while "README.md" matches through its
// beginning "readme".
bool is_part(std::string_view name) {
    const std::string lower = detail::ascii_lower(name);
    return std::ranges::find(PART_NAMES, lower) != std::end(PART_NAMES) ||
           std::ranges::any_of(PART_BEGINNINGS, [&](std::string_view b) { return lower.starts_with(b); });
}

void warn(std::vector<Finding>& out, std::string text) { out.push_back({FindingLevel::Warning, std::move(text)}); }
void error(std::vector<Finding>& out, std::string text) { out.push_back({FindingLevel::Error, std::move(text)}); }

void check_entries(const InstalledPack& pack, std::vector<Finding>& out) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be listed, or a listing that breaks off, ends the loop without a
    // finding; the names gathered so far are still checked.
    for (fs::directory_iterator it(pack.folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(detail::name_text(it->path().filename()));
    }
    // Directory order is unspecified, so sorting keeps the order of the warnings stable between
    // runs.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.starts_with('.') || is_part(name)) continue;
        warn(out, fmt::format("{}: not a part the remaster reads (it is left alone)", name));
    }
}

void check_shaders(const fs::path& pack_folder, const fs::path& folder, LinkTelling links, std::vector<Finding>& out) {
    auto shaders = read_shaders(folder);
    if (!shaders) {
        error(out, std::move(shaders.error()));
        return;
    }
    if (shaders->materials.empty() && shaders->post.empty()) {
        warn(out, "shaders/: shaders.ron lists no shaders, so none are drawn");
        return;
    }
    // Reports at most one error for a named file. The name's text is judged first, so a name that
    // leads outside is never looked up on disk.
    auto missing = [&](const std::string& file) {
        if (!names_inside(file)) {
            error(out, fmt::format("shaders/shaders.ron names {}, which is outside shaders/ (an absolute name, or one "
                                   "with ..): not read",
                                   file));
            return;
        }
        // The pack folder is the boundary for links, while the shaders folder is where the name is
        // looked up. NotRegular is reported whichever LinkTelling is in force.
        const auto found = pack_part_file(pack_folder, folder, file);
        if (found) return;
        // A link to nothing or out of the pack, when the caller tells each link.
        if (links == LinkTelling::ByCaller && found.error() != PartFileFault::NotRegular && names_a_link(folder, file))
            return;
        if (found.error() == PartFileFault::Missing)
            error(out, fmt::format("shaders/shaders.ron names {}, which is not there", file));
        else
            error(out, fmt::format("shaders/{}: {}", file, fault_text(found.error())));
    };
    for (const Material& m : shaders->materials) missing(m.file);
    for (const Post& p : shaders->post) missing(p.file);
    for (const Material& m : shaders->materials) {
        if (m.textures.empty() && m.materials.empty()) {
            warn(out, fmt::format("shaders/{}: names no textures or materials", m.file));
        }
    }
    for (const Post& p : shaders->post) {
        if (p.params.size() > 8) warn(out, fmt::format("shaders/{}: only 8 params are passed", p.file));
        if (auto odd = non_finite_param(p)) error(out, fmt::format("shaders/{}: {}", p.file, *odd));
    }
}

}  // namespace

std::string_view level_word(FindingLevel level) { return level == FindingLevel::Error ? "error" : "warning"; }

std::vector<Finding> check_pack(const InstalledPack& pack, LinkTelling links) {
    std::vector<Finding> out;
    check_entries(pack, out);
    // Presence alone decides: a Visual pack with an empty tuning/ gets this error too.
    if (pack.pack.kind == Kind::Visual && pack.existing_path("tuning")) {
        error(out, "tuning/ changes how the game plays: the manifest's kind must be Gameplay");
    }
    if (pack.existing_path("scripts")) {
        error(out, "scripts/ is reserved for scripted mechanics, which this version cannot run");
    }
    if (auto shaders = pack.existing_path("shaders")) check_shaders(pack.folder, *shaders, links, out);
    if (!engine_ok(pack.pack)) {
        warn(out, fmt::format("made for remaster {}, this is {}", pack.pack.engine, ENGINE_VERSION));
    }
    // The list is parsed just for its error. Without it, a textures entry is itself an error, and
    // a pack with neither passes silently.
    if (auto list = pack.existing_path("textures/textures.txt")) {
        if (auto parsed = kro_assets::TextureList::parse_in_pack(*list, pack.folder); !parsed) error(out, std::move(parsed.error()));
    } else if (pack.existing_path("textures")) {
        error(out, "textures/ without textures.txt (the list of what each PNG replaces)");
    }
    return out;
}

}  // namespace kro_packs
