#pragma once
// The file steps of loading and saving, each failure as "{path}: {reason}".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kro_settings::file_io {

// The whole file; none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& path);

// The path with its extension replaced by "ron.part" ("settings" gets one).
std::filesystem::path temp_path(const std::filesystem::path& target);

// Creates or empties the file and writes the text, flushed to the disk.
std::expected<void, std::string> write_whole(const std::filesystem::path& path,
                                             std::string_view text);

// Moves from over to, replacing to in one step.
std::expected<void, std::string> replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

}  // namespace kro_settings::file_io
