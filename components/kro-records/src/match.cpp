/*
 * Turns a finished match into one line of RON text and back, and keeps those lines in a file that
 * grows at its end. Control runs from record_match through record_match_in, which takes the folder
 * hold and then the write lock, to append_match, which stamps the time, serializes and appends.
 * Reading goes the other way: the file's bytes are split into lines and each goes through
 * match_from_ron by itself. Failures travel up as text, with "match log: " put in front by
 * record_match_in and the printing left to record_match.
 */
#include "kro_records/match.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "kro_packs/active.hpp"
#include "kro_packs/library_lock.hpp"
#include "kro_packs/profile.hpp"
#include "kro_os/file.hpp"
#include "text_form.hpp"
#include "kro_os/print.hpp"

namespace kro_records {

namespace fs = std::filesystem;

namespace {

using kro_os::Fd;
using kro_os::failure;

// Whether the file holds bytes and its last one is not a line feed.
bool ends_mid_line(int fd) {
    struct stat st;
    // An empty file has no last byte, and the offset st_size - 1 would be negative. A failed fstat
    // also answers false, so no extra line feed is added.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    char last = '\n';
    ssize_t n;
    do {
        // pread needs a descriptor open for reading, which is why append_match opens with O_RDWR
        // although it only adds text. A call interrupted by a signal is repeated.
        n = ::pread(fd, &last, 1, st.st_size - 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 && last != '\n';
}

}  // namespace

std::chrono::sys_seconds clock_now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string format_when(std::chrono::sys_seconds now) {
    using namespace std::chrono;
    if (now < sys_seconds{}) now = sys_seconds{};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    // After the clamp the rest of the day lies between 0 and 86399 seconds. For 1709283900 the day
    // is number 19783, the rest is 32700 seconds, and the text is "2024-03-01 09-05-00".
    const hh_mm_ss<seconds> time{now - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::expected<std::string, kro_ron::Error> match_to_ron(const Match& match) {
    kro_ron::Writer w(kro_ron::COMPACT);
    w.begin_struct("Match");
    w.field("when"), w.write_string(match.when);
    w.field("stadium"), w.write_string(match.stadium);
    w.field("teams"), text_form::write_pair(w, match.teams[0], match.teams[1]);
    w.field("score");
    w.begin_tuple();
    w.write_int(match.score[0]);
    w.write_int(match.score[1]);
    w.end_tuple();
    w.field("kind"), w.write_string(match.kind);
    w.field("rules"), text_form::write_rules(w, match.rules);
    w.end_struct();
    return std::move(w).finish();
}

std::expected<Match, kro_ron::Error> match_from_ron(std::string_view text) {
    kro_ron::Reader r(text);
    Match out;
    // The position of a name here is the case number in the switch below, so the two must be
    // changed together.
    static constexpr std::string_view FIELDS[] = {"when", "stadium", "teams",
                                                  "score", "kind", "rules"};
    kro_ron::StructReader s(r, "Match", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: out.when = r.read_string(); break;
        case 1: out.stadium = r.read_string(); break;
        case 2: out.teams = text_form::read_pair(r); break;
        case 3:
            r.read_tuple(2, [&](std::size_t i) { out.score[i] = r.read_int<std::int64_t>(); });
            break;
        case 4: out.kind = r.read_string(); break;
        case 5: out.rules = text_form::read_rules(r); break;
        }
    }
    // The reads above are not checked one by one; r.finish() below is the single place where this
    // function turns a problem into an error.
    for (std::size_t i = 0; i < std::size(FIELDS); ++i) s.require(i);
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return out;
}

std::vector<Match> read_match_history(std::string_view text) {
    std::vector<Match> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        // Without a line feed nl is npos and substr takes all that is left, so a last line without
        // its line end is still tried. For "A\nB" the first pass gives "A" and leaves "B", the
        // second gives "B" and leaves nothing.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Lines ending in CR LF read like those ending in LF. A CR at the end of an unterminated
        // last line is kept.
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Each line is checked on its own (UTF-8 included): a damaged line
        // costs only its record.
        if (auto m = match_from_ron(line)) out.push_back(std::move(*m));
    }
    return out;
}

std::vector<Match> read_match_history_file(const fs::path& path) {
    auto bytes = kro_os::read_regular(path, MAX_HISTORY_FILE);
    // Two layers are tested, the outer result first because the inner one may be looked at only
    // when the outer holds a value.
    if (!bytes || !*bytes) return {};
    return read_match_history(
        std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
}

std::expected<void, std::string> append_match(const fs::path& path, std::string_view stadium,
                                              const std::array<std::string, 2>& teams,
                                              std::array<std::int32_t, 2> score,
                                              std::string_view kind, const Rules& rules,
                                              std::chrono::sys_seconds now) {
    Match match{format_when(now), std::string(stadium), teams, {score[0], score[1]},
                std::string(kind), rules};
    // Serializing comes before any file work, so a match that cannot be written as text leaves no
    // new folder or file behind.
    auto line = match_to_ron(match);
    if (!line) return std::unexpected(line.error().to_string());
    line->push_back('\n');

    // A bare file name has an empty parent path, and there is then no folder to create.
    if (fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", parent.string(), ec.message()));
    }
    // Opened without waiting, and refused unless it is a regular file: the
    // log is never written into a FIFO or a device.
    Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (fd.get() < 0) return std::unexpected(failure(path, errno));
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so the file tested is the very
    // one written to.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(failure(path, errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: not a regular file", path.string()));
    // The line feed joins the record in one buffer and both go out in the same write_all call. A
    // leftover such as "Match(wh" thus becomes a line of its own, which read_match_history passes
    // over.
    if (ends_mid_line(fd.get())) line->insert(line->begin(), '\n');

    if (auto w = kro_os::write_all(fd.get(), path, *line); !w) return w;
    // Closed by hand because close can report a late write error, which would otherwise go
    // unnoticed.
    if (int err = fd.close(); err != 0) return std::unexpected(failure(path, err));
    return {};
}

std::expected<void, std::string> append_match(const fs::path& path, std::string_view stadium,
                                              const std::array<std::string, 2>& teams,
                                              std::array<std::int32_t, 2> score,
                                              std::string_view kind) {
    return append_match(path, stadium, teams, score, kind,
                        gameplay_rules(kro_packs::active_packs().packs), clock_now());
}

std::optional<std::string> record_match_in(const std::optional<fs::path>& library,
                                           std::string_view stadium,
                                           const std::array<std::string, 2>& teams,
                                           std::array<std::int32_t, 2> score,
                                           std::string_view kind, const Rules& rules,
                                           std::chrono::sys_seconds now, std::chrono::milliseconds hold_wait) {
    // No library counts as nothing to do, so the caller sees the same empty result as after a
    // successful append.
    if (!library) return std::nullopt;
    // The library's hold, as every writer of it takes: free or lent, at
    // once; held by another writer, asked again for a short while (a pack
    // command ends soon); held past that (a launcher window on this
    // library), the file is left as it is and the line names the holder.
    const auto held = kro_packs::hold_folder_within(*library, hold_wait);
    if (!held) return fmt::format("match log: {}; the match is not recorded", held.error());
    // One write of the library: a studio or launcher sharing a lent hold
    // may be writing it too.
    const auto lock = kro_packs::lock_library_write(*library);
    if (!lock) return fmt::format("match log: {}; the match is not recorded", lock.error());
    // The hold and the lock are locals that last until the return, so looking at the last byte and
    // appending both happen under them.
    auto done = append_match(*library / "matches.ron", stadium, teams, score, kind, rules, now);
    if (!done) return "match log: " + done.error();
    return std::nullopt;
}

void record_match(std::string_view stadium, const std::array<std::string, 2>& teams,
                  std::array<std::int32_t, 2> score, std::string_view kind) {
    const auto library = kro_packs::library_dir();
    if (!library) return;
    // The rules and the time are taken here, at the moment of recording, and a failure ends as a
    // printed line without reaching the caller.
    if (auto line = record_match_in(library, stadium, teams, score, kind,
                                    gameplay_rules(kro_packs::active_packs().packs), clock_now())) {
        kro_os::print::err("{}", line->c_str());
    }
}

}  // namespace kro_records
