#include "kro_render/effects.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace {

using namespace kro_render;

// A square of half-size s at depth z, facing a camera at the origin that looks along +z.
EffectQuad quad(std::uint64_t key, float z, float s, bool depth_write, std::array<float, 4> colour = {1, 1, 1, 1}) {
    EffectQuad q;
    q.key = key;
    q.depth_write = depth_write;
    const std::array<std::array<float, 3>, 4> corners = {{{-s, s, z}, {s, s, z}, {-s, -s, z}, {s, -s, z}}};
    const std::array<std::array<float, 2>, 4> uvs = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    for (int i = 0; i < 4; ++i) q.corners[i] = {corners[i], uvs[i], colour};
    return q;
}

TEST(Effects, DepthWritersFirstThenRunsInOrder) {
    EffectQuad a = quad(1, 5, 1, false), b = quad(1, 5, 1, true), c = quad(1, 5, 1, false);
    EffectQuad unknown = quad(9, 5, 1, true);
    const EffectQuad list[] = {a, unknown, b, c};
    const auto [sorted, runs] = effects_plan(list, [](std::uint64_t k) { return k == 1; });
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0], &list[2]);
    EXPECT_EQ(sorted[1], &list[0]);
    EXPECT_EQ(sorted[2], &list[3]);
    EXPECT_EQ(runs, (std::vector<EffectRun>{{0, 1}, {1, 3}}));

    // Another repeat flag starts a run; a blend of 30 is the same run as 2.
    EffectQuad r = a, high = a;
    r.repeat = true;
    high.blend = 30;
    const EffectQuad mixed[] = {a, r, high, a};
    EXPECT_EQ(effects_plan(mixed, [](std::uint64_t) { return true; }).second,
              (std::vector<EffectRun>{{0, 1}, {1, 2}, {2, 4}}));
    EXPECT_TRUE(effects_plan(mixed, [](std::uint64_t) { return false; }).first.empty());
}

TEST(Effects, TransparentTexelsLeaveDepthAlone) {
    KRO_REQUIRE_GPU(gpu);
    Renderer renderer = Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.clear_colour = {0, 0, 0, 1};
    Effects effects = Effects::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb);
    const std::vector<std::vector<std::uint8_t>> clear_level = {{255, 255, 255, 0}};
    const std::vector<std::vector<std::uint8_t>> white_level = {{255, 255, 255, 255}};
    effects.set_texture(gpu, 1, 1, 1, clear_level);
    effects.set_texture(gpu, 2, 1, 1, white_level);
    Camera cam;
    cam.fovy = 1.0f;
    cam.near = 0.5f;
    cam.far = 50.0f;
    const Offscreen target = Offscreen::create(gpu.device(), 32, 32);
    target.render(renderer, gpu, {}, cam);
    // A see-through depth writer in front, then red behind it; a green one
    // behind the red but drawn after it fails the depth test of the red.
    EffectQuad glass = quad(1, 3, 2, true);
    EffectQuad red = quad(2, 6, 2, true, {1, 0, 0, 1});
    EffectQuad green = quad(2, 8, 2, false, {0, 3, 0, 1});
    red.blend = 1;  // copy
    green.blend = 1;
    const EffectQuad list[] = {green, glass, red};
    effects.draw(gpu, target.view.get(), target.depth.get(), 32, 32, cam, list);
    auto pixels = target.read(gpu);
    ASSERT_TRUE(pixels.has_value());
    EXPECT_GT((*pixels)[(16 * 32 + 16) * 4 + 0], 250);
    EXPECT_EQ((*pixels)[(16 * 32 + 16) * 4 + 1], 0);
    // Green alone: its colour product clamped to 1.
    const Offscreen other = Offscreen::create(gpu.device(), 32, 32);
    other.render(renderer, gpu, {}, cam);
    const EffectQuad alone[] = {green};
    effects.draw(gpu, other.view.get(), other.depth.get(), 32, 32, cam, alone);
    auto second = other.read(gpu);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)[(16 * 32 + 16) * 4 + 1], 255);
    EXPECT_FALSE(gpu.fault().has_value()) << gpu.fault().value_or("");
}

}  // namespace
