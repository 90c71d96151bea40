/*
 * Identifies a game folder and a program file against a list of known editions by SHA-256 digest.
 * Paths from the edition list and from the disk both pass through normalise_list_path, so a file
 * is found by its key whatever its case or slashes. check_game first tests the required entries,
 * then hashes the tree, picks the edition with the most matching files and sorts the differences
 * into changed, missing and extra. check_exe hashes one file and also demands that two of its
 * tables parse. Progress is shared with the caller, who reads the counters and can set stop. The
 * last functions turn verdicts into sentences.
 */
#include "kro_launcher/game/game_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fmt/std.h>

#include <kro_formats/exe_tables.hpp>
#include <kro_os/file.hpp>
#include <kro_formats/text_helpers.hpp>
#include <kro_formats/util.hpp>

#include "kro_launcher/net/encode.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "files/read_chunks.hpp"
#include "files/sha256.hpp"
#include "kro_os/print.hpp"

namespace kro_launcher {

// check_game reads the kind of an entry off its name: one with a dot must be a regular file, the
// others must be folders. Case does not matter, since entries are looked up ignoring it.
const std::vector<std::string_view> REQUIRED_ENTRIES = {
    "Audio", "frontend", "language", "match", "movies", "root", "stadium", "teams",
    "datastr.ccd", "language.ccd"};
// The required entries plus Locale. Locale may be absent, which is why score_edition and
// check_game pass over locale/ keys the game does not have.
const std::vector<std::string_view> DIGESTED_ENTRIES = {
    "Audio", "frontend", "language", "match", "movies", "root", "stadium", "teams",
    "Locale", "datastr.ccd", "language.ccd"};

namespace {

constexpr std::size_t CHUNK = 1'048'576;
// The program file is read whole; the original is a few megabytes.
constexpr std::uint64_t MAX_EXE_BYTES = 256ull << 20;

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A size that cannot be read counts as zero, so it only makes the progress total smaller;
// write_hashes reports the real failure when it opens the file.
std::uint64_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

}  // namespace

// Gives the key form used for every lookup: `\Audio\Foo.DAT` becomes `audio/foo.dat`. A path of
// nothing but slashes gives an empty string.
std::string normalise_list_path(std::string_view path) {
    std::string out = kro_formats::text::ascii_lower(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    const auto first = out.find_first_not_of('/');
    return first == std::string::npos ? std::string{} : out.substr(first);
}

// Takes three kinds of line: `edition <id> <name>`, `exe unwrapped <digest>` and `<64 hex digits>
// <path>`. The first line that fits none of them ends the parse with its number and text. A
// repeated edition line or path replaces the earlier one, while exe digests add up.
std::expected<Edition, std::string> parse_edition_list(std::string_view text) {
    Edition ed;
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const auto lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? text.npos : lf - pos);
        // Going one past the end is what stops the loop, so a last line without a line feed is
        // still parsed. After a final line feed one more empty line is seen and skipped.
        pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        // A `#` anywhere starts a comment, in a path too. Blank and comment lines were already
        // counted, so the reported number is the line's place in the text.
        line = kro_formats::text::ascii_trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto bad = [&] { return std::unexpected(fmt::format("line {}: {}", number, line)); };
        const auto sp = line.find(' ');
        if (sp == std::string_view::npos) return bad();
        const std::string_view word = line.substr(0, sp);
        const std::string_view rest = line.substr(sp + 1);
        if (word == "exe") {
            const auto sp2 = rest.find(' ');
            if (sp2 == std::string_view::npos || rest.substr(0, sp2) != "unwrapped") return bad();
            // Digests are compared as text, so they are brought to one case here, as the file
            // digests are below.
            ed.exe_digests.push_back(kro_formats::text::ascii_lower(kro_formats::text::ascii_trim(rest.substr(sp2 + 1))));
        } else if (word == "edition") {
            const auto sp2 = rest.find(' ');
            if (sp2 == std::string_view::npos) return bad();
            ed.id = std::string(rest.substr(0, sp2));
            ed.name = std::string(kro_formats::text::ascii_trim(rest.substr(sp2 + 1)));
        } else if (word.size() == 64) {
            if (!std::all_of(word.begin(), word.end(), is_hex)) return bad();
            // The first space ends the digest and the rest is the path, so paths may contain
            // spaces.
            ed.files[normalise_list_path(kro_formats::text::ascii_trim(rest))] = kro_formats::text::ascii_lower(word);
        } else {
            return bad();
        }
    }
    if (ed.id.empty()) return std::unexpected(std::string("no `edition` line"));
    return ed;
}

// A list that does not parse aborts the program: it is the launcher's own data, and without it no
// edition could be recognised.
std::vector<Edition> shipped_editions() {
    auto ed = parse_edition_list(EDITION_LIST);
    if (!ed) {
        kro_os::print::err("the shipped lists read: {}", ed.error());
        std::abort();
    }
    return {std::move(*ed)};
}

// Returns the path with the spelling found on disk. If several entries differ only in case, the
// first in directory order wins, and that order is not specified. A folder that cannot be opened
// counts as having no such entry.
std::optional<fs::path> find_entry_ignoring_case(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (kro_formats::text::ascii_iequals(it->path().filename().native(), name)) return it->path();
    }
    return std::nullopt;
}

// The result runs parallel to `expected`: an absent file leaves an empty string at its index
// instead of shortening the list.
std::vector<std::string> found_file_names(const fs::path& folder,
                                          const std::vector<std::string>& expected) {
    std::vector<std::string> out;
    out.reserve(expected.size());
    for (const auto& name : expected) {
        auto found = find_entry_ignoring_case(folder, name);
        out.push_back(found ? found->filename().string() : std::string{});
    }
    return out;
}

// Walks the digested entries depth first with an explicit stack and returns pairs of key and real
// path, sorted by key. import_game copies from the same list, so what is hashed and what is copied
// follow one rule.
std::vector<std::pair<std::string, fs::path>> list_game_files(const fs::path& game_dir) {
    std::vector<std::pair<std::string, fs::path>> out;
    // Folders already walked or to be walked: a link back to one of them (a
    // loop, or a second way to the same folder) is not followed again.
    std::set<std::pair<dev_t, ino_t>> visited;
    const auto mark = [&](const fs::path& p) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) visited.insert({st.st_dev, st.st_ino});
    };
    mark(game_dir);
    std::vector<fs::path> tops;
    for (auto entry : DIGESTED_ENTRIES)
        if (auto found = find_entry_ignoring_case(game_dir, entry)) tops.push_back(std::move(*found));
    // All digested folders are marked before the first is walked. A link inside Audio that leads
    // to the stadium folder is therefore not followed, and those files are listed under stadium
    // only.
    for (const auto& top : tops) mark(top);

    std::vector<std::pair<fs::path, bool>> stack;  // path, is a digested entry
    for (const auto& top : tops) {
        stack.emplace_back(top, true);
        while (!stack.empty()) {
            // The element is moved out and popped before children are pushed, because a push may
            // reallocate the stack.
            auto [p, is_top] = std::move(stack.back());
            stack.pop_back();
            struct stat st {};
            if (::stat(p.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) {
                    // The digested folders were marked above and would fail this test, so they are
                    // exempt; other folders are walked only the first time they are reached.
                    if (!is_top && !visited.insert({st.st_dev, st.st_ino}).second) continue;
                    std::error_code ec;
                    fs::directory_iterator it(p, ec);
                    if (ec) continue;
                    for (; it != fs::directory_iterator(); it.increment(ec)) {
                        if (ec) break;
                        stack.emplace_back(it->path(), false);
                    }
                    continue;
                }
                // Only regular files are digested: a FIFO or device would block or never end.
                if (!S_ISREG(st.st_mode)) continue;
            } else if (struct stat link {}; ::lstat(p.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                // A link to nothing (or to a loop of links) is no file either.
                continue;
            }
            // The relative path is worked out on the text alone, without resolving links, so a
            // linked file is keyed by its place in the game folder and not by its target.
            const std::string rel = kro_formats::utf8_lossy(p.lexically_relative(game_dir).generic_string());
            out.emplace_back(normalise_list_path(rel), std::move(p));
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Sums the sizes first so that the total is known before hashing starts. `progress.done` is added
// to and not reset here, so it goes on from the value the caller left. The first failure ends the
// run and no partial list is returned.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> write_hashes(
    const fs::path& game_dir, Progress& progress) {
    const auto files = list_game_files(game_dir);
    std::uint64_t total = 0;
    for (const auto& [key, path] : files) total += size_or_zero(path);
    progress.total.store(total);

    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(files.size());
    std::vector<std::uint8_t> buffer(CHUNK);
    for (const auto& [key, path] : files) {
        progress.set_stage(key);
        // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since it was
        // listed.
        kro_os::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) return std::unexpected(kro_os::failure(path, errno));
        Sha256 digest;
        auto read = read_chunks(fd.get(), path, buffer, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
            digest.update(chunk);
            progress.done.fetch_add(chunk.size());
            // Stop is looked at after each chunk, so a large file can be abandoned midway; it
            // surfaces as the error "stopped".
            if (progress.stop.load()) return std::unexpected(std::string("stopped"));
            return {};
        });
        if (!read) return std::unexpected(std::move(read.error()));
        out.emplace_back(key, digest.hex());
    }
    return out;
}

// Expects a normalised key. `audio/english/dat.dat` gives `english`; `audio/music/x` gives nothing
// because that folder is not a language, and `audio/x.dat` gives nothing because it lies in no
// subfolder.
std::optional<std::string> speech_language(std::string_view key) {
    if (!key.starts_with("audio/")) return std::nullopt;
    key.remove_prefix(6);
    const auto slash = key.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view part = key.substr(0, slash);
    for (std::string_view not_language : {"cats", "music", "teams", "spchcmn", "stadium"})
        if (part == not_language) return std::nullopt;
    return std::string(part);
}

namespace {

// The languages of the keys that end in "/dat.dat", in key order, once each.
template <typename Map>
std::vector<std::string> languages_of(const Map& files) {
    std::vector<std::string> out;
    for (const auto& [key, digest] : files) {
        // Only a folder with a dat.dat somewhere below it counts as a language that is present.
        if (!key.ends_with("/dat.dat")) continue;
        auto lang = speech_language(key);
        if (lang && std::find(out.begin(), out.end(), *lang) == out.end()) out.push_back(*lang);
    }
    return out;
}

bool holds(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// Languages the edition has and the game lacks are left out of the total, so an install with fewer
// languages can still match in full. If an edition lists 100 files, 30 of them under one absent
// language, the total is 70. The score points at `edition`, which must outlive it.
EditionScore score_edition(const std::vector<std::string>& languages,
                           const std::map<std::string, std::string>& files, const Edition& edition) {
    std::vector<std::string> lacking;
    for (auto& lang : languages_of(edition.files))
        if (!holds(languages, lang)) lacking.push_back(lang);
    EditionScore score{0, 0, &edition};
    for (const auto& [key, digest] : edition.files) {
        auto lang = speech_language(key);
        if (lang && holds(lacking, *lang)) continue;
        auto have = files.find(key);
        // An absent Locale file does not count against the game, but one that is present is
        // compared like the rest.
        if (key.starts_with("locale/") && have == files.end()) continue;
        ++score.total;
        if (have != files.end() && have->second == digest) ++score.matching;
    }
    return score;
}

// Compares the number of matching files, not the share: 45 of 90 beats 40 of 50. On a tie the
// later edition wins. The result is empty only for an empty list.
std::optional<EditionScore> best_edition(std::span<const Edition> editions,
                                         const std::vector<std::string>& languages,
                                         const std::map<std::string, std::string>& files) {
    std::optional<EditionScore> best;
    for (const auto& ed : editions) {
        auto s = score_edition(languages, files, ed);
        if (!best || s.matching >= best->matching) best = s;
    }
    return best;
}

ExeVerdict check_exe(const fs::path& path) { return check_exe(path, shipped_editions()); }

// The outcome starts as NotTheExe and is raised to Untested only once both tables parse, then to
// Verified if the digest is listed. The digest is kept even when a table fails, while `load_sets`
// then stays 0.
ExeVerdict check_exe(const fs::path& path, std::span<const Edition> editions) {
    ExeVerdict v{NotTheExe{}, path, {}, 0};
    auto bytes = kro_os::read_regular(path, MAX_EXE_BYTES);
    if (!bytes) {
        v.outcome = NotTheExe{kro_os::reason_of(bytes.error(), path)};
        return v;
    }
    // A read that succeeds without content is reported with the system's text for a file that does
    // not exist.
    if (!*bytes) {
        v.outcome = NotTheExe{std::strerror(ENOENT)};
        return v;
    }
    const std::vector<std::uint8_t>& data = **bytes;
    Sha256 digest;
    digest.update(data);
    v.sha256 = digest.hex();
    auto sets = kro_formats::LoadSetTable::read(data);
    if (!sets) {
        v.outcome = NotTheExe{"its load-set table does not read: " + sets.error().to_string()};
        return v;
    }
    auto cards = kro_formats::CardTable::read(data);
    if (!cards) {
        v.outcome = NotTheExe{"its card table does not read: " + cards.error().to_string()};
        return v;
    }
    v.load_sets = sets->sets.size();
    v.outcome = Untested{};
    for (const auto& ed : editions) {
        if (std::find(ed.exe_digests.begin(), ed.exe_digests.end(), v.sha256) != ed.exe_digests.end()) {
            v.outcome = Verified{ed.name};
            break;
        }
    }
    return v;
}

std::expected<GameVerdict, std::string> check_game(const fs::path& dir, Progress& progress) {
    // The temporary list lives until the call has returned, which covers the edition pointer that
    // the scores hold into it.
    return check_game(dir, progress, shipped_editions());
}

std::expected<GameVerdict, std::string> check_game(const fs::path& dir, Progress& progress,
                                                   std::span<const Edition> editions) {
    GameVerdict v;
    v.path = dir;
    // An identifying file must be a regular file (a FIFO or device would
    // pass by name and be left out of the copy), a folder a folder; a link
    // counts as what it leads to.
    for (auto entry : REQUIRED_ENTRIES) {
        const auto found = find_entry_ignoring_case(dir, entry);
        struct stat st {};
        const bool file = entry.find('.') != std::string_view::npos;
        if (!found || ::stat(found->c_str(), &st) != 0 || (file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)))
            v.missing_required.emplace_back(entry);
    }
    // Returns before any hashing, so a wrong folder is rejected quickly. The verdict then holds
    // only the path and the missing names.
    if (!v.missing_required.empty()) return v;

    auto hashes = write_hashes(dir, progress);
    if (!hashes) return std::unexpected(std::move(hashes.error()));
    std::map<std::string, std::string> files(hashes->begin(), hashes->end());
    v.bytes = progress.total.load();

    const auto languages = languages_of(files);
    // Keys are in lower case, so the folders are looked up again to show their names as spelled on
    // disk.
    if (auto audio = find_entry_ignoring_case(dir, "Audio")) {
        for (const auto& lang : languages) {
            auto found = find_entry_ignoring_case(*audio, lang);
            v.speech.push_back(found ? kro_formats::utf8_lossy(found->filename().native()) : std::string{});
        }
    }

    auto best = best_edition(editions, languages, files);
    // Without a single matching file no edition is named: every file is extra, and changed and
    // missing stay empty.
    if (!best || best->matching == 0) {
        for (const auto& [key, digest] : files) v.extra.push_back(key);
        return v;
    }
    const Edition& ed = *best->edition;
    for (const auto& [key, digest] : ed.files) {
        auto have = files.find(key);
        if (have != files.end()) {
            if (have->second != digest) v.changed.push_back(key);
            continue;
        }
        auto lang = speech_language(key);
        // Absent files are excused as in score_edition: those of a language the game does not
        // have, and those of Locale.
        if (lang && !holds(languages, *lang)) continue;
        if (key.starts_with("locale/")) continue;
        v.missing.push_back(key);
    }
    for (const auto& [key, digest] : files)
        if (!ed.files.contains(key)) v.extra.push_back(key);
    v.edition = std::pair{ed.id, ed.name};
    v.matching = best->matching;
    // A file the edition does not list is enough to prevent verification, even when all the
    // counted ones match.
    v.verified = best->matching == best->total && v.extra.empty();
    return v;
}

// The last branch takes whatever is neither Verified nor Untested and reads its `reason`, so a new
// alternative without that member does not compile.
std::string exe_verdict_text(const ExeVerdict& verdict) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, Verified>)
                return fmt::format("Verified: {}.", o.edition);
            else if constexpr (std::is_same_v<T, Untested>)
                return "Readable, but not an edition the remaster has been tested with.";
            else
                return fmt::format("This is not Skyvault Dazar Aro's KRO.exe ({}).", o.reason);
        },
        verdict.outcome);
}

// The order of the tests matters: missing entries come first because the verdict was then left
// without an edition, which would otherwise read as an untested one.
std::string game_verdict_text(const GameVerdict& v) {
    if (!v.missing_required.empty())
        return fmt::format("Not the game's files: {} missing.", fmt::join(v.missing_required, ", "));
    // The languages are the names of the game's folders: outside text.
    std::vector<std::string> languages;
    for (const std::string& language : v.speech) languages.push_back(kro_formats::text::escape_controls(language));
    const std::string speech =
        languages.empty() ? std::string("no speech") : fmt::format("speech in {}", fmt::join(languages, ", "));
    if (!v.edition)
        return fmt::format("An edition the remaster has not been tested with; {}.", speech);
    if (v.verified) return fmt::format("Verified: {}. {} files, {}.", v.edition->second, v.matching, speech);
    return fmt::format("{}, with differences: {} files match, {} differ, {} missing, {} not in it; {}.",
                       v.edition->second, v.matching, v.changed.size(), v.missing.size(), v.extra.size(),
                       speech);
}

}  // namespace kro_launcher
