#include <array>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using Colour = std::array<std::uint8_t, 4>;

// A 16 x 16 checker of greens in 8-bit indices, with its mip chain down to 1 x 1.
std::vector<std::uint8_t> grass() {
    std::vector<Colour> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back({static_cast<std::uint8_t>(20 + 2 * i), static_cast<std::uint8_t>(90 + 8 * i),
                           static_cast<std::uint8_t>(30 + i), 255});
    std::vector<std::vector<std::uint8_t>> levels;
    for (int size = 16; size >= 1; size /= 2) {
        std::vector<std::uint8_t> level;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) level.push_back(static_cast<std::uint8_t>(((x / 2 + y / 2) % 2) * 8 + (x + y) % 8));
        levels.push_back(level);
    }
    return write_fsh({"SHPI", "G264", {{"gras", {fsh_image_block(0x7B, 16, 16, levels), fsh_palette32(palette)}}}});
}

// An 8 x 8 flag frame in 4-bit indices with a 24-bit palette; `shift` moves its stripes.
std::vector<std::uint8_t> flag(int shift) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) indices.push_back(static_cast<std::uint8_t>(((x + y + shift) / 2) % 3));
    const std::vector<Colour> palette{{200, 30, 30, 255}, {240, 240, 240, 255}, {30, 30, 200, 255}};
    return write_fsh({"SHPI", "G264", {{"flag", {fsh_image_block(0x79, 8, 8, {fsh_pixels_4bit(indices)}),
                                                 fsh_palette24(palette)}}}});
}

// A 16 x 8 banner in 32-bit colour with half-transparent edges, two levels.
std::vector<std::uint8_t> banner() {
    std::vector<std::vector<std::uint8_t>> levels;
    for (int level = 0; level < 2; ++level) {
        const int w = 16 >> level, h = 8 >> level;
        std::vector<Colour> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool edge = y == 0 || y == h - 1;
                pixels.push_back({static_cast<std::uint8_t>(x * 255 / w), 180, static_cast<std::uint8_t>(y * 255 / h),
                                  static_cast<std::uint8_t>(edge ? 128 : 255)});
            }
        levels.push_back(fsh_pixels_32bit(pixels));
    }
    return write_fsh({"SHPI", "G264", {{"bann", {fsh_image_block(0x7D, 16, 8, levels)}}}});
}

// Two images in one archive: not a texture of the library, kept to show it is skipped.
std::vector<std::uint8_t> icons() {
    return write_fsh({"SHPI", "G264",
                      {{"ic01", {fsh_image_block(0x7D, 2, 2, {fsh_pixels_32bit({{255, 0, 0, 255}, {0, 255, 0, 255},
                                                                               {0, 0, 255, 255}, {255, 255, 255, 255}})})}},
                       {"ic02", {fsh_image_block(0x7D, 1, 1, {fsh_pixels_32bit({{0, 0, 0, 255}})})}}}});
}

constexpr std::string_view MEADOW_GRO =
    "// Meadow stadium texture groups\r\n"
    "grass { map Grass01 }\r\n"
    "\r\n"
    "flag {\r\n"
    "    {\r\n"
    "        animmap 4 Flag01 Flag02\r\n"
    "        alphafunc greater 128\r\n"
    "    }\r\n"
    "}\r\n"
    "\r\n"
    "banner {\r\n"
    "    {\r\n"
    "        map Banner\r\n"
    "        tcmod scroll 0.25 0\r\n"
    "        alphamode SRCALPHA\r\n"
    "    }\r\n"
    "}\r\n"
    "\r\n"
    "pitch_lines {\r\n"
    "    { zfill }\r\n"
    "    {\r\n"
    "        map grass\r\n"
    "        depthwrite\r\n"
    "        alphamode SRCALPHA_ADD\r\n"
    "    }\r\n"
    "}\r\n";

}  // namespace

void write_textures(const fs::path& root) {
    write_file(root, "Data/Stadiums/Meadow/GFX/Grass01.fsh", grass());
    write_file(root, "Data/Stadiums/Meadow/GFX/Flag01.fsh", flag(0));
    write_file(root, "Data/Stadiums/Meadow/GFX/Flag02.fsh", flag(1));
    write_file(root, "Data/Stadiums/Meadow/GFX/Banner.fsh", banner());
    write_file(root, "Data/Stadiums/Meadow/GFX/Icons.fsh", icons());
    write_text(root, "Data/Stadiums/Meadow/Meadow.gro", MEADOW_GRO);
}

}  // namespace kro_demodata
