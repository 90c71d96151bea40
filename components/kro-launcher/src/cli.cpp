/*
 * Carries out the launcher's command-line words. run_cli checks the word and the number of further
 * words against a table, then calls the function for that command. Results are gathered in out and
 * failures in err; the caller gets both along with a status: 0 for done, 1 for a failure told
 * through fail, 2 for a wrong call, 3 when a checked exe or game folder does not pass.
 * lock_library is shared beyond the commands and holds folders against use by others.
 */
#include "kro_launcher/cli.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fmt/std.h>

#include <kro_formats/text_helpers.hpp>
#include <kro_packs/library_lock.hpp>
#include <kro_packs/profile.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <thread>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kro_launcher/net/download.hpp"
#include "kro_launcher/game/game_check.hpp"
#include "kro_launcher/game/import.hpp"
#include "kro_launcher/releases/release_feed.hpp"

namespace kro_launcher {

namespace {

// Returns the status as well, so that a command can report and leave in one statement.
int fail(kro_os::print::Lines& err, std::string_view message) {
    err.add("kro-launcher: {}", message);
    return 1;
}

int check_exe_command(const std::string& file, kro_os::print::Lines& out) {
    const ExeVerdict v = check_exe(file);
    out.add("{}  sha256 {}  {} load sets", exe_verdict_text(v), v.sha256, v.load_sets);
    // 3 sets "looked at and not accepted" apart from 1, where the command itself failed.
    return v.readable() ? 0 : 3;
}

int check_game_command(const std::string& dir, kro_os::print::Lines& out, kro_os::print::Lines& err) {
    Progress progress;
    auto v = check_game(dir, progress);
    if (!v) return fail(err, v.error());
    out.add("{}", game_verdict_text(*v));
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"changed", &v->changed}, {"missing", &v->missing}, {"not in the edition", &v->extra}};
    for (const auto& [label, list] : lists)
        for (const auto& key : *list) out.add("  {}: {}", label, key);
    // Changed and extra files are listed but do not alter the status; only a missing required file
    // does.
    return v->missing_required.empty() ? 0 : 3;
}

// The checks run before the library is touched, and the library is locked before anything is
// imported. The exe's verdict does not stop the command here; it is printed and handed to
// import_game.
int import_command(const std::string& exe_file, const std::string& dir, kro_os::print::Lines& out,
                   kro_os::print::Lines& err) {
    const ExeVerdict exe = check_exe(exe_file);
    out.add("exe: {}", exe_verdict_text(exe));
    Progress check_progress;
    auto game = check_game(dir, check_progress);
    if (!game) return fail(err, game.error());
    // Not the game's folder: its verdict is the one line of the failure.
    if (!game->missing_required.empty()) return fail(err, game_verdict_text(*game));
    out.add("game: {}", game_verdict_text(*game));
    const auto library = kro_packs::library_dir();
    if (!library) return fail(err, "no library folder");
    // Not into a library a launcher, or a game it started, is using.
    const auto held = lock_library(library);
    if (!held) return fail(err, held.error());
    Progress import_progress;
    auto profile = import_game(*game, exe, *library, import_progress);
    if (!profile) return fail(err, profile.error());
    out.add("imported into {}; profile {}", library_game_dir(*library, *game).string(), profile->string());
    return 0;
}

int hashes_command(const std::vector<std::string>& args, kro_os::print::Lines& out, kro_os::print::Lines& err) {
    // The list must read back as written: an id of one word, a name of one
    // line, neither with the comment mark.
    const std::string& id = args[2];
    // args holds the command, DIR, ID and then the words of the name: "hashes DIR v1 First
    // Edition" gives the name "First Edition". run_cli lets no call through with fewer than three
    // further words, so args[3] exists.
    const std::string name =
        fmt::format("{}", fmt::join(std::vector<std::string>(args.begin() + 3, args.end()), " "));
    // Taken as unsigned, so the bytes of UTF-8 letters pass: 0xC3 is 195 here, but as a signed
    // char it would be -61 and fall below 0x20.
    const auto plain = [](unsigned char c) { return c >= 0x20 && c != 0x7F && c != '#'; };
    if (id.empty() || !std::all_of(id.begin(), id.end(), [&](unsigned char c) { return plain(c) && c != ' '; }))
        return fail(err, fmt::format("the edition id {} must be one word without blanks, control characters or \"#\"",
                                     kro_formats::text::record_text(id)));
    if (kro_formats::text::ascii_trim(name).empty() || kro_formats::text::ascii_trim(name) != name ||
        !std::all_of(name.begin(), name.end(), plain))
        return fail(err, fmt::format("the edition name {} must be text on one line, without control characters, "
                                     "\"#\" or blanks at its ends",
                                     kro_formats::text::record_text(name)));
    // Short enough that the list's lines are printed whole.
    constexpr std::size_t EDITION_ID_BYTES = 100;
    constexpr std::size_t EDITION_NAME_BYTES = 200;
    if (id.size() > EDITION_ID_BYTES)
        return fail(err, fmt::format("the edition id {} is longer than {} bytes", kro_formats::text::record_text(id), EDITION_ID_BYTES));
    if (name.size() > EDITION_NAME_BYTES)
        return fail(err,
                    fmt::format("the edition name {} is longer than {} bytes", kro_formats::text::record_text(name), EDITION_NAME_BYTES));
    Progress progress;
    auto hashes = write_hashes(args[1], progress);
    if (!hashes) return fail(err, hashes.error());
    // An empty edition list would read as a valid one.
    if (hashes->empty()) return fail(err, fmt::format("{}: none of the game files the remaster reads is there", args[1]));
    std::string list = fmt::format(
        "# {}: SHA-256 of the game files the remaster reads, made by `kro-launcher hashes` (hashes\n",
        name);
    list += "# and file names only, no game data).\n";
    list += fmt::format("edition {} {}\n", id, name);
    for (const auto& [key, digest] : *hashes) list += fmt::format("{} {}\n", digest, key);
    // A game file whose name the list cannot carry (a line feed or "#" in
    // it, or a character that is printed escaped): the list is read back as
    // it is printed.
    kro_os::print::Lines printed;
    printed.own(list);
    auto back = parse_edition_list(printed.text());
    const auto same_files = [&] {
        // The loop only looks from the side of hashes; the equal count is what rules out a file
        // that the read-back list has in addition.
        if (back->files.size() != hashes->size()) return false;
        for (const auto& [key, digest] : *hashes)
            if (auto it = back->files.find(key); it == back->files.end() || it->second != digest) return false;
        return true;
    };
    // The order counts: same_files and the comparisons before it read from back, which must first
    // be known to hold a list.
    if (!back || back->id != id || back->name != name || !same_files())
        return fail(err, fmt::format("{}: a game file's name cannot be written in the list{}", args[1],
                                     back ? std::string() : ": " + back.error()));
    // Lines reach out only after the read-back matched, so a failure never leaves part of a list
    // in the output.
    out.lines.insert(out.lines.end(), printed.lines.begin(), printed.lines.end());
    return 0;
}

int check_updates_command(kro_os::print::Lines& out) {
    const std::string url = releases_url();
    auto releases = fetch_releases(url);
    // A feed that cannot be fetched is reported as a normal line with status 0, not as a failure
    // of the command.
    if (!releases) {
        out.add("{}: {}", url, releases.error());
        return 0;
    }
    for (const auto& r : *releases)
        out.add("{} {} {}", r.tag_name, release_date(r), release_title(r));
    const Release* newer = newest_release_above(*releases, launcher_version());
    out.add("newer than {}: {}", launcher_version().to_string(), newer ? newer->tag_name : "none");
    return 0;
}

// Used both to make the folders and to find leftover ones; the two must agree, or old folders
// would stay.
constexpr std::string_view CHECK_LINK_PREFIX = "kro-check-link-";

// The process that made a check-link folder ("kro-check-link-{pid}-XXXXXX").
std::optional<long long> check_link_owner(std::string_view name) {
    if (!name.starts_with(CHECK_LINK_PREFIX)) return std::nullopt;
    name.remove_prefix(CHECK_LINK_PREFIX.size());
    long long pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // "kro-check-link-4711-aB3xYz" gives 4711; without the dash after the number there is no
    // owner. Zero and negative numbers are refused because kill takes them as process groups
    // instead of one process. The test for the end of the name must precede reading *end.
    if (ec != std::errc{} || pid <= 0 || end == name.data() + name.size() || *end != '-') return std::nullopt;
    return pid;
}

// Removes the check-link folders of runs that no longer run (ended by a
// signal that gave no time to clean up): this user's own folders only, never
// a link, another user's or a running check's.
void clear_dead_check_links(const std::filesystem::path& tmp) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(tmp.c_str()), &::closedir);
    if (!listing) return;
    // Gathered first and removed after the walk, so that the folder does not change under readdir.
    std::vector<std::filesystem::path> dead;
    while (const dirent* entry = ::readdir(listing.get())) {
        const auto owner = check_link_owner(entry->d_name);
        if (!owner || *owner == ::getpid()) continue;
        // Signal 0 is not delivered and only asks whether the process exists. EPERM also means it
        // does, under another user, so the folder is left alone.
        if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno == EPERM) continue;
        struct stat st {};
        // Looked up within the opened folder and without following links, so a link shows as a
        // link and fails the folder test.
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        dead.push_back(tmp / entry->d_name);
    }
    for (const auto& folder : dead) {
        std::error_code ec;
        // Errors are dropped: a leftover that cannot be removed must not stop the check that is
        // about to run.
        std::filesystem::remove_all(folder, ec);
    }
}

// While it lives, SIGINT, SIGTERM and SIGHUP (the terminal that ran it
// closed) are blocked in this thread and the threads it starts, and a
// watcher of its own waits for them: one that comes removes the folder and
// ends the program by that signal.
class RemovedOnSignal {
public:
    // Must run before this thread starts others: they inherit the blocked mask, while a thread
    // that did not block these signals could receive one and end the program with the folder still
    // there. A signal that comes before watch stays pending until the watcher fetches it.
    RemovedOnSignal() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    // To be called once at most, since assigning over a running std::thread ends the program. The
    // folder is set before the thread starts, so the watcher reads it without a lock.
    void watch(std::filesystem::path folder) {
        folder_ = std::move(folder);
        watcher_ = std::thread([this] {
            const timespec wait{0, 50'000'000};
            while (!done_.load()) {
                // Returns -1 after 50 ms without a signal, and done_ is looked at again; the
                // destructor therefore waits about that long at most.
                const int sig = ::sigtimedwait(&set_, nullptr, &wait);
                if (sig != SIGINT && sig != SIGTERM && sig != SIGHUP) continue;
                std::error_code ec;
                std::filesystem::remove_all(folder_, ec);
                ::signal(sig, SIG_DFL);
                // raise sends the signal to this thread, where it is still blocked and would only
                // stay pending. Unblocked and with its default action it ends the program, and the
                // parent sees the true cause: a shell reports 128+2 = 130 for SIGINT.
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, sig);
                ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
                ::raise(sig);
            }
        });
    }
    ~RemovedOnSignal() {
        done_ = true;
        // The watcher uses the members, so it must end before they go. The old mask comes back
        // last; a signal that arrived after the watcher's final look takes effect then. Without a
        // call of watch there is nothing to join.
        if (watcher_.joinable()) watcher_.join();
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    // The watcher holds a pointer to this object, so it must not be copied.
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    sigset_t set_{}, old_{};
    std::filesystem::path folder_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

int check_link_command(const std::string& link, kro_os::print::Lines& out, kro_os::print::Lines& err) {
    // A fresh folder of this run's own (mkdtemp), removed whatever happens,
    // a stop by SIGINT, SIGTERM or SIGHUP included.
    std::error_code ec;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(err, fmt::format("no temporary folder: {}", ec.message()));
    clear_dead_check_links(tmp);
    // Made before the folder, so that no signal can end the program between mkdtemp and watch.
    RemovedOnSignal removed;
    std::string name = (tmp / fmt::format("{}{}-XXXXXX", CHECK_LINK_PREFIX, ::getpid())).string();
    // mkdtemp replaces the six X in name itself, so the buffer must be writable, and name is the
    // folder's real path only afterwards.
    if (!::mkdtemp(name.data())) return fail(err, fmt::format("{}: {}", name, std::strerror(errno)));
    const std::filesystem::path scratch = name;
    removed.watch(scratch);
    auto checked = check_link(link, scratch);
    // Removed before the result is looked at, so success and failure both leave nothing behind.
    std::filesystem::remove_all(scratch, ec);
    if (!checked) return fail(err, checked.error());
    out.add("fetched {}", checked->url);
    out.add("{} bytes, sha256 {}", checked->size, checked->sha256);
    return 0;
}

}  // namespace

// Either folder may be absent; with neither, the result is an empty list and still a success. The
// caller keeps the returned holds for as long as it uses the folders. If the second hold fails,
// the first goes with the local list.
std::expected<std::vector<kro_os::Fd>, std::string> lock_library(const std::optional<std::filesystem::path>& library,
                                                                  const std::optional<std::filesystem::path>& save_folder) {
    std::vector<kro_os::Fd> held;
    const auto hold = [&](const std::filesystem::path& folder, std::string_view what) -> std::expected<void, std::string> {
        auto lock = kro_packs::hold_folder(folder, what);
        if (!lock) return std::unexpected(std::move(lock.error()));
        held.push_back(std::move(*lock));
        return {};
    };
    if (library)
        if (auto h = hold(*library, "library"); !h) return std::unexpected(std::move(h.error()));
    if (save_folder) {
        std::error_code ec;
        // One folder is held once: a second hold of it would wait for the first.
        const bool same = library && std::filesystem::equivalent(*library, *save_folder, ec);
        if (!same)
            if (auto h = hold(*save_folder, "save folder"); !h) return std::unexpected(std::move(h.error()));
    }
    return held;
}

// args starts with the command word, without the program's name. Each wrong call ends in the same
// place, with its problem, the usage text and status 2.
int run_cli(const std::vector<std::string>& args, kro_os::print::Lines& out, kro_os::print::Lines& err) {
    const std::size_t n = args.size();
    const std::string word = n > 0 ? args[0] : std::string{};
    // The further words each command takes (at least, at most) and what they are.
    struct Command {
        std::string_view word;
        std::size_t least, most;
        std::string_view wants;
    };
    // The counts leave out the command word itself, and SIZE_MAX means no upper limit. A word
    // added here also needs its own branch below: without one it would fall to the last else and
    // run as hashes.
    static constexpr Command COMMANDS[] = {
        {"check-exe", 1, 1, "wants one FILE"},
        {"check-game", 1, 1, "wants one DIR"},
        {"import", 2, 2, "wants EXE and DIR"},
        {"hashes", 3, SIZE_MAX, "wants DIR, ID and NAME"},
        {"check-updates", 0, 0, "takes no further word"},
        {"check-link", 1, 1, "wants one LINK"},
    };
    const Command* command = nullptr;
    for (const Command& c : COMMANDS)
        if (c.word == word) command = &c;
    std::string problem;
    // The order of these tests matters: once the word is not empty, n is at least 1 and n - 1
    // cannot wrap, and command is known to be set before its limits are read. "import" with one
    // further word has n - 1 = 1, less than 2, and gives "import: wants EXE and DIR".
    if (word.empty()) {
        problem = "no command given";
    } else if (command == nullptr) {
        problem = fmt::format("{}: no such command", word);
    } else if (n - 1 < command->least || n - 1 > command->most) {
        problem = fmt::format("{}: {}", word, command->wants);
    } else if (word == "check-updates") {
        return check_updates_command(out);
    } else if (word == "check-link") {
        return check_link_command(args[1], out, err);
    } else if (word == "check-exe") {
        return check_exe_command(args[1], out);
    } else if (word == "check-game") {
        return check_game_command(args[1], out, err);
    } else if (word == "import") {
        return import_command(args[1], args[2], out, err);
    } else {
        return hashes_command(args, out, err);
    }
    err.add("kro-launcher: {}", problem);
    err.own(USAGE);
    return 2;
}

}  // namespace kro_launcher
