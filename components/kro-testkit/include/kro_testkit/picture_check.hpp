#pragma once
// What a picture test asserts about a drawn picture (8-bit RGBA rows, top to
// bottom): the colour at a few places that prove the thing drawn, each
// within a range wide enough for the CPU device's rounding.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

namespace kro_testkit {

// The pixel at (x, y) has each of red, green and blue within [lo, hi].
struct ColourAt {
    std::string_view what;  // the thing drawn there
    std::uint32_t x = 0, y = 0;
    std::array<std::uint8_t, 3> lo{}, hi{255, 255, 255};
};

inline std::array<std::uint8_t, 3> rgb_at(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t x,
                                          std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

// One failure per place whose colour is out of its range (or out of the
// picture), naming the thing and the colour found.
inline void expect_colours(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           std::span<const ColourAt> places) {
    ASSERT_EQ(rgba.size(), std::size_t{width} * height * 4);
    for (const ColourAt& p : places) {
        if (p.x >= width || p.y >= height) {
            ADD_FAILURE() << p.what << ": (" << p.x << ", " << p.y << ") is outside the " << width << " x " << height
                          << " picture";
            continue;
        }
        const auto c = rgb_at(rgba, width, p.x, p.y);
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && c[k] >= p.lo[k] && c[k] <= p.hi[k];
        EXPECT_TRUE(inside) << p.what << " at (" << p.x << ", " << p.y << "): rgb " << int{c[0]} << " " << int{c[1]}
                            << " " << int{c[2]} << ", wanted " << int{p.lo[0]} << "-" << int{p.hi[0]} << " "
                            << int{p.lo[1]} << "-" << int{p.hi[1]} << " " << int{p.lo[2]} << "-" << int{p.hi[2]};
    }
}

}  // namespace kro_testkit
