/*
 * Asks the user for a file or a folder by running zenity as a child process and reading the path
 * it prints. Both dialog methods build a word list and give it to run_dialog, which blocks until
 * the child has closed its output and ended; zenity_answer then turns the exit status and the text
 * into a path, an empty optional or an error. A cancelled dialog is therefore a success without a
 * path, while a dialog that cannot start is an error.
 */
#include "kro_launcher/file_dialog.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace kro_launcher {

namespace {

// The longest answer read from a dialog.
constexpr std::size_t ANSWER_LIMIT = 64 * 1024;

// Runs the words as a program (no shell) with its output in a pipe; the
// exit status and the output, or why it did not run.
std::expected<std::pair<int, std::string>, std::string> run_dialog(std::vector<std::string> words) {
    int fds[2];
    // Both pipe ends close on exec; the child keeps only the copy that dup2 puts on its standard
    // output, which does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(fmt::format("no dialog: {}", std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    // The pointers reach into the strings of words, so words must not change before the spawn.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so the message below is made
    // from rc.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::unexpected(fmt::format("The file dialog didn't open ({}: {}).", words[0], std::strerror(rc)));
    }
    std::string out;
    char buffer[4096];
    // The output is drained before waitpid, since a child blocked on a full pipe would never end.
    // The end of the output is seen only because the parent has closed its own write end.
    for (;;) {
        const auto n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // What passes the limit is read and dropped so that the dialog can end.
        if (out.size() < ANSWER_LIMIT)
            out.append(buffer, std::min(static_cast<std::size_t>(n), ANSWER_LIMIT - out.size()));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, which zenity_answer treats like a cancel.
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(out)};
}

}  // namespace

std::vector<std::string> zenity_open_file_words(const std::vector<FileFilter>& filters) {
    std::vector<std::string> words{"zenity", "--file-selection"};
    for (const auto& f : filters) {
        std::string patterns;
        // The extensions "a" and "b" under the name "X" give "--file-filter=X | *.a *.b".
        for (const auto& e : f.extensions) patterns += fmt::format("{}*.{}", patterns.empty() ? "" : " ", e);
        words.push_back(fmt::format("--file-filter={} | {}", f.name, patterns));
    }
    return words;
}

std::vector<std::string> zenity_pick_folder_words() { return {"zenity", "--file-selection", "--directory"}; }

DialogAnswer zenity_answer(int status, const std::string& output) {
    if (status != 0) {
        if (status == 1 || status == -1) return std::optional<std::filesystem::path>();
        return std::unexpected(fmt::format("The file dialog failed (zenity ended with {}).", status));
    }
    std::string_view line = output;
    // Without a newline find gives npos, and substr then keeps the whole text.
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(std::string(line)));
}

DialogAnswer ZenityDialog::open_file(const std::vector<FileFilter>& filters) {
    auto ran = run_dialog(zenity_open_file_words(filters));
    if (!ran) return std::unexpected(std::move(ran.error()));
    return zenity_answer(ran->first, ran->second);
}

DialogAnswer ZenityDialog::pick_folder() {
    auto ran = run_dialog(zenity_pick_folder_words());
    if (!ran) return std::unexpected(std::move(ran.error()));
    return zenity_answer(ran->first, ran->second);
}

}  // namespace kro_launcher
