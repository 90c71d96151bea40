/*
 * Checks the looks preview from its parts up to the whole mode. The tests of the clock, the
 * camera, the stadium list and the pack shaders need no GPU and, where they read files, write
 * small ones into a folder of their own. With KRO_DEMODATA_PATH defined, a fixture also runs that
 * program to make game data, and its tests build a match preview, step it, draw it into a texture
 * and count the colours read back. The last test drives such a preview through the mode's own
 * frames, where loading, resizing and pausing depend on what the frame before left.
 */
#include "kro_studio/looks_preview.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_render/overlay.hpp"
#include "kro_studio/looks_mode.hpp"
#include "kro_style/host.hpp"

namespace kro_studio {
namespace {

// A folder for one test, deleted with the object. The process id and a random number keep test
// processes that run side by side out of each other's files.
struct Temp {
    fs::path path;
    Temp() {
        std::random_device rd;
        path = fs::temp_directory_path() / fmt::format("kro-looks-preview-{}-{}", ::getpid(), rd());
        fs::create_directories(path);
    }
    ~Temp() {
        // The overload with an error code is used because an exception that leaves a destructor
        // would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// An ofstream makes no folders, so they come first. The stream is a temporary, flushed and closed
// at the end of the statement, so the file is complete when the next call reads it.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PreviewClock, RealTimeBecomesFixedTicksAQuarterSecondAtMost) {
    double acc = 0.0;
    // One second is cut to 0.25 s, and six ticks fit into that only if a tick is at most 1/24 s.
    // The rest stays in acc, below one tick.
    EXPECT_EQ(preview_ticks(acc, true, 1.0), 6u);
    EXPECT_LT(acc, PREVIEW_TICK);
    acc = 0.0;
    std::uint32_t n = 0;
    // 100 frames of 1/60 s are 1.667 s, or 40 ticks of 1/24 s. A single frame is shorter than a
    // tick, so the count is reached only if acc carries the rest from frame to frame.
    for (int i = 0; i < 100; ++i) n += preview_ticks(acc, true, 1.0 / 60.0);
    EXPECT_EQ(n, 40u);
    acc = 0.03;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(preview_ticks(acc, false, 0.5), 0u);
    EXPECT_EQ(acc, 0.03);
    // A negative time or a NaN gives no tick and must leave acc alone: a NaN once added would stay
    // in the sum for good.
    EXPECT_EQ(preview_ticks(acc, true, -1.0), 0u);
    EXPECT_EQ(preview_ticks(acc, true, std::nan("")), 0u);
    EXPECT_EQ(acc, 0.03);
}

TEST(FreeCamera, EyeOnTheSphereRoundTheTarget) {
    FreeCamera c;
    c.yaw = 0.0f;
    c.pitch = 0.0f;
    const kro_render::Camera cam = c.camera();
    EXPECT_NEAR(cam.eye[0], 0.0f, 1e-4f);
    // With both angles zero the eye is 160 from the target along negative z, at the target's own
    // height of 15.
    EXPECT_NEAR(cam.eye[1], 15.0f, 1e-4f);
    EXPECT_NEAR(cam.eye[2], -160.0f, 1e-4f);
    EXPECT_EQ(cam.target, (kro_render::Vec3{0.0f, 15.0f, 0.0f}));
    // 50 degrees in radians.
    EXPECT_FLOAT_EQ(cam.fovy, 0.87266463f);
    EXPECT_EQ(cam.near, 0.5f);
    EXPECT_EQ(cam.far, 4000.0f);
    c.yaw = 90.0f;
    EXPECT_NEAR(c.camera().eye[0], 160.0f, 1e-3f);
}

TEST(FreeCamera, PitchAndDistanceStayInTheirRanges) {
    FreeCamera c;
    // Pitch is held between -10 and 89 degrees however long the drag, so the eye stops just short
    // of straight above the target.
    c.turn(10.0f, 1000.0f);
    EXPECT_FLOAT_EQ(c.yaw, 33.0f);
    EXPECT_EQ(c.pitch, 89.0f);
    c.turn(0.0f, -1000.0f);
    EXPECT_EQ(c.pitch, -10.0f);
    // A positive zoom brings the eye nearer and a negative one takes it away; the distance is held
    // between 2 and 1500.
    c.zoom(1.0e6f);
    EXPECT_EQ(c.distance, 2.0f);
    c.zoom(-1.0e6f);
    EXPECT_EQ(c.distance, 1500.0f);
    FreeCamera m;
    m.yaw = 0.0f;
    m.move(10.0f, 0.0f);  // s = 3.2 along x
    EXPECT_NEAR(m.target_x, -3.2f, 1e-4f);
    EXPECT_NEAR(m.target_z, 0.0f, 1e-4f);
    // At yaw 0 the second amount moves the target along z, with the sign of the drag, while x went
    // against it. The height is left as it was.
    m.move(0.0f, 10.0f);
    EXPECT_NEAR(m.target_z, 3.2f, 1e-4f);
    EXPECT_EQ(m.target_y, 15.0f);
}

TEST(LookStadiums, FourPartKeysNameTheStadiumsSortedOnce) {
    Temp t;
    // "a" is named by two keys and listed once, and "C" comes out in lower case. The c3 key has
    // three parts and the d key five, and the g key ends in another file name, so none of them
    // names a stadium.
    for (const char* key : {"stadium/b/x/stadium.fpm", "stadium/a/gfx/stadium.fpm", "stadium/a/other/stadium.fpm",
                            "stadium/C/gfx/STADIUM.FPM", "stadium/c3/stadium.fpm", "stadium/d/e/f/stadium.fpm",
                            "stadium/g/gfx/sky.fpm", "teams/england/keeper.fpm", "teams/France/x/chaser.fpm"})
        write(t.path / key, "x");
    auto data = kro_assets::GameData::open(t.path);
    ASSERT_TRUE(data);
    EXPECT_EQ(stadium_names(*data), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(team_folder(*data, "England"), "england");
    // The case of the asked name is ignored, but the answer has the spelling on the disk, since it
    // is a folder to read from.
    EXPECT_EQ(team_folder(*data, "FRANCE"), "France");
    EXPECT_EQ(team_folder(*data, "Spain"), std::unexpected(std::string("no team folder teams/Spain")));
}

TEST(LookShaders, PackShaderFilesOutsideTheShadersFolderAreLeftOut) {
    Temp t;
    write(t.path / "p" / "shaders" / "shaders.ron",
          R"((materials: [(file: "a.wgsl", textures: ["*"]), (file: "../../secret.wgsl")], post: [(file: "b.wgsl", params: [1.0, 2.0])]))");
    write(t.path / "p" / "shaders" / "a.wgsl", "// a");
    write(t.path / "p" / "shaders" / "b.wgsl", "// b");
    // This is the place ../../secret.wgsl leads to from p/shaders. The file exists, so the
    // material is dropped for where it lies and not because it can't be read.
    write(t.path / "secret.wgsl", "// not the pack's");
    kro_packs::ActivePacks packs;
    kro_packs::InstalledPack p;
    p.folder = t.path / "p";
    p.pack.id = "me.p";
    packs.packs.push_back(p);
    const kro_render::PackShaders s = kro_game::pack_shaders(packs);
    ASSERT_EQ(s.materials.size(), 1u);
    EXPECT_EQ(s.materials[0].wgsl, "// a");
    // Texture patterns pick meshes by their texture's source path.
    EXPECT_EQ(s.materials[0].source_patterns, (std::vector<std::string>{"*"}));
    ASSERT_EQ(s.posts.size(), 1u);
    EXPECT_EQ(s.posts[0].wgsl, "// b");
    EXPECT_EQ(s.posts[0].params[1], 2.0f);
}

#ifdef KRO_DEMODATA_PATH
struct DemoPreview : ::testing::Test {
    Temp t;
    std::optional<kro_assets::GameData> data;
    kro_packs::ActivePacks no_packs;
    void SetUp() override {
        const std::string command =
            fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, (t.path / "data").string());
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use *data
        // without looking first.
        ASSERT_EQ(std::system(command.c_str()), 0);
        auto opened = kro_assets::GameData::open(t.path / "data");
        ASSERT_TRUE(opened);
        data.emplace(std::move(*opened));
    }
    // The result holds the address of no_packs, so it must not outlive the fixture.
    LookPlaces places() { return {&no_packs, t.path / "looks"}; }
};

// Counts the different colours of an RGBA image, leaving alpha out: the bytes 1, 2, 3, 4 become
// 0x030201. A blank frame gives 1, so a count above a threshold shows that something was drawn.
std::size_t colours(const std::vector<std::uint8_t>& rgba) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        seen.insert(rgba[i] | (rgba[i + 1] << 8) | (rgba[i + 2] << 16));
    return seen.size();
}

TEST_F(DemoPreview, BuildFailuresAreTheirText) {
    KRO_REQUIRE_GPU(gpu);
    auto none = exact_preview(gpu, *data, "nowhere", WGPUTextureFormat_RGBA8Unorm, places());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "stadium/nowhere: no stadium");
    auto escape = exact_preview(gpu, *data, "../arena", WGPUTextureFormat_RGBA8Unorm, places());
    ASSERT_FALSE(escape);
    EXPECT_EQ(escape.error(), "stadium/../arena: no stadium");
    // The stadium stays and only the team folder goes. The data was opened before the move, so it
    // is opened again for the build to meet the gap.
    fs::rename(t.path / "data" / "teams" / "England", t.path / "England");
    auto reopened = kro_assets::GameData::open(t.path / "data");
    ASSERT_TRUE(reopened);
    auto no_team = exact_preview(gpu, *reopened, "arena", WGPUTextureFormat_RGBA8Unorm, places());
    ASSERT_FALSE(no_team);
    EXPECT_EQ(no_team.error(), "no team folder teams/England");
}

TEST_F(DemoPreview, MatchIsUnderWaySteppedAndDrawnWithEitherLookAndCamera) {
    KRO_REQUIRE_GPU(gpu);
    write(t.path / "looks" / "arena.ron", "(exposure: 1.3)");
    auto built = exact_preview(gpu, *data, "Arena", WGPUTextureFormat_RGBA8Unorm, places());
    ASSERT_TRUE(built) << built.error();
    ExactPreview& p = **built;
    EXPECT_EQ(p.world.tick, PREVIEW_LEAD_TICKS);
    EXPECT_DOUBLE_EQ(p.clock, 6.0);
    EXPECT_TRUE(p.playing);
    EXPECT_EQ(p.renderer->settings.exposure, 1.3f);
    EXPECT_EQ(p.renderer->look, kro_render::Look::Remastered);
    // A whole second still gives six ticks, by the quarter-second limit of preview_ticks.
    p.advance(1.0);
    EXPECT_EQ(p.world.tick, PREVIEW_LEAD_TICKS + 6);
    p.playing = false;
    p.advance(1.0);
    EXPECT_EQ(p.world.tick, PREVIEW_LEAD_TICKS + 6);
    p.bake_lighting(gpu);

    const std::uint32_t w = 320, h = 180;
    const auto target = kro_render::OverlayTarget::create(gpu.device(), w, h);
    const auto depth = kro_render::depth_view(gpu.device(), w, h);
    p.draw(gpu, target.view.get(), depth.get(), w, h, std::nullopt);
    // Read back before the next draw, since all the draws here share one target.
    auto remastered = target.read(gpu);
    ASSERT_TRUE(remastered);
    EXPECT_GT(colours(*remastered), 50u);

    FreeCamera free;
    const kro_render::Camera used = p.draw(gpu, target.view.get(), depth.get(), w, h, free);
    EXPECT_EQ(used.eye, free.camera().eye);
    p.renderer->look = kro_render::Look::Original;
    p.draw(gpu, target.view.get(), depth.get(), w, h, std::nullopt);
    auto original = target.read(gpu);
    ASSERT_TRUE(original);
    EXPECT_GT(colours(*original), 10u);
    EXPECT_NE(*original, *remastered);
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}
TEST_F(DemoPreview, TheModeDrawsTheMatchIntoOneTargetShownUnderOneIdentity) {
    KRO_REQUIRE_GPU(gpu);
    kro_style::HeadlessGui gui(1200, 700);
    auto renderer = kro_style::GuiRenderer::create(gpu, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_NE(renderer, nullptr);
    kro_style::Context context;
    context.textures = renderer.get();
    Panels panels;
    LooksEditor e = LooksEditor::make(&*data, LooksGpu{&gpu, renderer.get()}, "arena", places());
    EXPECT_EQ(e.stadiums, (std::vector<std::string>{"arena", "demo", "england"}));
    const auto frame = [&] {
        gui.new_frame();
        panels.begin({{0, 0}, ImGui::GetIO().DisplaySize});
        looks_mode(e, context, panels);
        gui.end_frame();
    };
    // The first frame only puts up the loading text; the preview is there after the second. A test
    // that wants the match must run both.
    frame();
    EXPECT_EQ(e.status, "Loading arena...");
    EXPECT_EQ(e.preview, nullptr);
    frame();
    ASSERT_NE(e.preview, nullptr) << e.status;
    EXPECT_TRUE(e.status.starts_with("arena loaded in ")) << e.status;
    ASSERT_TRUE(e.target);
    EXPECT_EQ(e.applied, e.look);
    const ImTextureID shown = e.target->shown->id();
    const std::size_t textures = renderer->texture_count();
    const std::uint32_t width = e.target->width, height = e.target->height;
    EXPECT_EQ(height, 700u - static_cast<std::uint32_t>(panels.size("looks transport")));

    auto pixels = gpu.read_texture(e.target->colour.get(), width, height);
    ASSERT_TRUE(pixels);
    EXPECT_GT(colours(*pixels), 50u);

    // A bigger window: the target is made again, shown under the same identity.
    ImGui::GetIO().DisplaySize = {1400, 800};
    frame();
    EXPECT_GT(e.target->width, width);
    EXPECT_EQ(e.target->shown->id(), shown);
    EXPECT_EQ(renderer->texture_count(), textures);
    // An identity the renderer did not hand out is refused.
    EXPECT_FALSE(renderer->replace_view(reinterpret_cast<ImTextureID>(std::uintptr_t{12345}), e.target->view.get()));

    // Paused: no tick however long the frame.
    const std::uint32_t tick = e.preview->world.tick;
    e.preview->playing = false;
    // Moving the last frame's time back stands for a five-second frame without the wait.
    e.last_frame -= std::chrono::seconds(5);
    frame();
    EXPECT_EQ(e.preview->world.tick, tick);
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}
#endif

}  // namespace
}  // namespace kro_studio
