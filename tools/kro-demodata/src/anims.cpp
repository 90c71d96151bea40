// Animation sets: the keeper's clips, beside the keeper's rig skeleton, and
// a camera cutscene with its SFA0 stream and text file, whose skeleton comes
// from the built-in table ("cam").

#include <cmath>
#include <numbers>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;

constexpr std::uint32_t CODEC_PACKED = 0x86990700u;
constexpr float ROTATION_SCALE = 1.0f / 4096.0f;  // radians per packed unit
constexpr float TRANSLATION_SCALE = 1.0f / 256.0f;
// Bones of the keeper's rig: hips, spine, head.
constexpr std::uint32_t KEEPER_BONES = 3;

// Rounds to the nearest unit: 0.3 radians at 1/4096 is 1228.8, stored as 1229. The result must fit
// 16 signed bits, so rotations have to stay within about 8 radians and translations below 128.
std::int16_t packed(double value, float scale) { return static_cast<std::int16_t>(std::lround(value / scale)); }

FasChannelPlan channel(FasKeyData& kd, const std::vector<PackedTrackPlan>& tracks) {
    // A channel without tracks adds nothing to the key data and gets a fixed blank plan.
    return tracks.empty() ? FasChannelPlan{CODEC_PACKED, 8, 0, 0, 0} : kd.packed_channel(tracks);
}

// A swing of `amplitude` radians about one axis, keyed every `step` frames over `frames`.
PackedTrackPlan swing(std::uint8_t bone, int axis, double amplitude, int frames, int step, double phase) {
    PackedTrackPlan t{bone, false, {}};
    // The end frame gets no key: 30 frames at step 5 are keyed at 0, 5 and on to 25. One full
    // period fits the clip, so a key at 30 would only repeat the first.
    for (int f = 0; f < frames; f += step) {
        PackedKey k;
        k.value[axis] = packed(amplitude * std::sin(2 * std::numbers::pi * f / frames + phase), ROTATION_SCALE);
        k.time = static_cast<std::uint16_t>(f);
        t.keys.push_back(k);
    }
    return t;
}

FasClipPlan keeper_clip(FasKeyData& kd, const char* name, int frames, double amplitude) {
    FasClipPlan c;
    c.name = name;
    c.frame_count = static_cast<std::uint32_t>(frames);
    c.rate = 30.0f;
    // The mask has one bit for each bone: (1 << 3) - 1 is 7, bones 0 to 2.
    c.groups = {{KEEPER_BONES, 0, {(1u << KEEPER_BONES) - 1}}};
    // The spine turns about axis 1, the head about axis 2 by half as much and 1 radian out of
    // phase.
    c.channels[0] = channel(kd, {swing(1, 1, amplitude, frames, 5, 0), swing(2, 2, amplitude / 2, frames, 5, 1.0)});
    PackedTrackPlan bob{0, false, {}};
    for (int f = 0; f < frames; f += 10)
        bob.keys.push_back(
            {{0, packed(0.2 * std::sin(2 * std::numbers::pi * f / frames), TRANSLATION_SCALE), 0},
             static_cast<std::uint16_t>(f)});
    c.channels[1] = channel(kd, {bob});
    c.channels[2] = channel(kd, {});
    // These must be the scales the keys were packed with, or the decoded motion comes out too
    // large or too small.
    c.scales = {ROTATION_SCALE, TRANSLATION_SCALE, 1.0f};
    c.extent = {-1, -1, -1, 1, 1, 1};
    return c;
}

// The rest pose held while the head's face morph rises to full weight by
// frame 10 and stays there.
FasClipPlan grin_clip(FasKeyData& kd) {
    FasClipPlan c;
    c.name = "grin";
    c.frame_count = 20;
    c.rate = 30.0f;
    c.groups = {{KEEPER_BONES, 0, {(1u << KEEPER_BONES) - 1}}};
    for (auto& ch : c.channels) ch = channel(kd, {});
    // Bone 2 is the head. Its weight has keys of 0 at frame 0, 255 at frame 10 and 255 at frame
    // 19, the last of the 20.
    const auto grin = kd.scalar_table({{2, {{0, {0, 255, 255}, {0, 10, 19}}}}}, 20, false);
    c.scalar_table = {grin.count, grin.offset};
    c.scales = {ROTATION_SCALE, TRANSLATION_SCALE, 1.0f};
    c.extent = {-1, -1, -1, 1, 1, 1};
    return c;
}

std::vector<std::uint8_t> keeper_set() {
    FasKeyData kd;
    FasPlan s;
    s.version = 12;
    s.name = "keeper";
    s.clips = {keeper_clip(kd, "idle", 30, 0.3), keeper_clip(kd, "fly", 20, 0.8), grin_clip(kd)};
    // The clips refer to places in kd's bytes, so the bytes are moved out only after the last clip
    // has been added.
    s.key_data = std::move(kd.w.bytes);
    return write_fas(s);
}

constexpr int CUTSCENE_FRAMES = 60;

// Channel 1: the camera's rotation; 2: its position; 3: its zoom weight.
std::vector<std::uint8_t> cutscene_stream() {
    std::vector<std::vector<std::array<float, 3>>> channels(3);
    for (int k = 0; k < CUTSCENE_FRAMES; ++k) {
        // u stops at 59/60, so x runs from 10 to about -9.67; halfway, at k = 30, the turn is
        // 0.75, x is 0 and the zoom 0.5.
        const float u = static_cast<float>(k) / CUTSCENE_FRAMES;
        channels[0].push_back({0.1f, u * 1.5f, 0.0f});
        channels[1].push_back({10.0f - 20.0f * u, 3.0f, -8.0f});
        channels[2].push_back({u, 0.0f, 0.0f});
    }
    return write_sfa_channels(channels);
}

// The camera's one bone.
std::vector<std::uint8_t> camera_skeleton() {
    SklPlan plan;
    plan.bones = {SklBonePlan{}};
    plan.bones[0].name = "camera";
    return build_skl(plan);
}

std::vector<std::uint8_t> cutscene_set() {
    FasKeyData kd;
    FasClipPlan c;
    c.name = "cs01";
    c.frame_count = CUTSCENE_FRAMES;
    c.rate = 30.0f;
    c.groups = {{1, 0, {1}}};
    c.streamed = true;
    // Stream channels count from 1, so 1 is channels[0] of cutscene_stream. The third track names
    // 0 and carries the constant 1, 1, 1 instead.
    c.channels[0] = kd.streamed_channel({{0, 1, {}}});
    c.channels[1] = kd.streamed_channel({{0, 2, {}}});
    c.channels[2] = kd.streamed_channel({{0, 0, {1, 1, 1}}});
    const auto zoom = kd.scalar_table({{0, {{0, {}, {}, 3}}}}, CUTSCENE_FRAMES, true);
    c.scalar_table = {zoom.count, zoom.offset};
    FasPlan s;
    s.version = 12;
    s.name = "cs01";
    s.clips = {c};
    s.key_data = std::move(kd.w.bytes);
    return write_fas(s);
}

}  // namespace

void write_anims(const fs::path& root) {
    write_file(root, "Data/Players/Keeper/Keeper_Rig.fas", keeper_set());
    write_file(root, "root/Anims/cam_cutscenes.skl", camera_skeleton());
    write_file(root, "root/cs/cs01/cs01_cam.fas", cutscene_set());
    write_file(root, "root/cs/cs01/cs01.sfa", cutscene_stream());
    // The path in the text has to be the one cs01.sfa was written to just above.
    write_text(root, "root/cs/cs01/cs01.txt", "// cutscene 1\r\nSTREAMING_ANIMS_FILE = \"root/cs/cs01/cs01.sfa\"\r\n");
}

}  // namespace kro_demodata
