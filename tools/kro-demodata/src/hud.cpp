/*
 * Draws the HUD's small pictures in memory and writes each one under the given root as a picture
 * archive of its own. The shapes come from three painters, a disc or ring, a seven-bar digit and a
 * flat fill, which return RGBA texels row by row. A wrapper then packs those texels under a short
 * tag, and the writer at the end pairs each result with its path. Nothing is kept between
 * pictures, so one can be changed without touching the others.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "demodata.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using Rgba = std::array<std::uint8_t, 4>;
using Picture = std::vector<Rgba>;

// The size is passed apart from the texels, so `pixels` must hold w * h entries in row order;
// callers repeat the same size for the painter and for this call.
std::vector<std::uint8_t> fsh(std::string_view tag, std::uint16_t w, std::uint16_t h, const Picture& pixels) {
    return write_fsh({"SHPI", "G264", {{std::string(tag), {fsh_image_block(0x7D, w, h, {fsh_pixels_32bit(pixels)})}}}});
}

// A filled disc with a darker rim on a clear ground.
Picture disc(int size, Rgba colour, bool hollow) {
    Picture p(size * size, Rgba{0, 0, 0, 0});
    // The centre falls between texels when the size is even: size 16 gives c = 7.5 and r = 7.5.
    // The texel at (0, 7) is about 7.52 away, so the outermost rows and columns stay clear.
    const float c = (size - 1) / 2.0f, r = size / 2.0f - 0.5f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x - c, y - c);
            if (d > r) continue;
            // The rim is an eighth of the size wide: beyond 5.5 for size 16, beyond 11.5 for size
            // 32.
            const bool rim = d > r - size / 8.0f;
            // A hollow disc keeps just its rim, in the full colour; the inside stays clear.
            if (hollow && !rim) continue;
            Rgba px = colour;
            if (rim && !hollow) {
                // Alpha is left out, so the rim is as opaque as the middle. A green of 200 becomes
                // 120.
                for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(px[k] * 3 / 5);
            }
            p[y * size + x] = px;
        }
    }
    return p;
}

// A 16 x 24 digit of seven bars.
Picture digit(int d) {
    // Bars a (top), b (top right), c (bottom right), d (bottom), e, f, g (middle).
    static constexpr std::array<std::uint8_t, 10> SEGMENTS = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const int w = 16, h = 24;
    Picture p(w * h, Rgba{0, 0, 0, 0});
    // The end corner is exclusive: bar(3, 1, 13, 4) fills columns 3 to 12 of rows 1 to 3.
    auto bar = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) p[y * w + x] = Rgba{255, 236, 160, 255};
    };
    // Bit 0 is bar a and bit 6 bar g, so 0x06 for digit 1 draws the two right bars. `d` indexes
    // the table unchecked and must be 0 to 9.
    const std::uint8_t s = SEGMENTS[d];
    if (s & 0x01) bar(3, 1, 13, 4);
    if (s & 0x02) bar(12, 2, 15, 12);
    if (s & 0x04) bar(12, 12, 15, 22);
    if (s & 0x08) bar(3, 20, 13, 23);
    if (s & 0x10) bar(1, 12, 4, 22);
    if (s & 0x20) bar(1, 2, 4, 12);
    if (s & 0x40) bar(3, 10, 13, 13);
    return p;
}

Picture plain(int w, int h, Rgba colour) { return Picture(w * h, colour); }

}  // namespace

// The HUD textures of the built-in scenes: numerals, challenge buttons, the
// pass ring, the top bar's pieces, move cards, a team bar per demo team
// (its colour at column 95 of row 8) and the Seekers' gauges.
void write_hud(const fs::path& root) {
    for (int d = 0; d < 10; ++d) {
        write_file(root, fmt::format("root/HUD/KRO_GUI_Numerals{}_execversion.fsh", d), fsh("digt", 16, 24, digit(d)));
    }
    const std::pair<std::string_view, Rgba> buttons[] = {{"green", {70, 200, 80, 255}},
                                                         {"yellow", {240, 210, 60, 255}},
                                                         {"red", {220, 60, 50, 255}},
                                                         {"empty", {90, 90, 100, 200}}};
    for (const auto& [name, colour] : buttons) {
        write_file(root, fmt::format("root/HUD/Challenge_button_{}.fsh", name), fsh("bttn", 16, 16, disc(16, colour, false)));
    }
    write_file(root, "stadium/chal_01/fx/pass_ring.fsh", fsh("ring", 32, 32, disc(32, {255, 255, 255, 255}, true)));
    write_file(root, "root/HUD/topbar.fsh", fsh("tbar", 8, 8, plain(8, 8, {30, 30, 40, 230})));
    write_file(root, "root/HUD/topbar_white_alpha.fsh", fsh("tbwa", 8, 8, plain(8, 8, {255, 255, 255, 160})));
    write_file(root, "root/HUD/KRO_GUI_GlimletLeft.fsh", fsh("glml", 16, 16, disc(16, {250, 220, 90, 255}, false)));
    write_file(root, "root/HUD/KRO_GUI_GlimletRight.fsh", fsh("glmr", 16, 16, disc(16, {250, 220, 90, 255}, false)));
    write_file(root, "root/HUD/glimlet_glow.fsh", fsh("glow", 16, 16, disc(16, {255, 250, 200, 120}, false)));
    write_file(root, "root/HUD/dodge_button_active.fsh", fsh("dodg", 16, 16, disc(16, {80, 160, 250, 255}, false)));
    write_file(root, "root/HUD/STO_buttons_empty.fsh", fsh("stoe", 16, 16, disc(16, {90, 90, 100, 200}, false)));
    write_file(root, "root/HUD/seeker_power_indicator.fsh", fsh("spin", 8, 32, plain(8, 32, {40, 40, 50, 220})));
    write_file(root, "root/HUD/seeker_power_bar_green.fsh", fsh("spbg", 4, 16, plain(4, 16, {70, 220, 80, 255})));
    write_file(root, "root/HUD/seeker_power_bar_red.fsh", fsh("spbr", 4, 16, plain(4, 16, {230, 60, 50, 255})));
    // Each name is also the team's folder, shared by its bar and its text file.
    const std::pair<std::string_view, Rgba> teams[] = {{"Vorne", {200, 40, 40, 255}}, {"Quell", {40, 80, 200, 255}}};
    for (const auto& [team, colour] : teams) {
        write_file(root, fmt::format("teams/{}/KRO_GUI_GlimletBar.fsh", team), fsh("gbar", 128, 16, plain(128, 16, colour)));
        write_text(root, fmt::format("teams/{}/team_1.cli", team), "// A demo side\r\nAI.ShootingSkill 0.5\r\n");
    }
}

}  // namespace kro_demodata
