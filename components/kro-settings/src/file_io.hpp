#pragma once
// The temporary name of a settings save.

#include <filesystem>

namespace kro_settings::file_io {

// The path with its extension replaced by "ron.part" ("settings" gets one).
std::filesystem::path temp_path(const std::filesystem::path& target);

}  // namespace kro_settings::file_io
