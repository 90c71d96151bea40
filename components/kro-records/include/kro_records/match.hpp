#pragma once
// The match history: one compact Match line per match played through the
// front end, appended to matches.ron in the library folder.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_records/rules.hpp"
#include "kro_ron/error.hpp"

namespace kro_records {

struct Match {
    std::string when;  // UTC, "2024-03-01 09-05-00"
    std::string stadium;
    std::array<std::string, 2> teams;
    std::array<std::int64_t, 2> score{};  // in the order of teams
    std::string kind;                     // the match description's name
    Rules rules;
    friend bool operator==(const Match&, const Match&) = default;
};

// "YYYY-MM-DD hh-mm-ss" of the UTC calendar; a time before 1970 counts as
// 1970-01-01 00-00-00.
std::string format_when(std::chrono::sys_seconds now);
// The system clock in whole seconds (floored).
std::chrono::sys_seconds clock_now();

// One compact line, no line end.
std::expected<std::string, kro_ron::Error> match_to_ron(const Match& match);
// All six fields required.
std::expected<Match, kro_ron::Error> match_from_ron(std::string_view text);

// The records of a matches.ron text, oldest first; lines that do not read
// (empty, cut short, damaged) are passed over.
std::vector<Match> read_match_history(std::string_view text);
// The largest matches.ron read.
inline constexpr std::uint64_t MAX_HISTORY_FILE = std::uint64_t{256} << 20;

// The same for the file; a missing or unreadable file (or one that is not a
// regular file, or is larger than MAX_HISTORY_FILE) is an empty history.
std::vector<Match> read_match_history_file(const std::filesystem::path& path);

// Appends the match's line, made at the time now, creating the file and its
// folders when missing. A file whose last byte is not a line feed gets one
// first, so a line cut short cannot swallow the new record.
std::expected<void, std::string> append_match(const std::filesystem::path& path,
                                              std::string_view stadium,
                                              const std::array<std::string, 2>& teams,
                                              std::array<std::int32_t, 2> score,
                                              std::string_view kind, const Rules& rules,
                                              std::chrono::sys_seconds now);

// The same at the system clock with the rules of the process's active pack set.
std::expected<void, std::string> append_match(const std::filesystem::path& path,
                                              std::string_view stadium,
                                              const std::array<std::string, 2>& teams,
                                              std::array<std::int32_t, 2> score,
                                              std::string_view kind);

// How long a history write waits for the library's hold that another
// writer has.
inline constexpr std::chrono::milliseconds HISTORY_HOLD_WAIT{2000};

// Appends to matches.ron in the library folder, if there is one, under the
// library's hold (kro_packs::hold_folder; a lent one is taken), waiting at
// most hold_wait while another writer has it. Gives the line ("match log:
// ...") to report on failure; a hold still elsewhere names its holder and
// leaves the file as it is.
std::optional<std::string> record_match_in(const std::optional<std::filesystem::path>& library,
                                           std::string_view stadium,
                                           const std::array<std::string, 2>& teams,
                                           std::array<std::int32_t, 2> score,
                                           std::string_view kind, const Rules& rules,
                                           std::chrono::sys_seconds now,
                                           std::chrono::milliseconds hold_wait = HISTORY_HOLD_WAIT);
// The front end's recording of a finished match or challenge: the library
// folder of the process environment, the active pack set's rules, the system
// clock; a failure is one line on standard error.
void record_match(std::string_view stadium, const std::array<std::string, 2>& teams,
                  std::array<std::int32_t, 2> score, std::string_view kind);

}  // namespace kro_records
