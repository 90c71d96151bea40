/*
 * Runs the pack subcommands: the first word picks the action and the number of words after it must
 * fit. The actions that change the profile first take an EditedProfile, which holds the library's
 * folder until the command ends, then do their work on the pack folders, and last hand a change to
 * save. In that order a pack is in place before the profile lists it, and a failure on the way
 * leaves the profile untouched. Checking goes through pack_report, which a build must also pass
 * before an archive is made.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/commands/tools.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/game_data.hpp"
#include "kro_game/commands/pack_check.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/library_lock.hpp"
#include "kro_packs/profile.hpp"
#include "commands/pack_library.hpp"
#include "commands/textures_detail.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

using kro_packs::Profile;

using kro_formats::text::escape_controls;


// Made by profile_for_edit. The profile in it is a snapshot for looking things up, such as the
// packs folder; changes reach the file through save and not by editing this copy.
struct EditedProfile {
    fs::path file;
    Profile profile;
    // The library's hold (the profile's folder), kept until the command
    // ends: a launcher using the library, or another writer, is named and
    // nothing is changed.
    kro_os::Fd held{-1};
};

// The profile to change and the file to write it to, read afresh once the
// library's hold is taken, so that no change made since start-up is lost and
// an empty profile is never written over a stored one.
EditedProfile profile_for_edit(const Args& args) {
    // The first of these that is set names the file: the profile the active packs were read from,
    // --profile, KRO_PROFILE, then the default path.
    const kro_packs::ActivePacks& packs = kro_packs::active_packs();
    std::optional<fs::path> file = packs.profile_file;
    if (!file) file = args.profile;
    if (!file) {
        if (const char* named = std::getenv("KRO_PROFILE")) file = fs::path(named);
    }
    if (!file) file = kro_packs::profile_path();
    if (!file) fail_with_str("no profile: give --profile FILE (no library folder in this environment)");
    // A bare file name such as my.ron has an empty parent path, so the current folder is held
    // instead. The hold comes before the read, or another writer could change the file in between.
    auto held = kro_packs::hold_folder(file->has_parent_path() ? file->parent_path() : fs::path("."));
    if (!held) fail_with_text(held.error());
    std::error_code ec;
    // An empty profile is given only when the file is known to be absent. If looking for it fails,
    // ec is set and the read below is tried instead, so a stored profile that cannot be reached is
    // not taken for a missing one.
    if (!fs::exists(*file, ec) && !ec) return {*file, Profile{}, std::move(*held)};
    auto stored = kro_packs::read_profile(*file);
    if (!stored) fail_with_text(fmt::format("{}; the profile is left as it is", stored.error()));
    return {*file, std::move(*stored), std::move(*held)};
}

// Writes the change as one write of the library: the profile read afresh
// under the write lock, since a program sharing a lent hold may have written
// it since this command read it.
void save(EditedProfile& edited, const std::function<void(Profile&)>& change) {
    // The profile given to change may differ from the snapshot in edited, so change has to work
    // from its argument and the ids it captured. What was written then replaces the snapshot.
    auto written = kro_packs::edit_profile(edited.file, change);
    if (!written) fail_with_text(fmt::format("{}; the profile is left as it is", written.error()));
    edited.profile = std::move(*written);
    kro_os::print::out("profile: {}", edited.file.string());
}

fs::path packs_folder_or_fail(const Profile& profile) {
    auto dir = kro_packs::packs_dir(profile);
    if (!dir) fail_with_str("no packs folder: set packs_dir in the profile");
    return *dir;
}

// Having no game data is not a failure here: the callers then give pack_report a null pointer, and
// it checks what it can without the data.
std::optional<kro_assets::GameData> game_data_for_checks(const Args& args) {
    auto data = open_game_data(args);
    if (!data) return std::nullopt;
    return std::move(*data);
}

// Lists what the running program sees and changes nothing, so it takes no hold. Packs come in the
// profile's order, which matters because the first pack wins an overlap; installed packs the
// profile does not name follow as off.
void pack_list() {
    const kro_packs::ActivePacks& packs = kro_packs::active_packs();
    std::error_code ec;
    if (packs.profile_file) {
        kro_os::print::out("profile: {}", packs.profile_file->string());
    } else if (auto def = kro_packs::profile_path();
               def && fs::exists(fs::symlink_status(*def, ec)) && !kro_os::is_file(*def)) {
        // There, but a FIFO, device or folder: not read, and said so.
        kro_os::print::out("profile: {}: not a regular file, so no packs", def->string());
    } else if (def && kro_os::is_file(*def)) {
        // There but not read: its fault is among the problems below.
        kro_os::print::out("profile: {}: did not read, so no packs", def->string());
    } else {
        kro_os::print::out("no profile, so no packs (the default is {})",
                           def ? def->string() : std::string("(no library folder)"));
    }
    auto dir = kro_packs::packs_dir(packs.profile);
    if (!dir) return;
    // The first test sees a link itself while is_directory follows it: a link to a folder passes
    // as a folder, and a link to nothing is told as not one.
    if (fs::exists(fs::symlink_status(*dir, ec)) && !fs::is_directory(*dir, ec))
        kro_os::print::out("packs: {}: not a folder, so no packs", dir->string());
    else
        kro_os::print::out("packs: {}", dir->string());
    const kro_packs::InstalledPacks installed = kro_packs::installed_packs(packs.profile);
    for (const kro_packs::Entry& entry : packs.profile.packs) {
        // The space after "on" makes it as wide as "off", so the ids line up.
        const std::string_view state = entry.enabled ? "on " : "off";
        auto it = installed.packs.find(entry.id);
        if (it == installed.packs.end()) {
            kro_os::print::out("  {} {} (not installed)", state, escape_controls(entry.id));
            continue;
        }
        const kro_packs::Pack& p = it->second.pack;
        kro_os::print::out("  {} {} {} \"{}\"{}: {}", state, escape_controls(p.id), escape_controls(p.version),
                           escape_controls(p.name), p.kind == kro_packs::Kind::Gameplay ? " [Gameplay]" : "",
                           part_summary(pack_keys(it->second)));
    }
    for (const auto& [id, pack] : installed.packs) {
        const bool listed = std::any_of(packs.profile.packs.begin(), packs.profile.packs.end(),
                                        [&](const kro_packs::Entry& e) { return e.id == id; });
        if (!listed)
            kro_os::print::out("  off {} {} \"{}\" (not in the profile)", escape_controls(id),
                               escape_controls(pack.pack.version), escape_controls(pack.pack.name));
    }
    const auto overlaps = pack_overlaps(packs);
    if (!overlaps.empty()) {
        kro_os::print::out("overlaps (the first pack wins):");
        for (const PackOverlap& o : overlaps) {
            std::string ids;
            // Joins the ids in order of precedence: a, b and c read as "a over b over c".
            for (std::size_t i = 0; i < o.ids.size(); ++i) ids += (i ? " over " : "") + o.ids[i];
            kro_os::print::out("  {}: {}", escape_controls(o.key), escape_controls(ids));
        }
    }
    for (const std::string& w : installed.warnings) kro_os::print::out("problem: {}", escape_controls(w));
    // The active set's warnings begin with those of its own scan of the same
    // folder, shown just above.
    for (const std::string& w : packs.warnings) {
        if (std::find(installed.warnings.begin(), installed.warnings.end(), w) == installed.warnings.end())
            kro_os::print::out("problem: {}", escape_controls(w));
    }
}

void pack_check(const Args& args, const fs::path& dir) {
    fail_unless_pack_folder(dir);
    auto data = game_data_for_checks(args);
    // The exit status is 1 only when a finding is an error; warnings are printed and still pass.
    if (!pack_report(dir, data ? &*data : nullptr, args.exe)) {
        exit_now(1);
    }
}

// Makes the archive only from a folder whose report has no errors, using the same checks as pack
// check.
void pack_build(const Args& args, const fs::path& dir) {
    fail_unless_pack_folder(dir);
    auto data = game_data_for_checks(args);
    if (!pack_report(dir, data ? &*data : nullptr, args.exe)) exit_now(1);
    fs::path out = ".";
    if (args.out) {
        out = *args.out;
    } else {
        // Without --out the archive goes beside the pack folder. The path is made canonical first
        // because one such as "." has no parent to take: from inside /x/mine, "." gives /x. When
        // that fails, or the folder is the root, the current folder stays.
        std::error_code ec;
        const fs::path canonical = fs::canonical(dir, ec);
        if (!ec && canonical.has_parent_path() && canonical.parent_path() != canonical) out = canonical.parent_path();
    }
    auto archive = build_pack_archive(dir, out);
    if (!archive) fail_with_text(archive.error());
    std::error_code ec;
    // The archive is built by now, so a size that cannot be read shows as 0.0 MB and does not fail
    // the command. 2,500,000 bytes show as 2.5 MB.
    const auto size = fs::file_size(*archive, ec);
    kro_os::print::out("built {} ({:.1f} MB)", archive->string(), ec ? 0.0 : static_cast<double>(size) / 1'000'000.0);
}

// The hold is taken before unpacking, and the packs folder comes from the profile read under it.
// If the install fails, the profile is not written.
void pack_install(const Args& args, const fs::path& file) {
    EditedProfile edited = profile_for_edit(args);
    const fs::path dir = packs_folder_or_fail(edited.profile);
    auto installed = install_pack_archive(file, dir);
    if (!installed) fail_with_text(installed.error());
    const std::string id = installed->pack.id;
    kro_os::print::out("installed {} {} into {}, on at the top", installed->pack.id, installed->pack.version,
        installed->folder.string());
    save(edited, [&](Profile& p) { kro_packs::enable_first(p, id); });
}

// Declared ahead because migrate_pack uses it before its definition.
std::uint64_t copy_tree(const fs::path& from, const fs::path& to);

}  // namespace

// Gives its errors back instead of ending the program. The manifest is validated before any folder
// is made, so a refused one leaves nothing on disk. An existing pack.ron marks the folder as
// taken; a folder without one may be used.
std::expected<kro_packs::InstalledPack, std::string> create_pack_folder(const fs::path& dir,
                                                                        const kro_packs::Pack& pack) {
    std::error_code ec;
    if (fs::exists(dir / "pack.ron", ec)) return std::unexpected(fmt::format("{}: a pack is there already", dir.string()));
    if (auto valid = kro_packs::validate_manifest(pack); !valid) return std::unexpected(valid.error());
    if (auto made = kro_os::make_folders(dir); !made) return std::unexpected(made.error());
    if (auto written = write_text_file(dir / "pack.ron", kro_packs::write_manifest(pack)); !written) {
        return std::unexpected(fmt::format("{}: {}", dir.string(), written.error()));
    }
    return kro_packs::InstalledPack{dir, pack};
}

namespace {

// Only makes the folder and its manifest: the profile is not touched, so the new pack is not
// switched on by this.
void pack_new(const fs::path& dir, const std::string& id, const std::string& name) {
    std::error_code ec;
    if (fs::exists(dir / "pack.ron", ec)) fail_with_text(fmt::format("{}: a pack is there already", dir.string()));
    auto made = create_pack_folder(dir, kro_packs::new_manifest(id, name));
    if (!made) fail_with_text(made.error());
    kro_os::print::out("made {} in {}", id, dir.string());
}

enum class Switch { Enable, Disable, Top };

// Each of the three switches needs the pack to be installed, turning one off included. Only the
// wanted change is passed on, and save applies it to the profile as it stands at that moment.
void pack_switch(const Args& args, Switch what, const std::string& id) {
    EditedProfile edited = profile_for_edit(args);
    const kro_packs::InstalledPacks installed = kro_packs::installed_packs(edited.profile);
    if (!installed.packs.contains(id)) {
        auto dir = kro_packs::packs_dir(edited.profile);
        if (!dir) fail_with_str("no packs folder: set packs_dir in the profile");
        fail_with_text(fmt::format("{}: not installed in {}", id, dir->string()));
    }
    save(edited, [&](Profile& p) {
        switch (what) {
        case Switch::Enable: kro_packs::set_enabled(p, id, true); break;
        case Switch::Disable: kro_packs::set_enabled(p, id, false); break;
        case Switch::Top: kro_packs::enable_first(p, id); break;
        }
    });
}

}  // namespace

namespace {

// One thing to copy: source is relative to the folder being migrated, destination to the new
// pack's folder.
struct MigrationRow {
    std::string_view pack;
    std::string_view source;
    std::string_view destination;
};

// The pack ids must equal those migrate passes on, since rows are picked by comparing them. A
// source may be a file or a folder, as copy_tree takes either, and a row whose source is absent is
// skipped.
constexpr MigrationRow MIGRATION[] = {
    {"local.remastered", "textures.txt", "textures/textures.txt"},
    {"local.remastered", "pngs", "textures/pngs"},
    {"local.remastered", "movies", "movies"},
    {"local.remastered", "screens", "screens"},
    {"local.remastered", "hud", "hud"},
    {"local.remastered", "looks", "looks"},
    {"local.remastered", "fonts.txt", "fonts.txt"},
    {"local.remastered", "fonts", "fonts"},
    {"local.tkqsum-test", "stadiums", "stadiums"},
};

kro_packs::Pack migrated_manifest(std::string_view id, std::string_view name, std::string_view description) {
    kro_packs::Pack p;
    p.id = std::string(id);
    p.name = std::string(name);
    p.version = "1.0.0";
    p.description = std::string(description);
    p.kind = kro_packs::Kind::Visual;
    return p;
}

// Returns true only when it made a new pack, which tells migrate whether to enter it in the
// profile. A folder already there is left alone, never merged into.
bool migrate_pack(const fs::path& packs_dir, std::string_view id, std::string_view name, std::string_view description,
                  const fs::path& from) {
    const fs::path folder = packs_dir / std::string(id);
    std::error_code ec;
    // exists follows links and is false for one that leads to nothing, so links are asked about
    // separately.
    if (fs::exists(folder, ec) || fs::is_symlink(folder, ec)) {
        kro_os::print::out("{}: {} is there already (delete it to migrate again)", id, folder.string());
        return false;
    }
    std::vector<const MigrationRow*> rows;
    for (const MigrationRow& row : MIGRATION) {
        if (row.pack == id && fs::exists(from / std::string(row.source), ec)) rows.push_back(&row);
    }
    // Rows are gathered before anything is copied, so no empty pack folder is made when there is
    // nothing to bring over.
    if (rows.empty()) {
        kro_os::print::out("{}: nothing in {} for it", id, from.string());
        return false;
    }
    std::uint64_t bytes = 0;
    for (const MigrationRow* row : rows) {
        bytes += copy_tree(from / std::string(row->source), folder / fs::path(std::string(row->destination)));
    }
    // The manifest is written after the copies, so a migration that stops partway leaves a folder
    // without pack.ron. That folder has to be deleted before another try, because the test at the
    // top refuses it.
    const fs::path manifest = folder / "pack.ron";
    if (auto written = write_text_file(manifest, kro_packs::write_manifest(migrated_manifest(id, name, description)));
        !written) {
        fail_with_text(written.error());
    }
    kro_os::print::out("{}: {} ({:.0f} MB)", id, folder.string(), static_cast<double>(bytes) / 1'000'000.0);
    // The findings are only shown: the pack is kept whatever they say, and without game data the
    // parts that need it are not checked.
    pack_report(folder, nullptr);
    return true;
}

void migrate(const Args& args, const fs::path& from) {
    std::error_code ec;
    if (!fs::is_directory(from, ec)) fail_with_text(fmt::format("{}: no such folder", from.string()));
    // The hold is taken before any copying, so a library in use stops the command while nothing
    // has been changed yet.
    EditedProfile edited = profile_for_edit(args);
    const fs::path dir = packs_folder_or_fail(edited.profile);
    const bool first = migrate_pack(
        dir, "local.remastered", "Local remaster",
        "Made from a development remastered/ folder: its textures, movies, screen layouts, HUD scenes, looks and "
        "fonts. Made from the game's own files: keep it to yourself.",
        from);
    const bool second = migrate_pack(
        dir, "local.tkqsum-test", "Thornwick summer stadium (test)",
        "The remastered tkq_sum stadium as the front end's background, made in Blender over the game's geometry: a "
        "test, kept to yourself.",
        from);
    // With no new pack the profile is not written at all.
    if (!first && !second) return;
    save(edited, [&](Profile& p) {
        // The remaster goes to the top and is on. The test stadium loses any older entry and is
        // added last and off, so it has a single entry and has to be enabled by hand: a profile of
        // A becomes remaster, A, test (off).
        if (first) kro_packs::enable_first(p, "local.remastered");
        if (second) {
            std::erase_if(p.packs, [](const kro_packs::Entry& e) { return e.id == "local.tkqsum-test"; });
            p.packs.push_back({"local.tkqsum-test", false});
        }
    });
    kro_os::print::out("{} is left as it was; the game reads the packs now", from.string());
}

// Copies a file, or a folder with what is inside it, and returns the bytes copied, which add up
// through the recursion. It ends the program when a copy fails or a folder cannot be made or
// opened.
std::uint64_t copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        // The destination may lie deeper than the source did, as textures.txt goes to
        // textures/textures.txt, so its parent folder is made first.
        if (auto made = kro_os::make_folders(to.parent_path()); !made) fail_with_text(made.error());
        // Old or new, and never from or over a FIFO or device.
        auto copied = kro_os::copy_regular(from, to);
        if (!copied) fail_with_text(copied.error());
        return *copied;
    }
    if (auto made = kro_os::make_folders(to); !made) fail_with_text(made.error());
    fs::directory_iterator it(from, ec);
    if (ec) fail_with_text(fmt::format("{}: {}", from.string(), ec.message()));
    std::uint64_t bytes = 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // Links to folders are not followed, so a link cycle cannot recurse.
        std::error_code link_ec;
        if (it->is_symlink(link_ec) && it->is_directory(link_ec)) continue;
        bytes += copy_tree(it->path(), to / it->path().filename());
    }
    return bytes;
}

}  // namespace


// Each action is matched by name and by the number of words after it, so the functions called can
// rely on their arguments being there.
void pack_command(const Args& args) {
    const std::vector<std::string>& w = args.words;
    if (w.empty()) usage_exit("pack: wants list, check, build, install, new, enable, disable, top or migrate");
    const std::string& sub = w[0];
    const std::size_t rest = w.size() - 1;
    if (sub == "list" && rest == 0) {
        pack_list();
    } else if (sub == "check" && rest == 1) {
        pack_check(args, w[1]);
    } else if (sub == "build" && rest == 1) {
        pack_build(args, w[1]);
    } else if (sub == "install" && rest == 1) {
        pack_install(args, w[1]);
    } else if (sub == "new" && rest >= 3) {
        // The words from the fourth on make up the name, so it needs no quotes: new DIR ID Big Red
        // Hat gives "Big Red Hat".
        std::string name = w[3];
        for (std::size_t i = 4; i < w.size(); ++i) name += " " + w[i];
        pack_new(w[1], w[2], name);
    } else if (sub == "enable" && rest == 1) {
        pack_switch(args, Switch::Enable, w[1]);
    } else if (sub == "disable" && rest == 1) {
        pack_switch(args, Switch::Disable, w[1]);
    } else if (sub == "top" && rest == 1) {
        pack_switch(args, Switch::Top, w[1]);
    } else if (sub == "migrate" && rest <= 1) {
        // With no folder given, "remastered" in the current folder is used.
        migrate(args, rest == 1 ? fs::path(w[1]) : fs::path("remastered"));
    } else if (sub == "list" || sub == "check" || sub == "build" || sub == "install" || sub == "new" ||
               sub == "enable" || sub == "disable" || sub == "top" || sub == "migrate") {
        // A known name gets here only when its count did not fit above. A new subcommand therefore
        // has to be added to this list as well as given a branch, or a wrong count would be told
        // as an unknown command.
        usage_exit(fmt::format("pack {}: wrong number of arguments ({})", sub, rest));
    } else {
        usage_exit(fmt::format("pack {}: no such pack command", sub));
    }
}

}  // namespace kro_game
