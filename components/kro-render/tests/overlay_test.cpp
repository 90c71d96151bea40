/*
 * Draws textured quads through the overlay on a GPU, reads the target back and compares its bytes
 * with values worked out on the CPU. The planning test needs no GPU: it hands overlay_plan a list
 * and checks the kept order and the batches. The drawing tests build a Scene, upload pictures
 * under integer keys and then draw quads that name those keys, so an upload has to come before the
 * draw that uses it. Positions are in screen units, 512 across unless the span is changed,
 * whatever the target's size in pixels.
 */
#include "kro_render/overlay.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace {

using namespace kro_render;
using Px = std::array<int, 4>;

OverlayQuad rect(float x0, float y0, float x1, float y1, std::uint64_t key, std::uint8_t blend = 1,
                 std::array<float, 4> colour = {0.5f, 0.5f, 0.5f, 1.0f}, std::uint32_t layer = 0) {
    OverlayQuad q;
    // The corners run (x0, y1), (x1, y1), (x0, y0), (x1, y0), with v = 1 at y1 and v = 0 at y0, so
    // the picture's first row lies at the smaller y. The default colour of 0.5 leaves a texel as
    // it is, because the overlay doubles the colour it multiplies by.
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y1, y1, y0, y0}, us[4] = {0, 1, 0, 1}, vs[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i)
        q.corners[i] = {xs[i], ys[i], us[i], vs[i], colour[0], colour[1], colour[2], colour[3]};
    q.key = key;
    q.blend = blend;
    q.layer = layer;
    return q;
}

TEST(OverlayPlan, StableLayerSortDropsUnheldKeysAndBatchesRuns) {
    std::vector<OverlayQuad> quads = {
        rect(0, 0, 1, 1, 1, 2, {}, 1),  // 0: layer 1 first in the list
        rect(0, 0, 1, 1, 1, 2, {}, 0),  // 1
        rect(0, 0, 1, 1, 9, 2, {}, 0),  // 2: not held, inside the run of 1 and 3
        rect(0, 0, 1, 1, 1, 2, {}, 0),  // 3
        rect(0, 0, 1, 1, 1, 3, {}, 0),  // 4: other blend
        rect(0, 0, 1, 1, 2, 3, {}, 0),  // 5: other key
        rect(0, 0, 1, 1, 2, 3, {}, 0xFFFFFFFFu),  // 6: largest layer, unsigned
    };
    // Key 9 is refused, which takes quad 2 out from between 1 and 3. Those two then lie side by
    // side with the same key and blend and share the run {0, 2}. Runs are half-open ranges into
    // the kept list, not into quads.
    const auto [kept, runs] = overlay_plan(quads, [](std::uint64_t k) { return k != 9; });
    std::vector<std::size_t> order;
    // The kept entries point into quads, so subtracting its start gives back the place in the
    // input. Growing quads after the plan would leave these pointers dangling.
    for (const OverlayQuad* q : kept) order.push_back(static_cast<std::size_t>(q - quads.data()));
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 4, 5, 0, 6}));
    EXPECT_EQ(runs, (std::vector<OverlayRun>{{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}));
}

// Keeps a reference to the Gpu, which therefore has to outlive the scene. Pictures uploaded to the
// overlay stay from one draw to the next, while draw makes a new target for each call.
struct Scene {
    const Gpu& gpu;
    Overlay overlay;
    explicit Scene(const Gpu& g) : gpu(g), overlay(Overlay::create(g.device(), g.queue(), WGPUTextureFormat_RGBA8Unorm)) {}

    std::vector<std::uint8_t> draw(std::uint32_t size, const std::optional<std::array<double, 4>>& clear,
                                   std::span<const OverlayQuad> quads) {
        const OverlayTarget target = OverlayTarget::create(gpu.device(), size, size);
        overlay.draw(gpu, target.view.get(), clear, quads);
        auto pixels = target.read(gpu);
        EXPECT_TRUE(pixels.has_value());
        // A failed read-back has already failed the test above; the zeros give the caller a buffer
        // of the right size, so that at() still indexes inside it.
        return pixels.value_or(std::vector<std::uint8_t>(std::size_t{size} * size * 4));
    }
};

Px at(const std::vector<std::uint8_t>& p, std::uint32_t size, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * size + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

void expect_px(const Px& got, const Px& want, int tolerance, const std::string& what) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
}

// What each blend value makes of source s over destination d (0..1).
std::array<double, 4> blended(int value, std::array<double, 4> s, std::array<double, 4> d) {
    const double sa = s[3], da = d[3];
    std::array<double, 4> o{};
    // Alpha goes through the same formula as the colours, and the result is clamped as an 8-bit
    // target clamps what it stores. A case that keeps the destination's alpha has to call
    // keep_alpha after this, since each writes channel 3 too.
    auto each = [&](auto f) {
        for (int k = 0; k < 4; ++k) o[k] = std::clamp(f(s[k], d[k]), 0.0, 1.0);
    };
    auto keep_alpha = [&] { o[3] = da; };
    switch (value) {
    case 0: case 1: case 11: case 20: o = s; break;
    // With source red 200/255, source alpha 128/255 and destination red 0.2, this gives 0.784 *
    // 0.502 + 0.2 * 0.498 = 0.493, which is byte 126.
    case 2: each([&](double x, double y) { return x * sa + y * (1 - sa); }); break;
    case 3: each([&](double x, double y) { return x * sa + y * (1 - sa); }); keep_alpha(); break;
    case 4: o = {d[0], d[1], d[2], sa}; break;
    case 5: each([&](double x, double y) { return x * da + y * (1 - da); }); break;
    case 6: each([&](double x, double y) { return x * da + y * (1 - da); }); keep_alpha(); break;
    case 7: each([&](double x, double y) { return x * sa + y; }); break;
    case 8: each([&](double x, double y) { return x * da + y; }); break;
    case 9: each([&](double x, double y) { return y - x * sa; }); keep_alpha(); break;
    case 10: each([&](double x, double) { return x * da; }); keep_alpha(); break;
    case 12: each([&](double x, double y) { return x * sa + y; }); keep_alpha(); break;
    case 13: each([&](double x, double y) { return x * da + y; }); keep_alpha(); break;
    case 14: case 21: o = {s[0], s[1], s[2], da}; break;
    case 15: each([&](double x, double y) { return x * (1 - sa) + y * sa; }); break;
    case 16: each([&](double x, double y) { return x * (1 - sa) + y * sa; }); keep_alpha(); break;
    case 17: each([&](double x, double y) { return x * (1 - da) + y * da; }); break;
    case 18: each([&](double x, double y) { return x * (1 - da) + y * da; }); keep_alpha(); break;
    case 19: o = d; break;
    // A value above 21 blends as 2 does. The recursion ends at once, because 2 has a case of its
    // own.
    default: return blended(2, s, d);
    }
    return o;
}

TEST(Overlay, EveryBlendValueOverAKnownBackground) {
    KRO_REQUIRE_GPU(gpu);
    Scene scene(gpu);
    // A single texel makes the result independent of texture coordinates and filtering, which
    // leaves the blend as the thing measured.
    const std::vector<std::uint8_t> texel = {200, 100, 50, 128};
    ASSERT_TRUE(scene.overlay.set_texture(gpu, 7, 1, 1, texel).has_value());
    // These are the whole bytes 51, 102, 153 and 204, so clearing adds no rounding. The alpha
    // differs from the source's 128, so that a blend which mixes up the two alphas shows.
    const std::array<double, 4> background = {0.2, 0.4, 0.6, 0.8};
    const std::array<double, 4> source = {200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0};
    std::vector<int> values;
    for (int v = 0; v <= 21; ++v) values.push_back(v);
    for (int v : {22, 100, 255}) values.push_back(v);
    for (int v : values) {
        const OverlayQuad q[] = {rect(0, 0, 512, 512, 7, static_cast<std::uint8_t>(v))};
        const auto pixels = scene.draw(4, background, q);
        const auto want = blended(v, source, background);
        expect_px(at(pixels, 4, 1, 2),
                  {static_cast<int>(std::lround(want[0] * 255)), static_cast<int>(std::lround(want[1] * 255)),
                   static_cast<int>(std::lround(want[2] * 255)), static_cast<int>(std::lround(want[3] * 255))},
                  2, fmt::format("blend {}", v));
    }
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

TEST(Overlay, ColourDoublingAlphaAndLayers) {
    KRO_REQUIRE_GPU(gpu);
    Scene scene(gpu);
    ASSERT_TRUE(scene.overlay.set_texture(gpu, 1, 1, 1, std::vector<std::uint8_t>{100, 60, 200, 200}).has_value());
    ASSERT_TRUE(scene.overlay.set_texture(gpu, 2, 1, 1, std::vector<std::uint8_t>{0, 255, 0, 255}).has_value());
    struct Case {
        std::array<float, 4> colour;
        Px want;
    };
    // Colour is texel * colour * 2 and alpha is texel * alpha without the doubling. At colour 1
    // the texel {100, 60, 200, 200} becomes 200, 120 and 400, held at 255, with alpha still 200.
    // Blend 1 stores the source as it is, so halving alpha leaves the three colours alone.
    for (const Case& c : {Case{{0.5f, 0.5f, 0.5f, 1.0f}, {100, 60, 200, 200}},
                          Case{{1.0f, 1.0f, 1.0f, 1.0f}, {200, 120, 255, 200}},
                          Case{{0.5f, 0.5f, 0.5f, 0.5f}, {100, 60, 200, 100}}}) {
        const OverlayQuad q[] = {rect(0, 0, 512, 512, 1, 1, c.colour)};
        expect_px(at(scene.draw(4, std::array<double, 4>{0, 0, 0, 0}, q), 4, 2, 2), c.want, c.colour[3] == 0.5f ? 1 : 0,
                  fmt::format("colour {}", c.colour[0]));
    }
    // Layer 1 listed first still draws over layer 0; a missing key draws nothing.
    const OverlayQuad layered[] = {rect(0, 0, 512, 512, 2, 1, {0.5f, 0.5f, 0.5f, 1}, 1),
                                   rect(0, 0, 512, 512, 1, 1, {0.5f, 0.5f, 0.5f, 1}, 0),
                                   rect(0, 0, 512, 512, 99, 1, {0.5f, 0.5f, 0.5f, 1}, 5)};
    expect_px(at(scene.draw(4, std::array<double, 4>{0, 0, 0, 0}, layered), 4, 0, 0), {0, 255, 0, 255}, 0, "layers");
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

TEST(Overlay, SpanMapsTheScreenOntoTheTarget) {
    KRO_REQUIRE_GPU(gpu);
    Scene scene(gpu);
    ASSERT_TRUE(scene.overlay.set_texture(gpu, 1, 1, 1, std::vector<std::uint8_t>{255, 255, 255, 255}).has_value());
    // 8 x 8 pixels: each pixel is 64 screen units.
    const OverlayQuad corners[] = {rect(0, 0, 64, 64, 1), rect(448, 448, 512, 512, 1), rect(192, 192, 320, 320, 1)};
    auto p = scene.draw(8, std::array<double, 4>{0, 0, 0, 1}, corners);
    std::string lit;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) lit += at(p, 8, x, y)[0] > 128 ? '#' : '.';
    // Text rows are target rows from the top. The middle square runs from 192 to 320 units, and
    // 192 / 64 = 3 and 320 / 64 = 5, so it fills pixels 3 and 4 in both directions.
    EXPECT_EQ(lit, "#......."
                   "........"
                   "........"
                   "...##..."
                   "...##..."
                   "........"
                   "........"
                   ".......#");
    const std::uint64_t writes = scene.overlay.span_writes();
    // This is the span already in use, so nothing is uploaded and the count stays.
    scene.overlay.set_span(gpu, {0, 0, 512, 512});
    EXPECT_EQ(scene.overlay.span_writes(), writes);
    scene.overlay.set_span(gpu, {0, 0, 256, 256});
    EXPECT_EQ(scene.overlay.span_writes(), writes + 1);
    // With 256 units across 8 pixels a pixel covers 32 units, so the 64-unit square now fills
    // pixels 0 and 1. Pixel (1, 1) is lit and (2, 2) is dark.
    const OverlayQuad one[] = {rect(0, 0, 64, 64, 1)};
    p = scene.draw(8, std::array<double, 4>{0, 0, 0, 1}, one);
    EXPECT_GT(at(p, 8, 1, 1)[0], 128);
    EXPECT_LT(at(p, 8, 2, 2)[0], 128);
    // NaN compares unequal to itself, so the second identical call counts as a change as well.
    // With the write for the 256 span that makes three.
    scene.overlay.set_span(gpu, {NAN, 0, 512, 512});
    scene.overlay.set_span(gpu, {NAN, 0, 512, 512});
    EXPECT_EQ(scene.overlay.span_writes(), writes + 3);
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

TEST(Overlay, UploadsReplaceRefuseShortPicturesAndJoinLevels) {
    KRO_REQUIRE_GPU(gpu);
    Scene scene(gpu);
    Overlay& o = scene.overlay;
    ASSERT_TRUE(o.set_texture(gpu, 5, 1, 1, std::vector<std::uint8_t>{255, 0, 0, 255}).has_value());
    ASSERT_TRUE(o.set_texture(gpu, 5, 1, 1, std::vector<std::uint8_t>{0, 0, 255, 255}).has_value());
    // A 2 x 2 picture needs 2 * 2 * 4 = 16 bytes. The refused upload must leave the picture
    // already held under key 5, which the draw below shows to be the blue one.
    auto short_one = o.set_texture(gpu, 5, 2, 2, std::vector<std::uint8_t>(15, 255));
    ASSERT_FALSE(short_one.has_value());
    EXPECT_EQ(short_one.error().to_string(), "overlay picture 5: 15 bytes for a picture that needs 16");
    const OverlayQuad q[] = {rect(0, 0, 512, 512, 5)};
    expect_px(at(scene.draw(2, std::array<double, 4>{0, 0, 0, 0}, q), 2, 0, 0), {0, 0, 255, 255}, 0,
              "the second upload stands");

    std::vector<std::vector<std::uint8_t>> levels = {std::vector<std::uint8_t>(64 * 32 * 4, 9),
                                                     std::vector<std::uint8_t>(32 * 16 * 4, 9),
                                                     std::vector<std::uint8_t>(16 * 8 * 4, 9)};
    EXPECT_TRUE(o.set_texture_mips(gpu, 6, 64, 32, levels).has_value());
    // The last level is now 511 bytes instead of 16 * 8 * 4 = 512. One short level refuses the
    // whole picture, and nothing is left under key 7.
    levels[2].pop_back();
    EXPECT_FALSE(o.set_texture_mips(gpu, 7, 64, 32, levels).has_value());
    EXPECT_FALSE(o.has_texture(7));
    ASSERT_TRUE(o.set_texture_bgra(gpu, 8, 1, 1, std::vector<std::uint8_t>{10, 20, 30, 255}).has_value());
    const OverlayQuad bgra[] = {rect(0, 0, 512, 512, 8)};
    expect_px(at(scene.draw(2, std::array<double, 4>{0, 0, 0, 0}, bgra), 2, 1, 1), {30, 20, 10, 255}, 0, "bgra");
    o.remove_texture(8);
    // Removing a key that is already gone is allowed and raises no GPU fault.
    o.remove_texture(8);
    EXPECT_FALSE(o.has_texture(8));
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

TEST(Overlay, EmptyDrawsAndSrgbTargetsKeepThePicturesBytes) {
    KRO_REQUIRE_GPU(gpu);
    Scene scene(gpu);
    ASSERT_TRUE(scene.overlay.set_texture(gpu, 1, 1, 1, std::vector<std::uint8_t>{100, 150, 30, 255}).has_value());
    const OverlayTarget target = OverlayTarget::create(gpu.device(), 4, 4);
    const OverlayQuad q[] = {rect(0, 0, 512, 512, 1)};
    scene.overlay.draw(gpu, target.view.get(), std::array<double, 4>{0, 0, 0, 1}, q);
    const auto before = target.read(gpu);
    // Without a clear colour the pass loads what the target holds, so a draw of no quads must
    // leave the bytes as they were.
    scene.overlay.draw(gpu, target.view.get(), std::nullopt, {});
    const auto after = target.read(gpu);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(*before, *after);

    // The model target is sRGB; the overlay draws into its plain view and
    // stores the same bytes as into an overlay target.
    Overlay srgb = Overlay::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    // Created for an sRGB format, the overlay reports the plain one. The view it draws into must
    // have that format too, which is why the draw below takes plain_view and not the frame's usual
    // view.
    EXPECT_EQ(srgb.format(), WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(srgb.set_texture(gpu, 1, 1, 1, std::vector<std::uint8_t>{100, 150, 30, 255}).has_value());
    const Offscreen frame = Offscreen::create(gpu.device(), 4, 4);
    srgb.draw(gpu, frame.plain_view.get(), std::array<double, 4>{0, 0, 0, 1}, q);
    const auto shown = frame.read(gpu);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, *before);
    EXPECT_EQ(at(*shown, 4, 0, 0), (Px{100, 150, 30, 255}));
    EXPECT_EQ(gpu.fault(), std::nullopt);
}

}  // namespace
