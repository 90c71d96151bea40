/*
 * Exercises the front end's frame host, its wavy flags and its store of 3D screen models by
 * drawing on a headless graphics adapter. A test writes small game files into a temporary folder,
 * opens them as GameData, draws, and then compares pixels read back, lines captured from standard
 * error, and counters such as loads and uploads. The adapter is created once and shared, so tests
 * end by checking that it has no fault. Tests that draw over a whole stadium need the demo data
 * and are built only where KRO_DEMODATA_PATH is defined.
 */
#include "kro_game/frontend/fe_host.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>

#include "fe_fixture.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/skl.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"

namespace {

using namespace kro_game;
using namespace kro_game_test;
namespace fs = std::filesystem;

std::optional<kro_render::Gpu>& shared_gpu() {
    // The initialiser runs on the first call only, and a failure is remembered too: later tests
    // get the same empty value without a new attempt.
    static std::optional<kro_render::Gpu> gpu = [] {
        // Loads Mesa's software Vulkan driver and, through RTLD_NODELETE, keeps it mapped until
        // the process ends. The result is not looked at, so a machine without the library goes on
        // to headless() all the same.
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
        auto g = kro_render::Gpu::headless();
        return g ? std::optional<kro_render::Gpu>(std::move(*g)) : std::nullopt;
    }();
    return gpu;
}

// Expands to several statements and declares the reference, so it belongs at the top level of a
// test body, not under an if without braces. The device check has to come first because the
// reference dereferences the optional.
#define REQUIRE_GPU(name_)                                          \
    KRO_REQUIRE_DEVICE(shared_gpu().has_value(), "no graphics adapter"); \
    const kro_render::Gpu& name_ = *shared_gpu()

// Runs f and returns what it wrote to standard error. GoogleTest allows one such capture at a
// time, so calls must not be nested. A fatal assertion inside f would leave f only, not the test.
std::string captured(const std::function<void()>& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

// A file with one 4 x 4 picture of a single colour, so a test can tell by colour alone which file
// was drawn.
std::vector<std::uint8_t> plain_fsh(std::array<std::uint8_t, 4> rgba) {
    using namespace kro_testkit;
    std::vector<std::array<std::uint8_t, 4>> px(4 * 4, rgba);
    return write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 4, 4, {fsh_pixels_32bit(px)})}}}});
}

// The front-end stadium: a pitch, a sky, lights, banners in slots 0, 2 and
// 5 (the one in slot 5 from the first team's folder) and the hoop.
void write_fe_stadium(const fs::path& root) {
    write_stadium(root, "sum_fe");
    const fs::path gfx = root / "stadium/sum_fe/gfx";
    write_bytes(gfx / "sky.fpm", kro_testkit::fpm_quads({"sky"}));
    write_bytes(gfx / "sky.fsh", plain_fsh({90, 140, 220, 255}));
    write_text(gfx / "lights.cli", "Lights.Sun.Colour 1 1 1\r\nLights.Sun.Dir 0.3 0.8 -0.5\r\n"
                                   "Lights.Ambient.Colour 0.5 0.5 0.5\r\n");
    // Six slots are declared but only 0, 2 and 5 are filled in, so slots 1, 3 and 4 have to be
    // passed over. The team1_ prefix sends the lookup of slot 5 to the first team's folders under
    // the bare name crest.
    write_text(gfx / "wavyflags.cli",
               "WavyFlags.NumFlags 6\r\nWavyFlags.Size 6 3\r\n"
               "WavyFlags.Pos 0 -20 10 -20\r\nWavyFlags.Texture 0 red\r\n"
               "WavyFlags.Pos 2 20 10 20\r\nWavyFlags.Texture 2 red\r\n"
               "WavyFlags.Pos 5 0 8 -30\r\nWavyFlags.FlagType 5 banner\r\nWavyFlags.Texture 5 team1_crest\r\n");
    write_bytes(gfx / "red.fsh", plain_fsh({230, 30, 30, 255}));
    write_bytes(root / "teams/vorne/crest.fsh", plain_fsh({30, 30, 230, 255}));
    // A picture of the same name by the stadium is not the team's.
    write_bytes(gfx / "crest.fsh", plain_fsh({0, 0, 0, 255}));
}

// Makes a disc whose catalogue is empty but which has one load set applied, naming the folders of
// the stadium and of the hoops. The list {0} is the index of that one set in the table, so the set
// has to be pushed before the table is applied.
kro_frontend::Disc fe_disc(const kro_assets::GameData& data) {
    kro_frontend::Disc disc(data, kro_frontend::Catalogue{}, std::nullopt);
    kro_formats::LoadSetTable table;
    table.sets.push_back({"fe", {{"stadium", "stadium\\sum_fe\\gfx"}, {"hoops", "stadium\\hoopnorm\\gfx"}}, 0, 0});
    disc.apply_load_sets(std::vector<std::uint32_t>{0}, table);
    return disc;
}

// Packs a camera into its word array, each float stored as its bit pattern: the eye in words 0 to
// 2 and the direction in words 8 to 10. For an eye at height 70, word 1 holds the bits of 70.0f.
// Words not written stay zero.
kro_plix::CameraView camera_words(kro_render::Vec3 eye, kro_render::Vec3 dir) {
    kro_plix::CameraView w{};
    const auto put = [&](std::size_t i, float f) { w[i] = std::bit_cast<std::uint32_t>(f); };
    for (std::size_t k = 0; k < 3; ++k) put(k, eye[k]), put(8 + k, dir[k]);
    put(5, 1.0f);
    put(15, 50.0f);
    put(16, 1.0f);
    put(17, 5000.0f);
    return w;
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y) {
    // Rows are tightly packed with four bytes a pixel. At width 320, pixel (60, 45) starts at (45
    // * 320 + 60) * 4 = 57840. Nothing checks the range, so x and y must lie inside the picture.
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

}  // namespace

TEST(FeFlags, BannersOfSlotsZeroTwoAndFiveAreDrawnUnderTheirIndices) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    write_fe_stadium(tmp.path);
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    // Notes each folder request in order, so the test can check which owner was asked for which
    // banner and how often.
    std::vector<FlagSource> asked;
    const auto folders = [&](FlagSource s) -> std::vector<std::string> {
        asked.push_back(s);
        // The first folder does not exist, so finding the file proves that the search goes on to
        // the next one.
        if (s == FlagSource::Stadium) return {"stadium/none", "stadium/sum_fe/gfx"};
        if (s == FlagSource::Team1) return {"teams/vorne"};
        return {};
    };
    LoadedFlags flags;
    const std::string err = captured([&] { flags = load_wavy_flags(gpu, renderer, *data, folders, {0, false}, 42); });
    // Only the end is compared, because the line starts with the path of the temporary folder.
    EXPECT_TRUE(err.ends_with("stadium/sum_fe/gfx/wavyflags.cli: 3 flags drawn\n")) << err;
    // The last argument is a request number that is stored with the result. The calls in this test
    // pass 42, 7 and 3, so a value left over from an earlier call would be noticed.
    EXPECT_EQ(flags.requests, 42u);
    // The first part of each entry is the slot number from the file, not a running count, so the
    // gaps between 0, 2 and 5 survive.
    ASSERT_EQ(flags.set.drawn.size(), 3u);
    EXPECT_EQ(flags.set.drawn[0].first, 0u);
    EXPECT_EQ(flags.set.drawn[1].first, 2u);
    EXPECT_EQ(flags.set.drawn[2].first, 5u);
    // Once for the stadium's folders, then once a banner.
    EXPECT_EQ(asked, (std::vector<FlagSource>{FlagSource::Stadium, FlagSource::Stadium, FlagSource::Stadium,
                                              FlagSource::Team1}));

    // The team's banner is looked for in the team's folders only.
    const auto no_team = [&](FlagSource s) -> std::vector<std::string> {
        return s == FlagSource::Stadium ? std::vector<std::string>{"stadium/sum_fe/gfx"} : std::vector<std::string>{};
    };
    const std::string missing = captured([&] { flags = load_wavy_flags(gpu, renderer, *data, no_team, {}, 7); });
    // The stadium's folder does hold a crest.fsh at this point, so the message shows that the
    // lookup did not fall back to it.
    EXPECT_NE(missing.find("wavyflags.cli: flag 5's texture crest in Team1 is not loaded\n"), std::string::npos)
        << missing;
    // Losing one banner leaves the other two in place.
    EXPECT_EQ(flags.set.drawn.size(), 2u);
    // No file: nothing at all.
    const auto elsewhere = [](FlagSource) { return std::vector<std::string>{"stadium/none"}; };
    // A stadium without the file is a normal case: no line is written, the earlier flags are
    // replaced by an empty set, and the request number is still stored.
    EXPECT_EQ(captured([&] { flags = load_wavy_flags(gpu, renderer, *data, elsewhere, {}, 3); }), "");
    EXPECT_TRUE(flags.set.drawn.empty());
    EXPECT_EQ(flags.requests, 3u);
}

#ifdef KRO_DEMODATA_PATH
// The demo data's arena stadium standing in as the front end's.
fs::path demo_front_end(const fs::path& folder) {
    // Runs the demo data program with the new folder as its argument, then rearranges the result
    // into the folders that fe_disc names. The quotes keep paths with spaces in one piece.
    const fs::path root = folder / "data";
    const std::string command = fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, root.string());
    // Not a fatal assertion, because those cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0);
    fs::create_directories(root / "stadium/sum_fe/gfx");
    // Goes through this one folder without descending into others, and renames nothing, so the
    // files keep finding each other by name.
    for (const auto& e : fs::directory_iterator(root / "stadium/arena/gfx")) {
        std::string name = e.path().filename().string();
        if (name == "wavyflags.cli") continue;  // its banners name the teams' folders
        fs::copy_file(e.path(), root / "stadium/sum_fe/gfx" / name, fs::copy_options::overwrite_existing);
    }
    // The second folder of fe_disc's load set; the hoop's model and picture have to lie there
    // together.
    fs::create_directories(root / "stadium/hoopnorm/gfx");
    for (const char* name : {"singlehoop.fpm", "arenahoop.fsh"})
        fs::copy_file(root / "stadium/arena/gfx" / name, root / "stadium/hoopnorm/gfx" / name,
                      fs::copy_options::overwrite_existing);
    // Written after the copying. Nothing here creates demoflag, so the picture has to come from
    // the demo data.
    write_text(root / "stadium/sum_fe/gfx/wavyflags.cli",
               "WavyFlags.NumFlags 2\r\nWavyFlags.Size 30 15\r\n"
               "WavyFlags.Pos 0 -60 20 60\r\nWavyFlags.Texture 0 demoflag\r\n"
               "WavyFlags.Pos 1 60 20 60\r\nWavyFlags.Texture 1 demoflag\r\n");
    return root;
}

TEST(FeHost, FrameOverTheStadiumThenAWarmFrameWithoutUploads) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    const fs::path root = demo_front_end(tmp.path);
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data);
    kro_frontend::Disc disc = fe_disc(*data);
    ASSERT_TRUE(disc.fe_stadium_loaded());
    // Both variables are pinned for the test, so settings in the shell that starts it cannot
    // change the picture.
    ScopedEnv stadium_env("KRO_FE_STADIUM", "disc");
    ScopedEnv stretch("KRO_STRETCH_SCREEN", nullptr);

    FeHost host = FeHost::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb, *data);
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu.device(), 320, 240);
    // The same target is handed over through two colour views and a depth view. The views are
    // borrowed, so target has to outlive the draws.
    const FeTarget t{target.view.get(), target.plain_view.get(), target.depth.get(), 320, 240};

    FakeSources src;
    src.images[1] = picture(8, 8);
    src.vector = sans();
    // Stops here if the system font could not be loaded, since the upload count further down
    // relies on the text being drawn.
    ASSERT_TRUE(src.vector);
    src.texts[4] = u"Friendly";
    kro_plix::FrontEnd fe;
    // One queued refresh, matched below by a request number of 1 on the loaded flags.
    fe.host_commands.push_back({kro_plix::HostCommand::Kind::RefreshWavyFlags, {}, {}});
    kro_plix::ScreenFrame frame;
    // The camera gives this frame a view into the scene. A default frame with no cutscene draws
    // nothing, as another test here checks.
    frame.camera_object = 0;
    // The eye stands 70 up and 260 back along z and looks forward and slightly down. The direction
    // is close to unit length: 0.3 and 0.95 give about 0.996.
    frame.camera = camera_words({0, 70, -260}, {0, -0.3f, 0.95f});
    kro_plix::FrameSprite s;
    s.texture_id = 1;
    s.position = {40, 40, 0, 0};
    s.size = {120, 60};
    frame.sprites.push_back(s);
    kro_plix::FrameText text;
    // Ties the text to its content: object 4 is the key in src.texts, and font 1 is the number for
    // which FakeSources returns the vector font.
    text.object = 4;
    text.font = 1;
    text.position = {60, 420, 0, 0};
    text.count = 0xFFFF;
    frame.texts.push_back(text);

    FeFrameInputs inputs;
    inputs.time = 1.5;
    inputs.scene.stadium = true;
    inputs.scene.hoops = true;
    std::size_t drawn = 0;
    const std::string err = captured([&] { drawn = host.draw(gpu, t, frame, fe, src, &disc, inputs); });
    EXPECT_GE(drawn, 3u) << err;
    ASSERT_TRUE(host.stadium());
    EXPECT_EQ(host.stadium()->size(), 2u);  // the sky and the pitch
    EXPECT_EQ(host.hoops().size(), 6u);
    ASSERT_TRUE(host.flags());
    EXPECT_EQ(host.flags()->loaded.requests, 1u);
    EXPECT_NE(err.find("stadium/sum_fe/gfx/wavyflags.cli: 2 flags drawn"), std::string::npos) << err;
    ASSERT_TRUE(host.stadium_lights());
    // Taken after the first frame as the mark for the second: the same frame at a later time must
    // draw just as much and upload nothing more, because the picture and glyphs are already held.
    const std::uint64_t cold = host.uploads();
    EXPECT_GE(cold, 2u);  // the picture and the glyphs

    inputs.time = 2.0;
    EXPECT_EQ(host.draw(gpu, t, frame, fe, src, &disc, inputs), drawn);
    EXPECT_EQ(host.uploads(), cold);
    // The dereference is reached only when the expectation fails, which is when a fault exists;
    // GoogleTest does not evaluate the streamed message otherwise.
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();

    auto rgba = target.read(gpu);
    ASSERT_TRUE(rgba) << rgba.error().to_string();
    // Writes the frame to the path in the variable, for looking at by eye; without the variable
    // the step is skipped.
    if (const char* out = std::getenv("KRO_FE_PICTURE")) {
        // Written with full alpha, as the tools write their pictures.
        std::vector<std::uint8_t> opaque = *rgba;
        // Alpha is every fourth byte, starting at index 3.
        for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
        ASSERT_TRUE(kro_assets::remaster::write_png(out, 320, 240, opaque));
    }
    // The sprite is white over the scene; the stadium fills the middle.
    EXPECT_EQ(pixel(*rgba, 320, 60, 45), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    const auto middle = pixel(*rgba, 320, 160, 150);
    EXPECT_NE(middle, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // The check before this one would also pass for opaque black, which differs from zero in alpha
    // alone, so the colour channels are summed as well.
    EXPECT_GT(int{middle[0]} + middle[1] + middle[2], 0);
}

TEST(FeHost, CutsceneStartsOnTheNextFrameOverTheStadiumUnderItsFade) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    const fs::path root = demo_front_end(tmp.path);
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data);
    ScopedEnv stadium_env("KRO_FE_STADIUM", "disc");
    FeHost host = FeHost::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb, *data);
    const cutscene::TeamPair teams{"vorne", "quell"};
    // Starts as true so that the false expected next can only come from the call.
    bool played = true;
    std::string err = captured([&] { played = host.play_cutscene(gpu, "nocut", teams, {}, cutscene::Origin{}); });
    EXPECT_FALSE(played);
    // An unknown name is reported and turned down, and no half-made cutscene is left on the host.
    EXPECT_TRUE(err.starts_with("cutscene nocut: ")) << err;
    EXPECT_FALSE(host.cutscene());

    err = captured([&] { played = host.play_cutscene(gpu, "demogoal", teams, {}, cutscene::Origin{}); });
    ASSERT_TRUE(played) << err;
    EXPECT_NE(err.find("cutscene demogoal: "), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(" s\n")) << err;
    ASSERT_TRUE(host.cutscene());
    // Playing only prepares the cutscene. Its start stays empty until a frame brings a time, so
    // however long loading takes, none of it counts as playing time.
    EXPECT_EQ(host.cutscene()->start, std::nullopt);
    // Below zero, the smallest elapsed time a cutscene can have, so at this point nothing counts
    // as done.
    EXPECT_EQ(host.cutscene()->events_done, -1.0);

    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu.device(), 320, 240);
    const FeTarget t{target.view.get(), target.plain_view.get(), target.depth.get(), 320, 240};
    FakeSources src;
    kro_plix::FrontEnd fe;
    kro_plix::ScreenFrame frame;
    FeFrameInputs inputs;
    inputs.time = 10.0;
    // The frame is empty and no disc is passed, so the one thing counted comes from the cutscene
    // itself.
    EXPECT_EQ(host.draw(gpu, t, frame, fe, src, nullptr, inputs), 1u);  // the fade quad alone
    // The first frame's time becomes the start, which is why a later frame at 11.25 gives 11.25 -
    // 10.0 = 1.25 elapsed. These values are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(host.cutscene()->start, 10.0);
    EXPECT_TRUE(host.stadium());  // a cutscene needs the stadium behind it
    inputs.time = 11.25;
    (void)host.draw(gpu, t, frame, fe, src, nullptr, inputs);
    EXPECT_EQ(host.cutscene()->elapsed, 1.25);
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
    auto rgba = target.read(gpu);
    ASSERT_TRUE(rgba);
    if (const char* out = std::getenv("KRO_FE_CUTSCENE_PICTURE")) {
        std::vector<std::uint8_t> opaque = *rgba;
        for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
        ASSERT_TRUE(kro_assets::remaster::write_png(out, 320, 240, opaque));
    }
}
#endif

TEST(FeHost, FrameWithoutAViewClearsAndADrawnMovieKeepsItsProportions) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    // An empty folder opens as game data, which is enough for a frame that asks for no files.
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    FeHost host = FeHost::create(gpu, WGPUTextureFormat_RGBA8Unorm, *data);
    const kro_render::OverlayTarget target = kro_render::OverlayTarget::create(gpu.device(), 64, 32);
    // One view serves both colour slots and there is no depth view; neither the empty frame nor
    // the movie needs one.
    const FeTarget t{target.view.get(), target.view.get(), nullptr, 64, 32};
    FakeSources src;
    kro_plix::FrontEnd fe;
    kro_plix::ScreenFrame frame;
    EXPECT_EQ(host.draw(gpu, t, frame, fe, src, nullptr, {}), 0u);
    EXPECT_FALSE(host.stadium());  // nothing 3D asked for: nothing built
    auto cleared = target.read(gpu);
    ASSERT_TRUE(cleared);
    // Transparent black, so the draw cleared the target even though it counted nothing as drawn.
    EXPECT_EQ(pixel(*cleared, 64, 10, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    // A 1 x 1 movie of 16 x 16 proportions in a 64 x 32 target: bars left and right.
    const std::vector<std::uint8_t> red = {255, 0, 0, 255};
    host.draw_movie(gpu, t, std::array<std::uint32_t, 2>{16, 16}, FeHost::MoviePicture{red, 1, 1, false});
    auto shown = target.read(gpu);
    ASSERT_TRUE(shown);
    // The square movie is scaled by the smaller of 64 / 16 and 32 / 16, which is 2. It becomes 32
    // x 32 and covers columns 16 to 47, so column 32 is red and column 4 lies in the left bar. The
    // bar is opaque black, unlike the cleared target before.
    EXPECT_EQ(pixel(*shown, 64, 32, 16), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*shown, 64, 4, 16), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // Without a new picture the last one is drawn again, and no size fills the target.
    host.draw_movie(gpu, t, std::nullopt, std::nullopt);
    shown = target.read(gpu);
    ASSERT_TRUE(shown);
    // Column 4 was bar before and is red now: the kept picture is stretched over the whole target.
    EXPECT_EQ(pixel(*shown, 64, 4, 16), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}

TEST(FeHost, EditedSumFeLookIsAppliedWithinHalfASecond) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    // Points the search for look files at the temporary folder, where sum_fe.ron is written later
    // on.
    ScopedEnv looks("KRO_LOOKS", tmp.path.string().c_str());
    // Unset, so that overrides from the surrounding shell cannot change the settings compared
    // below.
    ScopedEnv over("KRO_REMASTER", nullptr);
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    FeHost host = FeHost::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb, *data);
    // The host's clock reads a time that the test moves by hand, so no real waiting is needed. The
    // pointer is shared because the lambda keeps its own copy and still has to see the changes.
    // Starting an hour in keeps the time well away from a default time point.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} +
                                                                      std::chrono::hours(1));
    host.clock = [now] { return *now; };

    // The original look reads no look file.
    host.refresh_stadium_lighting(gpu);
    EXPECT_EQ(host.renderer().look, kro_render::Look::Original);

    host.remastered = true;
    host.refresh_stadium_lighting(gpu);
    EXPECT_EQ(host.renderer().look, kro_render::Look::Remastered);
    // No look file exists yet, so the remastered look runs on its default settings.
    EXPECT_EQ(host.renderer().settings, kro_render::remaster::Settings{});

    write_text(tmp.path / "sum_fe.ron", "(exposure: 2.0)");
    fs::last_write_time(tmp.path / "sum_fe.ron", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    *now += std::chrono::milliseconds(400);
    host.refresh_stadium_lighting(gpu);
    // The new file is already on disk, but only 400 ms have passed since the last look at it, so
    // the exposure is still the default 1.
    EXPECT_EQ(host.renderer().settings.exposure, 1.0f);
    *now += std::chrono::milliseconds(100);
    host.refresh_stadium_lighting(gpu);
    // 400 + 100 makes exactly 500 ms, so the limit itself already counts as due.
    EXPECT_EQ(host.renderer().settings.exposure, 2.0f);
    EXPECT_EQ(host.bakes(), 0u);  // no stadium: nothing to bake

    // Overrides that do not apply are reported when the look is set, not every frame.
    FeHost second = FeHost::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb, *data);
    second.remastered = true;
    // A second hold on a variable that is already pinned. It is destroyed first and unsets the
    // variable again, then the outer one brings back the state from before the test.
    ScopedEnv bad("KRO_REMASTER", "no_such_setting=1");
    const std::string err = captured([&] {
        for (int i = 0; i < 3; ++i) second.refresh_stadium_lighting(gpu);
    });
    std::size_t lines = 0;
    for (std::size_t at = err.find("KRO_REMASTER: "); at != std::string::npos; at = err.find("KRO_REMASTER: ", at + 1))
        ++lines;
    // Three refreshes and one line: repeating the report on each frame would give three.
    EXPECT_EQ(lines, 1u) << err;
}

// ---- the screen objects' 3D models

namespace {

// The centre pixel of a frame looking at the origin from above and from
// below, with the models and with none.
struct CentreShots {
    // Starts as false and is only ever raised, so one differing view is enough.
    bool shown = false;  // some view differs from its empty frame at the centre
};
// Draws from both sides of the plane y = 0, so a flat model counts as shown whichever way it
// faces.
CentreShots centre_shots(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                         const std::vector<const kro_render::GpuModel*>& models) {
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu.device(), 64, 64);
    CentreShots out;
    for (const float side : {1.0f, -1.0f}) {
        kro_render::Camera camera;
        // Ten units above or below (0.5, 0, 0.5), the middle of a unit quad that starts at the
        // origin.
        camera.eye = {0.5f, 10.0f * side, 0.5f};
        camera.target = {0.5f, 0.0f, 0.5f};
        // The view runs along y, so up has to be another axis; an up vector parallel to the view
        // would give no usable orientation.
        camera.up = {0.0f, 0.0f, 1.0f};
        camera.fovy = 0.5f;
        const auto centre = [&](std::span<const kro_render::GpuModel* const> drawn) {
            target.render(renderer, gpu, drawn, camera);
            auto rgba = target.read(gpu);
            EXPECT_TRUE(rgba);
            // Row 32, column 32 of a 64 x 64 picture: (32 * 64 + 32) * 4 = 8320.
            const std::size_t at = (32 * 64 + 32) * 4;
            return rgba ? std::vector<std::uint8_t>(rgba->begin() + at, rgba->begin() + at + 4)
                        : std::vector<std::uint8_t>{};
        };
        // Comparing against an empty frame from the same camera spares the test any knowledge of
        // the background colour.
        if (centre({}) != centre(models)) out.shown = true;
    }
    return out;
}

}  // namespace

namespace {

kro_render::Renderer srgb_renderer(const kro_render::Gpu& gpu) {
    return kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);
}

// A frame of 3D items of resource 7: (object, model sub-id) each, placed at x.
kro_plix::ScreenFrame items_frame(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& items, float x) {
    // The resource is the same for each item, so the model number alone selects the entry that a
    // test's name lookup returns, while the object number decides which entry of the store is
    // used.
    kro_plix::ScreenFrame frame;
    for (const auto& [object, sub] : items) {
        kro_plix::FrameItem3d item;
        item.object = object;
        item.resource = 7;
        item.model = sub;
        item.position = {x, 0, 0, 1};
        frame.items3d.push_back(item);
    }
    return frame;
}

}  // namespace

TEST(Fe3d, AScreenModelLoadsOnceFollowsItsItemAndIsDroppedWhenTheObjectGoes) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    write_bytes(tmp.path / "fe/gfx/box.fpm", kro_testkit::fpm_quads({"sky"}));
    write_bytes(tmp.path / "fe/gfx/ball.fpm", kro_testkit::fpm_quads({"sky"}));
    write_bytes(tmp.path / "fe/gfx/sky.fsh", plain_fsh({240, 200, 20, 255}));
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_render::Renderer renderer = srgb_renderer(gpu);

    // Keyed by the item's resource and model number, with a file name as the value. The entries
    // cover a name in mixed case, a second model, a file that is no model and one that does not
    // exist.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> names{
        {{7, 1}, "FE/Gfx/Box.FPM"},        // loaded under its lower-case name
        {{7, 2}, "fe/gfx/ball.fpm"},       // another model for the same object
        {{7, 3}, "fe/gfx/sky.fsh"},        // a picture: never a 3D model
        {{7, 4}, "fe/gfx/missing.fpm"}};  // fails once and is not retried
    fe3d::Resources lookup;
    lookup.name = [&](std::uint32_t r, std::uint32_t s) -> std::optional<std::string> {
        const auto it = names.find({r, s});
        return it == names.end() ? std::nullopt : std::optional(it->second);
    };
    kro_plix::FrontEnd fe;
    // Object numbers are positions in this list, and the store drops entries past its end, so it
    // has to be long enough for objects 1 and 2.
    fe.objects.resize(3);
    const auto frame_of = items_frame;

    Fe3dStore store;
    std::vector<const kro_render::GpuModel*> drawn;
    std::string err = captured([&] {
        drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({{1, 1}, {2, 3}}, 0.0f), fe);
    });
    // Two items went in. Object 2 names a picture, which is passed over without an entry and
    // without counting as a load.
    ASSERT_EQ(drawn.size(), 1u) << err;
    EXPECT_EQ(store.loads, 1u);
    ASSERT_TRUE(store.objects.contains(1));
    EXPECT_EQ(store.objects.at(1).name, "fe/gfx/box.fpm");
    EXPECT_FALSE(store.objects.contains(2));
    EXPECT_TRUE(centre_shots(gpu, renderer, drawn).shown) << "placed at the origin, the model is seen";

    // The next frame moves the item aside: the same model, placed anew.
    const kro_render::GpuModel* first = drawn[0];
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({{1, 1}}, 500.0f), fe);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], first);
    EXPECT_EQ(store.loads, 1u);
    // From 10 units away with a 0.5 radian field of view, about 10 * tan(0.25) = 2.6 units are
    // visible on each side, so a model at x = 500 is far outside.
    EXPECT_FALSE(centre_shots(gpu, renderer, drawn).shown) << "moved aside, the model leaves the centre";

    // The object goes: nothing drawn, the entry kept for its return.
    EXPECT_TRUE(fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({}, 0.0f), fe).empty());
    EXPECT_TRUE(store.objects.contains(1));
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({{1, 1}}, 0.0f), fe);
    EXPECT_EQ(drawn.size(), 1u);
    // Coming back after a frame in which it was not placed costs no new load.
    EXPECT_EQ(store.loads, 1u);

    // Another model for the object replaces its entry; a missing one is
    // reported once and the object is not drawn.
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({{1, 2}}, 0.0f), fe);
    EXPECT_EQ(drawn.size(), 1u);
    // An object holds one model at a time: the second load replaces the entry, as the name in the
    // next check shows.
    EXPECT_EQ(store.loads, 2u);
    EXPECT_EQ(store.objects.at(1).name, "fe/gfx/ball.fpm");
    err = captured([&] {
        for (int k = 0; k < 2; ++k)
            drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({{1, 4}}, 0.0f), fe);
    });
    EXPECT_TRUE(drawn.empty());
    // The failed attempt counts as a load. Two frames asked for the file and the count rose by
    // one, so the failure is remembered with the object.
    EXPECT_EQ(store.loads, 3u);
    std::size_t lines = 0;
    for (std::size_t at = err.find("front-end model fe/gfx/missing.fpm: "); at != std::string::npos;
         at = err.find("front-end model fe/gfx/missing.fpm: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}

namespace {

// The centre pixel of a frame looking down at (0.5, 0, 0.5).
std::array<std::uint8_t, 4> centre_from_above(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                              const std::vector<const kro_render::GpuModel*>& models) {
    // Even sides of 64 put pixel (32, 32) at the point the camera looks at.
    const kro_render::Offscreen target = kro_render::Offscreen::create(gpu.device(), 64, 64);
    kro_render::Camera camera;
    camera.eye = {0.5f, 10.0f, 0.5f};
    camera.target = {0.5f, 0.0f, 0.5f};
    camera.up = {0.0f, 0.0f, 1.0f};
    camera.fovy = 0.5f;
    target.render(renderer, gpu, models, camera);
    auto rgba = target.read(gpu);
    EXPECT_TRUE(rgba);
    // Zeros if reading back fails; the expectation above has then already marked the test as
    // failed.
    std::array<std::uint8_t, 4> out{};
    if (rgba) std::copy_n(rgba->begin() + (32 * 64 + 32) * 4, 4, out.begin());
    return out;
}

// A unit quad at y = 0 skinned to bone 0 of a two-bone skeleton whose
// "Jaw" has one morph, which moves the whole quad 500 along x.
std::vector<std::uint8_t> puppet_fpm() {
    using namespace kro_testkit;
    // Builds the model that shows skinning and morphing through one visible effect: the quad
    // either covers the middle of the view or is far out of it.
    FpmMeshPlan mesh;
    mesh.format = FPM_FORMAT_SKINNED;
    for (int i = 0; i < 4; ++i) {
        FpmVertex v;
        // The bits of i give the corner: bit 0 is x and bit 1 is z, so vertices 0 to 3 are (0, 0),
        // (1, 0), (0, 1) and (1, 1).
        v.position = {(i & 1) ? 1.0f : 0.0f, 0, (i & 2) ? 1.0f : 0.0f};
        v.normal = {0, 1, 0};
        v.uv = {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f};
        mesh.vertices.push_back(v);
    }
    // The strip gives the triangles 0-2-1 and 2-1-3, which together cover the square. The edges
    // from vertex 0 to 2 and to 1 have a cross product along +y, in line with the normals and
    // towards the camera above.
    mesh.strip = {0, 2, 1, 3};
    // A palette with one entry, so the mesh can refer to bone 0 and to no other.
    mesh.palette = std::vector<std::uint8_t>{0};
    FpmMorphSlotPlan away;
    // One offset for each of the four vertices, so the quad moves as a whole and keeps its shape.
    away.runs.push_back({0, std::vector<std::array<float, 3>>(4, {500, 0, 0}), std::nullopt});
    mesh.morphs = FpmMorphPlan{0, {away}};
    FpmPlan plan = fpm_of_meshes({mesh}, {{"skin", 0, 1u << 16}});
    return build_fpm(plan);
}

std::vector<std::uint8_t> puppet_skl() {
    kro_testkit::SklPlan plan;
    kro_testkit::SklBonePlan root;
    root.name = "Root";
    kro_testkit::SklBonePlan jaw;
    jaw.name = "Jaw";
    // A position in the bone list below, so Root has to stay first.
    jaw.parent = 0;
    // Matches the single morph in puppet_fpm and the single scalar that a pose gives this bone.
    jaw.morph_count = 1;
    plan.bones = {root, jaw};
    return kro_testkit::build_skl(plan);
}

// One named clip of ten frames is enough to make a set that can be read; the tests here pose the
// puppet through the frame and do not play the clip.
std::vector<std::uint8_t> puppet_fas() {
    kro_testkit::FasPlan plan;
    kro_testkit::FasClipPlan idle;
    idle.name = "Idle";
    idle.frame_count = 10;
    plan.clips.push_back(idle);
    return kro_testkit::write_fas(plan);
}

// Counts how often a text occurs. Each search resumes one character after the last match, so
// overlapping matches count as well.
std::size_t count_of(const std::string& text, std::string_view line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(FeHost, StadiumSceneryFilesShareTheStadiumsDrawWork) {
    // The sky and the pack's scenery files (each under one model's cap)
    // count against one budget: the file that would pass it is left out
    // with one line, the files after it still load.
    REQUIRE_GPU(gpu);
    TempDir tmp;
    write_fe_stadium(tmp.path / "data");
    write_heavy_scenery(tmp.path / "pack");
    auto data = kro_assets::GameData::open(tmp.path / "data");
    ASSERT_TRUE(data);
    const std::string folder = (tmp.path / "pack").string();
    // The variable holds a folder here, where other tests give it the word disc, so the scenery
    // comes from that pack.
    ScopedEnv stadium_env("KRO_FE_STADIUM", folder.c_str());
    FeHost host = FeHost::create(gpu, WGPUTextureFormat_RGBA8UnormSrgb, *data);
    const std::string err = captured([&] { host.build_stadium(gpu, nullptr); });
    ASSERT_TRUE(host.stadium()) << err;
    EXPECT_EQ(host.stadium()->size(), 2u) << err;  // the sky and the first file
    // Nine files load: s00 to s07 before the refused one, and s09 after it. Loading therefore goes
    // on past a refusal and does not stop at the first file that would exceed the budget.
    EXPECT_EQ(count_of(err, ": remastered scenery\n"), 9u) << err;
    EXPECT_EQ(count_of(err, "the scene's models hold"), 1u) << err;
    EXPECT_NE(err.find((tmp.path / "pack" / "s08.glb").string() +
                       ": the scene's models hold more than 2097152 triangles: not drawn\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("s09.glb: remastered scenery\n"), std::string::npos) << err;
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}

TEST(Fe3d, OneModelPlacedByManyObjectsSharesTheScreensDrawWork) {
    // Every object's copy counts against the store's scene: the copy that
    // would pass its cap is left out with one line, told once; an object
    // that takes another model gives its share back.
    REQUIRE_GPU(gpu);
    TempDir tmp;
    // Four strips: 262,132 triangles, under one model's cap; eight copies
    // fit the scene, a ninth does not.
    write_bytes(tmp.path / "fe/gfx/crowd.fpm", strips_fpm(4, "sky"));
    write_bytes(tmp.path / "fe/gfx/box.fpm", kro_testkit::fpm_quads({"sky"}));
    write_bytes(tmp.path / "fe/gfx/sky.fsh", plain_fsh({240, 200, 20, 255}));
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_render::Renderer renderer = srgb_renderer(gpu);
    fe3d::Resources lookup;
    lookup.name = [](std::uint32_t, std::uint32_t sub) -> std::optional<std::string> {
        return sub == 1 ? "fe/gfx/crowd.fpm" : "fe/gfx/box.fpm";
    };
    kro_plix::FrontEnd fe;
    // Long enough for object number 10, the highest one placed here.
    fe.objects.resize(12);
    const auto frame_of = [](const std::vector<std::pair<std::uint64_t, std::uint32_t>>& items) {
        return items_frame(items, 0.0f);
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> items;
    for (std::uint64_t object = 1; object <= 9; ++object) items.push_back({object, 1});
    const std::string line =
        "front-end model fe/gfx/crowd.fpm: the scene's models hold more than 2097152 triangles: not drawn\n";

    Fe3dStore store;
    std::vector<const kro_render::GpuModel*> drawn;
    std::string err = captured([&] {
        // The second frame repeats the same request, so a line told once a frame would be counted
        // twice.
        for (int frame = 0; frame < 2; ++frame)
            drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of(items), fe);
    });
    // Eight copies hold 8 * 262,132 = 2,097,056 triangles, 96 short of the cap of 2,097,152. A
    // ninth would bring the total to 2,359,188.
    EXPECT_EQ(drawn.size(), 8u) << err;
    EXPECT_EQ(count_of(err, line), 1u) << err;
    EXPECT_EQ(store.work.triangles, 8 * 4 * STRIP_TRIANGLES);
    // The refused object keeps an entry without a model, which is how the refusal is remembered.
    EXPECT_FALSE(store.objects.at(9).gpu);

    // Object 1 takes the small box: its copy's share is free for object 10.
    items = {{1, 2}, {10, 1}};
    err = captured([&] { drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of(items), fe); });
    EXPECT_EQ(drawn.size(), 2u) << err;
    EXPECT_EQ(count_of(err, line), 0u) << err;
    // Objects 2 to 8 are not placed now but still hold their seven copies. With object 10 that
    // makes eight, and the box adds the two triangles of its quad: 2,097,058 in all, still under
    // the cap.
    EXPECT_EQ(store.work.triangles, 8 * 4 * STRIP_TRIANGLES + 2);

    // Object 9, refused before, is placed again with room to be made: the
    // objects not placed now let go (object 10, placed after it in the
    // frame, keeps its model), and it is drawn.
    items = {{9, 1}, {10, 1}};
    const std::uint64_t loads = store.loads;
    err = captured([&] { drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of(items), fe); });
    EXPECT_EQ(drawn.size(), 2u) << err;
    EXPECT_TRUE(store.objects.at(9).gpu);
    // Were object 10 let go as well, it would have to be loaded again and the count would rise by
    // two.
    EXPECT_EQ(store.loads, loads + 1) << "only object 9 is loaded";
    EXPECT_EQ(count_of(err, line), 0u) << err;
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}

TEST(Fe3d, WhatAFrameLoadsIsOneLoad) {
    // Two models of one frame with five big pictures between them pass a
    // load's texels: the second is left out with the load's line. A later
    // frame's model is a load of its own.
    REQUIRE_GPU(gpu);
    TempDir tmp;
    write_bytes(tmp.path / "fe/gfx/a.fpm", kro_testkit::fpm_quads({"w0", "w1", "w2"}));
    write_bytes(tmp.path / "fe/gfx/b.fpm", kro_testkit::fpm_quads({"w3", "w4"}));
    write_bytes(tmp.path / "fe/gfx/c.fpm", kro_testkit::fpm_quads({"w5"}));
    // Each picture has 4096 * 4096 = 16,777,216 texels, so a handful of them is enough to reach
    // the limit of one load.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(kro_testkit::write_sparse_fsh(tmp.path / fmt::format("fe/gfx/w{}.fsh", i), 4096, 4096));
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_render::Renderer renderer = srgb_renderer(gpu);
    fe3d::Resources lookup;
    lookup.name = [](std::uint32_t, std::uint32_t sub) -> std::optional<std::string> {
        // Model numbers 1, 2 and 3 become the letters a, b and c.
        return fmt::format("fe/gfx/{}.fpm", static_cast<char>('a' + sub - 1));
    };
    kro_plix::FrontEnd fe;
    fe.objects.resize(4);
    Fe3dStore store;
    std::vector<const kro_render::GpuModel*> drawn;
    std::string err =
        captured([&] { drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, items_frame({{1, 1}, {2, 2}}, 0.0f), fe); });
    // Only one of the second model's two pictures is over the limit, yet the model is left out as
    // a whole.
    EXPECT_EQ(drawn.size(), 1u) << err;
    // The line names w4, the fifth picture: w0 to w2 of the first model and w3 of the second come
    // to 67,108,864 texels and still fit.
    EXPECT_NE(err.find(fmt::format("w4.fsh: left out: the front end's scene holds more than {} texels of pictures",
                                   kro_formats::MAX_LOAD_TEXELS)),
              std::string::npos)
        << err;
    err = captured(
        [&] { drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, items_frame({{1, 1}, {3, 3}}, 0.0f), fe); });
    // The first model is already held and adds nothing to this frame's load, so the third has the
    // whole allowance to itself. Had the count carried over from the frame before, its picture
    // would not have fitted.
    EXPECT_EQ(drawn.size(), 2u) << err;
    EXPECT_EQ(err.find("left out"), std::string::npos) << err;
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}

TEST(Fe3d, ScreensInSequenceCountOnlyTheModelsPlacedNow) {
    // Each screen adds three objects placing the heavy crowd (eight copies
    // fit the scene, the seven screens place 21); the objects of screens gone are never
    // placed again, so their share goes to the models placed now and no
    // copy that fits with them is refused. When the front end's list
    // shrinks, the entries past it go with their share.
    REQUIRE_GPU(gpu);
    TempDir tmp;
    write_bytes(tmp.path / "fe/gfx/crowd.fpm", strips_fpm(4, "sky"));
    write_bytes(tmp.path / "fe/gfx/sky.fsh", plain_fsh({240, 200, 20, 255}));
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_render::Renderer renderer = srgb_renderer(gpu);
    fe3d::Resources lookup;
    lookup.name = [](std::uint32_t, std::uint32_t) -> std::optional<std::string> { return "fe/gfx/crowd.fpm"; };
    kro_plix::FrontEnd fe;
    Fe3dStore store;
    std::string err;
    for (std::uint64_t screen = 0; screen < 7; ++screen) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> items;
        // Uses the list's length before it grows in the next statement, so the numbers are those
        // of the new objects: 0 to 2 for the first screen and 18 to 20 for the last.
        for (std::uint64_t k = 0; k < 3; ++k) items.push_back({fe.objects.size() + k, 1});
        fe.objects.resize(fe.objects.size() + 3);
        // The second frame checks that models just loaded are still drawn and not traded away; the
        // load count after the loop would show any reloading.
        for (int frame = 0; frame < 2; ++frame) {
            std::vector<const kro_render::GpuModel*> drawn;
            err += captured(
                [&] { drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, items_frame(items, 0.0f), fe); });
            // From the third screen on, nine copies would be needed if earlier screens kept
            // theirs, and eight fit, so older ones have to make room.
            ASSERT_EQ(drawn.size(), 3u) << "screen " << screen << "\n" << err;
            for (const auto& [object, sub] : items) EXPECT_TRUE(store.objects.at(object).gpu) << object;
        }
        EXPECT_LE(store.work.triangles, kro_game::MAX_SCENE_TRIANGLES);
    }
    EXPECT_EQ(count_of(err, "the scene's models hold"), 0u) << err;
    // Seven screens of three objects, each loaded exactly once.
    EXPECT_EQ(store.loads, 21u);

    // Numbers 0 to 18 remain, so 18 is the highest that the store may still hold.
    fe.objects.resize(19);  // the last screen's last two objects go
    // Entries past the end are dropped even by a frame that places nothing.
    EXPECT_TRUE(fe3d::sync_models(store, gpu, renderer, *data, lookup, items_frame({}, 0.0f), fe).empty());
    EXPECT_EQ(store.objects.rbegin()->first, 18u);
    // The triangles counted must equal one whole copy for each entry left, so no share stays
    // behind with a dropped object.
    EXPECT_EQ(store.work.triangles, store.objects.size() * 4 * STRIP_TRIANGLES);
    fe.objects.clear();
    EXPECT_TRUE(fe3d::sync_models(store, gpu, renderer, *data, lookup, items_frame({}, 0.0f), fe).empty());
    EXPECT_TRUE(store.objects.empty());
    EXPECT_EQ(store.work.triangles, 0u);
    EXPECT_EQ(store.work.meshes, 0u);
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}

TEST(Fe3d, PuppetsArePosedByTheirSetsSkeletonAndWeightedByTheirChannels) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    const auto skl = puppet_skl();
    write_bytes(tmp.path / "fe/pup/head.fpm", puppet_fpm());
    write_bytes(tmp.path / "fe/pup/head.skl", skl);
    write_bytes(tmp.path / "fe/pup/head.fas", puppet_fas());
    write_bytes(tmp.path / "fe/pup/skin.fsh", plain_fsh({240, 200, 20, 255}));
    write_bytes(tmp.path / "fe/gfx/box.fpm", kro_testkit::fpm_quads({"sky"}));
    write_bytes(tmp.path / "fe/gfx/sky.fsh", plain_fsh({240, 200, 20, 255}));
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);

    // A puppet's values are looked up under resource 0: the first value names its animation set
    // and the second its model. The numbers 10 and 13 both lead to the same set.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> names{
        {{0, 10}, "fe/pup/head.fas"}, {{0, 11}, "FE/Pup/Head.FPM"}, {{0, 12}, "fe/pup/gone.fas"},
        {{0, 13}, "fe/pup/head.fas"}, {{5, 1}, "fe/gfx/box.fpm"}};
    std::size_t asked = 0;
    fe3d::Resources lookup;
    lookup.name = [&](std::uint32_t r, std::uint32_t s) -> std::optional<std::string> {
        ++asked;
        const auto it = names.find({r, s});
        return it == names.end() ? std::nullopt : std::optional(it->second);
    };
    // Object 1: a puppet with its set; 2: one whose set is missing; 3: a
    // puppet without a model value; 0: a placed box.
    kro_plix::FrontEnd fe;
    fe.objects.resize(4);
    fe.objects[1].values = {10, 11};
    fe.objects[2].values = {12, 11};
    fe.objects[3].values = {13};

    // Parsed from the same bytes that were written to disk, so poses made here have the bones that
    // the store finds in the set's own skeleton.
    auto set_skl = kro_formats::Skl::parse(skl);
    ASSERT_TRUE(set_skl);
    const kro_anim::Skeleton skeleton = kro_anim::Skeleton::create(std::move(*set_skl));
    const auto puppet = [&](std::uint64_t object, std::optional<float> jaw, float x) {
        kro_plix::FrameModel m;
        m.object = object;
        m.uses_quaternion = true;
        m.position = {x, 0, 0, 1};
        // Without a jaw value the item carries no pose at all, which is a different case from a
        // pose whose weight is 0.
        if (jaw) {
            m.pose = skeleton.rest_pose();
            // One list for each bone in skeleton order: none for Root and one weight for Jaw.
            m.pose->scalars = {{}, {*jaw}};
        }
        return m;
    };
    const auto frame_of = [](std::vector<kro_plix::FrameModel> models, bool box) {
        kro_plix::ScreenFrame frame;
        frame.models = std::move(models);
        if (box) {
            kro_plix::FrameItem3d item;
            item.object = 0;
            item.resource = 5;
            item.model = 1;
            item.position = {0, 0, 0, 1};
            frame.items3d.push_back(item);
        }
        return frame;
    };
    const auto seen = [&](const std::vector<const kro_render::GpuModel*>& drawn) {
        // Compares against an empty frame, so the answer does not depend on the background colour.
        return centre_from_above(gpu, renderer, drawn) != centre_from_above(gpu, renderer, {});
    };

    Fe3dStore store;
    std::vector<const kro_render::GpuModel*> drawn;
    const std::string err = captured([&] {
        drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup,
                                  frame_of({puppet(1, 0.0f, 0), puppet(3, 0.0f, 0)}, false), fe);
    });
    // Object 3 has no second value and is passed over in silence, as the empty output below
    // confirms.
    ASSERT_EQ(drawn.size(), 1u) << err;
    EXPECT_TRUE(err.empty()) << err;
    ASSERT_TRUE(store.objects.contains(1));
    EXPECT_EQ(store.objects.at(1).name, "fe/pup/head.fpm");
    ASSERT_TRUE(store.objects.at(1).skeleton && store.objects.at(1).face);
    EXPECT_FALSE(store.objects.contains(3)) << "value 0 names no model";
    // Sets are stored by file name and not by object, so puppets with the same set share one
    // entry.
    ASSERT_EQ(store.anim_sets.size(), 1u);
    EXPECT_TRUE(store.anim_sets.at("fe/pup/head.fas"));
    EXPECT_TRUE(seen(drawn)) << "at rest the quad covers the centre";

    // The jaw's channel moves the quad away; the transform moves it too.
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({puppet(1, 1.0f, 0)}, false), fe);
    // A weight of 1 moves the quad by the full 500 units of the morph, far out of view.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(store.objects.at(1).face->at_rest());
    EXPECT_FALSE(seen(drawn)) << "the morph moves the quad aside";
    // The previous frame left the jaw at weight 1, so this also shows that weights do not linger
    // when a frame brings none.
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({puppet(1, std::nullopt, 0)}, false), fe);
    EXPECT_TRUE(store.objects.at(1).face->at_rest()) << "no channels: the rest shape again";
    EXPECT_TRUE(seen(drawn));
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({puppet(1, 0.0f, 500)}, false), fe);
    EXPECT_FALSE(seen(drawn)) << "the skinned model is carried by its transform";

    // A set that cannot be read is marked once; its puppet is still drawn
    // at rest. Placed items come first whatever the lists' order.
    for (int k = 0; k < 3; ++k)
        drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup,
                                  frame_of({puppet(1, 0.0f, 0), puppet(2, 1.0f, 0)}, true), fe);
    ASSERT_EQ(store.anim_sets.size(), 2u);
    // The entry exists but is empty, which keeps the file from being tried again in the next two
    // frames.
    EXPECT_FALSE(store.anim_sets.at("fe/pup/gone.fas"));
    ASSERT_EQ(drawn.size(), 3u);
    // The list holds pointers to the models inside the store, so the addresses can be compared. It
    // also means that the list is good only as long as those entries stay.
    EXPECT_EQ(drawn[0], &*store.objects.at(0).gpu);
    EXPECT_EQ(drawn[1], &*store.objects.at(1).gpu);
    EXPECT_EQ(drawn[2], &*store.objects.at(2).gpu);
    // The frame gave this puppet a jaw weight of 1, which is ignored because it has no set.
    EXPECT_TRUE(store.objects.at(2).face->at_rest()) << "without its set the puppet has no channels";
    // One load each for objects 0, 1 and 2. Objects 1 and 2 use the same file but have a copy
    // each, since each is posed on its own.
    EXPECT_EQ(store.loads, 3u);

    // A frame item without a transform is skipped.
    kro_plix::FrameModel loose = puppet(1, 0.0f, 0);
    loose.uses_quaternion = false;
    // The object is known and its model loaded, so only the item's missing transform keeps it out
    // of the list.
    EXPECT_TRUE(fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({loose}, false), fe).empty());
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}

TEST(Fe3d, TheFrontEndsCardShowsInEveryModelsCardWindow) {
    REQUIRE_GPU(gpu);
    TempDir tmp;
    // The quad uses the texture name card_window, the one that the front end's card takes the
    // place of.
    write_bytes(tmp.path / "fe/gfx/board.fpm", kro_testkit::fpm_quads({"card_window"}));
    write_bytes(tmp.path / "fe/gfx/card_window.fsh", plain_fsh({250, 0, 0, 255}));
    write_bytes(tmp.path / "fe/cards/gold.fsh", plain_fsh({250, 250, 0, 255}));
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8UnormSrgb);

    std::vector<std::pair<std::string, std::string>> asked;
    fe3d::Resources lookup;
    // Returns the same model whatever the numbers, so the items below can leave their resource and
    // model unset.
    lookup.name = [](std::uint32_t, std::uint32_t) -> std::optional<std::string> { return "fe/gfx/board.fpm"; };
    lookup.card = [&](std::string_view record, std::string_view texture) -> std::optional<std::string> {
        asked.emplace_back(record, texture);
        if (texture == "gold") return "fe/cards/gold.fsh";
        // The lookup succeeds but the file was not written, so the failure comes from reading the
        // file and not from finding its name.
        if (texture == "torn") return "fe/cards/torn.fsh";  // no such file
        return std::nullopt;
    };
    kro_plix::FrontEnd fe;
    fe.objects.resize(2);
    const auto frame_of = [](std::vector<std::uint64_t> objects) {
        kro_plix::ScreenFrame frame;
        for (const std::uint64_t object : objects) {
            kro_plix::FrameItem3d item;
            item.object = object;
            item.position = {0, 0, 0, 1};
            frame.items3d.push_back(item);
        }
        return frame;
    };
    // Both pictures have red at 250, so red only proves that the quad is there. Green tells them
    // apart: 0 in the model's own window and 250 in the gold card.
    const auto green_at_centre = [&](const std::vector<const kro_render::GpuModel*>& drawn) {
        const auto px = centre_from_above(gpu, renderer, drawn);
        EXPECT_GT(px[0], 100) << "the quad is seen";
        return px[1] > 100;
    };

    // No request: the model's own red card window.
    Fe3dStore store;
    auto drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({0}), fe);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(green_at_centre(drawn));
    // Without a request the card lookup is not called at all.
    EXPECT_TRUE(asked.empty());

    // The gold card: shown at once, and in a model loaded later.
    fe.card_texture = std::pair{std::string("Cards"), std::string("gold")};
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({0}), fe);
    EXPECT_TRUE(green_at_centre(drawn));
    // A frame with object 1 alone, whose model is loaded only now, so the card has to be applied
    // on loading as well as when the request changes.
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({1}), fe);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(green_at_centre(drawn)) << "loaded after the card was set";
    // Neither the second frame nor the second model caused another lookup, so the answer is kept
    // for as long as the request stays the same.
    EXPECT_EQ(asked.size(), 1u) << "the request is looked up once";

    // A card that is not found: one line, the models' own windows again.
    fe.card_texture = std::pair{std::string("Cards"), std::string("lost")};
    std::string err = captured([&] {
        for (int k = 0; k < 2; ++k) drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({0}), fe);
    });
    EXPECT_EQ(count_of(err, "Skyvault card texture lost of Cards: not found\n"), 1u) << err;
    // The gold card was showing before, so a lookup that finds nothing has to take it away again.
    EXPECT_FALSE(green_at_centre(drawn));

    // A texture file that fails: one line, the card still recorded.
    fe.card_texture = std::pair{std::string("Cards"), std::string("torn")};
    err = captured([&] {
        for (int k = 0; k < 2; ++k) drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({0}), fe);
    });
    // The store holds the models of objects 0 and 1 and the card goes to both, although these
    // frames place only object 0. The second frame adds no further lines.
    EXPECT_EQ(count_of(err, "Skyvault card texture: "), 2u) << "once for each model: " << err;
    // The outer optional tells whether a card has been settled for this model, the inner one which
    // file, if any. Recording the failed file keeps it from being tried again each frame.
    EXPECT_EQ(store.objects.at(0).card, std::optional<std::optional<std::string>>(std::string("fe/cards/torn.fsh")));

    // The request goes: no card applies.
    fe.card_texture.reset();
    // Even with nothing requested the models have to be synced once more, because this call is
    // what puts their own windows back.
    drawn = fe3d::sync_models(store, gpu, renderer, *data, lookup, frame_of({0}), fe);
    EXPECT_FALSE(green_at_centre(drawn));
    EXPECT_FALSE(store.card);
    EXPECT_FALSE(gpu.fault()) << *gpu.fault();
}
