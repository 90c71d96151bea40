/*
 * Checks, builds and installs the pack open in the editor and starts the game on it, reporting
 * through status. A build from start_build and the following of a running game each get a detached
 * thread, which shares a BuildSlot or GameRun with the editor; poll_build and poll_game look into
 * it under its mutex and drop it once the answer is there. install_and_play instead builds and
 * installs on the calling thread, inside a temporary WorkFolder. Both routes call refresh first
 * and stop when findings holds an Error.
 */
#include "kro_studio/packs_build.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/archive.hpp"
#include "kro_packs/library_lock.hpp"
#include "kro_packs/profile.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/pack_editor.hpp"
#include "kro_os/print.hpp"
#include "kro_studio/pack_targets.hpp"
#include "kro_zip/zip.hpp"

extern char** environ;

namespace kro_studio {

namespace {

using kro_os::is_file;

}  // namespace

// Counts findings of level Error and no others, so a pack whose findings are all of other levels
// gives 0 and may be built or installed.
std::size_t problem_count(std::span<const kro_packs::Finding> findings) {
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(), [](const kro_packs::Finding& f) {
        return f.level == kro_packs::FindingLevel::Error;
    }));
}

// The kernel's link gives the full path of the running program, whatever the working directory or
// the name it was started by.
std::expected<fs::path, std::string> own_program() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return exe;
}

// The file beside the studio wins over the one in the build tree. For a studio at
// /b/kro-studio/kro-studio the places tried are /b/kro-studio/kro-game, then /b/kro-game/kro-game.
std::expected<fs::path, std::string> game_program(const fs::path& studio_program) {
    const fs::path beside = studio_program.parent_path() / "kro-game";
    if (is_file(beside)) return beside;
    const fs::path in_tree = studio_program.parent_path().parent_path() / "kro-game" / "kro-game";
    if (is_file(in_tree)) return in_tree;
    return std::unexpected(fmt::format("{} is not built (cmake --build build --config Release --target kro-game)",
                                       beside.string()));
}

// Makes the game's argument list, program first and the words "frontend" and "boot" last. Two mod
// folders /m and /n give "--mods /m --mods /n", in the order of folders.mods. The words go to the
// game without a shell, so a space in a path needs no quoting.
std::vector<std::string> game_words(const fs::path& game, const fs::path& profile, const GameFolders& folders) {
    // Paths are made absolute so that their meaning does not hang on a working directory. If that
    // fails, the path goes through as it was given.
    const auto absolute = [](const fs::path& p) {
        std::error_code ec;
        const fs::path a = fs::absolute(p, ec);
        return (ec ? p : a).string();
    };
    std::vector<std::string> words = {game.string(), "--profile", absolute(profile)};
    if (folders.data) {
        words.emplace_back("--data");
        words.push_back(absolute(*folders.data));
    }
    for (const fs::path& m : folders.mods) {
        words.emplace_back("--mods");
        words.push_back(absolute(m));
    }
    words.emplace_back("frontend");
    words.emplace_back("boot");
    return words;
}

namespace {

// Passes the game's standard error on, keeps its last line, then reaps the
// game and tells run how it ended.
void follow_game(pid_t pid, int err_fd, std::shared_ptr<GameRun> run) {
    std::string line, last;
    char buffer[4096];
    for (;;) {
        // The read returns 0 once every write end of the pipe is closed, which is the normal way
        // out of the loop. An interrupted read is tried again; another error ends the loop like
        // the end of the stream.
        const ssize_t n = ::read(err_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                kro_os::print::err("{}", line);
                // A blank line is printed but does not become last, so a message followed by empty
                // lines is still the one reported.
                if (!line.empty()) last = std::move(line);
                // The move leaves line with unspecified content, so it is cleared before the next
                // character is added.
                line.clear();
            } else if (line.size() < MAX_GAME_LINE) {
                line += buffer[i];
            }
        }
    }
    // Output that ends without a newline leaves its last words in line; they count as a line too.
    if (!line.empty()) kro_os::print::err("{}", line);
    if (!line.empty()) last = std::move(line);
    ::close(err_fd);
    // If waitpid fails for a reason other than an interruption, status stays 0 and reads as a
    // normal exit, with no failure reported.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::optional<std::string> failure;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        failure = last.empty() ? fmt::format("The game stopped with status {}", WEXITSTATUS(status))
                               : fmt::format("The game stopped: {}", last);
    else if (WIFSIGNALED(status))
        failure = fmt::format("The game stopped on signal {}", WTERMSIG(status));
    // A caller may pass no GameRun; the output has been passed on and the game reaped by then, so
    // there is nobody left to tell.
    if (!run) return;
    // ended and failure are set under one lock, so poll_game cannot see the end without its
    // reason. A game that exits with status 0 leaves failure empty.
    const std::lock_guard lock(run->mutex);
    run->ended = true;
    run->failure = std::move(failure);
}

}  // namespace

// Returns an error text if the game could not be started, and nothing once it is running. How the
// game ends later is told through run alone.
std::optional<std::string> start_game(const fs::path& studio_program, const fs::path& profile,
                                      const GameFolders& folders, std::shared_ptr<GameRun> run) {
    auto game = game_program(studio_program);
    if (!game) return game.error();
    std::vector<std::string> words = game_words(*game, profile, folders);
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay alive and unchanged until
    // posix_spawn returns. The closing null pointer marks the end of the list.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of started programs. The copy that dup2 makes on
    // standard error does not carry the flag, so the game keeps that one.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(err) below.
    // The studio's own write end is closed right after, since while it is open follow_game would
    // never reach the end of the stream.
    const int err = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (err != 0) {
        ::close(pipe_fds[0]);
        return std::string(std::strerror(err));
    }
    // Nobody waits for the game; this thread only follows it until it ends.
    std::thread(follow_game, pid, pipe_fds[0], std::move(run)).detach();
    return std::nullopt;
}

// Makes a fresh folder under the system's temporary folder; the returned object owns it and
// deletes it when destroyed.
std::expected<WorkFolder, std::string> WorkFolder::make() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(ec.message());
    std::string pattern = (temp / "kro-studio-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern must be a changeable string
    // and holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(kro_os::failure(temp, errno));
    return WorkFolder(fs::path(pattern));
}

// An empty path means there is no folder to remove. Errors go into ec and are dropped, as a
// destructor must not throw.
WorkFolder::~WorkFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// The refusal is asked for before build_archive runs, so a refused output place is never written
// to.
std::expected<kro_packs::BuiltArchive, std::string> build_pack(const fs::path& pack_folder, const fs::path& output) {
    if (auto refused = build_refusal(pack_folder, output)) return std::unexpected(std::move(*refused));
    return kro_packs::build_archive(pack_folder, output);
}

std::expected<kro_packs::InstalledPack, std::string> install_pack(const fs::path& pack_folder, const fs::path& archive,
                                                                  const fs::path& packs_folder, const std::string& id) {
    // The archive's own pack.ron decides where it is unpacked: the one in the
    // folder may have changed since the pack was read, so both ids are checked.
    std::vector<std::string> ids{id};
    // If the archive or its manifest does not read here, just the given id is checked and
    // install_archive meets the archive next. An equal id is not added, to avoid checking one
    // target twice.
    if (auto zip = kro_zip::ZipReader::open(archive))
        if (auto read = kro_packs::read_archive_manifest(*zip, archive); read && read->id != id)
            ids.push_back(read->id);
    for (const std::string& each : ids) {
        if (auto refused = install_refusal(pack_folder, packs_folder, each))
            return std::unexpected(fmt::format("Not installed: {}", *refused));
        // Replacing the pack's own folder is refused here even when install_refusal raised
        // nothing. target_refusal is read without a test, so it must give a reason whenever
        // target_place answers IsThePack.
        if (target_place(pack_folder, packs_folder / each) == TargetPlace::IsThePack)
            return std::unexpected(
                fmt::format("Not installed: {}", *target_refusal(pack_folder, packs_folder / each)));
    }
    return kro_packs::install_archive(archive, packs_folder);
}

// Counts in millions of bytes, not in 1024s: 2,500,000 bytes give 2.5. A size that cannot be read
// gives 0.
double archive_megabytes(const fs::path& archive) {
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    return ec ? 0.0 : static_cast<double>(size) / 1'000'000.0;
}

// ---- The pack editor's build, install and play ----

void PackEditor::start_build(bool replace_chosen) {
    build_replace_prompt.reset();
    if (!open_pack || build_slot) return;
    // The same full check as the game's "pack check", on the files as saved.
    refresh();
    if (const std::size_t problems = problem_count(findings); problems != 0) {
        status = fmt::format("Not built: {} problem(s) in the pack check", problems);
        return;
    }
    const fs::path folder = open_pack->folder;
    const fs::path into(std::string(kro_formats::text::ascii_trim(build_into)));
    if (auto refused = build_refusal(folder, into)) {
        status = fmt::format("Not built: {}", *refused);
        return;
    }
    // With an empty build_into the question is skipped. symlink_status looks at the link itself,
    // so a link to nothing still counts as something in the way, and so does a path whose state
    // cannot be read.
    if (const auto archive = build_target(folder, into); archive && !replace_chosen && !into.empty()) {
        std::error_code ec;
        if (fs::symlink_status(*archive, ec).type() != fs::file_type::not_found) {
            build_replace_prompt = *archive;
            status = fmt::format("{} is there already: replace it?", archive->string());
            return;
        }
    }
    // The worker gets copies of both paths and its own share of the slot, so it does not depend on
    // the editor's fields while it runs.
    auto slot = std::make_shared<BuildSlot>();
    std::thread(pack_build_worker, folder, into, slot).detach();
    build_slot = std::move(slot);
}

// Returns true while the build is still running, and false when there is none or when this call
// has just collected the result.
bool PackEditor::poll_build() {
    if (!build_slot) return false;
    std::optional<BuildResult> result;
    {
        const std::lock_guard lock(build_slot->mutex);
        if (!build_slot->result) return true;
        // The result is moved out and the lock released before the slot is dropped; dropping it
        // inside the block could destroy a mutex that is still locked.
        result = std::move(build_slot->result);
    }
    build_slot.reset();
    if (*result)
        status = fmt::format("Built {}.", (*result)->archive.string());
    else
        status = fmt::format("Not built: {}", result->error());
    // Moved last, because the status text above still reads from result.
    last_build = std::move(result);
    return false;
}

void PackEditor::refresh_installed() {
    // Works on a copy of the active profile, so pointing packs_dir at the library leaves the
    // active one as it is.
    kro_packs::Profile profile = kro_packs::active_packs().profile;
    if (library) profile.packs_dir = library->packs;
    const auto scan = kro_packs::installed_packs(profile);
    installed.clear();
    for (const auto& [id, p] : scan.packs) installed.push_back({p.pack.name, id, p.folder});
}

void PackEditor::play_in_library() {
    // The library's hold while the profile is written: not under a launcher
    // or another writer using the library.
    auto held = library ? kro_packs::hold_folder(library->profile.parent_path())
                        : std::expected<kro_os::Fd, std::string>(std::unexpected(std::string("no library")));
    if (!held) {
        status = held.error();
        return;
    }
    // The profile is written before the game starts, because the game is handed that same profile.
    // held lives to the end of the method and so covers both steps.
    if (auto err = enable_at_top()) {
        status = *err;
        return;
    }
    game_run = std::make_shared<GameRun>();
    if (auto err = start_game(studio_program, library->profile, game_folders, game_run)) {
        status = *err;
        return;
    }
    status = "The game is starting.";
}

// A clean exit leaves status alone; a failure replaces it with the reason from follow_game. The
// run is dropped after the lock's block ends, as in poll_build.
void PackEditor::poll_game() {
    if (!game_run) return;
    std::optional<std::string> failure;
    {
        const std::lock_guard lock(game_run->mutex);
        if (!game_run->ended) return;
        failure = std::move(game_run->failure);
    }
    game_run.reset();
    if (failure) status = *failure;
}

void PackEditor::install_and_play(bool replace_chosen) {
    replace_prompt.reset();
    // The lambda lets each early return become the status text, and refresh_installed after it
    // runs whichever way it ended.
    status = [&]() -> std::string {
        if (!open_pack || !library) return "no library";
        refresh();
        if (const std::size_t problems = problem_count(findings); problems != 0)
            return fmt::format("Not installed: {} problem(s) in the pack check", problems);
        const fs::path target = library->packs / open_pack->pack.id;
        std::error_code ec;
        // The install would remove or write into the folder it is made from.
        if (auto refused = install_refusal(open_pack->folder, library->packs, open_pack->pack.id))
            return fmt::format("Not installed: {}", *refused);
        // The open pack is the installed folder: its own archive would
        // replace it and lose what the build leaves out. It only plays.
        if (target_place(open_pack->folder, target) == TargetPlace::IsThePack) {
            // play_in_library takes the library's hold itself, which is why this case returns
            // before the hold further down is taken.
            play_in_library();
            if (!game_run) return status;
            return fmt::format("{} is the installed pack itself: nothing to install; the game is starting.",
                               target.string());
        }
        if (!replace_chosen && fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
            replace_prompt = target;
            return fmt::format("{} is installed already: replace it?", target.string());
        }
        // Held from before the build until the lambda returns, so the install, the profile change
        // and the start of the game happen under one hold. work is declared later and is therefore
        // deleted before the hold is released.
        const auto held = kro_packs::hold_folder(library->profile.parent_path());
        if (!held) return held.error();
        auto work = WorkFolder::make();
        if (!work) return work.error();
        auto built = build_pack(open_pack->folder, work->path());
        if (!built) return built.error();
        // The archive lies in the work folder, so work must outlive this call. install_pack
        // repeats the refusals, this time for the id inside the archive as well.
        auto installed_pack = install_pack(open_pack->folder, built->archive, library->packs, open_pack->pack.id);
        if (!installed_pack) return installed_pack.error();
        if (auto err = enable_at_top()) return *err;
        game_run = std::make_shared<GameRun>();
        if (auto err = start_game(studio_program, library->profile, game_folders, game_run)) return *err;
        return fmt::format("Installed in {} and on; the game is starting.", installed_pack->folder.string());
    }();
    refresh_installed();
}

}  // namespace kro_studio
