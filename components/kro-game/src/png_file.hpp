#pragma once
// 8-bit RGBA PNG files written through a buffered file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace kro_game {

// Creates or replaces the file; errors are the system's or the encoder's text.
std::expected<void, std::string> write_png_rgba(const std::filesystem::path& path, std::uint32_t width,
                                                std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace kro_game
