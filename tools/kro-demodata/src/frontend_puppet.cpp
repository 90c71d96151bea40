// The title screen's puppet: a layer of its own (title_puppet.vso) with a
// camera and a puppet object that asks for its looping "wave" clip when it
// starts, the puppet's animation set with its skeleton beside it, and its
// model: three boxes (body, head, arm) skinned to the set's three bones, in
// three plain textures. The puppet stands right of the title's menu items,
// below the banner; the 3D view lies under every 2D layer.

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "demodata.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using kro_formats::name_hash;

constexpr std::uint32_t SET_RESOURCE = 90, MODEL_RESOURCE = 91;
constexpr std::uint32_t BONES = 3;  // body, head, arm
constexpr int CLIP_FRAMES = 36;     // 1.2 s at 30 frames a second
constexpr float ROTATION_SCALE = 1.0f / 4096.0f, TRANSLATION_SCALE = 1.0f / 256.0f;

std::string fixed(float v) { return fmt::format("{:#x}", static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0f))); }

// The camera looks along -z from 8 units in front of the puppet's feet, 1
// unit up; the puppet stands 1.5 units to its right, which the screen shows
// at about x 355 to 500, y 165 to 380. On its start event the puppet plays
// "wave" with LayerObj_Puppet_PlayAnim (value 0: not once, so it loops).
std::string puppet_layer_source() {
    const std::string start = "addrf 0\nindiri4\nargi\naddrg wave\nargp\ncnsti4 0\nargi\ncnsti4 0\nargi\n"
                              "cnstp4 @LayerObj_Puppet_PlayAnim\ncallv\n";
    // Direction, up, a word the view does not read, field of view (the view's
    // vertical one is 3/4 of it), near and far planes.
    const std::string camera = fmt::format("{} {} {} {} {} {} 0 {} {} {} 0 0 0 0", fixed(0), fixed(0), fixed(-1), fixed(0),
                                           fixed(1), fixed(0), fixed(40), fixed(0.5f), fixed(100));
    return fmt::format(
        "header {:#x}\nimport LayerObj_Puppet_PlayAnim\n.code\n"
        "func Puppet_Start\nenter 0 16\n{}retv\nend\n"
        ".lit\nwave:\nstring \"wave\"\n"
        ".data\n_LayerData:\n"
        "object NULL tail 160 0\n"
        "object CMRA {} tail 161 0\nproperty POS {} {} {}\nclose 1\n"
        "object PUPT {} {} 0 0 0 tail 162 0\nproperty POS {} {} {}\nproperty OVNT 1 {:#x}\nclose 1\n"
        "close 0\n_ResourceData:\nresource {} FE_Title pupanim 6\nresource {} FE_Title pupbody 6\nresources_end\n"
        "export _LayerData\nexport _ResourceData\n",
        name_hash("title_puppet"), start, camera, fixed(0), fixed(1), fixed(8), SET_RESOURCE, MODEL_RESOURCE, fixed(-1.5f),
        fixed(0), fixed(0), name_hash("Puppet_Start"), SET_RESOURCE, MODEL_RESOURCE);
}

// The bones: the body at the feet, the head on top of it, the arm hanging
// from the shoulder on the body's -x side (the screen's right).
std::vector<std::uint8_t> puppet_skeleton() {
    SklPlan plan;
    const char* names[BONES] = {"body", "head", "arm"};
    const Matrix4f places[BONES] = {identity4(), translation4(0, 1.2f, 0), translation4(-0.45f, 1.1f, 0)};
    for (std::uint32_t i = 0; i < BONES; ++i) {
        SklBonePlan bone;
        bone.name = names[i];
        if (i > 0) bone.parent = 0;
        bone.local = places[i];
        plan.bones.push_back(bone);
    }
    return build_skl(plan);
}

std::int16_t packed(double value, float scale) { return static_cast<std::int16_t>(std::lround(value / scale)); }

// A sine of `amplitude` about `axis` (0 x, 1 y, 2 z) keyed every 3 frames,
// the last key equal to the first, so the clip loops smoothly.
PackedTrackPlan sway(std::uint8_t bone, int axis, double amplitude, double offset, float scale) {
    PackedTrackPlan t{bone, false, {}};
    for (int f = 0; f <= CLIP_FRAMES; f += 3) {
        PackedKey k;
        k.value[axis] = packed(offset + amplitude * std::sin(2 * std::numbers::pi * f / CLIP_FRAMES), scale);
        k.time = static_cast<std::uint16_t>(f);
        t.keys.push_back(k);
    }
    return t;
}

// One clip, "wave": the arm swings up and down, held out from the
// shoulder, the head turns from side to side and the body bobs.
std::vector<std::uint8_t> puppet_set() {
    FasKeyData kd;
    FasClipPlan c;
    c.name = "wave";
    c.frame_count = CLIP_FRAMES;
    c.rate = 30.0f;
    c.groups = {{BONES, 0, {(1u << BONES) - 1}}};
    c.channels[0] = kd.packed_channel({sway(1, 1, 0.6, 0, ROTATION_SCALE), sway(2, 2, 0.9, -1.4, ROTATION_SCALE)});
    c.channels[1] = kd.packed_channel({sway(0, 1, 0.1, 0, TRANSLATION_SCALE)});
    c.channels[2] = FasChannelPlan{0x86990700u, 8, 0, 0, 0};
    c.scales = {ROTATION_SCALE, TRANSLATION_SCALE, 1.0f};
    c.extent = {-1, 0, -1, 1, 2, 1};
    FasPlan s;
    s.version = 12;
    s.name = "pupanim";
    s.clips = {c};
    s.key_data = std::move(kd.w.bytes);
    return write_fas(s);
}

// A two-sided box from `lo` to `hi` in its bone's space, skinned to `bone`.
FpmMeshPlan box(std::array<float, 3> lo, std::array<float, 3> hi, std::uint8_t bone, std::uint16_t material) {
    FpmMeshPlan m;
    m.format = FPM_FORMAT_SKINNED;
    m.palette = std::vector<std::uint8_t>{bone};
    m.material = material;
    m.mesh_flag = true;
    // Each face: its axis, side and the two axes it spans.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto first = static_cast<std::uint16_t>(m.vertices.size());
            for (int k = 0; k < 4; ++k) {
                FpmVertex p;
                p.position[axis] = side != 0 ? hi[axis] : lo[axis];
                p.position[u] = (k & 1) != 0 ? hi[u] : lo[u];
                p.position[v] = (k & 2) != 0 ? hi[v] : lo[v];
                p.normal[axis] = side != 0 ? 1.0f : -1.0f;
                p.uv = {(k & 1) != 0 ? 1.0f : 0.0f, (k & 2) != 0 ? 1.0f : 0.0f};
                m.vertices.push_back(p);
            }
            // Wound so that each face's first triangle turns about its
            // normal; faces join through repeated indices, which make no
            // triangle.
            const auto at = [first](int k) { return static_cast<std::uint16_t>(first + k); };
            if (!m.strip.empty()) m.strip.insert(m.strip.end(), {m.strip.back(), first});
            if (side != 0)
                m.strip.insert(m.strip.end(), {at(0), at(1), at(2), at(3)});
            else
                m.strip.insert(m.strip.end(), {at(0), at(2), at(1), at(3)});
        }
    return m;
}

std::vector<std::uint8_t> puppet_model() {
    std::vector<FpmMeshPlan> meshes = {box({-0.35f, 0, -0.2f}, {0.35f, 1.1f, 0.2f}, 0, 0),
                                       box({-0.25f, 0, -0.25f}, {0.25f, 0.5f, 0.25f}, 1, 1),
                                       box({-0.2f, -0.75f, -0.1f}, {0, 0.05f, 0.1f}, 2, 2)};
    return build_fpm(fpm_of_meshes(std::move(meshes), {{"puppet_coat", 0, 1u << 16},
                                                       {"puppet_face", 0, 1u << 16},
                                                       {"puppet_sleeve", 0, 1u << 16}}));
}

// An 8 x 8 texture of one colour with a darker rim, so the boxes' faces read.
std::vector<std::uint8_t> face_texture(std::array<std::uint8_t, 4> colour) {
    std::vector<std::array<std::uint8_t, 4>> px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool rim = x == 0 || y == 0 || x == 7 || y == 7;
            px.push_back(rim ? std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(colour[0] / 2),
                                                           static_cast<std::uint8_t>(colour[1] / 2),
                                                           static_cast<std::uint8_t>(colour[2] / 2), 255}
                             : colour);
        }
    FshArchivePlan plan;
    plan.images = {{"pupt", {fsh_image_block(0x7D, 8, 8, {fsh_pixels_32bit(px)})}}};
    return write_fsh(plan);
}

}  // namespace

void write_frontend_puppet(const fs::path& root) {
    write_file(root, "frontend/Title/title_puppet.vso", assemble_layer(puppet_layer_source()));
    write_file(root, "frontend/Title/pupanim.fas", puppet_set());
    write_file(root, "frontend/Title/pupanim.skl", puppet_skeleton());
    write_file(root, "frontend/Title/pupbody.fpm", puppet_model());
    write_file(root, "frontend/Title/puppet_coat.fsh", face_texture({240, 60, 60, 255}));
    write_file(root, "frontend/Title/puppet_face.fsh", face_texture({255, 225, 180, 255}));
    write_file(root, "frontend/Title/puppet_sleeve.fsh", face_texture({60, 210, 90, 255}));
}

}  // namespace kro_demodata
