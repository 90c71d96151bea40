#pragma once
// The library folder and the player's profile, profile.ron: which packs are
// on and in which order, and the pack orders saved under a name.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro_packs {

namespace fs = std::filesystem;

struct Entry {
    std::string id;
    bool enabled = true;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Loadout {
    std::string name;
    std::vector<Entry> packs;
    friend bool operator==(const Loadout&, const Loadout&) = default;
};

struct Profile {
    std::optional<fs::path> data;
    std::optional<fs::path> exe;
    std::optional<fs::path> packs_dir;
    // Priority order: the first entry's pack lies over all later ones.
    std::vector<Entry> packs;
    std::vector<Loadout> loadouts;
    friend bool operator==(const Profile&, const Profile&) = default;
};

// The environment variables this subsystem reads; a variable that is set to
// the empty text is set.
struct Environment {
    std::optional<std::string> kro_library{};    // KRO_LIBRARY
    std::optional<std::string> appdata{};        // APPDATA
    std::optional<std::string> xdg_data_home{};  // XDG_DATA_HOME
    std::optional<std::string> home{};           // HOME
    std::optional<std::string> kro_profile{};    // KRO_PROFILE

    static Environment from_process();
};

// KRO_LIBRARY unchanged; else APPDATA joined with "KRORemastered"; else,
// outside Windows, "kro-remastered" in $XDG_DATA_HOME (when absolute) or in
// ~/.local/share; else none. Creates and checks nothing.
std::optional<fs::path> library_dir(const Environment& env);
std::optional<fs::path> library_dir();
// "profile.ron" in the library folder.
std::optional<fs::path> profile_path(const Environment& env);
std::optional<fs::path> profile_path();
// The profile's own packs folder, else "packs" in the library folder.
std::optional<fs::path> packs_dir(const Profile& profile, const Environment& env);
std::optional<fs::path> packs_dir(const Profile& profile);

// The most a profile file may hold: some forty thousand pack entries, in its
// list and its saved orders. A larger file is refused by its size before it
// is read, and a profile that would be larger is not written.
inline constexpr std::size_t PROFILE_MAX_BYTES = std::size_t{4} << 20;

// The record of a profile text, paths as written.
std::expected<Profile, std::string> parse_profile(std::string_view text);
// Reads a profile file; relative paths are joined onto the file's folder.
// Errors are "{path}: {error}".
std::expected<Profile, std::string> read_profile(const fs::path& path);
// The pretty RON text, ending with ")"; fails for a path that is not UTF-8.
std::expected<std::string, std::string> to_pretty_ron(const Profile& profile);
// Writes the text and one line feed, creating missing folders. The file is
// saved through a temporary file of this writer's own beside it, renamed into
// place; errors are "{file}: {reason}".
std::expected<void, std::string> write_profile(const Profile& profile, const fs::path& path);

// Removes every entry of the id and puts it, on, at the front.
void enable_first(Profile& profile, std::string_view id);
// Sets the first entry of the id, or puts a new one at the front.
void set_enabled(Profile& profile, std::string_view id, bool enabled);

}  // namespace kro_packs
