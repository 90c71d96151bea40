/*
 * Reads the launcher's match history and a save's rules from disk for display, falling back to
 * empty values when the file can't be used. Both loaders go through read_utf8 with a size cap,
 * then hand the text to kro_records. The two parse functions return the parse error instead, for
 * callers that want to tell it.
 */
#include "kro_launcher/history.hpp"

#include <algorithm>

#include <kro_os/file.hpp>
#include <kro_ron/text.hpp>

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

// The file as UTF-8 text, none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8(const fs::path& path, std::uint64_t max_bytes) {
    auto bytes = kro_os::read_regular(path, max_bytes);
    if (!bytes || !*bytes) return std::nullopt;
    std::string text((*bytes)->begin(), (*bytes)->end());
    if (!kro_ron::is_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::vector<kro_records::Match> load_matches(const fs::path& history, std::size_t limit) {
    if (limit == 0) return {};
    auto text = read_utf8(history, kro_records::MAX_HISTORY_FILE);
    if (!text) return {};
    std::vector<kro_records::Match> matches = kro_records::read_match_history(*text);
    // Reversed before the cut, so the end of the file survives: of five matches with a limit of 2,
    // the fifth and fourth remain, in that order.
    std::reverse(matches.begin(), matches.end());
    if (matches.size() > limit) matches.resize(limit);
    return matches;
}

std::expected<kro_records::Match, kro_ron::Error> parse_match(std::string_view line) {
    return kro_records::match_from_ron(line);
}

kro_records::Rules load_save_rules(const fs::path& save_file) {
    auto text = read_utf8(side_file_path(save_file), MAX_SIDE_FILE);
    if (!text) return {};
    auto rules = parse_save_rules(*text);
    if (!rules) return {};
    return std::move(rules->rules);
}

std::expected<kro_records::SaveRules, kro_ron::Error> parse_save_rules(std::string_view text) {
    return kro_records::save_rules_from_ron(text);
}

}  // namespace kro_launcher
