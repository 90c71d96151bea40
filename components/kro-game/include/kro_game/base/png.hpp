#pragma once
// Pictures to PNG files: save_png, through which the game program writes
// every picture it draws, with every failure fatal, and try_save_png for a
// save that may fail and let the program go on.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kro_game {

// Writes the file's bytes; kro_os::save unless a test gives another.
using PngSaver = std::function<std::expected<void, std::string>(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> bytes)>;

// Every pixel's alpha set to 255 (a trailing part of a pixel is left), the
// pixels written as an RGBA PNG (kro_assets::remaster::write_png when `save`
// is empty: beside the path then renamed over it, refusing a path that names
// something other than a regular file: "{path}: not a regular file"). Every
// error is "{path}: {reason}".
std::expected<void, std::string> try_save_png(const std::filesystem::path& path, std::uint32_t width,
                                              std::uint32_t height, std::vector<std::uint8_t> pixels,
                                              const PngSaver& save = {});
// try_save_png with every failure fatal ("kro-game: " and the text, status 1).
void save_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              std::vector<std::uint8_t> pixels);

}  // namespace kro_game
