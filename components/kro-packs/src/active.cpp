/*
 * Works out which installed packs are on and in what order. build_active_packs chooses and reads a
 * profile file, resolve_profile matches its entries against what installed_packs found in the
 * packs folder, and init_active_packs keeps the result for the rest of the process. Problems met
 * on the way become text in warnings or messages, so the caller still gets a set, possibly an
 * empty one. Since that set is built once, init_active_packs must run before the first
 * active_packs call for its arguments to count.
 */
#include "kro_packs/active.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "files.hpp"
#include "kro_packs/archive.hpp"
#include "kro_os/print.hpp"

namespace kro_packs {

InstalledPacks installed_packs(const Profile& profile, const Environment& env) {
    InstalledPacks out;
    const auto dir = packs_dir(profile, env);
    if (!dir) return out;
    // Wherever packs are scanned, a replacement cut short becomes whole first.
    finish_replacements(*dir);
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    // A packs folder that cannot be opened counts as holding no packs, without a warning.
    if (ec) return out;
    std::vector<fs::path> folders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path folder = it->path();
        // What an install has under way is not a pack, however complete.
        if (is_install_folder(detail::name_text(folder.filename()))) continue;
        if (detail::is_file(folder / "pack.ron")) folders.push_back(folder);
    }
    // Directory order is unspecified; sorting fixes which folder wins a shared id. If folders "a"
    // and "b" both hold id x.y, "a" is kept and "b" gets the warning.
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        auto installed = read_manifest(folder);
        // A bad manifest costs only its own pack; the scan goes on.
        if (!installed) {
            out.warnings.push_back(std::move(installed.error()));
            continue;
        }
        // A copy, because the emplace below moves the pack that holds the id.
        const std::string id = installed->pack.id;
        if (auto other = out.packs.find(id); other != out.packs.end()) {
            out.warnings.push_back(fmt::format("{}: id {} is {}'s already", detail::display(folder),
                                               id, detail::display(other->second.folder)));
            continue;
        }
        out.packs.emplace(id, std::move(*installed));
    }
    return out;
}

InstalledPacks installed_packs(const Profile& profile) {
    return installed_packs(profile, Environment::from_process());
}

ActivePacks resolve_profile(Profile profile, fs::path profile_file, const Environment& env) {
    ActivePacks out;
    InstalledPacks installed = installed_packs(profile, env);
    out.warnings = std::move(installed.warnings);
    std::set<std::string> taken;
    for (const Entry& entry : profile.packs) {
        if (!entry.enabled) continue;
        // The pack is moved out and its map entry erased, so a repeated id misses here and reaches
        // the taken test. Enabled entries x.a, x.b, x.a give packs x.a, x.b and one warning.
        if (auto it = installed.packs.find(entry.id); it != installed.packs.end()) {
            taken.insert(entry.id);
            out.packs.push_back(std::move(it->second));
            installed.packs.erase(it);
        } else if (taken.contains(entry.id)) {
            // Active once, at its first place.
            out.warnings.push_back(fmt::format("{}: listed in the profile more than once", entry.id));
        } else {
            out.warnings.push_back(fmt::format("{}: listed in the profile but not installed", entry.id));
        }
    }
    // A second pass, because taken must be complete first: a pack may need one listed after it.
    // Failed checks only warn; the pack stays on.
    for (const InstalledPack& active : out.packs) {
        const Pack& p = active.pack;
        for (const std::string& other : p.requires_) {
            if (!taken.contains(other)) {
                out.warnings.push_back(fmt::format("{} needs {}, which is not on", p.id, other));
            }
        }
        for (const std::string& other : p.conflicts) {
            if (taken.contains(other)) {
                out.warnings.push_back(fmt::format("{} conflicts with {}, which is on", p.id, other));
            }
        }
        if (!engine_ok(p)) {
            out.warnings.push_back(fmt::format("{} is made for remaster {}, this is {}", p.id,
                                               p.engine, ENGINE_VERSION));
        }
    }
    out.profile = std::move(profile);
    out.profile_file = std::move(profile_file);
    return out;
}

ActivePacks resolve_profile(Profile profile, fs::path profile_file) {
    return resolve_profile(std::move(profile), std::move(profile_file), Environment::from_process());
}

// The argument wins over KRO_PROFILE, which wins over the library's profile.ron. Only that last
// one is tested for existence, so its absence is silent, while a failure to read the chosen file
// becomes a message.
BuiltActivePacks build_active_packs(const std::optional<fs::path>& profile_file, bool no_packs,
                                    const Environment& env) {
    BuiltActivePacks out;
    if (no_packs) return out;
    std::optional<fs::path> file = profile_file;
    if (!file && env.kro_profile) file = detail::utf8_path(*env.kro_profile);
    if (!file) {
        if (auto def = profile_path(env); def && detail::is_file(*def)) file = std::move(def);
    }
    if (!file) return out;
    auto profile = read_profile(*file);
    if (!profile) {
        out.messages.push_back(fmt::format("{}; no packs", profile.error()));
        return out;
    }
    out.set = resolve_profile(std::move(*profile), *file, env);
    for (const std::string& w : out.set.warnings) out.messages.push_back(fmt::format("packs: {}", w));
    return out;
}

const ActivePacks& init_active_packs(const std::optional<fs::path>& profile_file, bool no_packs,
                                     bool tell_warnings) {
    // Built once, under the guard of a function-local static.
    static const ActivePacks set = [&] {
        BuiltActivePacks built = build_active_packs(profile_file, no_packs, Environment::from_process());
        // Each warning has exactly one message, and a failed profile read leaves a message but no
        // warnings. With warnings muted, three of them give 3 - 3 = 0 lines, while a failed read
        // still gives 1 - 0 = 1.
        const std::size_t told =
            tell_warnings ? built.messages.size() : built.messages.size() - built.set.warnings.size();
        for (std::size_t i = 0; i < told; ++i) kro_os::print::err("{}", built.messages[i]);
        return std::move(built.set);
    }();
    return set;
}

const ActivePacks& active_packs() { return init_active_packs(std::nullopt, false); }

}  // namespace kro_packs
