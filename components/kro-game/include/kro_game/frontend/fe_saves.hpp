#pragma once
// The front end's save device: the save image kept as a file in the folder
// and under the name that the original game itself uses, so either program
// continues the other's progress, with a side file beside it that lists the
// Gameplay packs that were on while progress was saved.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_records/rules.hpp"
#include "kro_records/save_place.hpp"

namespace kro_game::fe_saves {

// The save's place and its side file are shared with the launcher.
using kro_records::GAME_FOLDER;
using kro_records::SAVES_ROOT;
using kro_records::SIDE_FILE_SUFFIX;
using kro_records::SaveFiles;
using kro_records::SaveEnv;
using kro_records::save_files;
using kro_records::side_file_path;

// The largest side file read; a larger one counts as damaged.
inline constexpr std::uint64_t MAX_SIDE_FILE = std::uint64_t{1} << 20;

// The rules of the save's side file; missing, unreadable, not UTF-8 or not
// a SaveRules text gives an empty list.
kro_records::Rules read_side_rules(const std::filesystem::path& save_file);

struct CheckResult {
    bool usable = false;
    std::uint64_t free_space = 0;
    friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

// A failed read of the save image: kind 0 the file cannot be opened, 1
// reading it failed.
struct ReadFailure {
    std::uint32_t kind = 0;
    std::string to_string() const { return kind == 0 ? "cannot open the save" : "cannot read the save"; }
    friend bool operator==(const ReadFailure&, const ReadFailure&) = default;
};

// Results of write.
inline constexpr std::uint32_t WRITE_NOT_CREATED = 0;
inline constexpr std::uint32_t WRITE_FAILED = 1;
inline constexpr std::uint32_t WRITE_DONE = 2;

// The script machine's save device over the files. Used only by the thread
// that runs the script machine; holds no open files between calls.
class FileSaveDevice {
public:
    SaveFiles files;
    // The Gameplay packs that are on, the profile's last pack first; fixed
    // when the device is built.
    kro_records::Rules gameplay_packs;
    // Where the side file's problems go ("save rules: ..."), one line
    // without its line feed; unset: standard error.
    std::function<void(std::string_view)> warn;

    // Makes the folder with its parents; usable when it exists afterwards.
    // The device sets no limit on the free space.
    CheckResult check() const;
    // Whether the save file opens for reading.
    bool exists() const;
    // The save file from its start, at most max_bytes.
    std::expected<std::vector<std::uint8_t>, ReadFailure> read(std::uint64_t max_bytes) const;
    // Saves the image (a temporary file beside it, flushed and renamed, so a
    // write cut short leaves the old save whole), then records the Gameplay
    // packs in the side file. WRITE_DONE whatever happens to the side file.
    std::uint32_t write(std::span<const std::uint8_t> image) const;
    // Deletes the save file and then, ignoring failures, its side file.
    bool remove() const;

    // The side file step of a save that was written.
    void record_rules() const;
};

// The device at the place that the environment gives, with these packs.
std::optional<FileSaveDevice> save_folder(const SaveEnv& env, kro_records::Rules gameplay_packs);
// The same with the process's environment and active pack set.
std::optional<FileSaveDevice> save_folder();

}  // namespace kro_game::fe_saves

template <>
struct fmt::formatter<kro_game::fe_saves::ReadFailure> : fmt::formatter<std::string> {
    auto format(const kro_game::fe_saves::ReadFailure& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
