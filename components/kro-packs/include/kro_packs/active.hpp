#pragma once
// The installed packs of the packs folder, the active pack set that a
// profile resolves to, and the one process-wide set.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"

namespace kro_packs {

namespace fs = std::filesystem;

struct InstalledPacks {
    std::map<std::string, InstalledPack> packs;  // by id
    std::vector<std::string> warnings;
};

struct ActivePacks {
    Profile profile;
    // The packs that are on, in profile order: the first lies over the others.
    std::vector<InstalledPack> packs;
    std::vector<std::string> warnings;
    std::optional<fs::path> profile_file;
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
// on standard error (without their line feeds).
struct BuiltActivePacks {
    ActivePacks set;
    std::vector<std::string> messages;
};
BuiltActivePacks build_active_packs(const std::optional<fs::path>& profile_file, bool no_packs,
                                    const Environment& env);

// The process-wide set, built on the first call of either function from that
// call's arguments and never rebuilt; its messages are printed once.
const ActivePacks& init_active_packs(const std::optional<fs::path>& profile_file, bool no_packs);
const ActivePacks& active_packs();

}  // namespace kro_packs
