#pragma once
// PNG files built in memory with libpng, in any colour type and bit depth.

#include <array>
#include <cstdint>
#include <vector>

namespace kro_testkit {

enum class PngColour : std::uint8_t { Grey, GreyAlpha, Rgb, Rgba, Palette };

struct PngPlan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PngColour colour = PngColour::Rgba;
    int bit_depth = 8;  // 1, 2, 4, 8 or 16, as the colour type allows
    // One value per sample, rows top to bottom (palette pictures: one index
    // per pixel); each below 2^bit_depth.
    std::vector<std::uint16_t> samples;
    std::vector<std::array<std::uint8_t, 3>> palette;
    // Palette pictures: the alpha of the first entries; grey and RGB
    // pictures: the one transparent colour (1 or 3 values).
    std::vector<std::uint16_t> transparency;
    bool interlaced = false;
};

// The file's bytes; empty when libpng refused the picture.
std::vector<std::uint8_t> write_png(const PngPlan& plan);

// An 8-bit RGBA picture.
std::vector<std::uint8_t> write_png_rgba(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& rgba);

// A PNG whose header claims any size (its pixels those of a 1x1 picture):
// for the checks that refuse a picture by its header before decoding it.
std::vector<std::uint8_t> write_png_claiming(std::uint32_t width, std::uint32_t height);

}  // namespace kro_testkit
