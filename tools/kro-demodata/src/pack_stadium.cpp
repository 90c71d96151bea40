// The remaster pack's scenery for the "arena": a striped pitch ringed by
// coloured towers and banners, one glTF binary model with embedded
// pictures, and the stadium.ron that keeps the disc's hoops.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demodata.hpp"
#include "kro_assets/gltf_out.hpp"
#include "kro_assets/model.hpp"

namespace kro_demodata {

namespace {

using kro_assets::Vec3;
using Colour = std::array<std::uint8_t, 4>;

// A 16 x 16 picture of two colours in bands of `band` pixels (0: plain).
std::shared_ptr<const kro_assets::TextureImage> bands(const std::string& name, Colour a, Colour b, int band) {
    auto picture = std::make_shared<kro_assets::TextureImage>();
    picture->name = name;
    picture->width = 16;
    picture->height = 16;
    std::vector<std::uint8_t> level;
    // One level of 16 * 16 * 4 = 1024 bytes, row by row, four bytes a pixel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Bands change along x only. With `band` 2, pixels 0 and 1 take `a`, 2 and 3 take `b`,
            // and so on; the test for 0 also keeps the division from running.
            const Colour& c = band > 0 && (x / band) % 2 ? b : a;
            level.insert(level.end(), c.begin(), c.end());
        }
    picture->levels.push_back(std::move(level));
    return picture;
}

// One mesh of quads (corner, edge u, edge v), drawn from both sides.
struct Quad {
    Vec3 at, u, v;
};

// `material` is an index into the model's material list. Quads share no vertices, so each one
// starts its picture afresh at its own corner `at`.
kro_assets::Mesh quads(std::uint64_t material, const std::vector<Quad>& list, float repeat) {
    kro_assets::Mesh m;
    m.material = material;
    m.mesh_flag = true;
    for (const Quad& q : list) {
        // Read before the corners are added, so the indices below point at this quad's own four:
        // the second quad has base 4 and the triangles 4, 5, 6 and 4, 6, 7.
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        const Vec3 corners[4] = {q.at,
                                 {q.at[0] + q.u[0], q.at[1] + q.u[1], q.at[2] + q.u[2]},
                                 {q.at[0] + q.u[0] + q.v[0], q.at[1] + q.u[1] + q.v[1], q.at[2] + q.u[2] + q.v[2]},
                                 {q.at[0] + q.v[0], q.at[1] + q.v[1], q.at[2] + q.v[2]}};
        // The picture repeats along edge u and spans edge v once. Values above 1 count on the
        // texture wrapping round.
        const std::array<float, 2> uvs[4] = {{0, 0}, {repeat, 0}, {repeat, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            m.positions.push_back(corners[i]);
            m.uvs.push_back(uvs[i]);
        }
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return m;
}

// The four sides of an upright box with its foot at (x, z).
std::vector<Quad> tower(float x, float z, float half, float height) {
    // Walls only, with no top or bottom. Opposite walls have the same edges and so the same
    // winding, which leaves one of each pair facing inwards; drawing from both sides makes up for
    // that.
    return {{{x - half, 0, z - half}, {2 * half, 0, 0}, {0, height, 0}},
            {{x - half, 0, z + half}, {2 * half, 0, 0}, {0, height, 0}},
            {{x - half, 0, z - half}, {0, 0, 2 * half}, {0, height, 0}},
            {{x + half, 0, z - half}, {0, 0, 2 * half}, {0, height, 0}}};
}

kro_assets::Model scenery() {
    kro_assets::Model model;
    model.key = "remaster/arena";
    model.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const auto material = [&](const char* name, std::shared_ptr<const kro_assets::TextureImage> picture) {
        kro_assets::ModelMaterial m;
        m.name = name;
        m.picture = std::move(picture);
        model.materials.push_back(std::move(m));
    };
    // The order of these three calls fixes the indices 0, 1 and 2 that the meshes below pass to
    // `quads`.
    material("remaster_pitch", bands("remaster_pitch", {40, 120, 200, 255}, {30, 95, 170, 255}, 2));
    material("remaster_tower", bands("remaster_tower", {230, 40, 40, 255}, {250, 250, 250, 255}, 4));
    material("remaster_banner", bands("remaster_banner", {250, 200, 30, 255}, {150, 40, 180, 255}, 4));

    // The pitch lies at height 0, centred on the origin. Twelve repeats of a picture with eight
    // bands give 96 stripes over 360 units, 3.75 units each.
    model.meshes.push_back(quads(0, {{{-180, 0, -100}, {360, 0, 0}, {0, 0, 200}}}, 12));
    std::vector<Quad> towers;
    for (const float x : {-200.0f, 0.0f, 200.0f})
        for (const float z : {-125.0f, 125.0f}) {
            // Six towers, the middle pair 70 high and the corner ones 50. Their near walls stand
            // at z = 117 and -117, clear of the long banners at 112 and -112.
            const auto sides = tower(x, z, 8, x == 0.0f ? 70.0f : 50.0f);
            towers.insert(towers.end(), sides.begin(), sides.end());
        }
    model.meshes.push_back(quads(1, towers, 2));
    // Banners hang from height 5 to 23. The long pair ends at x = 190 and the short pair stands at
    // x = 192, so they do not cross at the corners.
    model.meshes.push_back(quads(2,
                                 {{{-190, 5, 112}, {380, 0, 0}, {0, 18, 0}},
                                  {{-190, 5, -112}, {380, 0, 0}, {0, 18, 0}},
                                  {{192, 5, -110}, {0, 0, 220}, {0, 18, 0}},
                                  {{-192, 5, -110}, {0, 0, 220}, {0, 18, 0}}},
                                 16));
    return model;
}

}  // namespace

void write_pack_stadium(const fs::path& pack, const fs::path& data_root) {
    // The model's pictures are its own: the game data is not read.
    const auto data = kro_assets::GameData::open(data_root);
    // `data_root` must already open as game data, since the exporter takes a GameData even though
    // this model brings its own pictures.
    if (!data) throw std::runtime_error("pack stadium: " + data.error().to_string());
    const kro_assets::gltf_out::GlbExport glb = kro_assets::gltf_out::export_glb(*data, scenery());
    // Checked before the first write, so a model lacking a picture never reaches the pack.
    if (!glb.untextured.empty()) throw std::runtime_error("pack stadium: a picture did not encode");
    write_file(pack, "stadiums/arena/stadium.glb", glb.bytes);
    write_text(pack, "stadiums/arena/stadium.ron", "(hoops: true)\n");
}

}  // namespace kro_demodata
