#pragma once
// The installed packs of the packs folder, the active pack set that a
// profile resolves to, and the one process-wide set.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kro_packs/index.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "kro_packs/shaders.hpp"

namespace kro_packs {

namespace fs = std::filesystem;

struct InstalledPacks {
    std::map<std::string, InstalledPack> packs;  // by id
    std::vector<std::string> warnings;
};

// A material shader or post pass with the pack it comes from.
struct PackMaterial {
    std::string id;
    fs::path shaders_dir;
    Material material;
};
struct PackPost {
    std::string id;
    fs::path shaders_dir;
    Post post;
};

struct ActivePacks {
    Profile profile;
    // The packs that are on, in profile order: the first lies over the others.
    std::vector<InstalledPack> packs;
    std::vector<std::string> warnings;
    std::optional<fs::path> profile_file;

    // List queries, last pack of the profile first unless said otherwise.
    // The "disc" folders, mounted over the game data in this order.
    std::vector<fs::path> disc_dirs() const;
    std::vector<fs::path> screens_dirs() const;
    std::vector<fs::path> font_lists() const;
    std::vector<fs::path> texture_lists() const;
    // Profile order.
    std::vector<fs::path> movie_dirs() const;
    // The "cli" scripts of "tuning" of the Gameplay packs.
    std::vector<fs::path> tuning_files() const;
    std::vector<fs::path> team_tuning(std::string_view team) const;
    // Profile order; within a pack, the order of its shaders.ron.
    std::vector<PackMaterial> shader_materials() const;
    std::vector<PackPost> post_passes() const;

    // First-match queries, in profile order. A hud or stadium name that is
    // empty, "." or "..", or holds "/" or "\\", finds nothing.
    std::optional<fs::path> hud_file(std::string_view name) const;
    std::optional<fs::path> look_file(std::string_view stadium) const;
    std::optional<fs::path> model_file(std::string_view game_path) const;
    std::optional<fs::path> first_screens_dir() const;
    // None when the first pack that has the stadium's path has no folder there.
    std::optional<fs::path> stadium_dir(std::string_view stadium) const;

    // The index keys of the active packs with the ids providing each.
    ProviderMap providers() const;
    // The keys that more than one active pack provides.
    OverlapList overlaps() const;
};

// Scans the profile's packs folder; problems become warnings.
InstalledPacks installed_packs(const Profile& profile, const Environment& env);
InstalledPacks installed_packs(const Profile& profile);

// The enabled, installed packs of the profile in its order, with the scan's
// warnings, then the not-installed ones, then per pack its requires,
// conflicts and engine warnings.
ActivePacks resolve_profile(Profile profile, fs::path profile_file, const Environment& env);
ActivePacks resolve_profile(Profile profile, fs::path profile_file);

// What building the process-wide set gives: the set and the lines it prints
// on standard error (without their line feeds), the set's warnings last.
struct BuiltActivePacks {
    ActivePacks set;
    std::vector<std::string> messages;
};
BuiltActivePacks build_active_packs(const std::optional<fs::path>& profile_file, bool no_packs,
                                    const Environment& env);

// The process-wide set, built on the first call of either function from that
// call's arguments and never rebuilt; its messages are printed once. A caller
// that shows the set's warnings itself (pack list) passes tell_warnings false:
// a profile that cannot be read is still told.
const ActivePacks& init_active_packs(const std::optional<fs::path>& profile_file, bool no_packs,
                                     bool tell_warnings = true);
const ActivePacks& active_packs();

}  // namespace kro_packs
