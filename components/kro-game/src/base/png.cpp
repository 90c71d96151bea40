/*
 * Writes RGBA pixels as an opaque PNG. try_save_png returns a failure as text, while save_png ends
 * the program with it.
 */
#include "kro_game/base/png.hpp"

#include <fmt/format.h>

#include "kro_assets/remaster.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_os/file.hpp"

namespace kro_game {

std::expected<void, std::string> try_save_png(const std::filesystem::path& path, std::uint32_t width,
                                              std::uint32_t height, std::vector<std::uint8_t> pixels,
                                              const PngSaver& save) {
    // Sets each alpha byte, at 3, 7, 11 and so on, to opaque. The bound drops a partial last
    // pixel: 10 bytes give 8, so only 3 and 7 are touched.
    for (std::size_t i = 3; i < pixels.size() - pixels.size() % 4; i += 4) pixels[i] = 255;
    // Without a saver the file is written directly; with one, the PNG is encoded in memory and the
    // saver stores it.
    if (!save) return kro_assets::remaster::write_png(path, width, height, pixels);
    auto png = kro_assets::remaster::encode_png(width, height, pixels);
    if (!png) return std::unexpected(fmt::format("{}: {}", path.string(), png.error()));
    if (auto saved = save(path, *png); !saved)
        return std::unexpected(fmt::format("{}: {}", path.string(), kro_os::reason_of(saved.error(), path)));
    return {};
}

void save_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              std::vector<std::uint8_t> pixels) {
    if (auto done = try_save_png(path, width, height, std::move(pixels)); !done) fail_with_text(done.error());
}

}  // namespace kro_game
