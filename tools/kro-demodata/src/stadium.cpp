#include <array>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using Colour = std::array<std::uint8_t, 4>;

// One quad per material, side by side.
std::vector<std::uint8_t> quads(const std::vector<std::string>& materials) {
    FpmSpec spec;
    std::vector<FpmMeshSpec> meshes;
    for (std::size_t m = 0; m < materials.size(); ++m) {
        spec.materials.push_back({materials[m], 0, 1u << 16});
        FpmMeshSpec mesh;
        mesh.format = FPM_FORMAT_NORMAL;
        mesh.material = static_cast<std::uint32_t>(m);
        for (int i = 0; i < 4; ++i) {
            FpmVertex v;
            v.position = {static_cast<float>(m) * 2 + ((i & 1) ? 1.0f : 0.0f), 0, (i & 2) ? 1.0f : 0.0f};
            v.normal = {0, 1, 0};
            v.uv = {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f};
            mesh.vertices.push_back(v);
        }
        mesh.strip = {0, 1, 2, 3};
        meshes.push_back(mesh);
    }
    spec.parts = {{{FpmLevelSpec{meshes, 0}}}};
    return build_fpm(spec);
}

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
    write_file(root, "stadium/demo/gfx/stadium.fpm", quads({"pitch", "stands", "LM_Pitch"}));
    write_file(root, "stadium/demo/gfx/sky.fpm", quads({"clouds"}));
    write_file(root, "stadium/demo/gfx/pitch.fsh", plain("ptch", {60, 160, 60, 255}));
    write_file(root, "stadium/demo/gfx/stands.fsh", plain("stnd", {120, 100, 90, 255}));
    write_file(root, "stadium/demo/gfx/LM_Pitch.fsh", plain("lmap", {128, 128, 128, 255}));
    write_file(root, "stadium/demo/gfx/clouds.fsh", plain("clds", {200, 220, 250, 255}));
    write_file(root, "stadium/hoopnorm/gfx/singlehoop.fpm", quads({"hoop"}));
    write_file(root, "stadium/hoopnorm/gfx/hoop.fsh", plain("hoop", {220, 180, 40, 255}));
}

}  // namespace kro_demodata
