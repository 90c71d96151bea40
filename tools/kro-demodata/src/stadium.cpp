#include <array>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using Colour = std::array<std::uint8_t, 4>;

// A 4 x 4 picture of one colour shaded across.
std::vector<std::uint8_t> plain(std::string_view tag, Colour colour) {
    std::vector<Colour> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.push_back({static_cast<std::uint8_t>(colour[0] - x * 8), colour[1], static_cast<std::uint8_t>(colour[2] - y * 8), 255});
    return write_fsh({"SHPI", "G264", {{std::string(tag), {fsh_image_block(0x7D, 4, 4, {fsh_pixels_32bit(pixels)})}}}});
}

}  // namespace

// A small stadium, "demo": its arena with a pitch, stands and a lightmap, a
// sky, and the shared hoop.
void write_stadium(const fs::path& root) {
    write_file(root, "stadium/demo/gfx/stadium.fpm", fpm_quads({"pitch", "stands", "LM_Pitch"}));
    write_file(root, "stadium/demo/gfx/sky.fpm", fpm_quads({"clouds"}));
    write_file(root, "stadium/demo/gfx/pitch.fsh", plain("ptch", {60, 160, 60, 255}));
    write_file(root, "stadium/demo/gfx/stands.fsh", plain("stnd", {120, 100, 90, 255}));
    write_file(root, "stadium/demo/gfx/LM_Pitch.fsh", plain("lmap", {128, 128, 128, 255}));
    write_file(root, "stadium/demo/gfx/clouds.fsh", plain("clds", {200, 220, 250, 255}));
    write_file(root, "stadium/hoopnorm/gfx/singlehoop.fpm", fpm_quads({"hoop"}));
    write_file(root, "stadium/hoopnorm/gfx/hoop.fsh", plain("hoop", {220, 180, 40, 255}));
}

}  // namespace kro_demodata
