/*
 * Finds, makes, edits, checks and saves the console scripts in a pack's tuning folder, and puts
 * console entries into words. An editor holds the text beside saved_text, the state last read or
 * written, and a failed read blocks saving until another open succeeds. Checking runs the text in
 * a console made for that run. A typed name has to pass new_script_name and then
 * new_script_name_valid before make_script, which itself tests only that the path stays inside the
 * pack.
 */
#include "kro_studio/packs_tuning.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_sim/console.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/save_path.hpp"

namespace kro_studio {

namespace tx = kro_formats::text;

namespace {

// The longest script the tab opens; console scripts are a few kilobytes.
constexpr std::uint64_t MAX_SCRIPT = 4u << 20;

// Looks at this folder alone, not below it. A folder that cannot be opened yields an empty list
// through the error code, not an exception. The sort is needed because directory order is
// unspecified.
std::vector<fs::path> cli_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (tx::ascii_lower(it->path().extension().string()) == ".cli") out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string_view kind_name(kro_sim::ValueKind kind) {
    switch (kind) {
        case kro_sim::ValueKind::Int: return "int";
        case kro_sim::ValueKind::Float: return "float";
        case kro_sim::ValueKind::Bool: return "bool";
        case kro_sim::ValueKind::Word: return "word";
        case kro_sim::ValueKind::Str: return "text";
        case kro_sim::ValueKind::Enum: return "choice";
    }
    return "word";
}

}  // namespace

// A failed read leaves the text empty and read_error set; that error is what keeps save() from
// writing the empty text over the file. A read that succeeds without a value opens as empty text
// with no error.
void TuningEditor::open(const fs::path& path) {
    file = path;
    read_error.reset();
    auto read = kro_os::read_regular(path, MAX_SCRIPT);
    if (!read) {
        read_error = read.error();
        text.clear();
    } else {
        const auto& bytes = read->value_or(std::vector<std::uint8_t>{});
        text.assign(bytes.begin(), bytes.end());
    }
    saved_text = text;
    files.note_read(path);
}

// With no file open or a failed read nothing is written and the message stays empty. saved_text
// moves on only after a successful write, so after a failure it still holds the earlier state.
SaveOutcome TuningEditor::save() {
    if (!file || read_error) return {true, ""};
    if (auto saved = save_file(files, *file, text); !saved) return {false, failure_text(saved.error(), *file)};
    saved_text = text;
    return {true, fmt::format("Saved {}.", file->string())};
}

// Closes an unfinished last line first: "a 1" plus an entry x with default 0.5 becomes "a 1", then
// "x 0.5", each ending in a newline. Recorded entries and those without kinds get no value.
void TuningEditor::add_entry_line(const kro_sim::EntryDef& entry) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    const bool variable = !entry.recorded && !entry.kinds.empty();
    text += fmt::format("{} {}\n", entry.name, variable ? short_number(entry.default_first) : "");
}

// Runs the script again only when the text differs from the one last checked. The reference is to
// a member whose contents a later call may replace.
const std::vector<std::string>& TuningEditor::check() {
    if (checked_text_ != text) {
        check_errors_ = check_script(text);
        checked_text_ = text;
    }
    return check_errors_;
}

std::vector<fs::path> tuning_scripts(const fs::path& pack_folder) {
    const fs::path tuning = pack_folder / "tuning";
    std::vector<fs::path> out = cli_files(tuning);
    std::vector<fs::path> teams;
    std::error_code ec;
    for (fs::directory_iterator it(tuning / "teams", ec), end; !ec && it != end; it.increment(ec)) {
        // An error code of its own: a failed test of one entry must not end the loop, which stops
        // on ec.
        std::error_code dir_ec;
        if (it->is_directory(dir_ec)) teams.push_back(it->path());
    }
    std::sort(teams.begin(), teams.end());
    for (const fs::path& team : teams)
        for (fs::path& f : cli_files(team)) out.push_back(std::move(f));
    return out;
}

std::string script_label(const fs::path& pack_folder, const fs::path& script) {
    std::string s = script.lexically_relative(pack_folder).generic_string();
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Blank input gives an empty name, which the validity test then rejects. " tuning/tuning/a.cli "
// gives "a.cli", so make_script does not nest a second tuning folder.
std::string new_script_name(std::string_view typed) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto b = typed.find_first_not_of(space);
    std::string_view name = b == std::string_view::npos ? std::string_view{}
                                                         : typed.substr(b, typed.find_last_not_of(space) - b + 1);
    while (name.starts_with("tuning/")) name.remove_prefix(7);
    return std::string(name);
}

bool new_script_name_valid(std::string_view name) {
    if (!tx::ascii_lower(name).ends_with(".cli") || name.find("..") != std::string_view::npos) return false;
    if (name.starts_with('/') || name.find('\\') != std::string_view::npos) return false;
    for (std::size_t i = 0; i < name.size();) {
        // An empty part is refused: in "a//b.cli" the second round starts at 2 and finds the slash
        // at 2.
        const std::size_t e = std::min(name.find('/', i), name.size());
        if (e == i) return false;
        i = e + 1;
    }
    return true;
}

// Returns the path whether or not a file was made, and leaves an existing script as it is.
fs::path make_script(const fs::path& pack_folder, std::string_view name) {
    fs::path path = pack_folder / "tuning";
    for (std::size_t i = 0; i <= name.size();) {
        const std::size_t e = std::min(name.find('/', i), name.size());
        path /= std::string(name.substr(i, e - i));
        i = e + 1;
    }
    // Nothing is made past a link out of the pack (the editor then shows why).
    if (!inside_pack(pack_folder, path)) return path;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Asked again because the folders on the way may not have existed at the first test.
    if (!inside_pack(pack_folder, path)) return path;
    // symlink_status does not follow links, so a dangling link counts as present and is not
    // written through.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) (void)save_made_file(path, NEW_SCRIPT_LINE);
    return path;
}

std::vector<std::string> check_script(std::string_view text) {
    kro_sim::Console console = kro_sim::Console::create();
    std::vector<std::string> out;
    for (const kro_sim::ConsoleError& e : console.run_script(text)) out.push_back(e.to_string());
    return out;
}

// Gives indices into ENTRY_DEFS. An empty filter is found in every name, so it lists all entries
// but the ignored ones.
std::vector<std::size_t> shown_entries(std::string_view filter) {
    const std::string find = tx::ascii_lower(filter);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < kro_sim::ENTRY_DEFS.size(); ++i) {
        const kro_sim::EntryDef& e = kro_sim::ENTRY_DEFS[i];
        if (e.scope == kro_sim::EntryScope::Ignored) continue;
        if (tx::ascii_lower(e.name).find(find) != std::string::npos) out.push_back(i);
    }
    return out;
}

// Reads like "x (float, a team's = 0.5)", or "x (command)" for a recorded entry without kinds.
std::string entry_row_text(const kro_sim::EntryDef& e) {
    std::string kinds;
    if (!e.kinds.empty()) {
        std::vector<std::string_view> names;
        for (kro_sim::ValueKind k : e.kinds) names.push_back(kind_name(k));
        kinds = fmt::format("{}", fmt::join(names, ", "));
    } else {
        kinds = e.recorded ? "command" : "variable";
    }
    const std::string team = e.scope == kro_sim::EntryScope::PerTeam ? ", a team's" : "";
    const std::string def = !e.recorded && !e.kinds.empty() ? " = " + short_number(e.default_first) : "";
    return fmt::format("{} ({}{}{})", e.name, kinds, team, def);
}

std::string short_number(double value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0";
    std::string s(buf, end);
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

}  // namespace kro_studio
