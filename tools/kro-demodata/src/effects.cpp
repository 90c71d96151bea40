// The match effects of the demo: texture groups, geometry glows on the
// active player and the hoops, a burst when the ball changes hands, sparks
// behind the Pellock, trails behind the balls, the goal burst's three
// textures and its settings.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/fx_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using Colour = std::array<std::uint8_t, 4>;

constexpr int SIZE = 32;

// Clamps before scaling, so a brightness of 1.3 gives 255 and does not wrap in the cast. 0.5 is
// 127.5 and rounds up to 128.
std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// A 32 x 32 picture in 32-bit colour from a function of the centred
// coordinates (-1 to 1) giving r, g, b, a in 0 to 1.
std::vector<std::uint8_t> picture(const char* tag, const std::function<std::array<double, 4>(double, double)>& f) {
    std::vector<Colour> pixels;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // Samples at pixel centres, so the picture is symmetrical: the outermost centres lie
            // at -0.96875 and 0.96875, and the middle ones at 0.03125 on either side of zero.
            const auto c = f((x + 0.5) / SIZE * 2.0 - 1.0, (y + 0.5) / SIZE * 2.0 - 1.0);
            pixels.push_back({byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])});
        }
    return write_fsh({"SHPI", "G264", {{tag, {fsh_image_block(0x7D, SIZE, SIZE, {fsh_pixels_32bit(pixels)})}}}});
}

// Reaches about 1.41 in the corners, which is why the shapes built on it cut negative values off
// at 0.
double radius(double x, double y) { return std::sqrt(x * x + y * y); }

// The alpha is full at radius 0.8 and falls to nothing at 0.65 and 0.95; half way out, at 0.725,
// it is 0.75. It ends before the picture's border, so clamping the texture does not smear the ring
// outwards.
std::array<double, 4> ring(double x, double y) {
    const double d = std::fabs(radius(x, y) - 0.8) / 0.15;
    return {1.0, 0.85, 0.3, std::max(0.0, 1.0 - d * d)};
}

// A round glow plus a cross along the two axes. The rays need the smaller coordinate below 1/12,
// which just the two middle rows and columns meet, and multiplying by r fades them towards the
// tips.
std::array<double, 4> flare(double x, double y) {
    const double r = std::max(0.0, 1.0 - radius(x, y));
    const double rays = std::max(0.0, 1.0 - 12.0 * std::min(std::fabs(x), std::fabs(y))) * r;
    return {1.0, 0.95, 0.7, std::min(1.0, r * r + rays)};
}

// Waves bent by a second sine. w stays between 0 and 1, so the alpha runs from 0.35 to 0.75:
// unlike the other pictures, this one has no fully clear parts and reaches the border.
std::array<double, 4> plasma(double x, double y) {
    const double w = 0.5 + 0.5 * std::sin(9.0 * x + 4.0 * std::sin(7.0 * y));
    return {0.4 + 0.6 * w, 0.5 + 0.3 * w, 1.0, 0.35 + 0.4 * w};
}

// White throughout, with the shape in the alpha alone, so the materials and groups can tint it
// freely. At radius 0.5 the alpha is 0.25.
std::array<double, 4> glow(double x, double y) {
    const double r = std::max(0.0, 1.0 - radius(x, y));
    return {1.0, 1.0, 1.0, r * r};
}

// A smaller and harder dot than the glow: it is clear from radius 0.625 outwards, and the doubling
// keeps it solid within about 0.18 of the centre.
std::array<double, 4> spark(double x, double y) {
    const double r = std::max(0.0, 1.0 - 1.6 * radius(x, y));
    return {1.0, 1.0, 1.0, std::min(1.0, 2.0 * r * r)};
}

// Bright along the middle of u, fading to the edges.
std::array<double, 4> streak(double x, double) {
    // The second coordinate is unused, so the picture is the same all along its length and can be
    // stretched over a trail without a visible pattern.
    const double a = std::max(0.0, 1.0 - std::fabs(x));
    return {1.0, 1.0, 1.0, a * a};
}

// Named groups of texture layers. The map names are the file names that write_effects saves the
// pictures under, without the extension, so rename both together. The highlight group has two
// layers, a still glow and a spark that turns and pulses over it.
const std::string GROUPS = fx_groups({
    {"pellock_normal", {{"map fx_glow", "rgbgen const 1 0.55 0.3", "alphamode srcalpha_add"}}},
    {"pellock_held", {{"map fx_glow", "rgbgen const 1 0.9 0.4", "alphagen wave sin 0.75 0.25 0 2", "alphamode srcalpha_add"}}},
    // The challenge's rings, tinted by the ring's colour.
    {"q_ring_00", {{"clampmap Goal_ring", "alphamode srcalpha_add"}}},
    {"rammet_normal", {{"map fx_glow", "rgbgen const 0.45 0.45 0.5", "alphamode srcalpha"}}},
    {"highlight",
     {{"clampmap fx_glow", "rgbgen const 0.4 0.8 1", "alphamode srcalpha_add"},
      {"clampmap fx_spark", "tcmod rotate 90", "tcmod stretch sin 1 0.25 0 1.5", "alphamode srcalpha_add"}}},
});

// Effects name a material and materials name a texture. The highlight material points at the group
// of that name in GROUPS, whose layers bring their own blending, while glow points straight at a
// picture and so sets its blend mode here. The possession burst starts and ends with alpha 0 and
// peaks at 0.7 in between, so it neither pops in nor cuts off as it grows from 0.5 to 3.
const std::string GEOMETRY = fx_blocks({
    {"MATERIAL", "highlight", {{"texture", "highlight"}}},
    {"MATERIAL", "glow", {{"texture", "fx_glow"}, {"blend_mode", "SRCALPHA_ADD"}}},
    // A disc under the active player of the own team.
    {"GEOM",
     "active_disc",
     {{"locator_parent", "ACTOR.TEAM0"},
      {"trigger_node", "ACTIVE"},
      {"material", "highlight"},
      {"rot_base", "1.5708 0 0"},
      {"pos_base", "0 -0.3 0"},
      {"width_start", "1.6"},
      {"height_start", "1.6"}}},
    // Every hoop glows; the one the carrier aims at more so.
    {"GEOM",
     "hoop_glow",
     {{"locator_parent", "HOOP"},
      {"trigger_node", "GLOW"},
      {"material", "glow"},
      {"flag_camera_face", "1"},
      {"width_start", "4"},
      {"height_start", "4"},
      {"colour_start", "1 0.8 0.4 0.35"}}},
    {"GEOM",
     "hoop_target",
     {{"locator_parent", "HOOP"},
      {"trigger_node", "TARGET"},
      {"material", "glow"},
      {"flag_camera_face", "1"},
      {"width_start", "6"},
      {"height_start", "6"},
      {"colour_start", "1 0.9 0.5 0.8"}}},
    // A bubble when the active player takes or loses the ball.
    {"GEOM",
     "possession_burst",
     {{"locator_parent", "ACTOR"},
      {"trigger_node", "STATE_TRANSITION"},
      {"material", "glow"},
      {"shape", "sphere"},
      {"tess", "16"},
      {"flag_burst", "1"},
      {"time_life", "0.6"},
      {"time_mid", "0.2"},
      {"width_start", "0.5"},
      {"width_mid", "2"},
      {"width_end", "3"},
      {"height_start", "0.5"},
      {"height_mid", "2"},
      {"height_end", "3"},
      {"colour_start", "1 1 1 0"},
      {"colour_mid", "1 0.8 0.3 0.7"},
      {"colour_end", "1 0.5 0 0"}}},
});

// A descriptor says where and when particles appear and names a behaviour, which says how they
// move. The names need not match: goal_fountain uses fountain. Colours here are whole numbers up
// to 255, unlike the fractions in GEOMETRY. The sparks shrink as they age: 0.6 less 0.4 a second
// leaves 0.28 after the base life of 0.8 s, and the lower clamp keeps long-lived ones from
// reaching zero. The quotes round PELLOCK_NORMALTRAIL are part of the value.
const std::string PARTICLES = fx_blocks({
    {"MATERIAL", "spark", {{"texture", "fx_spark"}, {"blend_mode", "SRCALPHA_ADD"}}},
    {"DESCRIPTOR",
     "pellock_sparks",
     {{"locator_parent", "PELLOCK"},
      {"trigger_parent", "WORLD"},
      {"trigger_node", "\"PELLOCK_NORMALTRAIL\""},
      {"behaviour", "pellock_sparks"},
      {"material", "spark"},
      {"rgba", "255 200 120 128"}}},
    {"DESCRIPTOR",
     "goal_fountain",
     {{"locator_parent", "HOOP"},
      {"trigger_node", "GOAL"},
      {"behaviour", "fountain"},
      {"material", "spark"},
      {"rgba", "255 230 140 128"},
      {"dynamic_placement_flag", "1"}}},
    {"BEHAVIOUR",
     "pellock_sparks",
     {{"pos_variance", "0.3 0.3 0.3"},
      {"vel_base", "0 0.5 -2"},
      {"vel_variance", "1 1 1"},
      {"acc_base", "0 -1 0"},
      {"size_base", "0.6"},
      {"size_variance", "0.2"},
      {"size_vel_base", "-0.4"},
      {"size_clamp_min", "0.05"},
      {"emission_rate_base", "40"},
      {"emission_rate_variance", "10"},
      {"life_base", "0.8"},
      {"life_variance", "0.3"},
      {"alpha_fadein", "0.1"},
      {"alpha_fadeout", "0.5"},
      {"do_rotate", "1"},
      {"rot_vel_base", "90"}}},
    {"BEHAVIOUR",
     "fountain",
     {{"vel_base", "0 4 0"},
      {"vel_variance", "2 2 2"},
      {"acc_base", "0 -3 0"},
      {"ring_radius", "3 3 0"},
      {"do_radial", "1"},
      {"size_base", "0.8"},
      {"emission_rate_base", "200"},
      {"life_base", "1.2"},
      {"alpha_fadeout", "0.4"}}},
});

// Both trails narrow from start to end. The Pellock's is thinner but lasts longer, 0.6 against
// 0.4, and its trigger is the node that the sparks name too, written here without quotes and under
// another parent.
const std::string TRAILS = fx_blocks({
    {"MATERIAL", "streak", {{"texture", "fx_streak"}, {"blend_mode", "SRCALPHA_ADD"}}},
    {"TRAIL",
     "pellock_trail",
     {{"locator_parent", "PELLOCK"},
      {"trigger_parent", "GLOBAL"},
      {"trigger_node", "PELLOCK_NORMALTRAIL"},
      {"material", "streak"},
      {"width_start", "0.35"},
      {"width_end", "0.05"},
      {"alpha_fadeout", "0.8"},
      {"life", "0.6"},
      {"vel_thresh", "1"},
      {"flag_rot_ignore", "1"}}},
    {"TRAIL",
     "rammet_trail",
     {{"locator_parent", "RAMMET"},
      {"trigger_node", "ATTACKING"},
      {"material", "streak"},
      {"width_start", "0.5"},
      {"width_end", "0.1"},
      {"alpha_fadeout", "0.6"},
      {"life", "0.4"},
      {"vel_thresh", "1"}}},
});

}  // namespace

// Saves the six pictures and then the definitions that use them. The tag inside a picture is
// separate from its file name, and it is the file name that the definitions use.
void write_effects(const fs::path& root) {
    write_file(root, "stadium/Common/fx/Goal_ring.fsh", picture("gring", ring));
    write_file(root, "stadium/Common/fx/Goal_flare.fsh", picture("gflr", flare));
    write_file(root, "stadium/Common/fx/Goal_plasma.fsh", picture("gpls", plasma));
    write_file(root, "stadium/Common/fx/fx_glow.fsh", picture("glow", glow));
    write_file(root, "stadium/Common/fx/fx_spark.fsh", picture("sprk", spark));
    write_file(root, "stadium/Common/fx/fx_streak.fsh", picture("strk", streak));
    write_text(root, "stadium/Common/fx/demo.gro", GROUPS);
    write_text(root, "stadium/Common/fx/players.got", GEOMETRY);
    write_text(root, "stadium/Common/fx/sparks.pot", PARTICLES);
    // The trails go under MatchCom, whereas the other definitions and all the pictures lie under
    // Common, so the streak texture has to be found from another folder.
    write_text(root, "stadium/MatchCom/fx/trails.trl", TRAILS);
    write_text(root, "stadium/Common/fx/goalfx.cli", "GoalRender.Size 3.5\r\nGoalRender.RotSpeed 1.0\r\n");
}

}  // namespace kro_demodata
