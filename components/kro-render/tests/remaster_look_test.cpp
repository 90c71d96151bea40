/*
 * Checks the remastered look from its arithmetic up to whole frames. The first tests hold the sun
 * direction, shadow cascades, fog, grading and tone map to worked numbers. The frame tests then
 * render small models, read the pixels back and compare them with those same CPU functions or with
 * a frame that differs in one setting. Two tests run the composite and occlusion shaders alone
 * against a CPU copy of their steps. Shaders that do not end run in child processes, since the GPU
 * they occupy stays busy until the process is gone.
 */
#include "kro_render/remaster_look.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_render/custom.hpp"
#include "kro_render/setup.hpp"
#include "kro_testkit/limited_child.hpp"

namespace {

using namespace kro_render;
using kro_assets::Mesh;
using kro_assets::Model;
using kro_render::remaster::Colour;
using kro_render::remaster::Settings;
using Pixel = std::array<int, 4>;

// Radians in one degree; dividing an angle by it gives degrees.
constexpr double DEG = 0.017453292519943295;

double len3(const Vec3& v) { return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]); }

// ---- The sun ----

TEST(RemasterSun, DirectionTable) {
    struct Case {
        Vec3 light;
        float turn, raise;
        double azimuth, elevation;  // degrees, of the expected direction
        const char* what;
    };
    // Azimuth is atan2(z, x) and elevation is the angle above the xz plane. The light (1, 0.2, 0)
    // stands at 11.3 degrees, so lowering it by 30 would give -18.7 and the floor of 1 degree
    // applies. The last row fixes the sign of a turn: +90 takes the sun from +x to -z.
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, std::atan2(0.5025189, 0.5025189) / DEG, std::atan2(0.70352644, 0.71066) / DEG,
         "a light without direction gives the fixed sun"},
        {{2, 0, 0}, 0, 45, 0.0, 45.0, "raised from the horizon"},
        {{0, 1, 0.001f}, 0, 5, 90.0, 89.9, "raised past the zenith: held at 89.9 degrees"},
        {{1, 0.2f, 0}, 0, -30, 0.0, 1.0, "lowered below the horizon: held at 1 degree"},
        {{1, 1, 0}, 90, 0, -90.0, 45.0, "turned by 90 degrees"},
    };
    for (const Case& c : cases) {
        Settings look;
        look.sun_turn = c.turn;
        look.sun_raise = c.raise;
        const Vec3 s = remaster::sun_direction({{1, 1, 1}, c.light}, look);
        EXPECT_NEAR(len3(s), 1.0, 1e-6) << c.what;
        const double el = std::atan2(s[1], std::hypot(s[0], s[2])) / DEG;
        EXPECT_NEAR(el, c.elevation, 2e-3) << c.what;
        // Close to the zenith the horizontal part is about 0.0017 of the length, so float rounding
        // alone can swing the azimuth by more than the tolerance. The azimuth is left unchecked
        // there.
        if (c.elevation < 89.0) {
            EXPECT_NEAR(std::atan2(s[2], s[0]) / DEG, c.azimuth, 2e-3) << c.what;
        }
    }
    // Without a turn or raise the light's direction is only normalised.
    const Vec3 s = remaster::sun_direction({{1, 1, 1}, {2, 5, -3}}, Settings{});
    // The light (2, 5, -3) has length sqrt(38) = 6.1644, which gives 0.3244, 0.8111 and -0.4867.
    // The frame tests below reuse 0.81110716 as the cosine between this sun and level ground.
    EXPECT_NEAR(s[0], 0.32444286, 1e-6);
    EXPECT_NEAR(s[1], 0.81110716, 1e-6);
    EXPECT_NEAR(s[2], -0.48666432, 1e-6);
}

// ---- Cascades ----

Camera field_camera(Vec3 eye = {0, 10, -30}, Vec3 target = {0, 0, 0}) {
    // The default view looks down at the origin from sqrt(1000) = 31.6 units away with a vertical
    // opening of 60 degrees. Many pixel positions in the tests below, such as (48, 60) for ground
    // and (48, 2) for sky in a 96 x 64 frame, depend on these numbers.
    Camera cam;
    cam.eye = eye;
    cam.target = target;
    cam.fovy = 60.0f * 3.14159265f / 180.0f;
    cam.near = 0.5f;
    cam.far = 2000.0f;
    return cam;
}

// The point p through a row-major matrix (row vector).
std::array<double, 4> through(const Mat4& m, const std::array<double, 3>& p) {
    // The translation sits in m[12] to m[14]. The result is not divided by w: the cascade tests
    // use x, y and z as they come, while pixel_of, which goes through a perspective matrix,
    // divides for itself.
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    return out;
}

TEST(RemasterCascades, SplitsFollowTheShadowDistanceOrANearerFarPlane) {
    struct Case {
        float far;
        float shadow_distance;
        float expected;
    };
    // The slices cover the smaller of the far plane and the shadow distance. A NaN far plane must
    // fall back to the shadow distance and not spread into the splits.
    const Case cases[] = {{2000, 320, 320}, {100, 320, 100}, {NAN, 320, 320}, {320, 320, 320}};
    const Vec3 sun = remaster::sun_direction({{1, 1, 1}, {2, 5, -3}}, Settings{});
    for (const Case& c : cases) {
        Camera cam = field_camera();
        cam.far = c.far;
        Settings look;
        look.shadow_distance = c.shadow_distance;
        const auto k = remaster::fit_cascades(cam, 16.0f / 9.0f, sun, look);
        // The three slices end at 6, 25 and 100 percent of the covered distance: 19.2, 80 and 320
        // for a distance of 320, or 6, 25 and 100 when the far plane is at 100.
        EXPECT_FLOAT_EQ(k.splits[0], 0.06f * c.expected) << c.far;
        EXPECT_FLOAT_EQ(k.splits[1], 0.25f * c.expected) << c.far;
        EXPECT_FLOAT_EQ(k.splits[2], c.expected) << c.far;
    }
}

TEST(RemasterCascades, RadiiAreWholeUnitsAndHoldTheirSlice) {
    const Vec3 sun = remaster::sun_direction({{1, 1, 1}, {2, 5, -3}}, Settings{});
    Camera cam = field_camera();
    const float aspect = 1.5f;
    const auto k = remaster::fit_cascades(cam, aspect, sun, Settings{});
    for (std::size_t i = 0; i < 3; ++i) {
        // A whole radius keeps a cascade's size from changing through rounding while the camera
        // moves. One texel then covers the square's side, twice the radius, divided by the map's
        // 2048 texels.
        EXPECT_GE(k.radii[i], 1.0f);
        EXPECT_EQ(k.radii[i], std::ceil(k.radii[i]));
        EXPECT_FLOAT_EQ(k.texels[i], 2.0f * k.radii[i] / 2048.0f);
    }
    // The slice's frustum corners project inside the cascade's square and depth range.
    const double t = std::tan(cam.fovy / 2.0);
    // The default camera's axes, written out by hand: forward is (0, -10, 30) over its length,
    // right is +x and up is forward x right. They must follow field_camera's defaults if those
    // change.
    const std::array<double, 3> f = {0, -10 / std::sqrt(1000.0), 30 / std::sqrt(1000.0)};
    const std::array<double, 3> r = {1, 0, 0};
    const std::array<double, 3> u = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    double near = cam.near;
    for (std::size_t i = 0; i < 3; ++i) {
        // The eight corners of a slice are its near and far rectangles. A corner outside the
        // square would lose shadows at the edge of the view, and a depth of 0 or 1 would touch the
        // clip planes.
        for (double d : {near, double(k.splits[i])})
            for (double sx : {-1.0, 1.0})
                for (double sy : {-1.0, 1.0}) {
                    std::array<double, 3> p{};
                    for (int a = 0; a < 3; ++a)
                        p[a] = cam.eye[a] + f[a] * d + r[a] * sx * d * t * aspect + u[a] * sy * d * t;
                    const auto q = through(k.matrices[i], p);
                    EXPECT_LE(std::abs(q[0]), 1.0 + 1e-3) << i;
                    EXPECT_LE(std::abs(q[1]), 1.0 + 1e-3) << i;
                    EXPECT_GT(q[2], 0.0) << i;
                    EXPECT_LT(q[2], 1.0) << i;
                }
        // A slice begins where the one before it ended.
        near = k.splits[i];
    }
    // A tiny view: every slice's radius is at least 1.
    cam.near = 0.001f;
    cam.far = 0.01f;
    const auto tiny = remaster::fit_cascades(cam, aspect, sun, Settings{});
    for (float radius : tiny.radii) EXPECT_EQ(radius, 1.0f);
}

TEST(RemasterCascades, SnappingKeepsTheTexelGridFixedAsTheCameraMoves) {
    const Vec3 sun = remaster::sun_direction({{1, 1, 1}, {2, 5, -3}}, Settings{});
    const auto a = remaster::fit_cascades(field_camera(), 1.5f, sun, Settings{});
    // Eye and target move by the same (0.37, 0.21, 0.5), so the view direction stays and the
    // change is a pure shift. A turn of the camera is not covered here.
    const auto b = remaster::fit_cascades(field_camera({0.37f, 10.21f, -29.5f}, {0.37f, 0.21f, 0.5f}), 1.5f, sun,
                                          Settings{});
    for (std::size_t i = 0; i < 3; ++i) {
        // With different radii the two maps would have texels of different size and no common
        // grid, and the comparisons below would mean nothing.
        ASSERT_EQ(a.radii[i], b.radii[i]);
        // The world origin lands on whole texels.
        for (const auto* k : {&a, &b}) {
            const auto o = through(k->matrices[i], {0, 0, 0});
            // The map's 2048 texels span -1 to 1, so a coordinate times 1024 is a distance in
            // texels from the centre.
            EXPECT_NEAR(o[0] * 1024.0, std::round(o[0] * 1024.0), 2e-3) << i;
            EXPECT_NEAR(o[1] * 1024.0, std::round(o[1] * 1024.0), 2e-3) << i;
        }
        // Any world point moves by whole texels between the two frames.
        for (const std::array<double, 3>& p : {std::array<double, 3>{3.5, 0.25, 7}, {-12, 2, 40}}) {
            // If the difference were a fraction of a texel, the edge of a standing object's shadow
            // would crawl as the camera moves.
            const auto pa = through(a.matrices[i], p), pb = through(b.matrices[i], p);
            const double dx = (pa[0] - pb[0]) * 1024.0, dy = (pa[1] - pb[1]) * 1024.0;
            EXPECT_NEAR(dx, std::round(dx), 5e-3) << i;
            EXPECT_NEAR(dy, std::round(dy), 5e-3) << i;
        }
    }
}

// Every texel a surface of a slice can read lies inside the slice's reads:
// points through the slice's frustum, pushed a texel and a half along any
// normal, with the 3 x 3 filter's offsets and each bilinear footprint.
TEST(RemasterCascades, ReadsHoldEveryLookUpOfTheirSlice) {
    struct Case {
        Vec3 eye, target;
        float aspect;
        Vec3 light;
    };
    const Case cases[] = {
        {{0, 10, -30}, {0, 0, 0}, 1.5f, {2, 5, -3}},
        {{0, 10, -30}, {0, 0, 0}, 16.0f / 9.0f, {-0.2f, 0.3f, 4}},  // a low sun behind the camera
        {{40, 3, 5}, {-10, 2, 8}, 0.5f, {1, 1, 1}},
        {{0, 60, 0.1f}, {0, 0, 0}, 2.0f, {0, 1, 0}},  // looking down, the sun overhead
    };
    for (const Case& c : cases) {
        const Camera cam = field_camera(c.eye, c.target);
        const Vec3 sun = remaster::sun_direction({{1, 1, 1}, c.light}, Settings{});
        const auto k = remaster::fit_cascades(cam, c.aspect, sun, Settings{});
        const auto sub3 = [](Vec3 a, Vec3 b) { return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
        const auto norm = [](std::array<double, 3> v) {
            const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
        };
        const auto f = norm(sub3(cam.target, cam.eye));
        // This has length zero for a camera looking straight down. The last case therefore has its
        // eye 0.1 off the vertical, which leaves a usable right vector.
        const auto r = norm({f[2], 0.0, -f[0]});  // up (0, 1, 0) x f
        const std::array<double, 3> u = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2],
                                         f[0] * r[1] - f[1] * r[0]};
        const double t = std::tan(cam.fovy / 2.0);
        double near = cam.near;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& rect = k.reads[i];
            // A read rectangle is x, y, width and height in texels and has to fit the 2048 map,
            // since it limits what a shadow pass draws.
            ASSERT_LE(rect[0] + rect[2], 2048u) << i;
            ASSERT_LE(rect[1] + rect[3], 2048u) << i;
            const double push = 1.5 * k.texels[i];
            // Nine depths and nine by nine directions sample the slice, borders included. The
            // steps 0.125 and 0.25 are exact in binary, so the loops do land on 1.0.
            for (double a = 0.0; a <= 1.0; a += 0.125)
                for (double sx = -1.0; sx <= 1.0; sx += 0.25)
                    for (double sy = -1.0; sy <= 1.0; sy += 0.25)
                        for (int axis = 0; axis < 6; ++axis) {
                            const double d = near + a * (k.splits[i] - near);
                            std::array<double, 3> p{};
                            for (int e = 0; e < 3; ++e)
                                p[e] = cam.eye[e] + f[e] * d + r[e] * sx * d * t * c.aspect + u[e] * sy * d * t;
                            // Axes 0 to 2 push the point along +x, +y and +z, and 3 to 5 along the
                            // opposite directions. The push is a texel and a half in world units
                            // and stands for the shift along a surface normal.
                            p[axis % 3] += axis < 3 ? push : -push;
                            const auto q = through(k.matrices[i], p);
                            for (int oy = -1; oy <= 1; ++oy)
                                for (int ox = -1; ox <= 1; ++ox) {
                                    // From -1..1 to texels, less the half that moves to texel
                                    // centres. A point at x = 0 gives 1024 - 0.5 = 1023.5 for the
                                    // middle tap, so bilinear filtering reads texels 1023 and
                                    // 1024. The y axis turns over because texel rows run
                                    // downwards.
                                    const double tx = (q[0] * 0.5 + 0.5) * 2048.0 + ox - 0.5;
                                    const double ty = (0.5 - q[1] * 0.5) * 2048.0 + oy - 0.5;
                                    for (double texel_x : {std::floor(tx), std::floor(tx) + 1.0})
                                        for (double texel_y : {std::floor(ty), std::floor(ty) + 1.0}) {
                                            // Clamped to the map's edge, as the sampler clamps.
                                            const double cx = std::clamp(texel_x, 0.0, 2047.0);
                                            const double cy = std::clamp(texel_y, 0.0, 2047.0);
                                            ASSERT_GE(cx, rect[0]) << i;
                                            ASSERT_LT(cx, double(rect[0] + rect[2])) << i;
                                            ASSERT_GE(cy, rect[1]) << i;
                                            ASSERT_LT(cy, double(rect[1] + rect[3])) << i;
                                        }
                                }
                        }
            near = k.splits[i];
        }
        // The slices' frustums leave part of their squares unread.
        EXPECT_LT(std::uint64_t(k.reads[1][2]) * k.reads[1][3], 2048ull * 2048ull);
    }
    // A camera that fits nothing finite reads the whole map.
    Camera bad = field_camera();
    bad.eye = {NAN, 0, 0};
    // The loop refers to a member of the returned temporary, whose life the range-for extends.
    // Going through a function that returns a reference into it would not do that.
    for (const auto& rect : remaster::fit_cascades(bad, 1.5f, {0, 1, 0}, Settings{}).reads)
        EXPECT_EQ(rect, (std::array<std::uint32_t, 4>{0, 0, 2048, 2048}));
}

TEST(RemasterCascades, OverheadSunGivesAFiniteView) {
    Settings look;
    const Vec3 sun = remaster::sun_direction({{1, 1, 1}, {0, 1, 0}}, look);
    // The sun lies along y. A light view that takes y as its up direction has no sideways axis
    // here, and normalising a zero vector would fill the matrices with NaN.
    ASSERT_GT(std::abs(sun[1]), 0.99f);
    const auto k = remaster::fit_cascades(field_camera(), 1.0f, sun, look);
    for (const Mat4& m : k.matrices)
        for (float v : m) EXPECT_TRUE(std::isfinite(v));
    // Straight down from the sun: a point below the slice centre is deeper.
    const auto hi = through(k.matrices[0], {0, 5, 0}), lo = through(k.matrices[0], {0, 0, 0});
    // Depth grows away from the sun. The point 5 units up is nearer to the overhead sun than the
    // origin and so has the smaller depth.
    EXPECT_LT(hi[2], lo[2]);
}

// ---- Fog, grade and tone map ----

TEST(RemasterFog, AmountTable) {
    Settings look;
    look.fog_density = 0.01f;
    look.fog_base = 0.0f;
    look.fog_falloff = 0.05f;
    look.fog_max = 0.9f;
    look.fog_start = 10.0f;
    // Fog at constant density for a distance already counted from fog_start. The ray of 110 in the
    // table has 100 left after the start of 10, which gives 1 - exp(-1) = 0.632.
    auto base_fog = [&](double dist) { return 1.0 - std::exp(-0.01 * dist); };
    struct Case {
        Vec3 eye, w;
        double expected;
        const char* what;
    };
    // Above the base the density thins as exp(-0.05 * height), and below it the density stays at
    // its base value. A ray rising from 0 to 40 has the mean of that curve, (1 - exp(-2)) / 2 =
    // 0.432. For a level ray at height 50 the factor is exp(-2.5) = 0.082.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 5}, 0.0, "nearer than the start: no fog"},
        {{0, 0, 0}, {0, 0, 110}, base_fog(100), "along the base height"},
        {{0, -5, 0}, {0, -20, 110}, base_fog(std::hypot(15.0, 110.0) - 10), "both below the base: the base density"},
        {{0, 0, 0}, {0, 0, 1e6}, 0.9, "held at the most fog"},
        {{0, 50, 0}, {0, 50, 110}, 1 - std::exp(-0.01 * 100 * std::exp(-0.05 * 50)), "thinner higher up"},
        {{0, 0, 0}, {0, 40, 110}, 1 - std::exp(-0.01 * (std::hypot(40.0, 110.0) - 10) * (1 - std::exp(-2.0)) / 2.0),
         "the density's mean along a rising ray"},
    };
    for (const Case& c : cases) EXPECT_NEAR(remaster::fog_amount(look, c.eye, c.w), c.expected, 1e-5) << c.what;
    // The mean along a ray divides by falloff times the height gained, so a falloff of 0 needs its
    // own path to avoid 0 / 0. The ray goes straight up 150 and must still meet the base density
    // for 150 - 10 = 140 units.
    look.fog_falloff = 0.0f;
    EXPECT_NEAR(remaster::fog_amount(look, {0, 0, 0}, {0, 150, 0}), base_fog(140), 1e-5) << "no falloff";
}

TEST(RemasterTone, NeutralShoulderTable) {
    struct Case {
        Colour in;
        Colour expected;
    };
    // The curve begins at a peak of 0.76, where it gives 1 - 0.0576 / 0.24 = 0.76 and so joins the
    // untouched range without a step. A peak of 2 gives 1 - 0.0576 / 1.48 = 0.961. The second row,
    // 0.759, lies just below the join.
    auto shoulder = [](float peak) { return 1.0f - 0.24f * 0.24f / (peak + 0.24f - 0.76f); };
    const Case cases[] = {
        {{0.5f, 0.2f, 0.1f}, {0.5f, 0.2f, 0.1f}},
        {{0.759f, 0.759f, 0.0f}, {0.759f, 0.759f, 0.0f}},
        {{2.0f, 2.0f, 2.0f}, {shoulder(2.0f), shoulder(2.0f), shoulder(2.0f)}},
    };
    for (const Case& c : cases) {
        const Colour out = remaster::neutral(c.in);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-6) << c.in[0];
    }
    // A bright colour: the peak compressed below 1, the others pulled towards it.
    const Colour hot = remaster::neutral({4.0f, 1.0f, 0.0f});
    const float p = shoulder(4.0f);
    EXPECT_NEAR(hot[0], p, 1e-6);
    // Scaling the colour down by its peak alone would give green 0.983 / 4 = 0.246 and leave blue
    // at 0. Both must come out higher, which shows the pull towards white.
    EXPECT_GT(hot[1], 1.0f * p / 4.0f);
    EXPECT_GT(hot[2], 0.0f);
    EXPECT_LT(p, 1.0f);
    // The bound is 1 and not below it: for 1e30 the fraction taken off is too small for a float,
    // and the result rounds to exactly 1.
    for (float big : {10.0f, 1000.0f, 1e30f}) EXPECT_LE(remaster::neutral({big, big, big})[0], 1.0f);
}

TEST(RemasterTone, GradeAndDisplayTable) {
    Settings look;
    // Defaults leave linear light as it is; display values are its encoding.
    const Colour c = {0.2f, 0.5f, 0.05f};
    const Colour g = remaster::grade(look, c);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], c[k], 1e-6);
    const Colour d = remaster::display(look, c);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], std::pow(c[k], 1 / 2.2f), 1e-6);

    // Exposure doubles 0.1 to 0.2. A temperature of 1 then multiplies red by 1.25 and blue by 0.75
    // and leaves green, which gives 0.25, 0.2 and 0.15.
    look.exposure = 2.0f;
    look.temperature = 1.0f;
    const Colour warm = remaster::grade(look, {0.1f, 0.1f, 0.1f});
    EXPECT_NEAR(warm[0], 0.25f, 1e-6);
    EXPECT_NEAR(warm[1], 0.2f, 1e-6);
    EXPECT_NEAR(warm[2], 0.15f, 1e-6);

    look = Settings{};
    // With no saturation the channels become the luminance, which for pure red is its weight,
    // 0.2126.
    look.saturation = 0.0f;
    const Colour grey = remaster::grade(look, {1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(grey[0], 0.2126f, 1e-6);
    EXPECT_NEAR(grey[2], 0.2126f, 1e-6);
    look = Settings{};
    look.contrast = 2.0f;
    // Contrast is a power around 0.18: the green 0.36 becomes 0.18 * (0.36 / 0.18)^2 = 0.72. A
    // straight line through 0.18 would give 0.54, so the second check tells the two apart.
    EXPECT_NEAR(remaster::grade(look, {0.18f, 0.36f, 0.09f})[0], 0.18f, 1e-6) << "mid grey stays";
    EXPECT_NEAR(remaster::grade(look, {0.18f, 0.36f, 0.09f})[1], 0.72f, 1e-5);

    // Gamma at or below 0.01 is taken as 0.01.
    look = Settings{};
    look.gamma = {0.0f, -1.0f, 0.01f};
    const Colour dim = remaster::display(look, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(dim[0], dim[2]);
    EXPECT_EQ(dim[1], dim[2]);
    // Lift and gain.
    look = Settings{};
    look.lift = {0.1f, 0.1f, 0.1f};
    look.gain = {0.9f, 0.9f, 0.9f};
    EXPECT_NEAR(remaster::display(look, {0.0f, 0.0f, 0.0f})[0], 0.1f, 1e-6);
    EXPECT_NEAR(remaster::display(look, {1.0f, 1.0f, 1.0f})[0], 0.9f, 1e-6);
    // Vignette: none leaves the corner alone; a round falloff whatever the aspect.
    look = Settings{};
    EXPECT_NEAR(remaster::display(look, {1, 1, 1}, {0.5f, 0.5f}, 2.0f)[0], 1.0f, 1e-6);
    look.vignette = 1.0f;
    EXPECT_NEAR(remaster::display(look, {1, 1, 1}, {0.0f, 0.0f}, 2.0f)[0], 1.0f, 1e-6);
    EXPECT_LT(remaster::display(look, {1, 1, 1}, {0.5f, 0.5f}, 1.0f)[0], 0.5f);
    // The x offset is multiplied by the aspect: 0.25 * 2 = 0.5 is as far from the middle as 0.5 in
    // y, so both points darken alike.
    EXPECT_NEAR(remaster::display(look, {1, 1, 1}, {0.25f, 0.0f}, 2.0f)[0],
                remaster::display(look, {1, 1, 1}, {0.0f, 0.5f}, 2.0f)[0], 1e-6);
}

TEST(RemasterShaders, TextsCountTheirLines) {
    auto lines = [](std::string_view t) { return std::count(t.begin(), t.end(), '\n'); };
    auto crlf_only = [](std::string_view t) {
        // A line feed without a carriage return before it fails, also as the first character. The
        // whole text has to end with the pair too.
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) return false;
        return t.ends_with("\r\n");
    };
    // Adding or removing a line in either shader text changes these counts, which then have to be
    // updated here.
    EXPECT_EQ(lines(remaster::remaster_text()), 225);
    EXPECT_EQ(lines(remaster::remaster_main_text()), 11);
    EXPECT_TRUE(crlf_only(remaster::remaster_text()));
    EXPECT_TRUE(crlf_only(remaster::remaster_main_text()));
    // Pack material shaders bring a fragment entry of their own named fs_main, as the tests
    // further down show. The longer text therefore holds none.
    EXPECT_EQ(remaster::remaster_text().find("@fragment"), std::string_view::npos);
}

// ---- Frames on the GPU ----

int srgb_byte(double c) {
    // Linear light to the byte an sRGB target stores: 0.5 becomes 188 and 0.25 becomes 137. The
    // frames below are drawn to such a target, so an expected linear value goes through here
    // before it is compared.
    c = std::clamp(c, 0.0, 1.0);
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(e * 255.0));
}

const kro_assets::GameData& empty_data() {
    // Game data opened on an empty directory, for models that look nothing up in it. The static is
    // built on first use and then shared, and creating a directory that already exists is no
    // error, so repeated runs work.
    static const kro_assets::GameData data = [] {
        const auto root = std::filesystem::temp_directory_path() / "kro-render-remaster-test-empty";
        std::filesystem::create_directories(root);
        return std::move(*kro_assets::GameData::open(root));
    }();
    return data;
}

// A flat quad at height y from (x0, z0) to (x1, z1), facing up.
Mesh ground(float y, float x0, float z0, float x1, float z1, std::array<std::uint8_t, 4> colour = {200, 200, 200, 255}) {
    // The normal is given and not taken from the winding. The colour's alpha reaches the alpha
    // test, which the caster test below uses to switch a roof's shadow on and off.
    Mesh m;
    m.positions = {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}};
    m.normals = std::vector<Vec3>(4, Vec3{0, 1, 0});
    m.uvs = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    m.colours = std::vector<std::array<std::uint8_t, 4>>(4, colour);
    m.indices = {0, 1, 2, 0, 2, 3};
    m.mesh_flag = true;  // two-sided: the occluder is seen from below by the sun's side
    return m;
}

// An upright wall across x from x0 to x1 at depth z, height h, facing -z.
Mesh wall(float x0, float x1, float z, float h) {
    Mesh m;
    m.positions = {{x0, 0, z}, {x0, h, z}, {x1, h, z}, {x1, 0, z}};
    // The cameras used with this wall stand at negative z, so this is the side they see.
    m.normals = std::vector<Vec3>(4, Vec3{0, 0, -1});
    m.uvs = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    m.colours = std::vector<std::array<std::uint8_t, 4>>(4, {200, 200, 200, 255});
    m.indices = {0, 1, 2, 0, 2, 3};
    m.mesh_flag = true;
    return m;
}

Model model_of(std::vector<Mesh> meshes) {
    // The one material is called "plain". The pack tests claim it with the pattern "PLAIN", which
    // also shows that matching ignores case, so renaming it here would leave their shaders unused.
    Model m;
    m.key = "test";
    m.meshes = std::move(meshes);
    kro_assets::ModelMaterial mat;
    mat.name = "plain";
    m.materials = {mat};
    m.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m;
}

struct Frame {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    Pixel at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    double luma(std::uint32_t x, std::uint32_t y) const {
        const Pixel p = at(x, y);
        // The weights are applied to the encoded bytes and not to linear light, so the differences
        // the tests ask for are in byte levels from 0 to 255.
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
    // Writes the frame to the temporary directory for looking at. The result of the write is
    // dropped, since no check depends on the picture being there.
    void save(const std::string& name) const {
        const auto dir = std::filesystem::temp_directory_path() / "kro-render-remaster";
        std::filesystem::create_directories(dir);
        (void)kro_assets::remaster::write_png(dir / name, width, height, pixels);
    }
};

// Makes a target of its own for each call, so nothing carries over between frames except what the
// renderer keeps. A GPU fault fails the calling test here, without a check of its own.
Frame draw(const Gpu& gpu, Renderer& renderer, std::span<const GpuModel* const> models, const Camera& cam,
           std::uint32_t w = 96, std::uint32_t h = 64) {
    const Offscreen target = Offscreen::create(gpu.device(), w, h);
    target.render(renderer, gpu, models, cam);
    auto pixels = target.read(gpu);
    EXPECT_TRUE(pixels.has_value());
    EXPECT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");
    Frame f;
    f.width = w;
    f.height = h;
    if (pixels) f.pixels = std::move(*pixels);
    // After a failed read-back or a wrong size the frame is filled with zeros, so that Frame::at
    // stays within the buffer while the failure is reported.
    if (f.pixels.size() != std::size_t(w) * h * 4) f.pixels.assign(std::size_t(w) * h * 4, 0);
    return f;
}

// The target format is sRGB, so the hardware encodes what the last pass writes. The look is set
// before models are uploaded or drawn; a renderer left at its default draws the original look, as
// OriginalLookIsUntouched shows.
Renderer remastered(const Gpu& gpu) {
    Renderer r = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    r.look = Look::Remastered;
    return r;
}

// The pixel of a world point in a w x h view.
std::array<std::uint32_t, 2> pixel_of(const Camera& cam, std::uint32_t w, std::uint32_t h, std::array<double, 3> p) {
    // The y axis turns over because pixel rows run downwards, and the cast drops the fraction to
    // name the pixel that holds the point. The point has to be inside the view: a negative value
    // does not convert to an unsigned one.
    const auto c = through(cam.view_proj(float(w) / float(h)), p);
    const double x = c[0] / c[3], y = c[1] / c[3];
    return {static_cast<std::uint32_t>((x * 0.5 + 0.5) * w), static_cast<std::uint32_t>((0.5 - y * 0.5) * h)};
}

TEST(RemasterFrame, EmptyPixelIsTheGradedToneMappedClearColour) {
    KRO_REQUIRE_GPU(gpu);
    struct Case {
        const char* what;
        void (*change)(Settings&);
    };
    const Case cases[] = {
        {"default look", [](Settings&) {}},
        {"bright and graded",
         [](Settings& s) {
             s.exposure = 4.0f;
             s.temperature = 0.4f;
             s.saturation = 0.6f;
             s.contrast = 1.3f;
             s.tint = {1.0f, 0.9f, 0.8f};
             s.lift = {0.05f, 0.02f, 0.0f};
             s.gain = {0.95f, 1.0f, 1.0f};
             s.gamma = {1.2f, 1.0f, 0.8f};
         }},
    };
    for (const Case& c : cases) {
        Renderer renderer = remastered(gpu);
        c.change(renderer.settings);
        const Frame f = draw(gpu, renderer, {}, field_camera());
        Colour lin{};
        // The clear colour is taken as encoded and raised to 2.2 to get linear light. It then goes
        // through grade, neutral and display in the order of the shader's composite. display
        // returns values encoded with 1 / 2.2, so the check undoes that before it applies the sRGB
        // curve of the target.
        for (int k = 0; k < 3; ++k) lin[k] = std::pow(static_cast<float>(renderer.clear_colour[k]), 2.2f);
        const Colour v = remaster::display(renderer.settings, remaster::neutral(remaster::grade(renderer.settings, lin)));
        const Pixel p = f.at(48, 32);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], srgb_byte(std::pow(v[k], 2.2)), 2) << c.what << " channel " << k;
        EXPECT_EQ(p[3], 255) << c.what;
        // Everywhere alike without a vignette.
        EXPECT_EQ(f.at(0, 0), p) << c.what;
    }
}

// Writes w x h texels of rows of `row` bytes into a whole 2D texture.
void write_texture(WGPUQueue queue, const Texture& t, const void* data, std::size_t bytes, std::uint32_t row,
                   std::uint32_t w, std::uint32_t h) {
    WGPUTexelCopyTextureInfo dest{};
    dest.texture = t.get();
    dest.aspect = WGPUTextureAspect_All;
    // The layout is offset, bytes per row and rows per image. Writes through the queue do not need
    // rows aligned to 256 bytes, as copies from a buffer do, so tightly packed rows are fine.
    const WGPUTexelCopyBufferLayout layout{0, row, h};
    const WGPUExtent3D extent{w, h, 1};
    wgpuQueueWriteTexture(queue, &dest, data, bytes, &layout, &extent);
}

// One full-screen triangle of pipeline with group 0 into the pass's
// attachments, cut to rect when given.
void draw_fullscreen(WGPUCommandEncoder encoder, std::string_view label,
                     std::span<const WGPURenderPassColorAttachment> colours,
                     const WGPURenderPassDepthStencilAttachment* depth, WGPURenderPipeline pipeline,
                     WGPUBindGroup group, std::optional<std::array<std::uint32_t, 4>> rect = std::nullopt) {
    RenderPass pass = begin_pass(encoder, label, colours, depth);
    if (rect) set_viewport(pass.get(), *rect);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
    // Three vertices and no vertex buffer: the vertex shader derives the corners from the vertex
    // index. The pass has to be ended before the encoder can begin another one or be submitted.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
}

// The composite's occlusion blur on its own, in the occlusion view: a known
// occlusion field over a flat depth whose world points are far apart next
// to the blur's scale, so that every one of the 16 taps has its own weight.
// Pixels at the view's edge take clamped loads, the others gathers: both
// must weigh the same neighbours as the description's 4 x 4 window.
TEST(RemasterComposite, BlurWeighsEachOfTheSixteenNeighboursByWorldDistance) {
    KRO_REQUIRE_GPU(gpu);
    constexpr std::uint32_t W = 24, H = 16;
    // Neighbouring pixels lie 2 * 0.48 / 24 = 0.04 apart in x and 2 * 0.26 / 16 = 0.0325 in y.
    // Seen from the eye 1.5 away, the blur's scale is 0.02 * 1.5 + 0.05 = 0.08. A direct neighbour
    // in x thus weighs exp(-0.5) = 0.61, far enough from 1 for a wrong weight to show.
    constexpr float DEPTH = 0.5f, SX = 0.48f, SY = 0.26f;
    WGPUDevice device = gpu.device();
    WGPUQueue queue = gpu.queue();
    const WGPUFlags usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    auto write = [&](const Texture& t, const void* data, std::size_t bytes, std::uint32_t row) {
        write_texture(queue, t, data, bytes, row, W, H);
    };
    std::vector<std::uint8_t> occ(W * H);
    std::uint32_t seed = 12345;
    // A fixed seed gives the same noise in each run, and the unsigned arithmetic wraps by
    // definition. The top byte is taken because the low bits of such a generator repeat after few
    // steps.
    for (auto& v : occ) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const Texture occlusion = texture_2d(device, "occlusion", WGPUTextureFormat_R8Unorm, {W, H, 1}, usage);
    write(occlusion, occ.data(), occ.size(), W);
    const std::vector<std::uint8_t> full(W * H, 255);
    const Texture share = texture_2d(device, "share", WGPUTextureFormat_R8Unorm, {W, H, 1}, usage);
    write(share, full.data(), full.size(), W);
    const std::vector<std::uint16_t> ones(W * H * 4, 0x3C00);  // 1.0 as a half
    const Texture hdr = texture_2d(device, "hdr", WGPUTextureFormat_RGBA16Float, {W, H, 1}, usage);
    write(hdr, ones.data(), ones.size() * 2, W * 8);
    // Nothing is written to this texture. The layout has a binding for the probes, and a bind
    // group must fill each of its bindings.
    const Texture probes = texture_2d(device, "probes", WGPUTextureFormat_RGBA16Float, {4, 1, 1}, usage);
    const Texture depth = texture_2d(device, "depth", WGPUTextureFormat_Depth32Float, {W, H, 1},
                                     WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    const Offscreen target = Offscreen::create(device, W, H);
    const TextureView hdr_view(wgpuTextureCreateView(hdr.get(), nullptr));
    const TextureView depth_view(wgpuTextureCreateView(depth.get(), nullptr));
    const TextureView share_view(wgpuTextureCreateView(share.get(), nullptr));
    const TextureView occlusion_view(wgpuTextureCreateView(occlusion.get(), nullptr));
    const TextureView probes_view(wgpuTextureCreateView(probes.get(), nullptr));

    remaster::Post post{};
    // Scales x and y and passes depth through with w = 1, so a pixel's world point is (nx * SX, ny
    // * SY, depth). The world lambda below computes the same thing and has to change together with
    // this matrix.
    post.inv_view_proj = {SX, 0, 0, 0, 0, SY, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    post.eye = {0, 0, -1, 1};
    post.tone = {1, 1, 1, 0};  // the occlusion view
    post.rect = {0, 0, float(W), float(H)};
    post.ao = {1, 1, 100, 12};
    const Buffer uniform = uniform_buffer(device, "post", sizeof post);
    wgpuQueueWriteBuffer(queue, uniform.get(), 0, &post, sizeof post);
    const BindGroupLayout layout = composite_layout(device);
    const ShaderModule module = shader_module(device, remaster::composite_text(), "composite");
    const RenderPipeline pipeline =
        fullscreen_pipeline(device, module.get(), layout.get(), WGPUTextureFormat_RGBA8Unorm, "composite");
    const Sampler nearest = nearest_sampler(device);
    const WGPUBindGroupEntry entries[] = {
        view_binding(0, hdr_view.get()),       view_binding(1, depth_view.get()),
        buffer_binding(2, uniform.get(), sizeof post), view_binding(3, share_view.get()),
        view_binding(4, occlusion_view.get()), view_binding(5, probes_view.get()),
        sampler_binding(6, nearest.get()),
    };
    const BindGroup group = bind_group(device, "composite", layout.get(), entries);
    const CommandEncoder encoder = command_encoder(device);
    {
        // A Depth32Float texture cannot be filled by a queue write, so a pass without draws clears
        // it to DEPTH. It is recorded before the composite, which reads it within the same
        // submission.
        WGPURenderPassDepthStencilAttachment at = depth_attachment(depth_view.get(), WGPULoadOp_Clear);
        at.depthClearValue = DEPTH;
        RenderPass pass = begin_pass(encoder.get(), "depth", {}, &at);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    const WGPURenderPassColorAttachment composite_at = colour_attachment(target.plain_view.get(), WGPULoadOp_Clear);
    draw_fullscreen(encoder.get(), "composite", {&composite_at, 1}, nullptr, pipeline.get(), group.get());
    submit(queue, encoder.get());
    const auto pixels = target.read(gpu);
    ASSERT_TRUE(pixels.has_value());
    ASSERT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");

    auto world = [&](int x, int y) {
        const double nx = (x + 0.5) / W * 2.0 - 1.0, ny = 1.0 - (y + 0.5) / H * 2.0;
        return std::array<double, 3>{nx * SX, ny * SY, DEPTH};
    };
    int worst = 0, worst_x = 0, worst_y = 0;
    for (int y = 0; y < int(H); ++y)
        for (int x = 0; x < int(W); ++x) {
            const auto c = world(x, y);
            // The eye is at z = -1, hence the 1.0 added to the depth for the distance from the
            // eye. The scale grows with it, so the blur reaches further in world units on far
            // surfaces.
            const double scale = 0.02 * std::hypot(c[0], c[1], c[2] + 1.0) + 0.05;
            double sum = 0.0, total = 0.0;
            for (int oy = -2; oy <= 1; ++oy)
                for (int ox = -2; ox <= 1; ++ox) {
                    // The window runs from -2 to +1 and so is not centred on the pixel. Past the
                    // view's edge the index is clamped, which lets an edge pixel count more than
                    // once, with its own world distance each time.
                    const int qx = std::clamp(x + ox, 0, int(W) - 1), qy = std::clamp(y + oy, 0, int(H) - 1);
                    const auto q = world(qx, qy);
                    const double weight = std::exp(-std::hypot(q[0] - c[0], q[1] - c[1], q[2] - c[2]) / scale);
                    sum += occ[std::size_t(qy) * W + qx] / 255.0 * weight;
                    total += weight;
                }
            // The pixel itself lies in the window with weight 1, so total is at least 1 here and
            // the floor of 1e-4 does not come into play.
            const int expected = static_cast<int>(std::lround(sum / std::max(total, 1e-4) * 255.0));
            const int got = (*pixels)[(std::size_t(y) * W + x) * 4];
            if (std::abs(got - expected) > worst) {
                worst = std::abs(got - expected);
                worst_x = x;
                worst_y = y;
            }
        }
    // One level is left for the rounding of the 8-bit target. Keeping the worst pixel gives one
    // message with its place, not hundreds of failures.
    EXPECT_LE(worst, 1) << "levels off the 4 x 4 window at " << worst_x << ", " << worst_y;
}

// The occlusion pass alone over a rolling depth field (with a patch where
// nothing was drawn), in a view inset in its target so that taps leave it,
// each pixel against the description's steps computed on the CPU. A pixel
// with a tap whose offset lies within a hair of a whole pixel (where float
// and double may truncate apart) is not compared.
TEST(RemasterOcclusion, EachPixelWeighsItsTapsAsTheStepsSay) {
    KRO_REQUIRE_GPU(gpu);
    constexpr std::uint32_t W = 48, H = 32;
    constexpr double SX = 0.48, SY = 0.32, RADIUS = 0.15, PER_UNIT = 45.0, STRENGTH = 1.0;
    // The view covers x from 4 to 43 and y from 3 to 28 of the 48 x 32 target. That leaves a
    // border of drawn depth outside it, which taps must not count.
    constexpr int RX = 4, RY = 3, RW = 40, RH = 26;
    WGPUDevice device = gpu.device();
    WGPUQueue queue = gpu.queue();

    std::vector<float> field(W * H);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            field[y * W + x] = x >= 34 && y < 10
                                   ? 1.0f
                                   : static_cast<float>(0.55 + 0.08 * std::sin(x * 0.45) * std::cos(y * 0.5) + 0.002 * x);
    const Texture field_texture = texture_2d(device, "field", WGPUTextureFormat_R32Float, {W, H, 1},
                                             WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    write_texture(queue, field_texture, field.data(), field.size() * 4, W * 4, W, H);
    const Texture depth = texture_2d(device, "depth", WGPUTextureFormat_Depth32Float, {W, H, 1},
                                     WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    const TextureView depth_view(wgpuTextureCreateView(depth.get(), nullptr));
    const TextureView field_view(wgpuTextureCreateView(field_texture.get(), nullptr));
    // The field into the depth target through the fragment depth.
    const ShaderModule field_module = shader_module(device, R"(
@group(0) @binding(0) var field: texture_2d<f32>;
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}
@fragment
fn fs_main(@builtin(position) frag: vec4<f32>) -> @builtin(frag_depth) f32 {
    return textureLoad(field, vec2<i32>(frag.xy), 0).r;
}
)",
                                                    "field");
    // R32Float cannot be filtered without an optional feature, so the binding has to be declared
    // unfilterable. The shader reads it with textureLoad, which needs no sampler.
    const WGPUBindGroupLayoutEntry field_entries[] = {
        texture_entry(0, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D)};
    const BindGroupLayout field_layout = bind_group_layout(device, "field", field_entries);
    const WGPUBindGroupLayout field_groups[] = {field_layout.get()};
    const PipelineLayout field_pipeline_layout = pipeline_layout(device, "field", field_groups);
    const WGPUDepthStencilState write_depth = depth_state(true);
    const RenderPipeline field_pipeline = render_pipeline(device, {.label = "field",
                                                                   .layout = field_pipeline_layout.get(),
                                                                   .module = field_module.get(),
                                                                   .depth = &write_depth});
    const WGPUBindGroupEntry field_binding[] = {view_binding(0, field_view.get())};
    const BindGroup field_group = bind_group(device, "field", field_layout.get(), field_binding);

    const BindGroupLayout layout = ssao_layout(device);
    const ShaderModule module = shader_module(device, remaster::ssao_text(), "ssao");
    const RenderPipeline pipeline =
        fullscreen_pipeline(device, module.get(), layout.get(), WGPUTextureFormat_RGBA8Unorm, "ssao");
    const Sampler nearest = nearest_sampler(device);
    const Offscreen target = Offscreen::create(device, W, H);

    using V3 = std::array<double, 3>;
    auto sub = [](const V3& a, const V3& b) { return V3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto dot = [](const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // Clamps to the whole target and not to the view, so a pixel at the view's border takes its
    // neighbours' depth from the field outside the view. Only the taps further down are limited to
    // the view.
    auto depth_at = [&](int x, int y) {
        return double(field[std::size_t(std::clamp(y, 0, int(H) - 1)) * W + std::clamp(x, 0, int(W) - 1)]);
    };
    auto world = [&](int x, int y) {
        const double nx = (x + 0.5 - RX) / RW * 2.0 - 1.0, ny = 1.0 - (y + 0.5 - RY) / RH * 2.0;
        return V3{nx * SX, ny * SY, depth_at(x, y)};
    };
    const V3 eye{0, 0, -1};
    // The description's occlusion of one pixel; empty where a tap's offset
    // lies too near a whole pixel to say which pixel it takes.
    auto occlusion = [&](int x, int y, int samples) -> std::optional<double> {
        if (depth_at(x, y) >= 1.0) return 1.0;
        const V3 p = world(x, y);
        const V3 l = world(x - 1, y), r = world(x + 1, y), u = world(x, y - 1), b = world(x, y + 1);
        // Of the two differences along an axis the shorter is taken. Next to a step in depth, such
        // as the patch at 1.0, the longer one crosses to another surface and would tilt the
        // normal.
        const V3 dx = dot(sub(r, p), sub(r, p)) < dot(sub(p, l), sub(p, l)) ? sub(r, p) : sub(p, l);
        const V3 dy = dot(sub(b, p), sub(b, p)) < dot(sub(p, u), sub(p, u)) ? sub(b, p) : sub(p, u);
        V3 n{dy[1] * dx[2] - dy[2] * dx[1], dy[2] * dx[0] - dy[0] * dx[2], dy[0] * dx[1] - dy[1] * dx[0]};
        const double nl = std::sqrt(dot(n, n));
        for (double& c : n) c /= nl;
        // The cross product may point either way, so it is turned towards the eye. Otherwise the
        // taps behind the surface would be the ones that darken it.
        if (dot(n, sub(eye, p)) < 0) for (double& c : n) c = -c;
        const double dist = std::sqrt(dot(sub(eye, p), sub(eye, p)));
        // The radius in pixels is 0.15 * 45 = 6.75 divided by the distance. At depth 0.55 the
        // distance is about 1.55, which gives 4.4 pixels. Below one pixel no tap could reach a
        // neighbour, and the pixel counts as open.
        const double radius_px = RADIUS * PER_UNIT / std::max(dist, 0.001);
        if (radius_px < 1.0) return 1.0;
        const double fx = x + 0.5, fy = y + 0.5;
        auto fract = [](double v) { return v - std::floor(v); };
        // A fixed fraction from 0 up to 1 for each pixel. It turns the whole set of taps by up to
        // a full circle, so that neighbouring pixels look in different directions.
        const double noise = fract(52.9829189 * fract(fx * 0.06711056 + fy * 0.00583715));
        double sum = 0.0;
        for (int i = 0; i < samples; ++i) {
            // Taps lie on a spiral: the distance grows evenly while the angle advances by 2.39996
            // radians. The half keeps the first tap off the centre and the last inside the radius:
            // one sample sits at 0.5, five at 0.1, 0.3 and so on up to 0.9.
            const double t = (i + 0.5) / samples, angle = i * 2.39996 + noise * 6.28318;
            const double ox = std::cos(angle) * t * std::min(radius_px, 64.0);
            const double oy = std::sin(angle) * t * std::min(radius_px, 64.0);
            // An offset near 0 is exempt, because truncation gives 0 on both sides of it. Near 1,
            // 2 and so on, a rounding difference between float and double picks another pixel, so
            // the comparison is given up there.
            for (double o : {ox, oy})
                if (std::abs(o) > 0.5 && std::abs(o - std::round(o)) < 0.01) return std::nullopt;
            const int qx = x + int(std::trunc(ox)), qy = y + int(std::trunc(oy));
            // A tap outside the view adds nothing but still counts in the division by samples, so
            // pixels at the border come out a little lighter. Dividing by the taps that hit would
            // give other values.
            if (qx < RX || qx >= RX + RW || qy < RY || qy >= RY + RH) continue;
            const V3 v = sub(world(qx, qy), p);
            const double vv = dot(v, v);
            const double falloff = std::max(1.0 - vv / (RADIUS * RADIUS), 0.0);
            // A tap that lands on the pixel itself has length 0. The floor under the root then
            // avoids 0 / 0, and the 0.15 taken off turns its share into 0. The same 0.15 ignores
            // taps that rise just slightly above the surface.
            sum += falloff * std::max(dot(v, n) / std::sqrt(std::max(vv, 1e-6)) - 0.15, 0.0);
        }
        return std::clamp(1.0 - 1.6 * STRENGTH * sum / samples, 0.0, 1.0);
    };

    // One tap, a count that leaves part of the last four, the default count.
    for (int samples : {1, 5, 12}) {
        SCOPED_TRACE(samples);
        remaster::Post post{};
        post.inv_view_proj = {float(SX), 0, 0, 0, 0, float(SY), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        post.eye = {0, 0, -1, 1};
        post.rect = {float(RX), float(RY), float(RW), float(RH)};
        // The order is radius, strength, pixels per unit at distance 1, and number of samples. The
        // CPU copy above uses the same constants, so a change to one side needs the other.
        post.ao = {float(RADIUS), float(STRENGTH), float(PER_UNIT), float(samples)};
        const Buffer uniform = uniform_buffer(device, "post", sizeof post);
        wgpuQueueWriteBuffer(queue, uniform.get(), 0, &post, sizeof post);
        const WGPUBindGroupEntry entries[] = {view_binding(0, depth_view.get()),
                                              buffer_binding(1, uniform.get(), sizeof post),
                                              sampler_binding(2, nearest.get())};
        const BindGroup group = bind_group(device, "ssao", layout.get(), entries);
        const CommandEncoder encoder = command_encoder(device);
        // The depth field is drawn anew for each sample count, in the same encoder ahead of the
        // occlusion pass that reads it.
        const WGPURenderPassDepthStencilAttachment field_at = depth_attachment(depth_view.get(), WGPULoadOp_Clear);
        draw_fullscreen(encoder.get(), "field", {}, &field_at, field_pipeline.get(), field_group.get());
        const WGPURenderPassColorAttachment ssao_at = colour_attachment(target.plain_view.get(), WGPULoadOp_Clear);
        draw_fullscreen(encoder.get(), "ssao", {&ssao_at, 1}, nullptr, pipeline.get(), group.get(),
                        std::array<std::uint32_t, 4>{RX, RY, RW, RH});
        submit(queue, encoder.get());
        const auto pixels = target.read(gpu);
        ASSERT_TRUE(pixels.has_value());
        ASSERT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");

        int worst = 0, worst_x = 0, worst_y = 0, compared = 0, occluded = 0;
        for (int y = RY; y < RY + RH; ++y)
            for (int x = RX; x < RX + RW; ++x) {
                const auto ao = occlusion(x, y, samples);
                if (!ao) continue;
                ++compared;
                const int expected = static_cast<int>(std::lround(*ao * 255.0));
                // Counts pixels that are clearly darkened. Without the two checks at the end, a
                // field that left everything open, or one where nearly all pixels were skipped,
                // would pass while proving little.
                if (expected < 240) ++occluded;
                const int got = (*pixels)[(std::size_t(y) * W + x) * 4];
                if (std::abs(got - expected) > worst) {
                    worst = std::abs(got - expected);
                    worst_x = x;
                    worst_y = y;
                }
            }
        EXPECT_LE(worst, 2) << "levels off the steps at " << worst_x << ", " << worst_y;
        // The comparison has teeth: most pixels compared, a good part of them occluded.
        EXPECT_GT(compared, RW * RH * 2 / 3) << compared;
        EXPECT_GT(occluded, compared / 10) << occluded;
    }
}

TEST(RemasterFrame, OriginalLookIsUntouched) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.settings.exposure = 5.0f;  // read only by the remastered look
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -50, -50, 50, 50)}));
    const GpuModel* list[] = {&floor};
    const Frame f = draw(gpu, renderer, list, field_camera());
    // The remastered look's own resources are made when it first draws. Their absence shows that
    // the original look did not go through it.
    EXPECT_EQ(renderer.remaster_state(), nullptr);
    const Pixel sky = f.at(48, 2);
    EXPECT_NEAR(sky[0], srgb_byte(0.42), 1);
    EXPECT_NEAR(sky[1], srgb_byte(0.55), 1);
    EXPECT_NEAR(sky[2], srgb_byte(0.72), 1);
    // The floor: vertex colour 200/255 under the original lights, clamped at 1.
    const Pixel lit = f.at(48, 60);
    // The floor's light is 0.45 ambient plus 0.811 * 0.55 = 0.446 from the sun, 0.896 in all.
    // Times the vertex colour 200 / 255 that is 0.703, which the sRGB target then encodes.
    const double light = std::min(0.45 + 0.81110716 * 0.55, 1.0);
    EXPECT_NEAR(lit[0], srgb_byte(200.0 / 255.0 * light), 2);
}

TEST(RemasterFrame, OccluderShadowsTheGround) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    // Occlusion and fog would also change the floor once the roof is there. With both off, a
    // difference between the two frames is the shadow.
    renderer.settings.ao_strength = 0.0f;
    renderer.settings.fog_density = 0.0f;
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    // A roof at height 4; the sun (2, 5, -3) throws its shadow towards -x and +z.
    const GpuModel roof = *renderer.upload_model(gpu, empty_data(), model_of({ground(4, -1.5f, -1.5f, 1.5f, 1.5f)}));
    Camera cam = field_camera({0, 14, -16}, {0, 0, 2});
    const std::uint32_t w = 160, h = 120;
    // From height 4 the sun's ray moves -4 * 2 / 5 = -1.6 in x and 4 * 3 / 5 = 2.4 in z before it
    // meets the floor, so this is the middle of the shadow. The shadow reaches from -3.1 to -0.1
    // in x, which leaves the point at x = 5 in the open.
    const std::array<double, 3> shadow = {-1.6, 0.0, 2.4}, open = {5.0, 0.0, 2.4};
    const auto sp = pixel_of(cam, w, h, shadow), op = pixel_of(cam, w, h, open);
    const GpuModel* both[] = {&floor, &roof};
    const Frame with = draw(gpu, renderer, both, cam, w, h);
    with.save("shadow.png");
    const GpuModel* alone[] = {&floor};
    const Frame without = draw(gpu, renderer, alone, cam, w, h);
    without.save("no-shadow.png");
    EXPECT_LT(with.luma(sp[0], sp[1]), 0.75 * without.luma(sp[0], sp[1]));
    EXPECT_NEAR(with.luma(op[0], op[1]), without.luma(op[0], op[1]), 2.0);
    EXPECT_NEAR(without.luma(sp[0], sp[1]), without.luma(op[0], op[1]), 3.0) << "the bare ground is evenly lit";
    // With no shadow strength the roof casts nothing.
    renderer.settings.shadow_strength = 0.0f;
    const Frame faint = draw(gpu, renderer, both, cam, w, h);
    EXPECT_NEAR(faint.luma(sp[0], sp[1]), without.luma(sp[0], sp[1]), 2.0);
}

// An alpha-tested roof casts where its texels and vertex alpha pass the
// cut: a cut that can discard nothing is drawn depth only, and every other
// keeps its fragment test.
TEST(RemasterFrame, AlphaTestedCasterShadowsWhereItsCutPasses) {
    KRO_REQUIRE_GPU(gpu);
    struct Case {
        const char* what;
        std::uint8_t texel_alpha;
        std::uint8_t vertex_alpha;
        bool shadow;
    };
    // The test compares texel alpha times vertex alpha with a half: 200 / 255 = 0.78 passes and
    // 100 / 255 = 0.39 does not. The texture at 254 passes the cut as well but is not fully
    // opaque, so it covers the caster that keeps its fragment test.
    const Case cases[] = {
        {"opaque texture", 255, 255, true},
        {"opaque texture, vertex alpha above a half", 255, 200, true},
        {"opaque texture, vertex alpha below a half", 255, 100, false},
        {"clear texture", 0, 255, false},
        {"almost opaque texture", 254, 255, true},
    };
    const Camera cam = field_camera({0, 14, -16}, {0, 0, 2});
    const std::uint32_t w = 160, h = 120;
    const auto sp = pixel_of(cam, w, h, {-1.6, 0.0, 2.4});
    for (const Case& c : cases) {
        Renderer renderer = remastered(gpu);
        renderer.settings.ao_strength = 0.0f;
        renderer.settings.fog_density = 0.0f;
        const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
        Model roof_model = model_of({ground(4, -1.5f, -1.5f, 1.5f, 1.5f, {200, 200, 200, c.vertex_alpha})});
        auto picture = std::make_shared<kro_assets::TextureImage>();
        picture->name = "roof";
        picture->width = picture->height = 4;
        picture->levels = {std::vector<std::uint8_t>(4 * 4 * 4, 200)};
        // Sets each fourth byte, the alpha, and leaves the colour at 200. The picture has to be in
        // the material before upload_model, which takes it from the model.
        for (std::size_t i = 3; i < picture->levels[0].size(); i += 4) picture->levels[0][i] = c.texel_alpha;
        roof_model.materials[0].picture = picture;
        const GpuModel roof = *renderer.upload_model(gpu, empty_data(), roof_model);
        const GpuModel* alone[] = {&floor};
        const GpuModel* both[] = {&floor, &roof};
        const double bare = draw(gpu, renderer, alone, cam, w, h).luma(sp[0], sp[1]);
        const double under = draw(gpu, renderer, both, cam, w, h).luma(sp[0], sp[1]);
        if (c.shadow)
            EXPECT_LT(under, 0.75 * bare) << c.what;
        else
            EXPECT_NEAR(under, bare, 2.0) << c.what;
    }
}

TEST(RemasterFrame, OcclusionDarkensTheGroundByAWall) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    renderer.settings.fog_density = 0.0f;
    renderer.settings.ao_radius = 2.0f;
    renderer.settings.ao_strength = 1.0f;
    renderer.lights[0].colour = {0, 0, 0};  // ambient light alone: all indirect
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    const GpuModel block = *renderer.upload_model(gpu, empty_data(), model_of({wall(-20, 20, 4, 6)}));
    const Camera cam = field_camera({0, 6, -8}, {0, 0, 4});
    const std::uint32_t w = 160, h = 120;
    // The first point is 0.4 in front of the wall at z = 4, well within the occlusion radius of 2.
    // The second is 6 units away from it and must stay as it was.
    const auto near_wall = pixel_of(cam, w, h, {0, 0, 3.6}), far_from = pixel_of(cam, w, h, {0, 0, -2.0});
    const GpuModel* list[] = {&floor, &block};
    const Frame occluded = draw(gpu, renderer, list, cam, w, h);
    occluded.save("occlusion.png");
    renderer.settings.ao_strength = 0.0f;
    const Frame open = draw(gpu, renderer, list, cam, w, h);
    EXPECT_LT(occluded.luma(near_wall[0], near_wall[1]), open.luma(near_wall[0], near_wall[1]) - 5.0);
    EXPECT_NEAR(occluded.luma(far_from[0], far_from[1]), open.luma(far_from[0], far_from[1]), 2.0);

    // The occlusion view: grey, darker by the wall, white where the ground is open.
    renderer.settings.ao_strength = 1.0f;
    renderer.settings.view = remaster::View::Ao;
    const Frame ao = draw(gpu, renderer, list, cam, w, h);
    ao.save("view-ao.png");
    // Every seventh pixel in both directions is enough to show that the view carries no colour,
    // and it reaches floor, wall and sky.
    for (std::uint32_t y = 0; y < h; y += 7)
        for (std::uint32_t x = 0; x < w; x += 7) {
            const Pixel p = ao.at(x, y);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
        }
    EXPECT_LT(ao.at(near_wall[0], near_wall[1])[0], 240);
    EXPECT_GE(ao.at(far_from[0], far_from[1])[0], 250);

    // No samples (a look file's 0, or a "nan" override): open everywhere, no NaN.
    renderer.settings.ao_samples = 0;
    const Frame none = draw(gpu, renderer, list, cam, w, h);
    EXPECT_EQ(none.at(near_wall[0], near_wall[1])[0], 255) << "with 0 samples, ao = 1";
}

// Light without an indirect part (drawn as the original: share 0) is left as
// it is by the occlusion, yet the occlusion view still shows the occlusion.
TEST(RemasterFrame, OcclusionViewShowsOcclusionWhereTheLightHasNoIndirectPart) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    renderer.settings.fog_density = 0.0f;
    renderer.settings.ao_radius = 2.0f;
    renderer.settings.ao_strength = 1.0f;
    GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    GpuModel block = *renderer.upload_model(gpu, empty_data(), model_of({wall(-20, 20, 4, 6)}));
    // The callback is asked by name and answers yes each time, so both models are drawn as the
    // original and have no indirect share.
    floor.mark_as_original(gpu, [](std::string_view) { return true; });
    block.mark_as_original(gpu, [](std::string_view) { return true; });
    const Camera cam = field_camera({0, 6, -8}, {0, 0, 4});
    const std::uint32_t w = 160, h = 120;
    const auto near_wall = pixel_of(cam, w, h, {0, 0, 3.6});
    const GpuModel* list[] = {&floor, &block};
    const Frame occluded = draw(gpu, renderer, list, cam, w, h);
    renderer.settings.ao_strength = 0.0f;
    const Frame open = draw(gpu, renderer, list, cam, w, h);
    // Compared byte for byte and without a tolerance: a share of 0 has to cancel the occlusion
    // fully, not just nearly.
    EXPECT_EQ(occluded.pixels, open.pixels) << "no indirect light: nothing to darken";
    renderer.settings.ao_strength = 1.0f;
    renderer.settings.view = remaster::View::Ao;
    const Frame ao = draw(gpu, renderer, list, cam, w, h);
    EXPECT_LT(ao.at(near_wall[0], near_wall[1])[0], 240);
    // Open ground: every tap lies in the surface's own plane, so a normal
    // built from the right neighbours leaves it wholly open.
    const GpuModel* bare[] = {&floor};
    const Frame flat = draw(gpu, renderer, bare, cam, w, h);
    // Pixels above the floor's edge are counted too. Where nothing was drawn the occlusion is also
    // 1, so they must read 255 as the ground does.
    std::size_t closed = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) closed += flat.at(x, y)[0] != 255;
    EXPECT_EQ(closed, 0u) << "pixels of open ground with occlusion";
}

// The vignette darkens towards the corners, round whatever the aspect; none
// leaves the picture alike everywhere (EmptyPixelIsTheGradedToneMappedClearColour).
TEST(RemasterFrame, VignetteDarkensTheCornersAsTheDisplayFormSays) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    renderer.settings.vignette = 0.8f;
    const std::uint32_t w = 96, h = 64;
    const Frame f = draw(gpu, renderer, {}, field_camera(), w, h);
    Colour lin{};
    for (int k = 0; k < 3; ++k) lin[k] = std::pow(static_cast<float>(renderer.clear_colour[k]), 2.2f);
    // Grade and tone map are the same over the whole clear colour, so they are worked out once.
    // The vignette enters in display, which takes the pixel's offset from the middle.
    const Colour graded = remaster::neutral(remaster::grade(renderer.settings, lin));
    struct Case {
        std::uint32_t x, y;
    };
    for (const Case c : {Case{0, 0}, Case{95, 63}, Case{48, 32}, Case{10, 32}, Case{48, 2}}) {
        // The offset is measured at the pixel's centre: column 0 of 96 gives 0.5 / 96 - 0.5 =
        // -0.495. Leaving out the half pixel would shift the expected falloff to one side.
        const std::array<float, 2> uv = {(float(c.x) + 0.5f) / float(w) - 0.5f, (float(c.y) + 0.5f) / float(h) - 0.5f};
        const Colour v = remaster::display(renderer.settings, graded, uv, float(w) / float(h));
        const Pixel p = f.at(c.x, c.y);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], srgb_byte(std::pow(v[k], 2.2)), 2) << c.x << "," << c.y << " channel " << k;
    }
    EXPECT_LT(f.luma(0, 0), f.luma(48, 32) - 20.0) << "the corner is darker than the middle";
}

// Timing the passes submits each on its own: the frame must come out the
// same, and every pass of it be named in order.
TEST(RemasterFrame, PassTimingKeepsThePictureAndNamesEveryPass) {
    KRO_REQUIRE_GPU(gpu);
    struct Case {
        const char* what;
        float ao_strength;
        std::vector<std::string> passes;
    };
    // The order is that of the frame: the three shadow layers, then the models that read them,
    // then occlusion over the finished depth, then the composite that joins them. A strength of 0
    // drops the occlusion pass itself.
    const Case cases[] = {
        {"with occlusion", 1.0f, {"shadow 0", "shadow 1", "shadow 2", "remastered models", "ssao", "composite"}},
        {"without occlusion", 0.0f, {"shadow 0", "shadow 1", "shadow 2", "remastered models", "composite"}},
    };
    for (const Case& c : cases) {
        Renderer renderer = remastered(gpu);
        renderer.settings.ao_radius = 2.0f;
        renderer.settings.ao_strength = c.ao_strength;
        const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
        const GpuModel block = *renderer.upload_model(gpu, empty_data(), model_of({wall(-20, 20, 4, 6)}));
        const GpuModel roof = *renderer.upload_model(gpu, empty_data(), model_of({ground(4, -1.5f, -1.5f, 1.5f, 1.5f)}));
        const Camera cam = field_camera({0, 8, -10}, {0, 0, 3});
        const GpuModel* list[] = {&floor, &block, &roof};
        const Frame whole = draw(gpu, renderer, list, cam, 160, 120);
        // The state exists from the first remastered draw on, so timing can be switched on only
        // after the untimed frame.
        ASSERT_NE(renderer.remaster_state(), nullptr);
        EXPECT_TRUE(renderer.remaster_state()->pass_times().empty()) << c.what << ": nothing kept untimed";
        renderer.remaster_state()->set_pass_timing(true);
        const Frame timed = draw(gpu, renderer, list, cam, 160, 120);
        std::vector<std::string> labels;
        for (const auto& p : renderer.remaster_state()->pass_times()) {
            labels.push_back(p.label);
            EXPECT_GE(p.seconds, 0.0) << c.what << " " << p.label;
        }
        EXPECT_EQ(labels, c.passes) << c.what;
        // Timing splits the frame into separate submissions. Identical pixels show that no pass
        // relied on being submitted together with another.
        EXPECT_EQ(timed.pixels, whole.pixels) << c.what;
        // The shadow and the wall's occlusion are in the picture being compared.
        EXPECT_NE(timed.at(80, 100), timed.at(80, 20)) << c.what;
    }
}

TEST(RemasterFrame, ShareViewIsGrey) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    renderer.settings.view = remaster::View::Share;
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    const GpuModel* list[] = {&floor};
    const Camera cam = field_camera();
    const Frame f = draw(gpu, renderer, list, cam);
    f.save("view-share.png");
    for (std::uint32_t y = 0; y < f.height; y += 5)
        for (std::uint32_t x = 0; x < f.width; x += 5) {
            const Pixel p = f.at(x, y);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
        }
    // Sky hole: share 0. Sunlit ground: ambient over ambient plus sun.
    EXPECT_EQ(f.at(48, 1)[0], 0);
    const Settings& s = renderer.settings;
    const Colour amb = {s.ground[0] + (s.sky[0] - s.ground[0]), s.sky[1], s.sky[2]};  // n.y = 1: sky alone
    const double lum = [&] {
        const double a = 0.2126 * amb[0] + 0.7152 * amb[1] + 0.0722 * amb[2];
        // The sun's part is the cosine 0.811 to level ground times 0.55 and 1.5, or 0.669. The
        // share is the ambient luminance divided by the sum of both, so it falls as the sun gets
        // stronger.
        const double sun = 0.81110716 * 0.55 * 1.5;
        return a / (a + sun);
    }();
    // The share is shown as a stored byte through the sRGB target.
    EXPECT_NEAR(f.at(48, 60)[0], srgb_byte(lum), 3);
    // The next frame, on the same targets, clears the share: with nothing
    // drawn no pixel keeps the floor's.
    ASSERT_GT(f.at(48, 60)[0], 0);
    // The frame has the same size, so the renderer reuses its targets, and a share left from the
    // floor would show up as a pixel above 0.
    const Frame empty = draw(gpu, renderer, {}, cam);
    int kept = 0;
    for (std::size_t i = 0; i < empty.pixels.size(); i += 4) kept += empty.pixels[i] != 0;
    EXPECT_EQ(kept, 0);
}

TEST(RemasterFrame, FogThickensTowardsTheFarPlane) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    renderer.settings.ao_strength = 0.0f;
    // With no falloff, start or cap, the fog is 1 - exp(-0.02 * distance). The near point is 10.4
    // units away and gets 0.19; the far one, 160 units away, gets 0.96 and is almost the fog's
    // colour.
    renderer.settings.fog_density = 0.02f;
    renderer.settings.fog_falloff = 0.0f;
    renderer.settings.fog_max = 1.0f;
    renderer.settings.fog_start = 0.0f;
    renderer.settings.fog_colour = {1.0f, 0.0f, 1.0f};
    renderer.clear_colour = {0.0, 0.0, 0.0, 1.0};
    const GpuModel floor =
        *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -400, -10, 400, 400, {40, 200, 40, 255})}));
    const GpuModel* list[] = {&floor};
    Camera cam = field_camera({0, 3, -10}, {0, 2, 0});
    const std::uint32_t w = 96, h = 64;
    const Frame f = draw(gpu, renderer, list, cam, w, h);
    f.save("fog.png");
    // Nearer rows (lower) are greener; rows towards the horizon turn to the fog's magenta.
    const auto nearp = pixel_of(cam, w, h, {0, 0, 0}), farp = pixel_of(cam, w, h, {0, 0, 150});
    const Pixel a = f.at(nearp[0], nearp[1]), b = f.at(farp[0], farp[1]);
    EXPECT_GT(a[1], b[1]);
    EXPECT_LT(a[0], b[0]);
    EXPECT_GT(b[0], 150);
    // No fog where nothing was drawn: the clear colour above the horizon stays black.
    EXPECT_LE(f.at(48, 1)[0], 2);
}

TEST(RemasterFrame, ToneMapHoldsBrightLightInRange) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    // Lights the grey floor far beyond 1. Without the shoulder the channels would simply be cut at
    // 255; the sky's expected value below goes through the same neutral curve.
    renderer.settings.exposure = 50.0f;
    renderer.settings.fog_density = 0.0f;
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    const GpuModel* list[] = {&floor};
    const Frame f = draw(gpu, renderer, list, field_camera());
    const Pixel p = f.at(48, 60);
    // Peaks are compressed, not cut: bright but below the top for the blue.
    EXPECT_GT(p[0], 240);
    EXPECT_LE(p[0], 255);
    const Pixel sky = f.at(48, 1);
    Colour lin{};
    for (int k = 0; k < 3; ++k) lin[k] = std::pow(static_cast<float>(renderer.clear_colour[k]), 2.2f);
    const Colour v = remaster::display(renderer.settings, remaster::neutral(remaster::grade(renderer.settings, lin)));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sky[k], srgb_byte(std::pow(v[k], 2.2)), 2) << k;
}

TEST(RemasterFrame, TargetsFollowTheDepthTextureSize) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    const GpuModel* list[] = {&floor};
    const Frame a = draw(gpu, renderer, list, field_camera(), 64, 48);
    ASSERT_NE(renderer.remaster_state(), nullptr);
    EXPECT_EQ(renderer.remaster_state()->targets_size(), (std::array<std::uint32_t, 3>{64, 48, 1}));
    EXPECT_EQ(renderer.remaster_state()->targets_made(), 1u);
    // draw has made another Offscreen, yet the count stays at 1. The renderer keeps its targets by
    // size and not by which texture it draws into.
    const Frame b = draw(gpu, renderer, list, field_camera(), 64, 48);
    EXPECT_EQ(renderer.remaster_state()->targets_made(), 1u);
    EXPECT_EQ(a.pixels, b.pixels);
    const Frame c = draw(gpu, renderer, list, field_camera(), 120, 30);
    EXPECT_EQ(renderer.remaster_state()->targets_size(), (std::array<std::uint32_t, 3>{120, 30, 1}));
    EXPECT_EQ(renderer.remaster_state()->targets_made(), 2u);
    // The new size draws whole: the ground fills the bottom row, the sky the top.
    EXPECT_NE(c.at(60, 29), c.at(60, 0));
    EXPECT_FALSE(gpu.fault().has_value());
}

TEST(RemasterFrame, ViewportWithoutClearKeepsTheRest) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    const GpuModel* list[] = {&floor};
    const Offscreen target = Offscreen::create(gpu.device(), 64, 32);
    renderer.clear_colour = {1.0, 0.0, 0.0, 1.0};
    renderer.render(gpu, target.view.get(), target.depth.get(), 64, 32, {}, field_camera());
    auto cleared = target.read(gpu);
    ASSERT_TRUE(cleared.has_value());
    const Frame before{64, 32, std::move(*cleared)};
    // The right half: the floor, loaded over what is there.
    renderer.render_to(gpu, target.view.get(), target.depth.get(), {64, 32}, {32, 0, 32, 0}, false, list,
                       field_camera());
    // The view is x, y, width and height, here the right half. The call before it had height 0,
    // which must draw nothing and raise no fault. The false asks for the target to be loaded and
    // not cleared.
    renderer.render_to(gpu, target.view.get(), target.depth.get(), {64, 32}, {32, 0, 32, 32}, false, list,
                       field_camera());
    auto pixels = target.read(gpu);
    ASSERT_TRUE(pixels.has_value());
    EXPECT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");
    Frame f{64, 32, std::move(*pixels)};
    EXPECT_GT(f.at(10, 30)[0], 200) << "left half keeps the red clear";
    EXPECT_EQ(f.at(10, 30), before.at(10, 30));
    // Column 31 is the last one left of the view, where a pass that strayed over its border would
    // show first.
    EXPECT_EQ(f.at(31, 5), before.at(31, 5));
    EXPECT_NE(f.at(50, 30), f.at(10, 30)) << "right half drew the floor";
}

TEST(RemasterFrame, PackMaterialShadersDrawTheirMeshesOrLeaveThemToTheStock) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    auto packs = std::make_shared<PackShaders>();
    PackMaterialShader red;
    red.name = "glow:shaders/red.wgsl";
    red.wgsl = "@fragment\nfn fs_main(in: VsOut) -> FsOut {\n    return shaded(vec3<f32>(1.0, 0.0, 0.0), 1.0, "
               "vec3<f32>(0.0), vec3<f32>(1.0));\n}\n";
    red.texture_patterns = {"PLAIN"};
    PackMaterialShader broken;
    broken.name = "bad:shaders/broken.wgsl";
    broken.wgsl = "@fragment\nfn fs_main(in: VsOut) -> FsOut {\n    return missing;\n}\n";
    broken.texture_patterns = {"*"};
    packs->materials = {broken, red};
    // Has to be set before upload_model, because the upload decides which pack entry claims a
    // material.
    renderer.pack_shaders = packs;
    renderer.settings.fog_density = 0.0f;
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    // The broken entry claims first; it is left out, so the floor draws with the stock shading.
    EXPECT_EQ(floor.materials[0].pack_material, 1);
    const GpuModel* list[] = {&floor};
    // The capture encloses the first draw, since that is when the pack's shaders are built and a
    // failure is printed.
    testing::internal::CaptureStderr();
    const Frame stock = draw(gpu, renderer, list, field_camera());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("bad:shaders/broken.wgsl: line 3:"), std::string::npos) << said;
    EXPECT_NE(said.find("; the stock shader draws its materials\n"), std::string::npos) << said;
    ASSERT_NE(renderer.remaster_state(), nullptr);
    // Both entries are known but one was built. The red shader matches the floor as well, yet it
    // must not step in for the broken one that claimed it first; the grey check below shows that
    // the stock shader draws instead.
    EXPECT_EQ(renderer.remaster_state()->pack_materials(), 2u);
    EXPECT_EQ(renderer.remaster_state()->pack_materials_built(), 1u);
    const Pixel p = stock.at(48, 60);
    EXPECT_LT(std::abs(p[0] - p[1]), 40) << "stock grey floor";

    // A renderer whose only pack material is the red one draws the floor red.
    Renderer glowing = remastered(gpu);
    auto only = std::make_shared<PackShaders>();
    only->materials = {red};
    glowing.pack_shaders = only;
    glowing.settings.fog_density = 0.0f;
    const GpuModel red_floor = *glowing.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    // The entry number counts from 1, so it is 1 again for the red shader, now the first in its
    // list.
    EXPECT_EQ(red_floor.materials[0].pack_material, 1);
    const GpuModel* red_list[] = {&red_floor};
    const Frame f = draw(gpu, glowing, red_list, field_camera());
    const Pixel r = f.at(48, 60);
    EXPECT_GT(r[0], 200);
    EXPECT_LT(r[1], 60);
    EXPECT_FALSE(gpu.fault().has_value());
}

// A pack material shader may read any shadow-map texel: frame after frame,
// those outside what the frame's passes drew must hold the clear's 1.0 as
// on a first frame. The floor's shader paints, per pixel, whether the
// texel under it (the pixel's place across the whole map) of each layer
// is at the far plane.
TEST(RemasterFrame, ShadowTexelsOutsideTheDrawnSliceHoldTheFarValueFrameAfterFrame) {
    KRO_REQUIRE_GPU(gpu);
    // The shader text below divides by 128.0 to spread the frame over the whole map, so both
    // numbers must change together.
    constexpr std::uint32_t SIZE = 128;
    PackMaterialShader far;
    far.name = "maps:shaders/far.wgsl";
    far.wgsl = "@fragment\nfn fs_main(in: VsOut) -> FsOut {\n"
               "    let uv = in.clip.xy / 128.0;\n"
               "    var c = vec3<f32>(0.0);\n"
               "    for (var i = 0; i < 3; i = i + 1) {\n"
               "        c[i] = textureSampleCompareLevel(shadow_map, shadow_samp, uv, i, 0.99999);\n"
               "    }\n"
               "    return shaded(c, 1.0, vec3<f32>(0.0), vec3<f32>(1.0));\n}\n";
    far.texture_patterns = {"PLAIN"};
    auto packs = std::make_shared<PackShaders>();
    packs->materials = {far};
    auto make = [&] {
        Renderer r = remastered(gpu);
        r.pack_shaders = packs;
        r.settings.fog_density = 0.0f;
        r.settings.ao_strength = 0.0f;
        return r;
    };
    // The first renderer draws camera a and then b, the second draws b alone. Were texels from a's
    // shadow pass left standing outside b's rectangle, the two pictures of b would differ.
    Renderer moved = make(), fresh = make();
    auto scene = [&](Renderer& r) {
        return std::array<GpuModel, 2>{*r.upload_model(gpu, empty_data(), model_of({ground(0, -60, -60, 60, 60)})),
                                       *r.upload_model(gpu, empty_data(), model_of({wall(-4, 4, 2, 5)}))};
    };
    const auto moved_models = scene(moved), fresh_models = scene(fresh);
    const GpuModel* moved_list[] = {&moved_models[0], &moved_models[1]};
    const GpuModel* fresh_list[] = {&fresh_models[0], &fresh_models[1]};
    const Camera a = field_camera({-25, 30, -20}, {-10, 0, 0});
    const Camera b = field_camera({25, 30, -10}, {10, 0, 5});

    const Frame first = draw(gpu, moved, moved_list, a, SIZE, SIZE);
    const Frame after = draw(gpu, moved, moved_list, b, SIZE, SIZE);
    const Frame alone = draw(gpu, fresh, fresh_list, b, SIZE, SIZE);
    ASSERT_FALSE(gpu.fault().has_value());
    EXPECT_EQ(after.pixels, alone.pixels) << "the second frame's maps are those of a first frame";
    // The maps hold both, and the two cameras' maps differ.
    int near = 0, clear = 0;
    for (std::size_t i = 0; i < alone.pixels.size(); ++i) {
        // Skips the alpha bytes, which are 255 throughout and would count as clear. What is
        // counted are channels, one for each shadow layer, not pixels.
        if (i % 4 == 3) continue;
        near += alone.pixels[i] < 40;
        clear += alone.pixels[i] > 200;
    }
    EXPECT_GT(near, 100);
    EXPECT_GT(clear, 100);
    // If both cameras gave the same maps, leftovers from the first frame could not be seen and the
    // comparison above would prove nothing.
    EXPECT_NE(first.pixels, alone.pixels);
}

PackPostShader post_pass(std::string name, std::string body, std::array<float, 8> params = {}) {
    PackPostShader p;
    p.name = std::move(name);
    p.wgsl = "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n" + body + "\n}\n";
    p.params = params;
    return p;
}

Frame draw_with_posts(const Gpu& gpu, std::vector<PackPostShader> posts, std::string* said = nullptr) {
    Renderer renderer = remastered(gpu);
    auto packs = std::make_shared<PackShaders>();
    packs->posts = std::move(posts);
    renderer.pack_shaders = packs;
    renderer.settings.fog_density = 0.0f;
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    const GpuModel* list[] = {&floor};
    // Capturing is optional and ends before the return, so that a caller which does not ask for
    // the text still sees messages in the test's own output.
    if (said) testing::internal::CaptureStderr();
    Frame f = draw(gpu, renderer, list, field_camera());
    if (said) *said = testing::internal::GetCapturedStderr();
    return f;
}

TEST(RemasterPost, PassesRunInTurnThenPresent) {
    KRO_REQUIRE_GPU(gpu);
    const Frame plain = draw_with_posts(gpu, {});
    const auto invert = post_pass("inv:shaders/invert.wgsl",
                                  "    let c = picture_at(in.uv);\n    return vec4<f32>(1.0 - c.rgb, c.a);");
    std::string said;
    // The broken pass comes second and is left out, so the picture must be that of a single
    // inversion and not a black or half-finished one.
    const Frame once = draw_with_posts(gpu, {invert, post_pass("bad:shaders/bad.wgsl", "    return nope;")}, &said);
    EXPECT_NE(said.find("bad:shaders/bad.wgsl: line 3:"), std::string::npos) << said;
    EXPECT_NE(said.find("; the pass is left out\n"), std::string::npos) << said;
    // The composite's linear light inverted, then encoded by the sRGB target.
    auto linear = [](int byte) {
        // The inverse of srgb_byte: the inversion happens in linear light, so the stored byte is
        // decoded, turned over and encoded again. Taking 255 minus the byte would give another
        // value.
        const double e = byte / 255.0;
        return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
    };
    for (const auto& [x, y] : {std::pair{48u, 2u}, std::pair{48u, 60u}}) {
        const Pixel a = plain.at(x, y), b = once.at(x, y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k], srgb_byte(1.0 - linear(a[k])), 3) << x << "," << y << " " << k;
    }
    // Two passes: a to b, b to a, then a to the target: the picture as it was.
    const Frame twice = draw_with_posts(gpu, {invert, invert});
    for (const auto& [x, y] : {std::pair{48u, 2u}, std::pair{48u, 60u}}) {
        const Pixel a = plain.at(x, y), c = twice.at(x, y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], a[k], 2) << x << "," << y;
    }
    // A third inversion flips it again.
    const Frame thrice = draw_with_posts(gpu, {invert, invert, invert});
    EXPECT_NEAR(thrice.at(48, 60)[0], once.at(48, 60)[0], 2);
}

TEST(RemasterPost, ParamsReachThePass) {
    KRO_REQUIRE_GPU(gpu);
    // param(9) is param(5); numbers not given are 0.
    const auto show = post_pass("p:shaders/params.wgsl",
                                "    return vec4<f32>(param(0u), param(9u), param(7u), 1.0);", {0.5f, 0, 0, 0, 0, 0.25f});
    const Frame f = draw_with_posts(gpu, {show});
    const Pixel p = f.at(10, 10);
    // Linear 0.5 is stored as 188 and 0.25 as 137. The 0.25 stands at place 5 alone and place 1 is
    // 0, so a green of 137 shows which number param(9) reads.
    EXPECT_NEAR(p[0], srgb_byte(0.5), 2);
    EXPECT_NEAR(p[1], srgb_byte(0.25), 2);
    EXPECT_EQ(p[2], 0);
}

TEST(RemasterProbes, CountsAreClampedToTheTextureLimit) {
    EXPECT_EQ(remaster::probe_counts({0, 0, 0}, 8192), (std::array<std::uint32_t, 3>{1, 1, 1}));
    EXPECT_EQ(remaster::probe_counts({2, 2, 2}, 8192), (std::array<std::uint32_t, 3>{2, 2, 2}));
    for (const std::array<std::uint32_t, 3> big :
         {std::array<std::uint32_t, 3>{100, 100, 100}, {4000000000u, 4000000000u, 1}, {1, 1, 5000}}) {
        const auto n = remaster::probe_counts(big, 16384);
        // The 1 is the sky probe, which is stored after the grid's own. The product is taken in 64
        // bits, because a wrong clamp such as 4000000000 * 4000000000 would wrap in 32 bits and
        // might look small.
        EXPECT_LE(std::uint64_t(n[0]) * n[1] * n[2] + 1, 1024u);
        for (auto c : n) EXPECT_GE(c, 1u);
    }
}

// A cube of side 2 r around the origin in one vertex colour, seen from inside.
Mesh sky_box(float r, std::array<std::uint8_t, 4> colour) {
    Mesh m;
    const float s[2] = {-r, r};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : s) {
            const auto base = static_cast<std::uint32_t>(m.positions.size());
            for (int k = 0; k < 4; ++k) {
                // The corners go round the face as (-, -), (+, -), (+, +), (-, +) in the two axes
                // other than the face's own. Six faces give 24 corners and 36 indices.
                const float u = (k == 1 || k == 2) ? r : -r, v = k >= 2 ? r : -r;
                Vec3 p{};
                p[axis] = side;
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = v;
                m.positions.push_back(p);
                m.uvs.push_back({0, 0});
            }
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
        }
    m.normals = std::vector<Vec3>(m.positions.size(), Vec3{0, 1, 0});
    m.colours = std::vector<std::array<std::uint8_t, 4>>(m.positions.size(), colour);
    // Opposite faces use the same corner order, so one of the two would be culled from inside.
    // Drawing both sides avoids that.
    m.mesh_flag = true;
    return m;
}

TEST(RemasterProbes, RedSkyBakeTintsTheFog) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    renderer.settings.ao_strength = 0.0f;
    renderer.settings.fog_density = 0.5f;
    renderer.settings.fog_falloff = 0.0f;
    renderer.settings.fog_max = 1.0f;
    renderer.settings.fog_start = 0.0f;
    renderer.settings.fog_colour = {0.0f, 0.0f, 1.0f};
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    GpuModel sky = *renderer.upload_model(gpu, empty_data(), model_of({sky_box(500, {255, 0, 0, 255})}));
    // Marks the box as sky, so that the bake uses it for the sky probe. The fog takes its tint
    // from there when fog_sky is 1.
    sky.mark_sky(gpu);
    const GpuModel* list[] = {&floor, &sky};
    const GpuModel* only_floor[] = {&floor};
    // Before a bake the fog is its own colour.
    renderer.settings.fog_sky = 1.0f;
    const Frame before = draw(gpu, renderer, only_floor, field_camera());
    // fog_sky is already 1, but there is no probe to read yet, so the blue fog colour has to
    // stand. At this pixel the ground is about 14 units away, and a density of 0.5 hides it almost
    // fully.
    EXPECT_GT(before.at(48, 60)[2], before.at(48, 60)[0]);

    renderer.bake_probes(gpu, list, {-10, 0, -10}, {10, 5, 10}, {2, 2, 2});
    ASSERT_NE(renderer.remaster_state(), nullptr);
    const auto grid = renderer.remaster_state()->probe_grid();
    ASSERT_TRUE(grid.has_value());
    // Entry 6 is the number of probes along x, entry 3 the grid's extent in x, 10 - -10 = 20, and
    // entry 9 the place of the sky probe. The 2 * 2 * 2 grid probes take places 0 to 7.
    EXPECT_EQ((*grid)[6], 2.0f);
    EXPECT_EQ((*grid)[3], 20.0f);
    EXPECT_EQ((*grid)[9], 8.0f) << "eight grid probes, then the sky probe";

    const Frame red = draw(gpu, renderer, only_floor, field_camera());
    red.save("probe-fog.png");
    const Pixel r = red.at(48, 60);
    EXPECT_GT(r[0], 150) << "the sky probe's red";
    EXPECT_LT(r[2], 60);
    renderer.settings.fog_sky = 0.0f;
    const Frame blue = draw(gpu, renderer, only_floor, field_camera());
    EXPECT_GT(blue.at(48, 60)[2], 150);
    EXPECT_LT(blue.at(48, 60)[0], 60);
    EXPECT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");
}

TEST(RemasterProbes, BakedLightReplacesTheAmbient) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = remastered(gpu);
    renderer.settings.ao_strength = 0.0f;
    renderer.settings.fog_density = 0.0f;
    renderer.lights[0].colour = {0, 0, 0};  // no sun: the ambient alone
    const GpuModel floor = *renderer.upload_model(gpu, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
    // A green world around it, drawn into the grid probes (not a sky).
    const GpuModel world = *renderer.upload_model(gpu, empty_data(), model_of({sky_box(60, {0, 255, 0, 255})}));
    const GpuModel* list[] = {&floor, &world};
    const GpuModel* only_floor[] = {&floor};
    const Pixel plain = draw(gpu, renderer, only_floor, field_camera()).at(48, 60);
    // The box has no height and one probe in y, which must not lead to a division by zero when the
    // floor looks up its place in the grid.
    renderer.bake_probes(gpu, list, {-10, 1, -10}, {10, 1, 10}, {2, 1, 2});
    const Pixel baked = draw(gpu, renderer, only_floor, field_camera()).at(48, 60);
    // Compares how far green stands above red before and after the bake. A bake that merely
    // brightened the floor would not pass.
    EXPECT_GT(baked[1] - baked[0], plain[1] - plain[0] + 10) << "lit by the green surroundings";
    renderer.settings.probes = 0.0f;
    const Pixel off = draw(gpu, renderer, only_floor, field_camera()).at(48, 60);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(off[k], plain[k], 1) << "probes 0: the ambient again";
    // The original look bakes nothing.
    Renderer original = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    original.bake_probes(gpu, list, {-1, -1, -1}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(original.remaster_state(), nullptr);
    EXPECT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");
}

}  // namespace

namespace {

// A pass and a material whose loops never end (param 0 is never above 1e30).
constexpr const char* SPIN_BODY =
    "    var x = 0.0;\n    loop { if (param(0u) > 1e30) { break; } x = x + 1.0; }\n    return vec4<f32>(x, 0.0, 0.0, 1.0);";
// The way out depends on a value read at run time, so the text has an exit that is not taken. A
// plain endless loop could be refused when the shader is built, and the frame would then never
// reach it.
constexpr const char* SPIN_MATERIAL =
    "@fragment\nfn fs_main(in: VsOut, @builtin(front_facing) front: bool) -> FsOut {\n"
    "    var x = 0.0;\n    loop { if (frame.time.y > 1e30) { break; } x = x + 1.0; }\n"
    "    return shaded(vec3<f32>(x), 1.0, vec3<f32>(0.0), vec3<f32>(x));\n}\n";

// The pattern "*" claims each material, so the shader is used whatever the model's material is
// called.
PackMaterialShader material_shader(std::string name, std::string wgsl) {
    PackMaterialShader m;
    m.name = std::move(name);
    m.wgsl = std::move(wgsl);
    m.texture_patterns = {"*"};
    return m;
}

// One trial per pack tells whether its shaders are built and drawn within
// the bound and names the one that did not finish, whatever the number of
// entries: two or thirty that never end take one bound, not one each (a
// child with a CPU limit: the GPU given up spins until it ends). After a
// trial whose draw never ended, no other is tried on another GPU.
TEST(RemasterPackShaders, OneTrialPerPackNamesTheShaderThatNeverEnds) {
    KRO_REQUIRE_GPU(gpu);
    using End = custom::ShaderTrial::End;
    struct Case {
        const char* what;
        PackShaders shaders;
        End end;
        std::string name;
        std::vector<std::string> faults;  // the names whose check failed
    };
    const auto invert = post_pass("a:shaders/invert.wgsl", "    let c = picture_at(in.uv);\n    return vec4<f32>(1.0 - c.rgb, c.a);");
    const auto stock = material_shader("a:shaders/stock.wgsl",
                                       "@fragment\nfn fs_main(in: VsOut, @builtin(front_facing) front: bool) -> FsOut {\n"
                                       "    return shade(in, front, material_texel(in.uv));\n}\n");
    const auto spin = [](std::string name) { return post_pass(std::move(name), SPIN_BODY); };
    std::vector<PackPostShader> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(spin(fmt::format("f:shaders/spin{}.wgsl", i)));
    // Where several entries do not end, the first of them in the list is the one to be named. A
    // text that fails its check counts as a fault and not as an unfinished trial, so the last case
    // ends as Finished with the name once for the material and once for the pass.
    const std::vector<Case> cases = {
        {"shaders that end", {{stock}, {invert, invert}}, End::Finished, "", {}},
        {"a post pass that never ends", {{}, {invert, spin("b:shaders/spin.wgsl"), invert}}, End::NotFinished,
         "b:shaders/spin.wgsl", {}},
        {"a material that never ends among others",
         {{stock, material_shader("c:shaders/spin.wgsl", SPIN_MATERIAL)}, {invert}}, End::NotFinished,
         "c:shaders/spin.wgsl", {}},
        {"two that never end", {{}, {spin("e:shaders/one.wgsl"), spin("e:shaders/two.wgsl")}}, End::NotFinished,
         "e:shaders/one.wgsl", {}},
        {"thirty that never end", {{}, thirty}, End::NotFinished, "f:shaders/spin0.wgsl", {}},
        {"texts that fail their check are not drawn",
         {{material_shader("d:shaders/bad.wgsl", "fn nope() {}")}, {post_pass("d:shaders/bad.wgsl", "    return nope;"), invert}},
         End::Finished, "", {"d:shaders/bad.wgsl", "d:shaders/bad.wgsl"}},
    };
    // Makes the child start the test program afresh instead of continuing from a fork. The GPU
    // library runs threads of its own, which a fork would not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        const auto run = [&] {
            const custom::ShaderTrial got = custom::try_pack_shaders(c.shaders);
            std::vector<std::string> faults;
            for (const auto& [name, message] : got.faults) faults.push_back(name);
            int failures = 0;
            // Failed expectations inside the child do not reach the parent, so differences are
            // printed and counted. The count becomes the exit code, and 0 is the one value that
            // passes.
            if (got.end != c.end || got.name != c.name || faults != c.faults) {
                std::fprintf(stderr, "%s: end %d, name %s, %zu faults\n", c.what, static_cast<int>(got.end),
                             got.name.c_str(), got.faults.size());
                for (const auto& [name, message] : got.faults)
                    std::fprintf(stderr, "  %s: %s\n", name.c_str(), message.c_str());
                ++failures;
            }
            if (c.end == End::NotFinished) {
                // The GPU still spins: the next pack is not tried, at once.
                const auto before = std::chrono::steady_clock::now();
                // The refusal has to come at once. A trial that waited out its own bound on a GPU
                // still busy would take longer than the 5 seconds allowed.
                const custom::ShaderTrial next = custom::try_pack_shaders({{stock}, {invert}});
                if (next.end != End::NotTried || std::chrono::steady_clock::now() - before > std::chrono::seconds(5)) {
                    std::fprintf(stderr, "%s: the next pack ended as %d\n", c.what, static_cast<int>(next.end));
                    ++failures;
                }
            } else {
                // The GPU is kept for the next trial.
                const custom::ShaderTrial next = custom::try_pack_shaders({{stock}, {invert}});
                if (next.end != End::Finished || !next.faults.empty()) {
                    std::fprintf(stderr, "%s: the next pack ended as %d\n", c.what, static_cast<int>(next.end));
                    ++failures;
                }
            }
            return failures;
        };
        EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 300}, run), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

// The caps' lines: a text past the bytes a pack shader may have, and the
// first entry past a pack's post passes or materials, only.
TEST(RemasterPackShaders, CapsOnAPacksShadersAreTold) {
    EXPECT_EQ(custom::too_large_reason(3000000),
              fmt::format("the shader is 3000000 bytes, more than the {} a pack shader may have: it is left out",
                          custom::MAX_PACK_SHADER_BYTES));
    // Places count from 0, so the first entry past a cap of N has place N, and 2000 - N - 1
    // entries follow it.
    EXPECT_EQ(custom::past_cap_reason(true, custom::MAX_PACK_POST_PASSES, 2000),
              fmt::format("more than {} post passes in one pack: this one and the {} after it are left out",
                          custom::MAX_PACK_POST_PASSES, 2000 - custom::MAX_PACK_POST_PASSES - 1));
    EXPECT_EQ(custom::past_cap_reason(false, custom::MAX_PACK_MATERIALS, custom::MAX_PACK_MATERIALS + 1),
              fmt::format("more than {} materials in one pack: this one is left out", custom::MAX_PACK_MATERIALS));
    // A reason is given for exactly one place, the first past the cap. The entry before it is
    // kept, later ones stay silent, and a list that just fills the cap has nothing left out.
    EXPECT_FALSE(custom::past_cap_reason(true, custom::MAX_PACK_POST_PASSES - 1, 2000));
    EXPECT_FALSE(custom::past_cap_reason(true, custom::MAX_PACK_POST_PASSES + 1, 2000));
    EXPECT_FALSE(custom::past_cap_reason(true, custom::MAX_PACK_POST_PASSES, custom::MAX_PACK_POST_PASSES));
}

// A frame that runs a shader that never ends ends the process within the
// bound, with one line naming the pack's shaders; a material's the same.
TEST(RemasterPackShaders, AFrameThatNeverEndsEndsTheProcessWithItsLine) {
    KRO_REQUIRE_GPU(gpu);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto post_frame = [] {
        auto own = Gpu::headless();
        // The child makes its own GPU. A return of 2 for a missing one differs from the expected
        // 1, and so does the 0 below, which would mean that the draw came back.
        if (!own) return 2;
        draw_with_posts(*own, {post_pass("b:shaders/spin.wgsl", SPIN_BODY)});
        return 0;
    };
    // The pattern is anchored at both ends, so the one line must be all the child prints to its
    // error output.
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 300}, post_frame), ::testing::ExitedWithCode(1),
                "^b:shaders/spin.wgsl: the GPU did not finish within 10 s\n$");
    const auto material_frame = [] {
        auto own = Gpu::headless();
        if (!own) return 2;
        Renderer renderer = remastered(*own);
        auto packs = std::make_shared<PackShaders>();
        packs->materials = {material_shader("c:shaders/spin.wgsl", SPIN_MATERIAL)};
        renderer.pack_shaders = packs;
        const GpuModel floor = *renderer.upload_model(*own, empty_data(), model_of({ground(0, -40, -40, 40, 40)}));
        const GpuModel* list[] = {&floor};
        draw(*own, renderer, list, field_camera());
        return 0;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 300}, material_frame), ::testing::ExitedWithCode(1),
                "^c:shaders/spin.wgsl: the GPU did not finish within 10 s\n$");
}

// The waits of a thread whose check asks to stop end at once, unfinished,
// while the GPU still runs a shader that never ends; those of another
// thread go on (in a child with a CPU limit: the GPU spins until it ends).
TEST(RemasterPackShaders, AStopCheckEndsTheWaitsForAShaderThatNeverEnds) {
    KRO_REQUIRE_GPU(gpu);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        // Never released: the GPU's threads spin until the child ends.
        struct Spinning {
            std::optional<Gpu> gpu;
            std::optional<Renderer> renderer;
            std::optional<GpuModel> floor;
            std::optional<Offscreen> target;
        };
        // Allocated and not freed on purpose: releasing the renderer or the GPU while its threads
        // still spin could wait for work that does not end.
        auto& spin = *new Spinning();
        auto made = Gpu::headless();
        if (!made) return 2;
        const Gpu& own = spin.gpu.emplace(std::move(*made));
        bool armed = false;
        int looks = 0;
        // True means go on waiting. Until armed the check lets everything through, then it agrees
        // twice and refuses at the third look. The count stays past 3 afterwards, so later waits
        // stop at their first look.
        const WaitCheck check([&] { return !armed || ++looks < 3; });
        Renderer& renderer = spin.renderer.emplace(remastered(own));
        auto packs = std::make_shared<PackShaders>();
        // Nameless, the pass is no pack work the renderer waits for itself.
        packs->posts = {post_pass("", SPIN_BODY)};
        renderer.pack_shaders = packs;
        const GpuModel& floor =
            spin.floor.emplace(*renderer.upload_model(own, empty_data(), model_of({ground(0, -40, -40, 40, 40)})));
        const GpuModel* list[] = {&floor};
        const Offscreen& target = spin.target.emplace(Offscreen::create(own.device(), 16, 16));
        target.render(renderer, own, list, field_camera());
        // Set after the frame is submitted, so that the waits during upload and drawing are not
        // the ones cut short.
        armed = true;
        int failures = 0;
        if (const WaitEnd end = own.wait_idle(std::chrono::seconds(GPU_STEP_SECONDS)); end != WaitEnd::Stopped) {
            std::fprintf(stderr, "the wait ended as %d\n", static_cast<int>(end));
            ++failures;
        }
        // Three looks show that the wait asked again while it ran and stopped on the first
        // refusal, neither earlier nor later.
        if (looks != 3) {
            std::fprintf(stderr, "the check was asked %d times\n", looks);
            ++failures;
        }
        // Every later wait stops at its first look.
        const auto pixels = target.read(own);
        if (pixels || pixels.error().message != "GPU readback failed: the wait was stopped") {
            std::fprintf(stderr, "the read-back: %s\n", pixels ? "pixels" : pixels.error().message.c_str());
            ++failures;
        }
        bool other = false;
        // The check belongs to the thread that made it: a new thread is told to go on while this
        // one is told to stop. The join comes before other is read, so the two threads do not race
        // for it.
        std::thread([&] { other = keep_waiting(); }).join();
        if (!other || keep_waiting()) {
            std::fprintf(stderr, "the check counts on the wrong thread\n");
            ++failures;
        }
        return failures;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 300}, run), ::testing::ExitedWithCode(0), "");
}

}  // namespace
