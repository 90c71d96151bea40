/*
 * Asks the user for files or a folder by running zenity and reading the paths it prints. The word
 * builders make the command line, run_dialog runs it and blocks until it ends, and zenity_answer
 * or zenity_answers turns the exit status and output into paths, an empty answer or an error text.
 * AsyncDialog keeps the window responsive by doing this on a detached thread, which leaves its
 * result in a shared State. The window thread calls start, then poll until it hands the result to
 * the callback.
 */
#include "kro_style/file_dialog.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace kro_style {

namespace {

// The longest answer read from a dialog.
constexpr std::size_t ANSWER_LIMIT = 64 * 1024;

// Runs the words as a program (no shell) with its output in a pipe; the
// exit status and the output, or why it did not run.
std::expected<std::pair<int, std::string>, std::string> run_dialog(std::vector<std::string> words) {
    int fds[2];
    // With O_CLOEXEC the child loses both pipe ends at exec, while the copy made on its standard
    // output stays open. The parent closes its own write end after the spawn; otherwise the read
    // loop would never see the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(fmt::format("The file dialog didn't open ({}).", std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The pointers lead into words, which must stay unchanged until the spawn is done. The list
    // ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno, so the messages below use rc.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        if (rc == ENOENT)
            return std::unexpected(fmt::format("The file dialog didn't open ({} is not installed).", words[0]));
        return std::unexpected(fmt::format("The file dialog didn't open ({}: {}).", words[0], std::strerror(rc)));
    }
    std::string out;
    char buffer[4096];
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
    // The wait comes after the output is drained: a child blocked on a full pipe would not exit.
    // It also reaps the child, so no zombie is left.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A dialog ended by a signal has no exit status and gives -1, which the answer functions treat
    // as nothing chosen.
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(out)};
}

// One word per filter: the name "Images" with extensions png and jpg gives "--file-filter=Images |
// *.png *.jpg".
void add_filters(std::vector<std::string>& words, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        std::string patterns;
        for (const auto& e : f.extensions) patterns += fmt::format("{}*.{}", patterns.empty() ? "" : " ", e);
        words.push_back(fmt::format("--file-filter={} | {}", f.name, patterns));
    }
}

}  // namespace

std::vector<std::string> zenity_open_file_words(const std::vector<FileFilter>& filters) {
    std::vector<std::string> words{"zenity", "--file-selection"};
    add_filters(words, filters);
    return words;
}

// One path a line: a file name can hold "|", zenity's own separator.
std::vector<std::string> zenity_open_files_words(const std::vector<FileFilter>& filters) {
    std::vector<std::string> words{"zenity", "--file-selection", "--multiple", "--separator=\n"};
    add_filters(words, filters);
    return words;
}

std::vector<std::string> zenity_pick_folder_words() { return {"zenity", "--file-selection", "--directory"}; }

// Status 1 or -1 is an empty answer, not an error; other non-zero statuses are errors. On success
// only the first line counts, and an empty one also means nothing chosen.
DialogAnswer zenity_answer(int status, const std::string& output) {
    if (status != 0) {
        if (status == 1 || status == -1) return std::optional<std::filesystem::path>();
        return std::unexpected(fmt::format("The file dialog failed (zenity ended with {}).", status));
    }
    std::string_view line = output;
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(std::string(line)));
}

DialogPaths zenity_answers(int status, const std::string& output) {
    if (status != 0) {
        if (status == 1 || status == -1) return std::vector<std::filesystem::path>();
        return std::unexpected(fmt::format("The file dialog failed (zenity ended with {}).", status));
    }
    std::vector<std::filesystem::path> paths;
    std::string_view rest = output;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a line break empties rest and ends the loop. Blank lines are passed
        // over: "/a\n\n/b" gives /a and /b.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) paths.emplace_back(std::string(line));
    }
    return paths;
}

// The fallback for a dialog without a multiple choice of its own: it asks for one file and returns
// a list of one path, or an empty list if nothing was chosen.
DialogPaths FileDialog::open_files(const std::vector<FileFilter>& filters) {
    auto one = open_file(filters);
    if (!one) return std::unexpected(std::move(one.error()));
    std::vector<std::filesystem::path> paths;
    if (*one) paths.push_back(std::move(**one));
    return paths;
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

DialogPaths ZenityDialog::open_files(const std::vector<FileFilter>& filters) {
    auto ran = run_dialog(zenity_open_files_words(filters));
    if (!ran) return std::unexpected(std::move(ran.error()));
    return zenity_answers(ran->first, ran->second);
}

// Brings every kind of request to one result type, so AsyncDialog needs a single callback form.
DialogPaths ask(FileDialog& dialog, const DialogRequest& request) {
    if (request.kind == DialogKind::OpenFiles) return dialog.open_files(request.filters);
    DialogAnswer one = request.kind == DialogKind::PickFolder ? dialog.pick_folder() : dialog.open_file(request.filters);
    if (!one) return std::unexpected(std::move(one.error()));
    std::vector<std::filesystem::path> paths;
    if (*one) paths.push_back(std::move(**one));
    return paths;
}

// What the dialog's thread hands to the window thread.
struct AsyncDialog::State {
    // Guards answer and waker, which both threads touch.
    std::mutex lock;
    std::optional<DialogPaths> answer;
    // Emptied when the AsyncDialog is dropped, so a late answer wakes nobody.
    std::function<void()> waker;
};

AsyncDialog::AsyncDialog(std::shared_ptr<FileDialog> dialog) : dialog_(std::move(dialog)) {}

AsyncDialog& AsyncDialog::operator=(AsyncDialog&& other) noexcept {
    if (this != &other) {
        // Drops a request of this object's own before taking over the other's; its callback is not
        // called.
        forget();
        dialog_ = std::move(other.dialog_);
        state_ = std::move(other.state_);
        then_ = std::move(other.then_);
        waker_ = std::move(other.waker_);
    }
    return *this;
}

AsyncDialog::~AsyncDialog() { forget(); }

// Gives up the running request without stopping the dialog. The thread holds its own share of
// State and can still store its answer there, but nobody reads it. Once the lock is released here,
// the waker is neither running nor going to be called.
void AsyncDialog::forget() {
    if (state_ == nullptr) return;
    {
        const std::scoped_lock hold(state_->lock);
        state_->waker = nullptr;
    }
    state_.reset();
    then_ = nullptr;
}

// One request at a time: false means one is still waiting to be polled or there is no dialog, and
// then is not called.
bool AsyncDialog::start(DialogRequest request, Then then) {
    if (state_ != nullptr || dialog_ == nullptr) return false;
    auto state = std::make_shared<State>();
    state->waker = waker_;
    try {
        // The thread owns shares of the state and the dialog, so both outlast this AsyncDialog if
        // it goes first.
        std::thread([state, dialog = dialog_, request = std::move(request)] {
            DialogPaths paths = ask(*dialog, request);
            const std::scoped_lock hold(state->lock);
            // The answer is in place before the wake. The waker runs on this thread with the lock
            // held, so it must not call poll or forget itself.
            state->answer = std::move(paths);
            if (state->waker) state->waker();
        }).detach();
    } catch (const std::system_error& e) {
        // No thread started: the callback gets the error before start returns, and state_ stays
        // empty, so another start is possible.
        then(std::unexpected(fmt::format("The file dialog didn't open ({}).", e.what())));
        return true;
    }
    state_ = std::move(state);
    then_ = std::move(then);
    return true;
}

bool AsyncDialog::poll() {
    if (state_ == nullptr) return false;
    std::optional<DialogPaths> answer;
    {
        const std::scoped_lock hold(state_->lock);
        answer = std::move(state_->answer);
        // A moved-from optional still counts as holding a value, hence the reset.
        state_->answer.reset();
    }
    if (!answer) return false;
    // Both members are emptied before the callback runs, so it can start the next dialog from
    // inside. It runs on the polling thread, without the lock.
    state_.reset();
    Then then = std::move(then_);
    then_ = nullptr;
    if (then) then(std::move(*answer));
    return true;
}

}  // namespace kro_style
