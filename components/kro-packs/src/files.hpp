#pragma once
// Small helpers shared by the readers of pack files: bounded reading of
// regular files with the system's error texts, paths and names as lossy UTF-8
// text, and Unicode white-space trimming.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_os/file.hpp"

namespace kro_packs::detail {

namespace fs = std::filesystem;

struct ReadError {
    bool not_found = false;  // the file (or a folder above it) does not exist
    std::string message;     // the system's text, or the UTF-8 message
};

// The most that read_text reads.
inline constexpr std::size_t MAX_TEXT_FILE = std::size_t{64} << 20;

// The whole regular file as UTF-8 text, at most max_bytes; a larger file is
// refused by its size before it is read, and a FIFO or device without
// waiting for it.
std::expected<std::string, ReadError> read_text(const fs::path& path, std::size_t max_bytes = MAX_TEXT_FILE);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);
// A path as UTF-8 text; none when it is not valid Unicode.
std::optional<std::string> path_utf8(const fs::path& path);
// A path from UTF-8 text.
fs::path utf8_path(std::string_view text);
// A path as it is shown in messages: its text, lossily.
std::string display(const fs::path& path);
// A file name (or any path) as text, lossily.
inline std::string name_text(const fs::path& path) { return display(path); }

// Whether the path, made canonical, lies in the canonical root or is it.
bool inside(const fs::path& root, const fs::path& canonical);

// What an entry met in a walk of a folder under root (canonical) is. A link
// is taken by its target only when that target lies inside root; a broken
// link counts as a file (reading it fails).
enum class EntryKind { Folder, File, LinkOut };
EntryKind classify(const fs::path& root, const fs::path& entry);

// Removes Unicode White_Space from both ends.
using kro_formats::trim_unicode_space;

using kro_formats::text::ascii_lower;

// File-system questions with links followed; an error answers false.
bool path_exists(const fs::path& p);
bool is_folder(const fs::path& p);
using kro_os::is_file;

}  // namespace kro_packs::detail
