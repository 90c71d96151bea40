#pragma once
// Whole-file reads and atomic writes with the operating system's error texts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kro_assets::detail {

namespace fs = std::filesystem;

// The operating system's text for an errno value.
std::string os_text(int err);

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const fs::path& path);

// Writes to `temp` (which must not exist yet), then renames it over `path`;
// the temporary file is removed when anything fails.
std::expected<void, std::string> write_file_atomic(const fs::path& path, const fs::path& temp,
                                                   std::span<const std::span<const std::uint8_t>> parts);

}  // namespace kro_assets::detail
