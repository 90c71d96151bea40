#pragma once
// The system's file and folder dialogs. The window's one runs zenity as a
// child program with its words as arguments (no shell); tests give
// scripted answers. `FileDialog` blocks its caller until the dialog closes;
// `AsyncDialog` opens one on a thread of its own so the window keeps
// drawing, and hands its answer back on the window thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kro_style {

// A named filter over file name extensions (without the dot).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The chosen path, none when the player cancelled, or why no dialog showed.
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;
// The chosen paths (none when cancelled), or why no dialog showed.
using DialogPaths = std::expected<std::vector<std::filesystem::path>, std::string>;

class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual DialogAnswer open_file(const std::vector<FileFilter>& filters) = 0;
    virtual DialogAnswer pick_folder() = 0;
    // Several files at once; a dialog without that offers one.
    virtual DialogPaths open_files(const std::vector<FileFilter>& filters);
};

// zenity's command line for a dialog: its words, program first.
std::vector<std::string> zenity_open_file_words(const std::vector<FileFilter>& filters);
std::vector<std::string> zenity_open_files_words(const std::vector<FileFilter>& filters);
std::vector<std::string> zenity_pick_folder_words();

// The answer of a finished dialog from its exit status and output: status 0
// is the first line of the output as a path; 1 (and -1, closed) is none.
DialogAnswer zenity_answer(int status, const std::string& output);
// The same for several files: every line that is not empty, in order.
DialogPaths zenity_answers(int status, const std::string& output);

class ZenityDialog final : public FileDialog {
public:
    DialogAnswer open_file(const std::vector<FileFilter>& filters) override;
    DialogAnswer pick_folder() override;
    DialogPaths open_files(const std::vector<FileFilter>& filters) override;
};

enum class DialogKind { OpenFile, OpenFiles, PickFolder };

struct DialogRequest {
    DialogKind kind = DialogKind::OpenFile;
    std::vector<FileFilter> filters;
};

// One dialog at a time, shown from a thread of its own. `poll`, called by
// the window thread every frame, runs the closed dialog's continuation
// there. A dialog still open when this is dropped is left to close by
// itself; its answer then goes nowhere and its waker is not called.
class AsyncDialog {
public:
    using Then = std::function<void(DialogPaths)>;

    explicit AsyncDialog(std::shared_ptr<FileDialog> dialog = std::make_shared<ZenityDialog>());
    AsyncDialog(AsyncDialog&& other) noexcept = default;
    AsyncDialog& operator=(AsyncDialog&& other) noexcept;
    ~AsyncDialog();

    // Opens a dialog whose answer goes to `then`; false (and nothing
    // opens) while another one is open.
    bool start(DialogRequest request, Then then);
    // A dialog is open (its answer not yet handed over).
    bool open() const { return state_ != nullptr; }
    // Hands a closed dialog's answer to its continuation; true when one ran.
    bool poll();

    // The dialog the next request opens (tests put a fake one here).
    void set_dialog(std::shared_ptr<FileDialog> dialog) { dialog_ = std::move(dialog); }
    // Called on the dialog's thread once its answer waits for `poll` (a
    // window's repaint request); dialogs opened later call it.
    void set_waker(std::function<void()> waker) { waker_ = std::move(waker); }

private:
    struct State;
    // The open dialog's answer goes nowhere and wakes nobody.
    void forget();
    std::shared_ptr<FileDialog> dialog_;
    std::shared_ptr<State> state_;
    Then then_;
    std::function<void()> waker_;
};

// Asks `dialog` for what the request names, blocking until it closes.
DialogPaths ask(FileDialog& dialog, const DialogRequest& request);

}  // namespace kro_style
