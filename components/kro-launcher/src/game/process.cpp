/*
 * Finds the programs that belong to the launcher, starts them and follows them until they end. The
 * start functions fill a Command, and spawn turns it into a posix_spawn call with its own
 * environment, signal state and descriptors. The game's starts return a ChildProcess, which the
 * caller polls with try_wait; the others are handed to a thread that reaps them. Dropping a
 * ChildProcess does not stop the program, it only passes the reaping on.
 */
#include "kro_launcher/game/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <kro_os/file.hpp>
#include <kro_packs/library_lock.hpp>

#include "kro_launcher/account/signin.hpp"

extern char** environ;

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

// One program to start: its argument list, working folder, environment
// additions and the descriptors its three standard streams take (-1: the
// launcher's own; for input, kNull: /dev/null).
struct Command {
    fs::path program;
    std::vector<std::string> args;
    std::optional<fs::path> folder;
    std::vector<std::string> env_set;  // "NAME=value", replacing NAME
    bool null_input = false;
    int input = -1, output = -1, error = -1;
    std::span<const int> kept;  // given to the program as 3, 4, ... (left open there)
};

// posix_spawn's own error number, or 0.
int spawn(const Command& c, pid_t& pid) {
    std::vector<std::string> argv_text;
    argv_text.push_back(c.program.string());
    argv_text.insert(argv_text.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into `argv_text`, which must not change from here until the spawn; the
    // same holds for `env_text` below.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The kept holds are lent by name too, so that the program takes them as
    // its own (kro_packs::hold_folder); none lends nothing it inherited.
    std::vector<std::string> env_set = c.env_set;
    // With two kept descriptors the value is `3,4`. With none it is empty but still set, which
    // replaces a value the launcher itself inherited.
    std::string lent = std::string(kro_packs::LENT_HOLDS_ENV) + "=";
    for (std::size_t i = 0; i < c.kept.size(); ++i) lent += fmt::format("{}{}", i == 0 ? "" : ",", 3 + i);
    env_set.push_back(std::move(lent));
    std::vector<std::string> env_text;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& set : env_set) {
            // The name is compared together with its `=`, so setting `AB=` does not remove an
            // inherited `ABC=`.
            const std::string_view name = std::string_view(set).substr(0, set.find('=') + 1);
            replaced = replaced || entry.starts_with(name);
        }
        if (!replaced) env_text.emplace_back(entry);
    }
    env_text.insert(env_text.end(), env_set.begin(), env_set.end());
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child starts with SIGPIPE at its default, whatever the launcher set.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // An empty mask, so the child does not inherit signals blocked in the thread that starts it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (c.null_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order they are added. The streams are placed before the kept
    // descriptors because a pipe end may itself be number 3, which the first kept one would
    // overwrite.
    if (c.input >= 0) posix_spawn_file_actions_adddup2(&actions, c.input, 0);
    if (c.output >= 0) posix_spawn_file_actions_adddup2(&actions, c.output, 1);
    if (c.error >= 0) posix_spawn_file_actions_adddup2(&actions, c.error, 2);
    // The kept descriptors go through copies above any target number, so
    // that no placing overwrites one still to be placed.
    std::vector<kro_os::Fd> copies;
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
        // Copies start at 64 while targets start at 3, so the two ranges stay apart for up to 61
        // kept descriptors. The copies close on exec; only the duplicates made in the child stay
        // open.
        kro_os::Fd copy(::fcntl(c.kept[i], F_DUPFD_CLOEXEC, 64));
        if (copy.get() < 0) {
            const int err = errno;
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            return err;
        }
        posix_spawn_file_actions_adddup2(&actions, copy.get(), 3 + static_cast<int>(i));
        // Held until the function returns, since the child duplicates from these numbers during
        // the spawn.
        copies.push_back(std::move(copy));
    }
    if (c.folder && !c.folder->empty()) posix_spawn_file_actions_addchdir_np(&actions, c.folder->c_str());
    const int rc = ::posix_spawn(&pid, c.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// The log's folder and the log itself, emptied; its descriptor. Neither may
// be a link, and the log must be a regular file: never opened in a way that
// waits, nor written through to a file elsewhere.
std::expected<kro_os::Fd, std::string> open_log(const fs::path& log) {
    if (const fs::path folder = log.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
        // Tested after creation, because create_directories accepts an existing link to a folder
        // without an error.
        if (fs::is_symlink(folder, ec)) return std::unexpected(fmt::format("{}: not a folder of its own (a link)", folder.string()));
    }
    return kro_os::create_or_empty_regular(log);
}

// A pipe whose both ends close on exec (the child gets its end by dup2).
std::expected<std::pair<kro_os::Fd, kro_os::Fd>, std::string> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
    // The read end comes first, the write end second.
    return std::pair{kro_os::Fd(fds[0]), kro_os::Fd(fds[1])};
}

// Reaps a program nobody watches once it ends.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            // Retried when a signal interrupts the wait, as the child would otherwise stay
            // unreaped.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the finished child stays until the launcher ends.
    }
}

}  // namespace

std::optional<fs::path> own_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

// Looks beside the launcher first, then in a sibling folder named after the program. For the
// folder `/b/launcher` and the name `tool` that is `/b/launcher/tool`, then `/b/tool/tool`.
std::optional<fs::path> program_path(const std::optional<fs::path>& launcher_folder, std::string_view name) {
    if (!launcher_folder) return std::nullopt;
    if (fs::path beside = *launcher_folder / name; kro_os::is_file(beside)) return beside;
    if (fs::path built = launcher_folder->parent_path() / name / name; kro_os::is_file(built)) return built;
    return std::nullopt;
}

std::optional<fs::path> game_exe_path(const std::optional<fs::path>& launcher_folder) {
    return program_path(launcher_folder, GAME_PROGRAM);
}
std::optional<fs::path> studio_exe_path(const std::optional<fs::path>& launcher_folder) {
    return program_path(launcher_folder, STUDIO_PROGRAM);
}

// Climbs from the launcher's folder to the nearest one holding remastered/fonts.txt, and falls
// back to the starting folder. Without a launcher folder the result is empty, and spawn then
// leaves the working folder as it is.
fs::path find_install_root(const std::optional<fs::path>& launcher_folder) {
    const fs::path start = launcher_folder.value_or(fs::path());
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
        if (kro_os::is_file(dir / "remastered" / "fonts.txt")) return dir;
        // The root is its own parent, so without this the climb would never end.
        if (dir == dir.parent_path()) break;
    }
    return start;
}

// A signal takes precedence over the code. A negative code is shown as its 32-bit pattern: -1
// gives 0xffffffff.
std::string exit_status_text(const ExitStatus& status) {
    if (status.signal) return fmt::format("exit code: signal {}", *status.signal);
    if (status.code < 0) return fmt::format("exit code: 0x{:08x}", static_cast<std::uint32_t>(status.code));
    return fmt::format("exit code: {}", status.code);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : input(std::move(other.input)), output(std::move(other.output)), pid_(other.pid_) {
    // -1 means that no process is held, so the moved-from object neither waits for nor reaps the
    // child.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is handed on as a dropped one.
        ChildProcess old(pid_);
        // The old pipe ends move along with the old pid, so they close when `old` is destroyed at
        // the end of this block.
        old.input = std::move(input);
        old.output = std::move(output);
        pid_ = other.pid_;
        other.pid_ = -1;
        input = std::move(other.input);
        output = std::move(other.output);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // waitpid returns 0 while the child still runs; if it has already ended, this same call
        // reaps it and no thread is needed.
        int status = 0;
        // A program still running goes on; it is reaped when it ends.
        if (::waitpid(pid_, &status, WNOHANG) == 0) reap_later(pid_);
    }
}

// Never blocks: an empty optional means still running. The end is reported once; later calls get
// the error "no process".
std::expected<std::optional<ExitStatus>, std::string> ChildProcess::try_wait() {
    if (pid_ <= 0) return std::unexpected(std::string("no process"));
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got < 0) return std::unexpected(system_text(errno));
    if (got == 0) return std::optional<ExitStatus>();
    // The child is reaped now and the system may reuse its number, so it must not be waited for
    // again, here or in the destructor.
    pid_ = -1;
    ExitStatus out;
    if (WIFSIGNALED(status))
        out.signal = WTERMSIG(status);
    else
        out.code = WEXITSTATUS(status);
    return out;
}

// Applies to the whole process. An ignored signal stays ignored across exec, which is why spawn
// puts SIGPIPE back to its default in the child.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

// Output and errors go to the same emptied log through one open file, so they share its write
// position and do not overwrite each other. The launcher's descriptor closes on return, while the
// child keeps its duplicates.
std::expected<ChildProcess, std::string> start_game(const std::optional<fs::path>& launcher_folder,
                                                    const fs::path& profile, const fs::path& log,
                                                    std::span<const int> kept) {
    const auto game = game_exe_path(launcher_folder);
    if (!game) return std::unexpected(std::string("kro-game is not beside the launcher"));
    auto out = open_log(log);
    if (!out) return std::unexpected(std::move(out.error()));
    Command c;
    c.program = *game;
    c.args = {"--profile", profile.string(), "frontend", "boot"};
    c.folder = find_install_root(launcher_folder);
    c.null_input = true;
    c.output = out->get();
    c.error = out->get();
    c.kept = kept;
    pid_t pid = 0;
    if (const int rc = spawn(c, pid); rc != 0)
        return std::unexpected(fmt::format("{}: {}", game->string(), system_text(rc)));
    return ChildProcess(pid);
}

// Unlike start_game, input and output are pipes to the launcher and only errors go to the log.
// `args` follow the word `online` on the command line.
std::expected<ChildProcess, std::string> start_online(const std::optional<fs::path>& launcher_folder,
                                                      const fs::path& profile, const fs::path& log,
                                                      const std::vector<std::string>& args,
                                                      std::span<const int> kept) {
    // Writing to the pipe after the game has ended then fails with an error instead of killing the
    // launcher.
    ignore_sigpipe();
    const auto game = game_exe_path(launcher_folder);
    if (!game) return std::unexpected(std::string("kro-game is not beside the launcher"));
    auto err = open_log(log);
    if (!err) return std::unexpected(std::move(err.error()));
    auto in = make_pipe();
    if (!in) return std::unexpected(std::move(in.error()));
    auto out = make_pipe();
    if (!out) return std::unexpected(std::move(out.error()));
    Command c;
    c.program = *game;
    c.args = {"--profile", profile.string(), "online"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.folder = find_install_root(launcher_folder);
    c.env_set = {"KRO_FROM_LAUNCHER=1"};
    c.input = in->first.get();
    c.output = out->second.get();
    c.error = err->get();
    c.kept = kept;
    pid_t pid = 0;
    if (const int rc = spawn(c, pid); rc != 0)
        return std::unexpected(fmt::format("{}: {}", game->string(), system_text(rc)));
    ChildProcess child(pid);
    // The launcher keeps the opposite ends. The child's ends close here on return, which lets a
    // reader of `output` see the end of input once no process holds the write end any more.
    child.input = std::move(in->second);
    child.output = std::move(out->first);
    return child;
}

// The caller gets no handle: success means only that the program was started. Its three streams
// stay the launcher's own.
std::expected<void, std::string> start_studio(const std::optional<fs::path>& launcher_folder,
                                              std::span<const int> kept) {
    const auto studio = studio_exe_path(launcher_folder);
    if (!studio) return std::unexpected(std::string("KRO Studio is not beside the launcher"));
    Command c;
    c.program = *studio;
    c.args = {"--packs"};
    c.folder = find_install_root(launcher_folder);
    c.kept = kept;
    pid_t pid = 0;
    if (const int rc = spawn(c, pid); rc != 0) return std::unexpected(system_text(rc));
    reap_later(pid);
    return {};
}

// A failed start is ignored. The program is looked up on PATH, and if no absolute path can be made
// the folder is passed as given.
void open_in_explorer(const fs::path& folder) {
    std::error_code ec;
    // An absolute path, so that a folder name cannot read as an option.
    const fs::path absolute = fs::absolute(folder, ec);
    char program[] = "xdg-open";
    std::string arg = (ec ? folder : absolute).string();
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) reap_later(pid);
}

std::expected<void, std::string> open_link(std::string_view link) { return open_in_browser(std::string(link)); }

}  // namespace kro_launcher
