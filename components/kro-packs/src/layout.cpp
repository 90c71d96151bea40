/*
 * Finds a pack's files by relative name and lists what its folders hold. Lookups walk a name
 * segment by segment, refuse segments that would climb or restart the path, and mostly ignore case
 * by trying the exact name before searching the folder. pack_part_file builds on that walk, adds
 * the test that links stay in the pack and says why a file was refused, where the plainer finders
 * return nothing. While a LoadBudget is current, folder listings and the resolved pack folder are
 * kept in it for reuse. model_slot and pack_models translate between game model paths and the
 * pack's .glb files.
 */
#include "kro_packs/layout.hpp"

#include <algorithm>
#include <memory>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"

#include "files.hpp"
#include "layout_detail.hpp"

namespace kro_packs {

namespace detail {

// Guards each piece before it is appended to a folder. A rooted piece would replace the path built
// so far instead of extending it, and ".." would climb out of it. Empty and "." segments pass, as
// they stay in place.
bool safe_segment(std::string_view segment) {
    if (segment.find('\0') != std::string_view::npos) return false;
    // Where the platform has a second separator, a segment can hold parts.
    const fs::path p = utf8_path(segment);
    if (p.has_root_name() || p.has_root_directory()) return false;
    // On Windows a segment such as "a\..\b" splits into three parts here, so the ".." is caught
    // although the caller split on "/" alone.
    for (const fs::path& part : p) {
        if (part == "..") return false;
    }
    return true;
}

// Works on text alone and does not ask whether anything exists.
std::optional<fs::path> join_relative(const fs::path& root, std::string_view relative) {
    fs::path out = root;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        // For the last segment slash is npos, so the length is far too large and substr cuts it at
        // the end of the text. "tuning/teams" gives "tuning", then "teams".
        const std::string_view segment = relative.substr(start, slash - start);
        if (!safe_segment(segment)) return std::nullopt;
        out /= utf8_path(segment);
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

// Pass ext without its dot: "Kit.GLB" has the extension ".GLB", whose first character is skipped
// before comparing with "glb". A file named just ".glb" has no extension and does not match.
bool has_extension(const fs::path& path, std::string_view ext) {
    const std::string e = name_text(path.filename().extension());
    return !e.empty() && eq_ignore_ascii_case(std::string_view(e).substr(1), ext);
}

std::vector<fs::path> files_with_extension(const fs::path& folder, std::string_view ext) {
    std::vector<fs::path> files = sorted_files(folder);
    std::erase_if(files, [&](const fs::path& p) { return !has_extension(p, ext); });
    return files;
}

}  // namespace detail

// Accepts a file or a folder, and matches case as the file system does, unlike the finders that
// ignore case.
std::optional<fs::path> InstalledPack::existing_path(std::string_view relative) const {
    auto path = detail::join_relative(folder, relative);
    if (!path || !detail::path_exists(*path)) return std::nullopt;
    return path;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) { return kro_formats::text::ascii_iequals(a, b); }

namespace {

// A folder as its links resolve, and whether it could be resolved.
struct CanonicalFolder {
    fs::path path;
    bool ok = false;
};

// A folder's entries by their names with ASCII letters lowered; the first
// in listing order for names that differ only in case.
using FolderListing = std::unordered_map<std::string, fs::path>;

FolderListing list_folder(const fs::path& folder) {
    FolderListing out;
    // A folder that cannot be read gives an empty listing, so a name looked up in it is simply not
    // found.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        out.try_emplace(kro_formats::text::ascii_lower(detail::name_text(it->path().filename())), it->path());
    return out;
}

// Any entry under root found segment by segment, as find_file_ignoring_case finds files.
std::optional<fs::path> find_ignoring_case(const fs::path& root, std::string_view relative) {
    fs::path current = root;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view segment = relative.substr(start, slash - start);
        if (!detail::safe_segment(segment)) return std::nullopt;
        // The exact name is tried first, which saves a listing and prefers "logo.png" over
        // "Logo.png" when both exist. path_exists follows links, so a broken link fails here and
        // is then found by its entry name in the branches below. The link itself is returned in
        // that case, so callers must test the result again; names_a_link relies on this.
        if (fs::path next = current / detail::utf8_path(segment); detail::path_exists(next)) {
            current = std::move(next);
        } else if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current()) {
            // Within a load each folder is listed once, and names are looked up in the listing.
            const auto listing = load->memo<FolderListing>(current.string(), [&] { return list_folder(current); });
            if (!listing) return std::nullopt;
            const auto it = listing->find(kro_formats::text::ascii_lower(segment));
            if (it == listing->end()) return std::nullopt;
            current = it->second;
        } else {
            // Outside a load the folder is scanned anew for each segment. Among names differing
            // only in case, the first in directory order wins.
            std::error_code ec;
            fs::directory_iterator it(current, ec);
            if (ec) return std::nullopt;
            bool found = false;
            for (const fs::directory_iterator end; it != end; it.increment(ec)) {
                if (ec) break;
                if (eq_ignore_ascii_case(detail::name_text(it->path().filename()), segment)) {
                    current = it->path();
                    found = true;
                    break;
                }
            }
            if (!found) return std::nullopt;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return current;
}

}  // namespace

// A match that is a folder gives nothing, as does a broken link.
std::optional<fs::path> find_file_ignoring_case(const fs::path& root, std::string_view relative) {
    auto found = find_ignoring_case(root, relative);
    if (!found || !detail::is_file(*found)) return std::nullopt;
    return found;
}

// The order of the tests decides the fault: a broken link is Missing, a link to a folder outside
// the pack is LinkOut, and a folder inside it is NotRegular. A pack folder that cannot be resolved
// is answered as LinkOut, since nothing can then be shown to lie inside it.
std::expected<fs::path, PartFileFault> pack_part_file(const fs::path& pack_folder, const fs::path& folder,
                                                      std::string_view relative) {
    std::string rel(relative);
    // Names may be written with either separator; the walk splits on "/" alone, so both must
    // become that.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const auto found = find_ignoring_case(folder, rel);
    if (!found || !detail::path_exists(*found)) return std::unexpected(PartFileFault::Missing);
    std::error_code ec;
    // Within a load the pack's folder is resolved once, not for each of its files.
    const auto resolve_root = [&pack_folder] {
        std::error_code e;
        fs::path root = fs::weakly_canonical(fs::absolute(pack_folder, e), e);
        return CanonicalFolder{std::move(root), !e};
    };
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    const std::shared_ptr<const CanonicalFolder> kept =
        load != nullptr ? load->memo<CanonicalFolder>(pack_folder.string(), resolve_root) : nullptr;
    // Resolves directly when there is no load or when the load handed nothing back.
    const CanonicalFolder root = kept ? *kept : resolve_root();
    if (!root.ok) return std::unexpected(PartFileFault::LinkOut);
    // Made absolute and resolved in the same way as the root, since the part-by-part comparison
    // needs both in one form. The root is the whole pack, so a link from shaders/ into textures/
    // of the same pack is accepted.
    const fs::path target = fs::weakly_canonical(fs::absolute(*found, ec), ec);
    if (ec || !detail::inside(root.path, target)) return std::unexpected(PartFileFault::LinkOut);
    if (!detail::is_file(*found)) return std::unexpected(PartFileFault::NotRegular);
    // The path is returned as it was found, not as its links resolve.
    return *found;
}

// Looks at the last segment alone and does not follow it, so a broken link still answers true. A
// plain file reached through a linked folder answers false.
bool names_a_link(const fs::path& folder, std::string_view relative) {
    std::string rel(relative);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const auto found = find_ignoring_case(folder, rel);
    std::error_code ec;
    return found && fs::is_symlink(fs::symlink_status(*found, ec));
}

// Judges the text without touching the disk. "a/../b" is refused even though it would end up
// inside, while "..a" passes because a whole segment must equal "..".
bool names_inside(std::string_view relative) {
    std::string s(relative);
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.empty() || s.front() == '/') return false;
    // The bound includes s.size() so that the empty segment after a trailing "/" is still a valid
    // position; after the last segment, at becomes s.size() + 1 and the loop ends.
    for (std::size_t at = 0; at <= s.size();) {
        const std::size_t end = std::min(s.find('/', at), s.size());
        if (s.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    return true;
}

std::string_view fault_text(PartFileFault fault) {
    switch (fault) {
    case PartFileFault::Missing: return "no such file";
    case PartFileFault::NotRegular: return "not a regular file";
    case PartFileFault::LinkOut: return "a link to a place outside the pack";
    }
    return "";
}

// Takes either separator like pack_part_file, but does not tell why a file was not found.
std::optional<fs::path> pack_file(const fs::path& folder, std::string_view relative) {
    std::string rel(relative);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return find_file_ignoring_case(folder, rel);
}

// Maps a game path to its place in the pack: "teams\red\kit.fpm" gives "players/red/kit.glb",
// "root/balls/b1.fpm" gives "props/b1.glb", and "a/b.fpm" gives "models/a/b.glb". The special
// cases need exactly three segments, so "teams/a/b/c.fpm" falls through to models/. Case is kept,
// which is why pack_model_file looks the result up ignoring case.
std::string model_slot(std::string_view game_path) {
    std::string path(game_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string stem = path.substr(0, path.rfind('.'));
    // These are views into stem, which must stay alive and unchanged while they are used.
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t slash = stem.find('/', start);
        segments.push_back(std::string_view(stem).substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (segments.size() == 3 && eq_ignore_ascii_case(segments[0], "teams")) {
        return fmt::format("players/{}/{}.glb", segments[1], segments[2]);
    }
    if (segments.size() == 3 && eq_ignore_ascii_case(segments[0], "root") &&
        eq_ignore_ascii_case(segments[1], "balls")) {
        return fmt::format("props/{}.glb", segments[2]);
    }
    return fmt::format("models/{}.glb", stem);
}

std::optional<fs::path> pack_model_file(const fs::path& folder, std::string_view game_path) {
    return find_file_ignoring_case(folder, model_slot(game_path));
}

// Goes from pack files back to game paths: players/Red/Kit.glb is listed as "teams/red/kit.fpm".
// Names come out lower-cased and sorted within each of the three groups, not across them.
std::vector<std::string> pack_models(const fs::path& folder) {
    std::vector<std::string> out;
    for (const std::string& name : glb_model_names(folder / "players")) {
        out.push_back(fmt::format("teams/{}.fpm", name));
    }
    for (const std::string& name : glb_model_names(folder / "props")) {
        out.push_back(fmt::format("root/balls/{}.fpm", name));
    }
    for (const std::string& name : glb_model_names(folder / "models")) out.push_back(name + ".fpm");
    return out;
}

// Walks the folder and its subfolders, so Red/Kit.GLB gives "red/kit". A subfolder that cannot be
// opened is passed over and the rest still listed. Names that differ only in case appear twice, so
// a caller needing them unique must drop repeats, as pack_index does.
std::vector<std::string> glb_model_names(const fs::path& folder) {
    struct Visit {
        fs::path path;
        std::string prefix;  // relative text of the folder, "" or ending "/"
    };
    std::vector<std::string> out;
    std::vector<Visit> stack{{folder, ""}};
    while (!stack.empty()) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(visit.path, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& path = it->path();
            const std::string name = detail::name_text(path.filename());
            std::error_code kind;
            if (it->is_directory(kind)) {
                // is_directory follows links, so a linked folder gets this far but is not entered.
                // That keeps the walk free of cycles without a record of visited folders.
                if (!it->is_symlink(kind)) stack.push_back({path, visit.prefix + name + "/"});
                continue;
            }
            if (!detail::has_extension(path, "glb")) continue;
            std::string rel = visit.prefix + detail::name_text(path.filename().stem());
            std::replace(rel.begin(), rel.end(), '\\', '/');
            out.push_back(detail::ascii_lower(rel));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Lists files directly in the folder, including links that lead to regular files. A missing or
// unreadable folder gives an empty list, so callers need not test for it first.
std::vector<fs::path> sorted_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind;
        if (it->is_regular_file(kind)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Nothing means that no entry for the team was found; an empty list means that its entry exists
// but holds no .cli files.
std::optional<std::vector<fs::path>> pack_team_tuning(const InstalledPack& pack, std::string_view team) {
    std::error_code ec;
    fs::directory_iterator it(pack.folder / "tuning" / "teams", ec);
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (eq_ignore_ascii_case(detail::name_text(it->path().filename()), team)) {
            return detail::files_with_extension(it->path(), "cli");
        }
    }
    return std::nullopt;
}

// Keeps the order of files and any repeats, and drops just the last extension: "Ball.Fast.CLI"
// gives "ball.fast" for "cli".
std::vector<std::string> file_stems_with_extension(const std::vector<fs::path>& files,
                                                   std::string_view ext) {
    std::vector<std::string> out;
    for (const fs::path& p : files) {
        if (detail::has_extension(p, ext)) {
            out.push_back(detail::ascii_lower(detail::name_text(p.filename().stem())));
        }
    }
    return out;
}

}  // namespace kro_packs
