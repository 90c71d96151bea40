#pragma once
// The "Build and play" tab's machinery: the problem count of a pack check,
// the game program beside the studio and its start, and the pack's own work
// folder for an install. Window thread only, but for the build worker of
// helpers.hpp.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kro_packs/archive.hpp"
#include "kro_packs/check.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

using BuildResult = std::expected<kro_packs::BuiltArchive, std::string>;

// One installed pack of the library, as the packs panel lists it.
struct InstalledEntry {
    std::string name;
    std::string id;
    fs::path folder;
};

// The number of error-level findings.
std::size_t problem_count(std::span<const kro_packs::Finding> findings);

// The running program's own path, or the system's error text.
std::expected<fs::path, std::string> own_program();

// The game program for a studio program: "kro-game" beside it, else in the
// build tree's game folder beside the studio's own ("../kro-game/kro-game");
// "{} is not built (...)" naming the first place when neither is a file.
std::expected<fs::path, std::string> game_program(const fs::path& studio_program);

// Starts the game's live front end, booted from its start, on a profile:
// "--profile PROFILE frontend boot", with the studio's environment, folder
// and streams. Nothing is waited for; an error text on failure.
std::optional<std::string> start_game(const fs::path& studio_program, const fs::path& profile);

// A fresh work folder "kro-studio-XXXXXX" in the system's temporary folder,
// removed with everything in it when dropped.
class WorkFolder {
public:
    static std::expected<WorkFolder, std::string> make();
    WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    ~WorkFolder();
    const fs::path& path() const { return path_; }

private:
    explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// The archive's size in megabytes of 1,000,000 bytes (0 when unknown).
double archive_megabytes(const fs::path& archive);

}  // namespace kro_studio
