/*
 * Finds, reads and writes the profile, which holds the game paths, the ordered pack list and the
 * saved loadouts. Its place follows from environment values gathered in an Environment, which the
 * path functions also accept directly. Reading resolves relative paths against the profile's own
 * folder, and writing refuses what could not be read back. The order of the packs is meaningful,
 * as earlier ones win, so the editing functions at the end take care where an entry goes. Nothing
 * here takes a lock; a read followed by a write needs one from the caller, as edit_profile does.
 */
#include "kro_packs/profile.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "files.hpp"
#include "kro_os/file.hpp"
#include "kro_ron/reader.hpp"
#include "kro_ron/writer.hpp"
#include "ron_lists.hpp"

namespace kro_packs {

namespace {

// The position of a name is its case number in parse_profile.
constexpr std::string_view PROFILE_FIELDS[] = {"data", "exe", "packs_dir", "packs", "loadouts"};
// With two fields the readers test for index 0 and treat the other as index 1, so a third field
// here or in LOADOUT_FIELDS needs a real switch.
constexpr std::string_view ENTRY_FIELDS[] = {"id", "enabled"};
constexpr std::string_view LOADOUT_FIELDS[] = {"name", "packs"};
constexpr const char* INVALID_PATH = "path contains invalid UTF-8 characters";

// An unset variable gives none, but one set to nothing gives an empty string; library_dir treats
// the two differently.
std::optional<std::string> env(const char* name) {
#ifdef _WIN32
    // The wide environment keeps characters outside the code page. Widening the name one character
    // at a time works because the names asked for are plain ASCII.
    const std::string n(name);
    const wchar_t* v = ::_wgetenv(std::wstring(n.begin(), n.end()).c_str());
    if (!v) return std::nullopt;
    return detail::display(fs::path(v));
#else
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
#endif
}

// An entry without enabled keeps the default from Entry; the id is required.
Entry read_entry(kro_ron::Reader& r) {
    Entry e;
    kro_ron::StructReader s(r, "Entry", ENTRY_FIELDS);
    while (auto f = s.next()) {
        if (*f == 0) e.id = r.read_string();
        else e.enabled = r.read_bool();
    }
    s.require(0);
    return e;
}

std::vector<Entry> read_entries(kro_ron::Reader& r) {
    return detail::read_list(r, [&] { return read_entry(r); });
}

// Both fields are required, so a loadout without packs must still carry an empty list.
Loadout read_loadout(kro_ron::Reader& r) {
    Loadout l;
    kro_ron::StructReader s(r, "Loadout", LOADOUT_FIELDS);
    while (auto f = s.next()) {
        if (*f == 0) l.name = r.read_string();
        else l.packs = read_entries(r);
    }
    s.require(0);
    s.require(1);
    return l;
}

// A path written as none reads the same as one left out. It stays as written here; read_profile
// does the resolving.
std::optional<fs::path> read_path(kro_ron::Reader& r) {
    auto text = r.read_option([&] { return r.read_string(); });
    if (!text) return std::nullopt;
    return detail::utf8_path(*text);
}

// The folder that relative profile paths are taken from: the path without
// its last component; "." when there is none (empty, or a root alone).
fs::path base_folder(const fs::path& path) {
    if (path.empty() || path.relative_path().empty()) return ".";
    // "/k/lib/profile.ron" gives "/k/lib". "/k/lib/" first loses its separator and then gives
    // "/k". A bare "profile.ron" gives an empty path, and joining to that leaves a relative path
    // unchanged.
    fs::path p = path;
    if (!p.has_filename()) p = p.parent_path();  // a trailing separator
    return p.parent_path();
}

// to_pretty_ron has already refused paths that are not valid UTF-8, so the empty fallback is not
// reached from there.
void write_path(kro_ron::Writer& w, const std::optional<fs::path>& path) {
    if (!path) {
        w.none();
        return;
    }
    w.begin_some();
    w.write_string(detail::path_utf8(*path).value_or(std::string()));
    w.end_some();
}

// Keeps the order of the entries, since it decides which pack wins. Also used for the packs inside
// a loadout.
void write_entries(kro_ron::Writer& w, const std::vector<Entry>& entries) {
    w.begin_list();
    for (const Entry& e : entries) {
        w.begin_struct("Entry");
        w.field("id"), w.write_string(detail::lossy(e.id));
        w.field("enabled"), w.write_bool(e.enabled);
        w.end_struct();
    }
    w.end_list();
}

}  // namespace

Environment Environment::from_process() {
    Environment e;
    e.kro_library = env("KRO_LIBRARY");
    e.appdata = env("APPDATA");
    e.xdg_data_home = env("XDG_DATA_HOME");
    e.home = env("HOME");
    e.kro_profile = env("KRO_PROFILE");
    return e;
}

// The first usable value wins: KRO_LIBRARY as the folder itself, then APPDATA, then, outside
// Windows, XDG_DATA_HOME and HOME with a folder added. With only HOME=/home/u set, the result is
// /home/u/.local/share/kro-remastered.
std::optional<fs::path> library_dir(const Environment& env) {
    if (env.kro_library) return detail::utf8_path(*env.kro_library);
    if (env.appdata) return detail::utf8_path(*env.appdata) / "KRORemastered";
#ifndef _WIN32
    // The XDG base directories: a relative or empty value is ignored.
    if (env.xdg_data_home && detail::utf8_path(*env.xdg_data_home).is_absolute()) {
        return detail::utf8_path(*env.xdg_data_home) / "kro-remastered";
    }
    // An empty HOME would give a path relative to the current folder, so it counts as unset.
    if (env.home && !env.home->empty()) {
        return detail::utf8_path(*env.home) / ".local" / "share" / "kro-remastered";
    }
#endif
    return std::nullopt;
}

std::optional<fs::path> library_dir() { return library_dir(Environment::from_process()); }

// Without a library folder there is no default profile path either, and the caller gets none.
std::optional<fs::path> profile_path(const Environment& env) {
    auto dir = library_dir(env);
    if (!dir) return std::nullopt;
    return *dir / "profile.ron";
}

std::optional<fs::path> profile_path() { return profile_path(Environment::from_process()); }

// The folder named in the profile wins and works even when the environment gives no library
// folder.
std::optional<fs::path> packs_dir(const Profile& profile, const Environment& env) {
    if (profile.packs_dir) return *profile.packs_dir;
    auto dir = library_dir(env);
    if (!dir) return std::nullopt;
    return *dir / "packs";
}

std::optional<fs::path> packs_dir(const Profile& profile) {
    return packs_dir(profile, Environment::from_process());
}

// No field is required, so those left out keep the defaults of Profile. Errors of the nested
// readers come out at finish.
std::expected<Profile, std::string> parse_profile(std::string_view text) {
    kro_ron::Reader r(text);
    Profile p;
    {
        kro_ron::StructReader s(r, "Profile", PROFILE_FIELDS);
        while (auto f = s.next()) {
            switch (*f) {
            case 0: p.data = read_path(r); break;
            case 1: p.exe = read_path(r); break;
            case 2: p.packs_dir = read_path(r); break;
            case 3: p.packs = read_entries(r); break;
            case 4: p.loadouts = detail::read_list(r, [&] { return read_loadout(r); }); break;
            }
        }
    }
    if (auto done = r.finish(); !done) return std::unexpected(done.error().to_string());
    return p;
}

std::expected<Profile, std::string> read_profile(const fs::path& path) {
    // The size limit is the one write_profile enforces, so a profile saved there is not refused
    // here for its size.
    auto text = detail::read_text(path, PROFILE_MAX_BYTES);
    if (!text) return std::unexpected(fmt::format("{}: {}", detail::display(path), text.error().message));
    auto profile = parse_profile(*text);
    if (!profile) return std::unexpected(fmt::format("{}: {}", detail::display(path), profile.error()));
    const fs::path base = base_folder(path);
    // With /k/profile.ron, a data path "game" becomes /k/game, while absolute paths stay. The
    // result thus does not depend on the current folder when the profile's path is absolute, and a
    // later write stores the joined form.
    for (std::optional<fs::path>* field : {&profile->data, &profile->exe, &profile->packs_dir}) {
        if (*field && !(*field)->is_absolute()) **field = base / **field;
    }
    return profile;
}

std::expected<std::string, std::string> to_pretty_ron(const Profile& p) {
    // Checked before anything is written: a repaired path would name a different file, so it is an
    // error, whereas ids and loadout names are written lossily.
    for (const auto* path : {&p.data, &p.exe, &p.packs_dir}) {
        if (*path && !detail::path_utf8(**path)) return std::unexpected(INVALID_PATH);
    }
    kro_ron::Writer w(kro_ron::PRETTY);
    w.begin_struct("Profile");
    w.field("data"), write_path(w, p.data);
    w.field("exe"), write_path(w, p.exe);
    w.field("packs_dir"), write_path(w, p.packs_dir);
    w.field("packs"), write_entries(w, p.packs);
    // An empty list is left out, which reads back as the same empty list.
    if (!p.loadouts.empty()) {
        w.field("loadouts");
        w.begin_list();
        for (const Loadout& l : p.loadouts) {
            w.begin_struct("Loadout");
            w.field("name"), w.write_string(detail::lossy(l.name));
            w.field("packs"), write_entries(w, l.packs);
            w.end_struct();
        }
        w.end_list();
    }
    w.end_struct();
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(text.error().to_string());
    return std::move(*text);
}

std::expected<void, std::string> write_profile(const Profile& profile, const fs::path& path) {
    auto text = to_pretty_ron(profile);
    if (!text) return std::unexpected(text.error());
    // Added before the size check, so the limit covers the whole file.
    text->push_back('\n');
    // Written, it could not be read back.
    if (text->size() > PROFILE_MAX_BYTES)
        return std::unexpected(fmt::format("{}: the profile would be larger than {} bytes", detail::display(path),
                                           PROFILE_MAX_BYTES));
    // A bare file name has no parent, so there is nothing to create. Folders that already exist
    // are not an error.
    if (const fs::path folder = path.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", detail::display(folder), ec.message()));
    }
    // A temporary file of this writer's own beside the target, renamed over
    // it: a crash or a second writer never leaves a half-written profile.
    return kro_os::save(path, *text);
}

// Removes each entry with this id before adding one enabled at the front, so the pack ends up
// listed once and wins over the rest: a, b with b disabled becomes b enabled, a. The id must not
// point into profile.packs, because the erase would destroy its text before the insert reads it.
void enable_first(Profile& profile, std::string_view id) {
    std::erase_if(profile.packs, [&](const Entry& e) { return e.id == id; });
    profile.packs.insert(profile.packs.begin(), Entry{std::string(id), true});
}

// Changes the first entry with this id where it stands, so its rank is kept, unlike enable_first.
void set_enabled(Profile& profile, std::string_view id, bool enabled) {
    for (Entry& e : profile.packs) {
        if (e.id == id) {
            e.enabled = enabled;
            return;
        }
    }
    // An unknown id is added at the front even when disabled, so it has the highest rank once it
    // is enabled in place.
    profile.packs.insert(profile.packs.begin(), Entry{std::string(id), enabled});
}

}  // namespace kro_packs
