// A scripted cutscene, "demogoal": two camera shots (a cut at 1 s to a
// 35 mm lens), the own team's second chaser and the other team's keeper
// as skinned figures, a ball riding a bone of its clip, slow motion from
// 1.2 to 1.6 s and a few script events; and a short .tgq movie.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "demodata.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/skl_writer.hpp"
#include "kro_testkit/tgq_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using Colour = std::array<std::uint8_t, 4>;

constexpr std::uint32_t CODEC_PACKED = 0x86990700u;
// One step of a stored rotation. A 16-bit key therefore reaches just under 8 either way, far
// beyond the angles used below.
constexpr float ROTATION_SCALE = 1.0f / 4096.0f;
// One step of a stored position, giving a reach of about 128 units either way; the scorer's start
// at -3.5 is stored as -896.
constexpr float TRANSLATION_SCALE = 1.0f / 256.0f;
constexpr int FRAMES = 48;  // 2 s at 24 fps

std::int16_t packed(double value, float scale) { return static_cast<std::int16_t>(std::lround(value / scale)); }

// Keys every 4 frames of a function of the frame.
template <class F>
PackedTrackPlan keyed(std::uint8_t bone, float scale, F f) {
    PackedTrackPlan t{bone, false, {}};
    // The end frame is included, which gives 13 keys from 0 to 48 and lets the motion reach its
    // final pose. This holds as long as FRAMES is a multiple of 4.
    for (int frame = 0; frame <= FRAMES; frame += 4) {
        // The function gets the share of the clip that has passed, from 0 to 1: frame 24 gives
        // 0.5.
        const std::array<double, 3> v = f(static_cast<double>(frame) / FRAMES);
        PackedKey k;
        for (int a = 0; a < 3; ++a) k.value[a] = packed(v[a], scale);
        k.time = static_cast<std::uint16_t>(frame);
        t.keys.push_back(k);
    }
    return t;
}

// With no tracks the channel is an empty one of the same codec and kd is left untouched. Otherwise
// the keys go into kd, which the clips of a set share.
FasChannelPlan channel(FasKeyData& kd, const std::vector<PackedTrackPlan>& tracks) {
    return tracks.empty() ? FasChannelPlan{CODEC_PACKED, 8, 0, 0, 0} : kd.packed_channel(tracks);
}

// Makes a two-second clip for the first `bones` bones of a rig. Rotations go in channel 0 and
// translations in channel 1, and channel 2 stays empty.
FasClipPlan clip(FasKeyData& kd, const char* name, std::uint32_t bones, const std::vector<PackedTrackPlan>& rotations,
                 const std::vector<PackedTrackPlan>& translations) {
    FasClipPlan c;
    c.name = name;
    c.frame_count = FRAMES;
    c.rate = 24.0f;
    // The mask has one bit for each bone: 3 bones give 7 and 1 bone gives 1. The shift needs fewer
    // than 32 bones.
    c.groups = {{bones, 0, {(1u << bones) - 1}}};
    c.channels[0] = channel(kd, rotations);
    c.channels[1] = channel(kd, translations);
    c.channels[2] = channel(kd, {});
    // In channel order, and the same scales keyed() divided by. A track keyed with another scale
    // than its channel's would play back at the wrong size.
    c.scales = {ROTATION_SCALE, TRANSLATION_SCALE, 1.0f};
    c.extent = {-5, 0, -5, 5, 3, 5};
    return c;
}

// The players' rig: hips, spine and head, one unit apart upwards.
std::vector<std::uint8_t> player_skeleton() {
    SklPlan plan;
    const char* names[] = {"hips", "spine", "head"};
    // The order fixes the bone numbers that the clips and the figures' palette use: 0 hips, 1
    // spine, 2 head.
    for (std::uint32_t i = 0; i < 3; ++i) {
        SklBonePlan bone;
        bone.name = names[i];
        // The hips are the root and stay without a parent. The others hang from the bone before
        // them, so a parent comes ahead of its child.
        if (i > 0) {
            bone.parent = i - 1;
            bone.local = translation4(0, 1, 0);
        }
        plan.bones.push_back(bone);
    }
    return build_skl(plan);
}

// A single root bone, number 0, which is the bone both camera clips key.
std::vector<std::uint8_t> camera_skeleton() {
    SklPlan plan;
    plan.bones = {SklBonePlan{}};
    plan.bones[0].name = "camera";
    return build_skl(plan);
}

// Builds three clips over one key buffer. The scorer and keeper use the three-bone rig, while the
// ball has one bone and no rotation.
std::vector<std::uint8_t> player_set() {
    FasKeyData kd;
    FasPlan s;
    s.version = 12;
    s.name = "demogoal_sml";
    // The scorer flies in from the left and leans into the shot.
    const auto scorer = clip(
        kd, "demogoal_scorer", 3,
        {keyed(1, ROTATION_SCALE, [](double u) { return std::array<double, 3>{0, 0, -0.5 * std::sin(3.0 * u)}; }),
         keyed(2, ROTATION_SCALE, [](double u) { return std::array<double, 3>{0, 0.6 * u, 0}; })},
        {keyed(0, TRANSLATION_SCALE,
               [](double u) { return std::array<double, 3>{-3.5 + 4.0 * u, 0.3 * std::sin(6.0 * u), 0}; })});
    // The keeper guards the right, swaying.
    const auto keeper = clip(
        kd, "demogoal_keeper", 3,
        {keyed(1, ROTATION_SCALE, [](double u) { return std::array<double, 3>{0, 0, 0.3 * std::sin(8.0 * u)}; })},
        {keyed(0, TRANSLATION_SCALE,
               [](double u) { return std::array<double, 3>{2.5 + 0.5 * std::sin(4.0 * u), 0.2, 1.0}; })});
    // The ball: one bone flying from the scorer towards the keeper.
    const auto ball = clip(kd, "demogoal_ball", 1, {},
                           {keyed(0, TRANSLATION_SCALE, [](double u) {
                               // The ball goes from x -3, just right of the scorer's start at
                               // -3.5, to x 3, past the keeper's place around 2.5, rising and
                               // falling on the way.
                               return std::array<double, 3>{-3.0 + 6.0 * u, 1.5 + std::sin(3.0 * u), 0.5 * u};
                           })});
    s.clips = {scorer, keeper, ball};
    // The buffer is moved out only now because each clip() call above may still add keys to it.
    s.key_data = std::move(kd.w.bytes);
    return write_fas(s);
}

// Both camera clips run the full two seconds from frame 0, so at the cut the second view is
// already half way through its drift in z, at -6.5.
std::vector<std::uint8_t> camera_set() {
    FasKeyData kd;
    FasPlan s;
    s.version = 12;
    s.name = "demogoal_cam";
    // A slow pan from behind the play, then a view from the right.
    const auto wide = clip(
        kd, "demogoal_cam1", 1,
        {keyed(0, ROTATION_SCALE, [](double u) { return std::array<double, 3>{0.1, -0.15 + 0.3 * u, 0}; })},
        {keyed(0, TRANSLATION_SCALE, [](double u) { return std::array<double, 3>{-1.0 + 2.0 * u, 2.2, -7.0}; })});
    const auto side = clip(
        kd, "demogoal_cam2", 1,
        {keyed(0, ROTATION_SCALE, [](double) { return std::array<double, 3>{0.15, -0.785, 0}; })},
        {keyed(0, TRANSLATION_SCALE, [](double u) { return std::array<double, 3>{7.0, 3.0, -7.0 + u}; })});
    s.clips = {wide, side};
    s.key_data = std::move(kd.w.bytes);
    return write_fas(s);
}

// Events are grouped under the name of the clip they belong to, with times in seconds. The
// scorer's group is spelled as in the script, while the clip itself is all lower case, so pairing
// them takes a comparison that ignores case. The goal at 1.25 s falls inside the slow motion.
std::vector<std::uint8_t> event_tracks() {
    auto track = [](const char* name, std::vector<float> times) {
        return BtfEntryPlan{0, "", std::string(name), std::move(times)};
    };
    BtfPlan plan;
    plan.groups = {
        {"demogoal_cam2", {track("CS_CAM_CUT", {1.0f}), track("CS_CAM_LENS_35", {0.0f})}},
        {"Demogoal_Scorer",
         {track("ON_CS_SLOWMO_0.5", {1.2f}), track("OFF_CS_SLOWMO_0.5", {1.6f}),
          track("ON_AUDIO_FOLEY_WHOOSH", {0.5f}), track("GOAL_SCORED", {1.25f})}},
        {"demogoal_keeper", {track("ON_AUDIO_CROWD_CHEER", {0.0f})}},
    };
    return write_btf(plan);
}

// A small static cube in the ball's colour.
std::vector<std::uint8_t> ball() {
    FpmPlan plan;
    plan.materials = {{"pellock", 0, 1u << 16}};
    std::vector<FpmMeshPlan> meshes;
    // Half the edge length: the cube spans -0.25 to 0.25 on each axis.
    const float s = 0.25f;
    // Each face: a centre-facing quad wound clockwise from outside.
    const std::array<std::array<float, 3>, 6> normals = {{{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}}};
    // Each face is a mesh with its own four vertices, since corners shared between faces could not
    // hold a separate normal for each.
    for (const auto& n : normals) {
        // Across the face: a to the right and b up, seen from outside.
        std::array<float, 3> a{}, b{};
        // Each normal has one component that is not zero, so exactly one of these three lines sets
        // both a and b.
        if (n[2] != 0) a = {-n[2], 0, 0}, b = {0, 1, 0};
        if (n[0] != 0) a = {0, 0, n[0]}, b = {0, 1, 0};
        if (n[1] != 0) a = {n[1], 0, 0}, b = {0, 0, 1};
        FpmMeshPlan mesh;
        mesh.format = FPM_FORMAT_NORMAL;
        for (int i = 0; i < 4; ++i) {
            // Bit 0 of i picks right or left and bit 1 bottom or top, so the corners run bottom
            // right, bottom left, top right, top left: the zigzag a triangle strip needs.
            const float u = (i & 1) ? -1.0f : 1.0f;  // right first, as the figure
            const float w = (i & 2) ? 1.0f : -1.0f;
            FpmVertex v;
            // Out to the face along n, then across it. On the front face, corner 0 is (0.25,
            // -0.25, -0.25).
            for (int k = 0; k < 3; ++k) v.position[k] = s * (n[k] + u * a[k] + w * b[k]);
            v.normal = n;
            v.uv = {(i & 1) ? 0.0f : 1.0f, (i & 2) ? 1.0f : 0.0f};
            mesh.vertices.push_back(v);
        }
        mesh.strip = {0, 1, 2, 3};
        meshes.push_back(mesh);
    }
    plan.parts = {{{FpmLevelPlan{meshes, 0}}}};
    return build_fpm(plan);
}

// A 4 x 4 picture whose green drops by 12 a row, so 90 becomes 90, 78, 66 and 54. Green must be at
// least 36 or the last row wraps round to a bright value. The alpha passed in is ignored and 255
// is written.
std::vector<std::uint8_t> plain(std::string_view tag, Colour colour) {
    std::vector<Colour> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.push_back({colour[0], static_cast<std::uint8_t>(colour[1] - y * 12), colour[2], 255});
    return write_fsh({"SHPI", "G264", {{std::string(tag), {fsh_image_block(0x7D, 4, 4, {fsh_pixels_32bit(pixels)})}}}});
}

// Each role joins a character to a clip by name, and the clips come from camera_set and
// player_set. Upper and lower case vary between the places a name is used, as with cam1 and CAM1.
constexpr std::string_view SCRIPT = R"(// The demo goal.
<CUTSCENE NAME="demogoal">
{
    FADE_IN_INITIAL_SECS = 0.25
    FADE_OUT_SECS = 0.5
    CROWDBOX = 0
}
<ROLE NAME="camera1">
{
    CHARACTER = cam1
    ANIM_NAME = demogoal_cam1
}
<ROLE NAME="camera2">
{
    CHARACTER = cam2
    ANIM_NAME = demogoal_cam2
}
<CHARACTER NAME="CAM1">
{
    CHARACTER_TYPE = eCAMERA
}
<CHARACTER NAME="cam2">
{
    CHARACTER_TYPE = eCAMERA
}
<ROLE NAME="scorer">
{
    CHARACTER = TEAM1_CHASER2
    ANIM_NAME = Demogoal_Scorer
}
<ROLE NAME="keeper">
{
    CHARACTER = keeper
    ANIM_NAME = demogoal_keeper
}
<CHARACTER NAME="keeper">
{
    CHARACTER_TYPE = eKEEPER
    TEAMCODE_TYPE = eOTHER_TEAM
}
<ROLE NAME="ball">
{
    CHARACTER = ball
    ANIM_NAME = demogoal_ball
}
<CHARACTER NAME="ball">
{
    MODEL_NAME = Pellock
    SKELETON_NODE_INDEX = 0
}
<ROLE NAME="referee">
{
    CHARACTER = referee
    ANIM_NAME = demogoal_whistle
}
)";

// A 128 x 64 movie of three pictures: checkered macroblocks whose contrast
// and colours change from picture to picture.
std::vector<std::uint8_t> movie() {
    std::vector<std::uint8_t> out;
    // Appends one chunk: a four-letter tag, the size, then the payload.
    auto chunk = [&](const char* tag, const std::vector<std::uint8_t>& payload) {
        out.insert(out.end(), tag, tag + 4);
        // The size counts the tag and itself too, so the 4-byte opening chunk says 12 and the
        // empty closing one says 8. It is written lowest byte first.
        const auto size = static_cast<std::uint32_t>(payload.size() + 8);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    chunk("SCHl", {0, 0, 0, 0});
    for (int p = 0; p < 3; ++p) {
        // A fresh writer for each picture, so no coded data carries over from the last one.
        TgqWriter w;
        // Four luma blocks and two chroma blocks a macroblock; the DC
        // differences of each macroblock cancel, so the levels stay in range.
        for (int mb = 0; mb < 8 * 4; ++mb) {
            // The contrast is 20, 30 or 40, and adding p shifts the pattern by one macroblock in
            // each picture. The 32 macroblocks are 16 pixels square, 8 across and 4 down, which
            // fills 128 x 64.
            const int a = 20 + 10 * ((mb + p) % 3);
            for (int b = 0; b < 4; ++b) w.dc_block(false, b % 2 == 0 ? a : -a);
            // The sign alternates between neighbours and flips in the next picture. The second
            // chroma block gets the opposite sign, which takes the change back.
            const int c = (mb + p) % 2 == 0 ? 30 : -30;
            w.dc_block(true, c);
            w.dc_block(true, -c);
        }
        chunk("pIQT", w.picture(128, 64, 20));
    }
    chunk("SCEl", {});
    return out;
}

}  // namespace

// Writes the script, its sets and all that the roles draw on. Names must agree between files: a
// kit's .fsh is named after the material in the figures, and the ball's folder after the script's
// MODEL_NAME, apart from case.
void write_cutscene(const fs::path& root) {
    write_text(root, "root/cs/demogoal/demogoal.txt", SCRIPT);
    write_file(root, "root/cs/demogoal/demogoal_sml.fas", player_set());
    write_file(root, "root/cs/demogoal/demogoal_sml.skl", player_skeleton());
    write_file(root, "root/cs/demogoal/demogoal_cam.fas", camera_set());
    write_file(root, "root/cs/demogoal/demogoal_cam.skl", camera_skeleton());
    write_file(root, "root/cs/demogoal/demogoal.btf", event_tracks());
    for (const char* team : {"vorne", "quell"}) {
        const std::string folder = fmt::format("teams/{}", team);
        // This rig has no world bone, so the palette starts at 0, where the arena figures start at
        // 1. The row heights here are those of the whole figure and not of each bone's own space.
        for (const char* model : {"chaser1", "chaser2", "chaser3", "keeper"})
            write_file(root, fmt::format("{}/{}.fpm", folder, model), flat_figure(fmt::format("{}_kit", team), {0, 1, 2}, {0.0f, 1.0f, 2.0f, 2.1f, 2.8f}));
        write_file(root, folder + "/player.skl", player_skeleton());
    }
    write_file(root, "teams/vorne/vorne_kit.fsh", plain("kitv", {40, 90, 220, 255}));
    write_file(root, "teams/quell/quell_kit.fsh", plain("kitq", {230, 200, 40, 255}));
    write_file(root, "root/csmodels/pellock/pellock.fpm", ball());
    write_file(root, "root/csmodels/pellock/pellock.fsh", plain("pllk", {200, 60, 40, 255}));
    write_file(root, "root/movies/demo.tgq", movie());
}

}  // namespace kro_demodata
