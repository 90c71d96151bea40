#pragma once
// Identifying the player's copy of the original game: the edition list, the
// program-file check and the game-folder check with their verdict texts.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kro_launcher {

namespace fs = std::filesystem;

// The edition list built into the launcher (its text, CRLF line ends).
extern const std::string_view EDITION_LIST;

// The shared progress of one long job. The worker writes; the window thread
// reads. The stage text is behind the lock, the counters are atomics.
struct Progress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};  // 0 while unknown
    std::atomic<bool> stop{false};

    void set_stage(std::string text) {
        std::lock_guard lock(mutex_);
        stage_ = std::move(text);
    }
    std::string stage() const {
        std::lock_guard lock(mutex_);
        return stage_;
    }

private:
    mutable std::mutex mutex_;
    std::string stage_;
};

struct Edition {
    std::string id;
    std::string name;
    std::vector<std::string> exe_digests;     // lower case, list order
    std::map<std::string, std::string> files;  // key -> lower-case digest
};

// Reads one edition list; errors are "line {}: {}" and "no `edition` line".
std::expected<Edition, std::string> parse_edition_list(std::string_view text);
// The editions of the built-in list.
std::vector<Edition> shipped_editions();

// "\" to "/", leading "/" removed, ASCII letters lower-cased.
std::string normalise_list_path(std::string_view path);

// The folder's first entry whose name equals `name` with ASCII case ignored.
std::optional<fs::path> find_entry_ignoring_case(const fs::path& folder, std::string_view name);

// Per expected name, the file name of the folder's entry that matches it with
// ASCII case ignored, or an empty text.
std::vector<std::string> found_file_names(const fs::path& folder,
                                          const std::vector<std::string>& expected);

// The required entries of a game folder, and the digested ones.
extern const std::vector<std::string_view> REQUIRED_ENTRIES;
extern const std::vector<std::string_view> DIGESTED_ENTRIES;

// (key, full path) of every file under the digested entries, by key. A folder
// reached again through a link is not walked twice.
std::vector<std::pair<std::string, fs::path>> list_game_files(const fs::path& game_dir);

// (key, SHA-256 as lower-case hex) of those files, by key; "stopped" when the
// progress's stop flag is set.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> write_hashes(
    const fs::path& game_dir, Progress& progress);

// The speech language a key belongs to ("audio/{language}/…").
std::optional<std::string> speech_language(std::string_view key);

struct EditionScore {
    std::size_t matching = 0;
    std::size_t total = 0;
    const Edition* edition = nullptr;
};

EditionScore score_edition(const std::vector<std::string>& languages,
                           const std::map<std::string, std::string>& files, const Edition& edition);
std::optional<EditionScore> best_edition(std::span<const Edition> editions,
                                         const std::vector<std::string>& languages,
                                         const std::map<std::string, std::string>& files);

struct Verified {
    std::string edition;
};
struct Untested {};
struct NotTheExe {
    std::string reason;
};
using ExeOutcome = std::variant<Verified, Untested, NotTheExe>;

struct ExeVerdict {
    ExeOutcome outcome;
    fs::path path;
    std::string sha256;  // empty when the file did not read
    std::size_t load_sets = 0;

    // Verified or Untested: the file is the game's program.
    bool readable() const { return !std::holds_alternative<NotTheExe>(outcome); }
};

struct GameVerdict {
    fs::path path;
    std::vector<std::string> missing_required;
    std::vector<std::string> speech;
    std::vector<std::string> changed;
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::optional<std::pair<std::string, std::string>> edition;  // id, name
    std::size_t matching = 0;
    std::uint64_t bytes = 0;
    bool verified = false;
};

ExeVerdict check_exe(const fs::path& path);
ExeVerdict check_exe(const fs::path& path, std::span<const Edition> editions);

std::expected<GameVerdict, std::string> check_game(const fs::path& dir, Progress& progress);
std::expected<GameVerdict, std::string> check_game(const fs::path& dir, Progress& progress,
                                                   std::span<const Edition> editions);

std::string exe_verdict_text(const ExeVerdict& verdict);
std::string game_verdict_text(const GameVerdict& verdict);

}  // namespace kro_launcher
