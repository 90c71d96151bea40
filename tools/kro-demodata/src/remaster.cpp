/*
 * Builds the texture half of the demo pack: two pictures computed pixel by pixel, a manifest, and
 * a text table that maps each picture to the game texture it replaces. Both pictures are encoded
 * before anything is written, so a failed encoding leaves no half-made pack.
 */
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "demodata.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_testkit/png_writer.hpp"

namespace kro_demodata {

namespace {

// A 64 x 64 grass replacement: green stripes with a soft noise.
std::vector<std::uint8_t> grass_png() {
    std::vector<std::uint8_t> rgba;
    std::uint32_t seed = 12345;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Unsigned overflow wraps, so the fixed seed gives the same noise on every run.
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 24);
            // Stripes slant one pixel for every two rows. Over 64 rows that is 32 pixels, two full
            // periods of 16, so they meet when the picture is tiled.
            const int stripe = ((x + y / 2) / 8) % 2 ? 30 : 0;
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(30 + noise), static_cast<std::uint8_t>(110 + stripe + noise),
                                     static_cast<std::uint8_t>(35 + noise / 2), 255});
        }
    return kro_testkit::write_png_rgba(64, 64, rgba);
}

// A 32 x 16 banner replacement with half-transparent top and bottom rows.
std::vector<std::uint8_t> banner_png() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool edge = y == 0 || y == 15;
            // The largest values are 31 * 8 = 248 and 15 * 16 = 240, so both fit a byte.
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 8), 180, static_cast<std::uint8_t>(y * 16),
                                     static_cast<std::uint8_t>(edge ? 128 : 255)});
        }
    return kro_testkit::write_png_rgba(32, 16, rgba);
}

// The left-hand paths are relative to the pack's textures folder and must match the names written
// below.
constexpr std::string_view TEXTURES_TXT =
    "# Remastered stadium textures\n"
    "pngs/grass.png = Data/Stadiums/Meadow/GFX/Grass01.fsh\n"
    "pngs/banner.png = Data/Stadiums/Meadow/GFX/Banner.fsh\n";

}  // namespace

void write_remaster(const fs::path& pack) {
    const auto grass = grass_png();
    const auto banner = banner_png();
    if (grass.empty() || banner.empty()) throw std::runtime_error("remastered textures: PNG encoding failed");
    kro_packs::Pack manifest = kro_packs::new_manifest("demo.remaster", "Demo remaster");
    manifest.description = "Remastered textures for the synthetic demo data.";
    write_text(pack, "pack.ron", kro_packs::write_manifest(manifest));
    write_file(pack, "textures/pngs/grass.png", grass);
    write_file(pack, "textures/pngs/banner.png", banner);
    write_text(pack, "textures/textures.txt", TEXTURES_TXT);
}

}  // namespace kro_demodata
