#pragma once
// The "Build and play" tab's machinery: the problem count of a pack check,
// the game program beside the studio and its start, and the pack's own work
// folder for an install. Window thread only, but for the build worker of
// helpers.hpp.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// The game data and mods folders the studio was started on, handed to the
// game it starts.
struct GameFolders {
    std::optional<fs::path> data;
    std::vector<fs::path> mods;
};

// A started game as the studio follows it: once it ends, how it failed
// (its last line on standard error and its exit status), if it did.
struct GameRun {
    std::mutex mutex;
    bool ended = false;
    std::optional<std::string> failure;
};

// The longest line of the game's standard error kept for the status line.
inline constexpr std::size_t MAX_GAME_LINE = 400;

// The words the game is started with: "--profile PROFILE", "--data DIR" and
// one "--mods DIR" per mods folder (absolute), then "frontend boot".
std::vector<std::string> game_words(const fs::path& game, const fs::path& profile, const GameFolders& folders);

// Starts the game's live front end, booted from its start, on a profile with
// the studio's game folders, its environment and folder; its standard error
// is passed on to the studio's and its last line kept, and run learns how it
// ended. Nothing is waited for here; an error text on failure.
std::optional<std::string> start_game(const fs::path& studio_program, const fs::path& profile,
                                      const GameFolders& folders, std::shared_ptr<GameRun> run);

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

// The studio's one build of a pack's archive: refused (with the one line of
// build_refusal) when the archive would lie inside the pack it is made from.
std::expected<kro_packs::BuiltArchive, std::string> build_pack(const fs::path& pack_folder, const fs::path& output);

// The studio's one install of an archive built from the pack folder (of
// that id) into the packs folder: refused when it would replace, remove or
// write into the pack folder itself.
std::expected<kro_packs::InstalledPack, std::string> install_pack(const fs::path& pack_folder, const fs::path& archive,
                                                                  const fs::path& packs_folder, const std::string& id);

// The archive's size in megabytes of 1,000,000 bytes (0 when unknown).
double archive_megabytes(const fs::path& archive);

}  // namespace kro_studio
