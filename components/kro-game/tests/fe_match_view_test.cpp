#include "kro_game/frontend/fe_match_view.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fe_fixture.hpp"
#include "kro_game/frontend/fe_host.hpp"
#include "kro_game/match/sim.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace {

using namespace kro_game;

kro_sim::Challenge live(std::uint32_t kind, kro_sim::ChallengeState state = kro_sim::ChallengeState::Running) {
    kro_sim::Challenge c = kro_sim::Challenge::create(kind);
    c.state = state;
    return c;
}

// A camera at the origin looking down +z with a 90 degree field of view.
kro_render::Camera straight_camera() {
    kro_render::Camera c;
    c.eye = {0, 0, 0};
    c.target = {0, 0, 1};
    c.up = {0, 1, 0};
    c.fovy = 1.5707964f;
    c.near = 0.5f;
    c.far = 1000.0f;
    return c;
}

}  // namespace

TEST(FeMatchView, RingChallengeShowsItsTwoRingsOnlyWhileLive) {
    kro_sim::Challenge c = live(1);
    c.ring_pos = {kro_sim::Vec3{1, 2, 3}, kro_sim::Vec3{-4, 5, -6}};
    c.ring_size = {0.5, 2.0};
    c.ring_colour = {kro_sim::Rgba{1, 0, 0, 1}, kro_sim::Rgba{0, 1, 0, 0.5}};
    const auto rings = fe::challenge_markers(&c);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[1].position, (kro_match::Vec3f{-4, 5, -6}));
    EXPECT_EQ(rings[1].scale, 2.0f);
    EXPECT_EQ(rings[1].colour, (std::array<float, 4>{0, 1, 0, 0.5f}));

    const struct {
        std::uint32_t kind;
        kro_sim::ChallengeState state;
        std::size_t rings;
    } cases[] = {{1, kro_sim::ChallengeState::Countdown, 2}, {1, kro_sim::ChallengeState::Ready, 0},
                 {1, kro_sim::ChallengeState::Complete, 0}, {1, kro_sim::ChallengeState::Failed, 0},
                 {4, kro_sim::ChallengeState::Running, 0}};
    for (const auto& k : cases) {
        kro_sim::Challenge d = live(k.kind, k.state);
        EXPECT_EQ(fe::challenge_markers(&d).size(), k.rings) << k.kind << " " << static_cast<int>(k.state);
    }
    EXPECT_TRUE(fe::challenge_markers(nullptr).empty());
}

TEST(FeMatchView, TargetMarkersAreProjectedAndThoseBehindTheCameraLeftOut) {
    const kro_render::Camera cam = straight_camera();
    const kro_render::Vec3 right = fe::camera_right(cam);
    // cross(dir, up) of +z and +y is -x.
    EXPECT_EQ(right, (kro_render::Vec3{-1, 0, 0}));
    const kro_render::Mat4 vp = cam.view_proj(4.0f / 3.0f);

    kro_sim::Challenge c = live(4);
    // Target 0 straight ahead at depth 100: the centre is the offset's negation plus it.
    const kro_sim::Vec3 o = kro_sim::TARGET_OFFSETS[0];
    c.centre = {-o.x, -o.y, 100 - o.z};
    c.aim = 0;
    const auto rings = fe::target_markers(&c, vp, right);
    ASSERT_FALSE(rings.empty());
    EXPECT_NEAR(rings[0].centre[0], 320.0f, 0.01f);
    EXPECT_NEAR(rings[0].centre[1], 240.0f, 0.01f);
    // 3 units at depth 100 through a 90 degree view 4:3 wide: 3/100 of half the width.
    EXPECT_NEAR(rings[0].radius, 3.0f / 100.0f * 320.0f / (4.0f / 3.0f), 0.01f);
    EXPECT_EQ(rings[0].colour, (kro_hud::Colour{0.5f, 1.0f, 0.375f, 0.5f}));
    for (std::size_t i = 1; i < rings.size(); ++i)
        EXPECT_EQ(rings[i].colour, (kro_hud::Colour{1.9f, 0.25f, 0.225f, 0.5f})) << i;

    // All five behind the camera: none.
    c.centre = {0, 0, -500};
    EXPECT_TRUE(fe::target_markers(&c, vp, right).empty());
    // Not live, or another kind: none.
    kro_sim::Challenge done = live(4, kro_sim::ChallengeState::Complete);
    EXPECT_TRUE(fe::target_markers(&done, vp, right).empty());
    kro_sim::Challenge rings_kind = live(1);
    EXPECT_TRUE(fe::target_markers(&rings_kind, vp, right).empty());
}

TEST(FeMatchView, HeadingIsTheArenasOwnLookElseTheCamerasAndKeptWhenVertical) {
    FrameCamera cam;
    cam.eye = {0, 10, 0};
    cam.target = {3, 0, 4};
    const auto h = fe::match_heading(cam, std::nullopt);
    ASSERT_TRUE(h);
    EXPECT_NEAR((*h)[0], 0.6, 1e-12);
    EXPECT_NEAR((*h)[1], 0.8, 1e-12);
    EXPECT_EQ(fe::match_heading(cam, kro_match::Vec3f{0, 5, -2}), (std::array<double, 2>{0.0, -1.0}));
    cam.target = {0, 0, 0};  // straight down: no heading
    EXPECT_FALSE(fe::match_heading(cam, std::nullopt));
    kro_render::Camera up_along = straight_camera();
    up_along.up = {0, 0, 1};
    EXPECT_EQ(fe::camera_right(up_along), (kro_render::Vec3{0, 0, 0}));
}

TEST(FeMatchView, HudOpacityBelowOneScalesAlphaAndNegativeHides) {
    const struct {
        float opacity;
        float alpha;
    } cases[] = {{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.4f}, {1.0f, 0.8f}, {3.0f, 0.8f}, {NAN, 0.8f}};
    for (const auto& k : cases) {
        std::vector<kro_render::OverlayQuad> hud(2);
        for (auto& q : hud)
            for (auto& c : q.corners) c.a = 0.8f;
        fe::apply_hud_opacity(hud, k.opacity);
        for (const auto& q : hud)
            for (const auto& c : q.corners) EXPECT_FLOAT_EQ(c.a, k.alpha) << k.opacity;
    }
}

#ifdef KRO_DEMODATA_PATH
// The demo match drawn by the host under a frame's screen: the fade quad
// comes first only with a fade, a changed request rebuilds the arena, and
// the camera's heading is kept for the match flow.
// The demo data, changed by `change` before it is opened, and a world of
// its match at arena.
struct DemoMatch {
    kro_game_test::TempDir tmp;
    std::optional<kro_assets::GameData> data;
    std::optional<kro_sim::World> world;
};
void make_demo_match(DemoMatch& m, const std::function<void(const std::filesystem::path&)>& change) {
    const std::string command = fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, (m.tmp.path / "data").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (change) change(m.tmp.path / "data");
    auto data = kro_assets::GameData::open(m.tmp.path / "data");
    ASSERT_TRUE(data);
    m.data.emplace(std::move(*data));
    sim::SetupSources sources;
    sources.warn = [](std::string_view) {};
    auto built = sim::build_match_world_from(sources, *m.data, {"TEAM_A.cli", "TEAM_B.cli"}, "arena", "morvd", 7);
    ASSERT_TRUE(built) << built.error().to_string();
    m.world.emplace(std::move(built->world));
}

TEST(FeMatchView, HostDrawsTheArenaWithItsHudUnderTheFadeAndRebuildsOnANewRequest) {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    DemoMatch demo;
    make_demo_match(demo, {});
    if (HasFatalFailure()) return;
    const auto& data = demo.data;
    kro_sim::World& world = *demo.world;
    for (int i = 0; i < 48; ++i) world.step();

    FeHost host = FeHost::create(*gpu, WGPUTextureFormat_RGBA8UnormSrgb, *data);
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu->device(), 320, 240);
    const FeTarget t{target.view.get(), target.plain_view.get(), target.depth.get(), 320, 240};
    kro_game_test::FakeSources src;
    src.images[1] = kro_game_test::picture(8, 8);
    kro_plix::FrontEnd fe;
    kro_plix::ScreenFrame frame;
    kro_plix::FrameSprite s;
    s.texture_id = 1;
    s.position = {40, 40, 0, 0};
    s.size = {60, 30};
    frame.sprites.push_back(s);

    fematch::MatchSpec request;
    request.stadium = "arena";
    request.hoops = "arena";
    request.teams = {"vorne", "quell"};
    FeMatchView view;
    view.world = &world;
    view.request = &request;
    view.time = 2.0;
    FeFrameInputs inputs;
    inputs.time = 3.0;
    inputs.match = &view;

    ::testing::internal::CaptureStderr();
    const std::size_t clear = host.draw(*gpu, t, frame, fe, src, nullptr, inputs);
    ASSERT_TRUE(host.arena());
    EXPECT_EQ(host.arena_builds(), 1u);
    EXPECT_EQ(host.baked_stadium(), std::optional<std::string>("arena"));
    EXPECT_GE(clear, 2u);  // the frame's sprite and the HUD's quads
    EXPECT_NE(host.camera_dir, (std::array<double, 2>{-1.0, 0.0}));
    EXPECT_NEAR(std::hypot(host.camera_dir[0], host.camera_dir[1]), 1.0, 1e-9);

    view.fade = 2.0f;
    EXPECT_EQ(host.draw(*gpu, t, frame, fe, src, nullptr, inputs), clear + 1);
    EXPECT_EQ(host.arena_builds(), 1u);  // the same request keeps its arena
    auto rgba = target.read(*gpu);
    ASSERT_TRUE(rgba) << rgba.error().to_string();
    // Faded out fully: black, but the frame's sprite lies over the fade.
    EXPECT_EQ(rgba->at((std::size_t{120} * 320 + 200) * 4), 0);
    EXPECT_EQ(rgba->at((std::size_t{30} * 320 + 30) * 4), 255);

    // A request that differs only in its music rebuilds the arena.
    request.music = "other";
    view.fade = 0.0f;
    EXPECT_EQ(host.draw(*gpu, t, frame, fe, src, nullptr, inputs), clear);
    EXPECT_EQ(host.arena_builds(), 2u);
    ASSERT_TRUE(host.arena_request());
    EXPECT_EQ(host.arena_request()->music, "other");
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(gpu->fault());
}

// The front end's match draws its HUD's pictures from the match's load, as
// a match the command line plays: three big ones, past the HUD's own bound
// but within the load's, are all drawn.
TEST(FeMatchView, TheHudsPicturesAreDrawnFromTheMatchsLoad) {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    static_assert(3 * std::uint64_t{4096} * 4096 > MatchHud::MAX_HUD_TEXELS);
    DemoMatch demo;
    make_demo_match(demo, [](const std::filesystem::path& data) {
        for (const char* name : {"topbar", "KRO_GUI_GlimletLeft", "glimlet_glow"})
            ASSERT_TRUE(kro_testkit::write_sparse_fsh(data / "root/HUD" / (std::string(name) + ".fsh"), 4096, 4096));
    });
    if (HasFatalFailure()) return;
    const auto& data = demo.data;
    FeHost host = FeHost::create(*gpu, WGPUTextureFormat_RGBA8UnormSrgb, *data);
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu->device(), 320, 240);
    const FeTarget t{target.view.get(), target.plain_view.get(), target.depth.get(), 320, 240};
    kro_game_test::FakeSources src;
    fematch::MatchSpec request;
    request.stadium = "arena";
    request.teams = {"vorne", "quell"};
    FeMatchView view;
    view.world = &*demo.world;
    view.request = &request;
    FeFrameInputs inputs;
    inputs.match = &view;
    ::testing::internal::CaptureStderr();
    (void)host.draw(*gpu, t, {}, {}, src, nullptr, inputs);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("the HUD's pictures would pass"), std::string::npos) << err;
    EXPECT_EQ(err.find("left out"), std::string::npos) << err;
    EXPECT_FALSE(gpu->fault());
}
#endif
