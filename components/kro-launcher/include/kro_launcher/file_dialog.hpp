#pragma once
// The system's file and folder dialogs. The window's one runs zenity as a
// child program with its words as arguments (no shell) and blocks the
// window thread until the player closes it; tests give scripted answers.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kro_launcher {

// A named filter over file name extensions (without the dot).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The chosen path, none when the player cancelled, or why no dialog showed.
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual DialogAnswer open_file(const std::vector<FileFilter>& filters) = 0;
    virtual DialogAnswer pick_folder() = 0;
};

// zenity's command line for a dialog: its words, program first.
std::vector<std::string> zenity_open_file_words(const std::vector<FileFilter>& filters);
std::vector<std::string> zenity_pick_folder_words();

// The answer of a finished dialog from its exit status and output: status 0
// is the first line of the output as a path; 1 (and -1, closed) is none.
DialogAnswer zenity_answer(int status, const std::string& output);

class ZenityDialog final : public FileDialog {
public:
    DialogAnswer open_file(const std::vector<FileFilter>& filters) override;
    DialogAnswer pick_folder() override;
};

}  // namespace kro_launcher
