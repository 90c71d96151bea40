#pragma once
// The game's save as the launcher sees it: where it lies (the game's own
// place, KRO_SAVE_DIR included), a summary of its header and slots, and the
// backups kept of it in the library's "backups" folder. Window thread;
// every failure is a text for the player.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <kro_records/save_place.hpp>

namespace kro_launcher {

// The first seven bytes of a slot.
struct SlotSummary {
    bool in_use = false;
    std::uint8_t cards = 0;
    std::uint8_t house = 0;
    std::uint8_t house_cup_place = 0;
    std::uint8_t house_cup = 0;
    std::uint8_t world_cup = 0;
    std::uint8_t world_cup_place = 0;
    friend bool operator==(const SlotSummary&, const SlotSummary&) = default;
};

struct SaveSummary {
    std::vector<SlotSummary> slots;  // file order
    std::uint32_t last_used = 0;     // counted from 1
    bool intact = false;             // the stored check holds
    friend bool operator==(const SaveSummary&, const SaveSummary&) = default;
};

// One backup: its copy of the save, its time and whether Play made it.
struct Backup {
    std::filesystem::path save;
    std::string stamp;
    bool before_playing = false;
    friend bool operator==(const Backup&, const Backup&) = default;
};

// Play keeps this many of its own backups.
inline constexpr std::size_t PLAY_BACKUPS_KEPT = 5;
// The largest save (or copy of one) read whole.
inline constexpr std::uint64_t MAX_SAVE_FILE = std::uint64_t{64} << 20;
inline constexpr std::string_view BEFORE_PLAYING = " before playing";

// The save file the game uses with this environment; none when no folder
// can be placed. The file need not exist.
std::optional<std::filesystem::path> save_file_path(const kro_records::SaveEnv& env);
std::optional<std::filesystem::path> save_file_path();

// The header and the slots' summaries. A check that does not hold is not
// an error (intact is false).
std::expected<SaveSummary, std::string> read_save(std::span<const std::uint8_t> bytes);

// The whole file, bounded by MAX_SAVE_FILE; a missing file is an error too.
std::expected<std::vector<std::uint8_t>, std::string> read_save_file(const std::filesystem::path& path);

// "YYYY-MM-DD hh-mm-ss" in UTC; a time before 1970 counts as 1970.
std::string time_stamp(std::chrono::system_clock::time_point time);

// Copies the save (and its side file, when there is one) into
// backups/STAMP[ before playing]/; Play's backups beyond the newest five
// are removed. Gives the copy's path.
std::expected<std::filesystem::path, std::string> make_backup(const std::filesystem::path& save,
                                                              const std::filesystem::path& backups,
                                                              bool before_playing,
                                                              std::chrono::system_clock::time_point now);
std::expected<std::filesystem::path, std::string> make_backup(const std::filesystem::path& save,
                                                              const std::filesystem::path& backups,
                                                              bool before_playing);

// The backups that hold a copy of the save, newest first; an unlistable
// folder gives none.
std::vector<Backup> list_backups(const std::filesystem::path& backups);

// Puts a backup's copy in place of the save: only a copy that reads as a
// save, and only after the current save has been backed up.
std::expected<void, std::string> restore_backup(const std::filesystem::path& copy, const std::filesystem::path& save,
                                                const std::filesystem::path& backups);

}  // namespace kro_launcher

namespace kro_launcher {

// The save as the Saves page last read it.
struct NoSave {
    friend bool operator==(const NoSave&, const NoSave&) = default;
};
struct UnreadableSave {
    std::string text;
    friend bool operator==(const UnreadableSave&, const UnreadableSave&) = default;
};
using SaveState = std::variant<NoSave, UnreadableSave, SaveSummary>;

// What the Saves page's dialog asks.
struct RestoreBackup {
    Backup backup;
    friend bool operator==(const RestoreBackup&, const RestoreBackup&) = default;
};
struct DeleteBackup {
    Backup backup;
    friend bool operator==(const DeleteBackup&, const DeleteBackup&) = default;
};
struct DeleteSave {
    friend bool operator==(const DeleteSave&, const DeleteSave&) = default;
};
using SavesQuestion = std::variant<RestoreBackup, DeleteBackup, DeleteSave>;

}  // namespace kro_launcher
