#pragma once
// The studio's one save path. Every file the studio writes leaves through
// here: old or new (kro_os::save), and only once the editor's record of the
// file allows it (UnreadableFiles::may_write): a file that did not read, or
// that another program wrote since the editor read it, or a link, is
// replaced only once the author chose to; one whose folder was moved or
// replaced since the editor read it is not written. Window thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "kro_studio/helpers.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

struct SaveFailure {
    // The file was not written for the question: text is the status line's
    // refusal and files' prompt is open for it.
    bool asked = false;
    // Else the write's failure, naming the path ("{path}: {reason}").
    std::string text;
};

// Writes the file once files allows it; on success it is noted as the
// editor's (files.forget).
std::expected<void, SaveFailure> save_file(UnreadableFiles& files, const fs::path& path, std::string_view text);
std::expected<void, SaveFailure> save_file(UnreadableFiles& files, const fs::path& path,
                                           std::span<const std::uint8_t> bytes);

// A file an action makes whole at the author's click (an export of the
// game's own, a starter file, a new pack's pack.ron): as it is at the
// click it is the action's to replace. The write's failure text.
std::expected<void, std::string> save_made_file(const fs::path& path, std::string_view text);
std::expected<void, std::string> save_made_file(const fs::path& path, std::span<const std::uint8_t> bytes);

// The failure as one status text: the refusal as it is, a write failure
// as "{path}: {reason}".
std::string failure_text(const SaveFailure& failure, const fs::path& path);

}  // namespace kro_studio
