/*
 * Reads the match history and the rules side file of a save, both of which may be absent or
 * damaged. load_matches reads only the end of the history, parses it, drops records with oversized
 * texts and returns the last ones first. history_stamp gives a cheap value to compare, so that a
 * caller can tell whether a new read is needed. The load functions turn a failure into an empty
 * result, while the parse functions hand the parser's error on.
 */
#include "kro_launcher/files/history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <kro_os/file.hpp>
#include <kro_ron/text.hpp>

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

// The file as UTF-8 text, none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8(const fs::path& path, std::uint64_t max_bytes) {
    auto bytes = kro_os::read_regular(path, max_bytes);
    // The result has two layers: the outer one fails on a read error, the inner one is empty when
    // there is no file.
    if (!bytes || !*bytes) return std::nullopt;
    std::string text((*bytes)->begin(), (*bytes)->end());
    if (!kro_ron::is_utf8(text)) return std::nullopt;
    return text;
}

// One text over its cap rejects the whole match. Sizes are in bytes, and a text exactly at the cap
// passes.
bool within_caps(const kro_records::Match& m) {
    const auto fits = [](const std::string& s) { return s.size() <= MAX_MATCH_TEXT; };
    if (!fits(m.when) || !fits(m.stadium) || !fits(m.teams[0]) || !fits(m.teams[1]) || !fits(m.kind)) return false;
    const auto rule_fits = [](const std::string& s) { return s.size() <= MAX_RULE_TEXT; };
    return std::all_of(m.rules.begin(), m.rules.end(),
                       [&](const auto& r) { return rule_fits(r.first) && rule_fits(r.second); });
}

// The last `tail` bytes of a regular file, from the start of the first line
// that begins in them; none when it cannot be read.
std::optional<std::string> read_tail(const fs::path& path, std::uint64_t tail) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type is then
    // checked on the open descriptor, so it holds for the very file that is read.
    kro_os::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // With 1000 bytes and a tail of 300, reading starts at byte 700; a file no longer than the
    // tail is read from 0.
    const std::uint64_t from = size > tail ? size - tail : 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A file that shrank during the read gives fewer bytes than its size promised; the unused
    // zeros are cut off.
    text.resize(got);
    if (from > 0) {
        // The line cut by the start of the tail is not read (unless the byte
        // before the tail ended a line).
        char before = '\n';
        if (::pread(fd.get(), &before, 1, static_cast<off_t>(from - 1)) != 1) return std::nullopt;
        // In the example of 1000 bytes, byte 699 decides. If it is no newline, everything up to
        // and including the first newline goes, and a tail without a newline becomes empty. This
        // also removes a UTF-8 character split by the cut, which would make load_matches refuse
        // the whole text.
        if (before != '\n') {
            const std::size_t nl = text.find('\n');
            text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
        }
    }
    return text;
}

}  // namespace

std::vector<kro_records::Match> load_matches(const fs::path& history, std::size_t limit) {
    if (limit == 0) return {};
    auto text = read_tail(history, MATCH_TAIL);
    if (!text || !kro_ron::is_utf8(*text)) return {};
    std::vector<kro_records::Match> matches = kro_records::read_match_history(*text);
    // Oversized matches go before the limit is applied, so they take no place in it. With A, B, C
    // in the file and a limit of 2, the result is C, B.
    std::erase_if(matches, [](const kro_records::Match& m) { return !within_caps(m); });
    std::reverse(matches.begin(), matches.end());
    if (matches.size() > limit) matches.resize(limit);
    return matches;
}

std::optional<HistoryStamp> history_stamp(const fs::path& history) {
    struct stat st {};
    if (::stat(history.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The inode number tells apart a file that was replaced by another of the same size and time.
    return HistoryStamp{static_cast<std::uintmax_t>(st.st_size),
                        std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                        static_cast<std::uint64_t>(st.st_ino)};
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
