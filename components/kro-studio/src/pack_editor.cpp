/*
 * Holds the state and file work behind the pack editor, without drawing anything. A PackEditor is
 * made from the game's keys, open fills the form fields from a pack's manifest, and form_manifest
 * turns the fields back into a manifest, which is_dirty and save compare with the one last read or
 * written. refresh rebuilds the findings, parts and replaced textures from the pack's folder, so
 * it has to follow changes to the files there. The free functions carry the rules for ids,
 * versions and summaries; create_pack and save_manifest return the reason for a failure as text.
 */
#include "kro_studio/pack_editor.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "kro_assets/remaster.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/commands/pack_check.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/index.hpp"
#include "kro_packs/library_lock.hpp"
#include "kro_packs/semver.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/save_path.hpp"

extern char** environ;

namespace kro_studio {

namespace tx = kro_formats::text;

namespace {

std::vector<std::string_view> split_slash(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    for (;;) {
        // A missing slash gives npos, which min turns into the end of the string, so the last part
        // needs no case of its own. A trailing slash yields a final empty part, which unsafe_parts
        // then refuses.
        const auto e = std::min(s.find('/', i), s.size());
        parts.push_back(s.substr(i, e - i));
        if (e == s.size()) break;
        i = e + 1;
    }
    return parts;
}

// A key whose parts could name a place outside a pack folder.
bool unsafe_parts(std::string_view key) {
    for (std::string_view p : split_slash(key))
        if (p.empty() || p == "." || p == "..") return true;
    return false;
}

// Names that differ only in case become one entry. The sort has to come first because unique
// compares neighbours, and the spelling that sorts first is the one kept.
void sort_unique_ignore_case(std::vector<std::string>& v) {
    sort_names_ignore_case(v);
    v.erase(std::unique(v.begin(), v.end(), tx::ascii_iequals), v.end());
}

std::string join_list(const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ", ")); }

}  // namespace

// Sorts the game's keys into the lists offered for picking. Archives and models keep the whole key
// in its own spelling, while a movie is cut to its bare name: "movies/Intro.tgq" becomes "Intro".
// A stadium.fpm in the right place counts both as a stadium and as a model.
PickerLists picker_lists(std::span<const std::string> keys) {
    PickerLists l;
    for (const std::string& key : keys) {
        if (unsafe_parts(key)) continue;
        const std::string low = tx::ascii_lower(key);
        if (low.ends_with(".fsh")) l.texture_archives.push_back(key);
        if (low.ends_with(".tgq")) {
            std::string_view file = key;
            if (const auto s = file.rfind('/'); s != std::string_view::npos) file = file.substr(s + 1);
            if (const auto d = file.rfind('.'); d != std::string_view::npos) file = file.substr(0, d);
            l.movies.emplace_back(file);
        }
        const auto parts = split_slash(key);
        if (parts.size() == 4 && tx::ascii_iequals(parts[0], "stadium") && tx::ascii_iequals(parts[2], "gfx") &&
            tx::ascii_iequals(parts[3], "stadium.fpm"))
            l.stadiums.push_back(tx::ascii_lower(parts[1]));
        if (low.ends_with(".fpm")) l.models.push_back(key);
    }
    sort_unique_ignore_case(l.texture_archives);
    sort_unique_ignore_case(l.movies);
    sort_unique_ignore_case(l.models);
    // Stadium names were lowered when added, so a plain sort and an exact comparison are enough
    // here.
    std::sort(l.stadiums.begin(), l.stadiums.end());
    l.stadiums.erase(std::unique(l.stadiums.begin(), l.stadiums.end()), l.stadiums.end());
    return l;
}

std::optional<std::string_view> new_pack_id_problem(const NewPackForm& form) {
    // An empty id gets no message, so a fresh form does not open with a warning. Whether the pack
    // can be made is decided by new_pack_form_valid.
    if (form.id.empty() || kro_packs::is_valid_id(form.id)) return std::nullopt;
    return ID_RULE_TEXT;
}

bool new_pack_form_valid(const NewPackForm& form) {
    return kro_packs::is_valid_id(form.id) && !tx::ascii_trim(form.name).empty();
}

std::optional<NewPackRequest> new_pack_request(const NewPackForm& form, const std::optional<fs::path>& parent) {
    if (!parent || !new_pack_form_valid(form)) return std::nullopt;
    // The pack's folder is named after its id. The name is trimmed here, matching the check in
    // new_pack_form_valid, which judges the trimmed text.
    return NewPackRequest{*parent / form.id, kro_packs::new_manifest(form.id, std::string(tx::ascii_trim(form.name))),
                          form.in_library};
}

// Raises one part and sets the lower ones to zero, dropping a pre-release tag: "1.2.3-beta" with
// Minor gives "1.3.0". Text that does not parse comes back unchanged, so a half-typed version is
// not lost.
std::string bump_version(std::string_view version, VersionPart part) {
    auto v = kro_packs::semver::Version::parse(version);
    if (!v) return std::string(version);
    switch (part) {
        case VersionPart::Patch: ++v->patch; break;
        case VersionPart::Minor: ++v->minor, v->patch = 0; break;
        case VersionPart::Major: ++v->major, v->minor = 0, v->patch = 0; break;
    }
    v->pre.clear();
    return v->to_string();
}

// Gives the first obstacle found, or nothing when the declaration is complete. The own-work
// statement is looked at before the licence, so a declaration lacking both reports the statement.
std::optional<std::string_view> store_problem(const kro_packs::Declaration& d) {
    if (!d.own_work) return "the statement that everything in it is the authors' own work is not ticked";
    if (tx::ascii_trim(d.licence).empty()) return "no licence";
    return std::nullopt;
}

std::string changes_summary(std::span<const std::string> parts) {
    if (parts.empty()) return "nothing yet";
    std::map<std::string, std::size_t> kinds;
    // The text before the first slash is the kind, or the whole part when it has no slash.
    // "textures/a", "textures/b" and "sounds/c" give "1 sounds, 2 textures", in the map's
    // alphabetical order.
    for (const std::string& p : parts) ++kinds[p.substr(0, p.find('/'))];
    std::vector<std::string> out;
    for (const auto& [kind, count] : kinds) out.push_back(fmt::format("{} {}", count, kind));
    return join_list(out);
}

// The caller must pass find_lower already in lower case, as just the key is lowered here. An empty
// search matches every key, leaving only_pack as the sole filter.
bool texture_matches(std::string_view key, std::string_view find_lower, bool only_pack,
                     const kro_assets::TextureList& replaced) {
    const std::string low = tx::ascii_lower(key);
    if (low.find(find_lower) == std::string::npos) return false;
    return !only_pack || replaced.map.contains(kro_assets::normalise_key(low));
}

// Splits at the first slash, so "textures/a/b" is filed under "textures" as "a/b". A part without
// a slash becomes its own group holding an empty string.
std::map<std::string, std::vector<std::string>> contents_grouping(std::span<const std::string> parts) {
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& p : parts) {
        const auto slash = p.find('/');
        if (slash == std::string::npos)
            out[p].emplace_back();
        else
            out[p.substr(0, slash)].push_back(p.substr(slash + 1));
    }
    return out;
}

std::expected<kro_packs::InstalledPack, std::string> create_pack(const fs::path& folder,
                                                                 const kro_packs::Pack& pack) {
    const fs::path ron = folder / "pack.ron";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling pack.ron link also counts as a pack
    // already there. A folder without a pack.ron is accepted.
    if (fs::symlink_status(ron, ec).type() != fs::file_type::not_found && !ec)
        return std::unexpected(fmt::format("{}: a pack is there already", folder.string()));
    // Validated before the folder is made, so a refused manifest leaves nothing on disk.
    if (auto ok = kro_packs::validate_manifest(pack); !ok) return std::unexpected(ok.error());
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    if (auto saved = save_made_file(ron, kro_packs::write_manifest(pack)); !saved)
        return std::unexpected(fmt::format("{}: {}", folder.string(), kro_os::reason_of(saved.error(), ron)));
    return kro_packs::InstalledPack{folder, pack};
}

// An empty result means success; otherwise it holds the reason to show.
std::optional<std::string> save_manifest(const kro_packs::InstalledPack& pack, UnreadableFiles& files) {
    if (auto ok = kro_packs::validate_manifest(pack.pack); !ok) return ok.error();
    const fs::path ron = pack.folder / "pack.ron";
    if (auto saved = save_file(files, ron, kro_packs::write_manifest(pack.pack)); !saved)
        return failure_text(saved.error(), ron);
    return std::nullopt;
}

// The active profile file is preferred, with the default path as the fallback. Both paths must be
// found, or there is no library at all.
std::optional<LibraryPaths> library_paths() {
    const kro_packs::ActivePacks& active = kro_packs::active_packs();
    std::optional<fs::path> profile = active.profile_file;
    if (!profile) profile = kro_packs::profile_path();
    if (!profile) return std::nullopt;
    auto packs = kro_packs::packs_dir(active.profile);
    if (!packs) return std::nullopt;
    return LibraryPaths{*packs, *profile};
}

void show_in_file_browser(const fs::path& path) {
    std::error_code ec;
    // Absolute, so the argument can never read as an option.
    const std::string arg = fs::absolute(path, ec).string();
    if (ec) return;
    char prog[] = "xdg-open";
    // argv wants writable, null-terminated characters, hence the copy.
    std::vector<char> a(arg.begin(), arg.end());
    a.push_back('\0');
    char* argv[] = {prog, a.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return;
    // The child has to be waited for or it stays a zombie; a detached thread does that without
    // blocking the window.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

PackEditor PackEditor::make(const kro_assets::GameData* data) {
    std::vector<std::string> keys;
    if (data)
        for (const auto& [key, entry] : data->entries()) keys.push_back(key);
    PackEditor e = make(keys);
    // Borrowed, so the game data must outlive the editor. A null pointer is accepted and leaves
    // the picker lists empty.
    e.game_data = data;
    e.library = library_paths();
    if (auto exe = own_program()) e.studio_program = *exe;
    return e;
}

PackEditor PackEditor::make(std::span<const std::string> keys) {
    PackEditor e;
    e.lists = picker_lists(keys);
    e.manifest_form = kro_packs::new_manifest("you.pack", "A pack");
    return e;
}

void PackEditor::open(const fs::path& folder) {
    auto read = kro_packs::read_manifest(folder);
    if (!read) {
        // The pack that was open, and its form, stay as they were when the new one cannot be read.
        status = read.error();
        return;
    }
    manifest_form = read->pack;
    files.note_read(folder / "pack.ron");
    // The lists are edited as comma-separated text. form_manifest splits that text again, so
    // joining and splitting must give back the same list or a pack just opened would count as
    // changed.
    authors_text = join_list(read->pack.authors);
    requires_text = join_list(read->pack.requires_);
    conflicts_text = join_list(read->pack.conflicts);
    folder_text = folder.string();
    open_text = folder.string();
    source_text = read->pack.source.value_or("");
    build_into = folder.parent_path().string();
    status = fmt::format("Opened {}.", folder.string());
    // Moved last, because the fields above are still filled from read; refresh then works on the
    // new open_pack.
    open_pack = std::move(*read);
    last_build.reset();
    refresh();
}

kro_packs::Pack PackEditor::form_manifest() const {
    kro_packs::Pack p = manifest_form;
    p.authors = split_list(authors_text, ',');
    p.requires_ = split_list(requires_text, ',');
    p.conflicts = split_list(conflicts_text, ',');
    return p;
}

bool PackEditor::is_dirty() const {
    return (open_pack && form_manifest() != open_pack->pack) || tuning.unsaved() || shaders.unsaved();
}

void PackEditor::save() {
    // The check runs again on what was saved, so Build sees what it builds.
    bool wrote = false;
    if (tuning.unsaved()) {
        status = tuning.save().message;
        wrote = true;
    }
    if (shaders.unsaved()) {
        status = shaders.save().message;
        wrote = true;
    }
    if (!open_pack) return;
    kro_packs::Pack form = form_manifest();
    if (form == open_pack->pack) {
        if (wrote) refresh();
        return;
    }
    if (auto ok = kro_packs::validate_manifest(form); !ok) {
        status = fmt::format("Not saved: {}", ok.error());
        return;
    }
    // save_manifest writes what open_pack holds, so the form goes in first. If the write fails the
    // old manifest is put back, which keeps is_dirty true and the edits waiting.
    kro_packs::Pack held = std::exchange(open_pack->pack, std::move(form));
    if (auto err = save_manifest(*open_pack, files)) {
        open_pack->pack = std::move(held);
        status = *err;
    } else {
        status = fmt::format("Saved {}.", (open_pack->folder / "pack.ron").string());
    }
    refresh();
}

void PackEditor::refresh() {
    if (!open_pack) return;
    findings = kro_game::check_pack_folder(*open_pack, game_data, kro_game::pack_checks());
    parts = kro_packs::pack_index(*open_pack);
    // Cleared first, so a list that is missing or does not parse shows as nothing replaced instead
    // of leaving the previous pack's entries.
    replaced_textures = {};
    const fs::path list = texture_list_path(open_pack->folder);
    std::error_code ec;
    if (!fs::is_regular_file(list, ec)) return;
    auto parsed = kro_assets::TextureList::parse_in_pack(list, open_pack->folder);
    if (!parsed) return;
    replaced_textures = std::move(*parsed);
}

std::optional<std::string> PackEditor::enable_at_top() {
    if (!open_pack || !library) return "no library";
    // One write of the library: a game or launcher sharing the hold keeps
    // what it wrote.
    const std::string id = open_pack->pack.id;
    auto written = kro_packs::edit_profile(library->profile,
                                           [&](kro_packs::Profile& profile) { kro_packs::enable_first(profile, id); });
    if (!written) return written.error();
    return std::nullopt;
}

bool PackEditor::in_library() const {
    if (!open_pack || !library || !open_pack->folder.has_parent_path()) return false;
    // Compared as text, without resolving links, and just for a pack lying directly in the packs
    // folder.
    return open_pack->folder.parent_path().lexically_normal() == library->packs.lexically_normal();
}

void PackEditor::make_pack(const NewPackRequest& request) {
    auto made = create_pack(request.folder, request.manifest);
    if (!made) {
        status = made.error();
        return;
    }
    // open has to come before enable_at_top, which takes the id from open_pack. A failure to
    // enable then replaces the status that open set.
    open(request.folder);
    refresh_installed();
    if (request.in_library)
        if (auto err = enable_at_top()) status = *err;
}

}  // namespace kro_studio
