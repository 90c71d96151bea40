#pragma once
// The Tuning tab's editor: a pack's console scripts, the one being edited
// with its saved text, the check of every line against a fresh tuning
// console, and the console's entries as rows that add a ready line.
// Window thread only.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_sim/entry_defs.hpp"
#include "kro_studio/helpers.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

inline constexpr std::string_view NEW_SCRIPT_LINE = "# Tuning: one console entry a line\n";

struct SaveOutcome {
    bool ok = true;
    std::string message;
};

struct TuningEditor {
    std::string text;
    std::string saved_text;
    std::string filter;
    std::string new_file_name;
    std::optional<fs::path> file;
    // The open script could not be read: it is shown read-only with this
    // error, and never saved over.
    std::optional<std::string> read_error;
    // The open script as read or saved last: one another program wrote
    // since is replaced only once the author chose to.
    UnreadableFiles files;

    bool unsaved() const { return file && !read_error && text != saved_text; }
    // Makes the file the open script: its text, or read-only with the error.
    void open(const fs::path& path);
    SaveOutcome save();
    // Adds the entry's ready line at the end of the text.
    void add_entry_line(const kro_sim::EntryDef& entry);

    // The check of the text, cached by the text it was made for.
    const std::vector<std::string>& check();

private:
    std::optional<std::string> checked_text_;
    std::vector<std::string> check_errors_;
};

// The pack's scripts: tuning/*.cli, then tuning/teams/*/*.cli, each in path
// order, extension compared ignoring ASCII case.
std::vector<fs::path> tuning_scripts(const fs::path& pack_folder);
// A script's label: its path under the pack folder with "/" separators.
std::string script_label(const fs::path& pack_folder, const fs::path& script);

// "Make it"'s name: trimmed, every leading "tuning/" taken off.
std::string new_script_name(std::string_view typed);
// Whether "Make it" may make the name (ends in ".cli", no "..", not
// absolute, no empty part).
bool new_script_name_valid(std::string_view name);
// Makes (when missing) and gives the script's path under the pack's tuning
// folder; an existing file is kept as it is.
fs::path make_script(const fs::path& pack_folder, std::string_view name);

// Every error line a fresh console gives for the text, in line order.
std::vector<std::string> check_script(std::string_view text);

// The entries the list shows for a filter: not ignored ones whose name,
// lower-cased, holds the filter lower-cased; indices into ENTRY_DEFS.
std::vector<std::size_t> shown_entries(std::string_view filter);
// "{name} ({kinds or command/variable}{, a team's}{ = default})".
std::string entry_row_text(const kro_sim::EntryDef& entry);
// A number in its shortest form that reads back, without ".0" when whole.
std::string short_number(double value);

}  // namespace kro_studio
