#pragma once
// Starting the programs installed beside the launcher (the game, the
// studio), asking without waiting whether a started game has ended, and
// handing folders and web links to the desktop. Programs start through
// posix_spawn with an argument list (no shell). Window thread.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kro_os/file.hpp>

namespace kro_launcher {

inline constexpr std::string_view GAME_PROGRAM = "kro-game";
inline constexpr std::string_view STUDIO_PROGRAM = "kro-studio";

// The folder of the launcher's own program file; none when unknown.
std::optional<std::filesystem::path> own_folder();

// The program of that name in the launcher's folder; in a build tree, where
// each program lies in its component's folder, the sibling folder named
// after it. None when neither is a file.
std::optional<std::filesystem::path> program_path(const std::optional<std::filesystem::path>& launcher_folder,
                                                  std::string_view name);
std::optional<std::filesystem::path> game_exe_path(const std::optional<std::filesystem::path>& launcher_folder);
std::optional<std::filesystem::path> studio_exe_path(const std::optional<std::filesystem::path>& launcher_folder);

// The first of the folder and its ancestors holding "remastered/fonts.txt";
// the folder itself (empty: the working folder) when none does.
std::filesystem::path find_install_root(const std::optional<std::filesystem::path>& launcher_folder);

// How a process ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::int32_t code = 0;
    std::optional<int> signal;
    bool success() const { return !signal && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
// "exit code: N" (negative codes as 0x and eight hex digits), or
// "exit code: signal N".
std::string exit_status_text(const ExitStatus& status);

// A started program. Dropping it does not stop the program; one that has
// already ended is reaped.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Never waits: none while the program runs, its status once it has
    // ended (reported once), or the system's text when the question fails.
    std::expected<std::optional<ExitStatus>, std::string> try_wait();

    // The online game's pipes: its standard input and standard output.
    std::optional<kro_os::Fd> input;
    std::optional<kro_os::Fd> output;

private:
    pid_t pid_ = -1;
};

// SIGPIPE is ignored, so that writing to a game that has gone fails with
// EPIPE rather than ending the launcher.
void ignore_sigpipe();

// The game for ordinary play: "--profile PROFILE frontend boot" in the
// install root, standard input from /dev/null, its output and errors into
// the log file (emptied first; a link, or anything but a regular file, is
// refused without waiting: "{log}: not a regular file"). The kept
// descriptors (the launcher's holds on the library and the save folder) are
// the game's own as 3, 4, ..., named in kro_packs::LENT_HOLDS_ENV: the holds
// last while it runs, whether or not the launcher does, and its writes of
// the library take them.
std::expected<ChildProcess, std::string> start_game(const std::optional<std::filesystem::path>& launcher_folder,
                                                    const std::filesystem::path& profile,
                                                    const std::filesystem::path& log,
                                                    std::span<const int> kept = {});
// The game for an online match: "--profile PROFILE online ARGS...", with
// KRO_FROM_LAUNCHER=1, its input and output piped to the launcher, its
// errors into the log file (opened as start_game opens it), the kept
// descriptors as start_game gives them.
std::expected<ChildProcess, std::string> start_online(const std::optional<std::filesystem::path>& launcher_folder,
                                                      const std::filesystem::path& profile,
                                                      const std::filesystem::path& log,
                                                      const std::vector<std::string>& args,
                                                      std::span<const int> kept = {});
// The studio with "--packs", the kept descriptors as start_game gives them,
// so that it installs into the library the launcher holds; not watched.
std::expected<void, std::string> start_studio(const std::optional<std::filesystem::path>& launcher_folder,
                                              std::span<const int> kept = {});

// Shows the folder in the desktop's file browser (xdg-open); failures are
// dropped.
void open_in_explorer(const std::filesystem::path& folder);
// Opens an http:// or https:// link in the browser.
std::expected<void, std::string> open_link(std::string_view link);

}  // namespace kro_launcher
