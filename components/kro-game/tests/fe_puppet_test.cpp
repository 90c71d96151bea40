// The demo title's puppet through the screen command: its set and model
// load without a message, it is drawn right of the menu items and a later
// picture shows another pose of its looping clip.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_assets/remaster.hpp"
#include "kro_render/lib.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"

#ifdef KRO_DEMODATA_PATH
namespace {

using namespace kro_game_test;

std::string missing_gpu() {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    return gpu ? std::string() : gpu.error().to_string();
}

bool differ(const std::uint8_t* p, const std::uint8_t* q) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(int{p[k]} - int{q[k]}) > 24) return true;
    return false;
}

TEST(DemoPuppet, TheTitleDrawsThePuppetAndALaterPictureShowsAnotherPose) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()}};
    std::vector<kro_assets::TextureImage> pictures;
    for (const char* time : {"0.5", "0.9"}) {
        const fs::path out = tmp.path / fmt::format("t{}.png", time);
        const Outcome r = run_game(
            {"--data", data.string(), "--no-packs", "screen", "Title", "--out", out.string(), "--time", time, "--size", "640x480"},
            env);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = lines_of(r.err);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "3 sprites, 1 text runs, 0 models, 1 puppets, 0 particles"),
                  lines.end())
            << r.err;
        EXPECT_EQ(r.err.find("puppet clips"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("front-end model"), std::string::npos) << r.err;
        auto picture = kro_assets::remaster::read_png(out);
        ASSERT_TRUE(picture) << picture.error();
        ASSERT_EQ(picture->width, 640u);
        ASSERT_EQ(picture->height, 480u);
        pictures.push_back(std::move(*picture));
    }
    // The screen fills the picture (1.25 pixels a unit across, 0.9375
    // down): the puppet stands at x 355 to 500, y 165 to 380, on the 3D
    // view's clear colour, which the rectangle's corner shows.
    const auto at = [](const kro_assets::TextureImage& p, std::uint32_t x, std::uint32_t y) {
        return &p.levels[0][(std::size_t{y} * p.width + x) * 4];
    };
    const std::uint8_t* clear = at(pictures[0], 435, 140);
    std::size_t drawn[2] = {0, 0}, moved = 0;
    for (std::uint32_t y = 140; y < 370; ++y)
        for (std::uint32_t x = 435; x < 635; ++x) {
            for (std::size_t k = 0; k < 2; ++k) drawn[k] += differ(at(pictures[k], x, y), clear) ? 1 : 0;
            moved += differ(at(pictures[0], x, y), at(pictures[1], x, y)) ? 1 : 0;
        }
    EXPECT_GT(drawn[0], 4000u);
    EXPECT_GT(drawn[1], 4000u);
    EXPECT_GT(moved, 300u) << "the clip does not play";
    // Left of the items nothing but the clear colour.
    for (std::uint32_t y = 120; y < 460; y += 10)
        for (std::uint32_t x = 20; x < 200; x += 10) ASSERT_FALSE(differ(at(pictures[1], x, y), clear)) << x << " " << y;
}

}  // namespace
#endif
