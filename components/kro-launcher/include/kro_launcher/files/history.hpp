#pragma once
// The launcher's reading of the game's records: the match history
// "matches.ron" of the library folder and the save's side file. Neither
// reader fails: what does not read is an empty list.

#include <cstddef>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kro_records/match.hpp>
#include <kro_records/rules.hpp>
#include <kro_records/save_place.hpp>

namespace kro_launcher {

// The largest side file read.
inline constexpr std::uint64_t MAX_SIDE_FILE = std::uint64_t{1} << 20;

// Only the end of matches.ron is read for the newest matches: the lines
// that begin in its last MATCH_TAIL bytes.
inline constexpr std::uint64_t MATCH_TAIL = std::uint64_t{1} << 20;
// Longest text of a match shown (when, stadium, team, kind) and longest id
// or version of a rule; a match past them is not shown. A pack's id names
// its folder, so no id a pack may have passes MAX_RULE_TEXT. However many
// rules a match has (the tail bounds them), it is kept; a row names the
// first SHOWN_MATCH_RULES and counts the rest.
inline constexpr std::size_t MAX_MATCH_TEXT = 64;
inline constexpr std::size_t MAX_RULE_TEXT = 4096;
inline constexpr std::size_t SHOWN_MATCH_RULES = 8;

// The newest `limit` readable matches, newest first, from the file's end.
// A missing file, one that does not read, or a line that is not UTF-8 or
// passes a cap gives none. Any thread.
std::vector<kro_records::Match> load_matches(const std::filesystem::path& history, std::size_t limit);

// What tells one state of matches.ron from another: its size, its change
// time and its file. None when it is missing or not a regular file.
struct HistoryStamp {
    std::uintmax_t size = 0;
    std::int64_t changed_ns = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const HistoryStamp&, const HistoryStamp&) = default;
};
std::optional<HistoryStamp> history_stamp(const std::filesystem::path& history);

// One reading of matches.ron on a worker: the stamp it was read at and the
// newest ten matches.
struct MatchesRead {
    std::optional<HistoryStamp> stamp;
    std::vector<kro_records::Match> newest;
    std::optional<std::string> failure;  // the worker threw
};
inline constexpr std::size_t RECENT_MATCHES = 10;

// One history line: one Match value and nothing but white space after it.
std::expected<kro_records::Match, kro_ron::Error> parse_match(std::string_view line);

using kro_records::side_file_path;

// The Gameplay packs of the save's side file; empty when it is missing or
// does not read.
kro_records::Rules load_save_rules(const std::filesystem::path& save_file);
std::expected<kro_records::SaveRules, kro_ron::Error> parse_save_rules(std::string_view text);

}  // namespace kro_launcher
