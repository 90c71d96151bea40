#pragma once
// The launcher's reading of the game's records: the match history
// "matches.ron" of the library folder and the save's side file. Neither
// reader fails: what does not read is an empty list. Window thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include <kro_records/match.hpp>
#include <kro_records/rules.hpp>
#include <kro_records/save_place.hpp>

namespace kro_launcher {

// The largest side file read.
inline constexpr std::uint64_t MAX_SIDE_FILE = std::uint64_t{1} << 20;

// The newest `limit` readable matches, newest first. A missing file, one
// that does not read or is not UTF-8 gives none.
std::vector<kro_records::Match> load_matches(const std::filesystem::path& history, std::size_t limit);

// One history line: one Match value and nothing but white space after it.
std::expected<kro_records::Match, kro_ron::Error> parse_match(std::string_view line);

using kro_records::side_file_path;

// The Gameplay packs of the save's side file; empty when it is missing or
// does not read.
kro_records::Rules load_save_rules(const std::filesystem::path& save_file);
std::expected<kro_records::SaveRules, kro_ron::Error> parse_save_rules(std::string_view text);

}  // namespace kro_launcher
