#pragma once
// Helpers of the pack folder queries.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kro_packs::detail {

namespace fs = std::filesystem;

// A segment that stays inside its folder: not "..", not rooted.
bool safe_segment(std::string_view segment);
// root with each "/"-separated segment appended; none for an unsafe segment.
std::optional<fs::path> join_relative(const fs::path& root, std::string_view relative);
// The file name's extension (after its last "." that is not its first
// character) equals ext ignoring ASCII case.
bool has_extension(const fs::path& path, std::string_view ext);
// sorted_files of the folder, of that extension.
std::vector<fs::path> files_with_extension(const fs::path& folder, std::string_view ext);

}  // namespace kro_packs::detail
