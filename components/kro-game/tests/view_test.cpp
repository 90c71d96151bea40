/*
 * Checks the model viewer's parts at three levels. Camera framing, clip time and clip choice are
 * called directly with worked numbers. The Shot tests write game data into a ShotWorld, run the
 * program on it as a child process, and judge its exit status, its messages and the PNG. ViewApp
 * is driven with made-up input events and time points, so its clock can be tested without waiting.
 * Shot tests that reach the GPU put a device check between the run and their other checks.
 */
#include "kro_game/commands/view.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "kro_assets/remaster.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/skl_writer.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"

namespace {

using namespace kro_game_test;
using kro_render::Vec3;

void expect_vec(const Vec3& got, const Vec3& want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << what << " " << k;
}

TEST(FrameCamera, BoundsYawPitchAndZoom) {
    // No model: the cube -1..1, radius sqrt(3).
    const float r = std::sqrt(3.0f);
    // 0.342020124 is the sine of 20 degrees, half of the 40 degree field of view (0.6981317
    // radians). A sphere of radius r at distance r / sin(20) just touches the edges of the view:
    // 1.7321 / 0.3420 is about 5.064.
    const float d = r / 0.342020124f;
    auto cam = kro_game::frame_camera(std::nullopt, 0.0f, 0.0f, 1.0f);
    // Yaw 0 puts the eye on the negative z side, looking towards positive z.
    expect_vec(cam.eye, {0, 0, -d}, "eye");
    expect_vec(cam.target, {0, 0, 0}, "target");
    expect_vec(cam.up, {0, 1, 0}, "up");
    EXPECT_FLOAT_EQ(cam.fovy, 0.6981317f);
    EXPECT_FLOAT_EQ(cam.near, 0.01f * d);
    // For the cube this is 4 * 1.7321 + 5.0642, about 11.99, beyond the far side of the model.
    EXPECT_FLOAT_EQ(cam.far, 4.0f * r + d);

    // The box runs from x 0 to 2, so its centre is 1 and its radius 1. Zoom 2 halves the distance:
    // 0.5 / 0.3420 is about 1.462, and yaw 90 lays it along x, which puts the eye at x = 2.462.
    cam = kro_game::frame_camera(std::pair{Vec3{0, 0, 0}, Vec3{2, 0, 0}}, 90.0f, 0.0f, 2.0f);
    expect_vec(cam.target, {1, 0, 0}, "centre");
    expect_vec(cam.eye, {1 + 0.5f / 0.342020124f, 0, 0}, "eye at yaw 90, zoom 2");

    // A box of no size would put the eye on the target, so the radius has a floor of 0.001. At
    // pitch 90 the eye is straight above, where an up of (0, 1, 0) would lie along the line of
    // sight; up has turned to z with the camera.
    cam = kro_game::frame_camera(std::pair{Vec3{0, 0, 0}, Vec3{0, 0, 0}}, 0.0f, 90.0f, 1.0f);
    expect_vec(cam.up, {0, 0, 1}, "up at pitch 90");
    EXPECT_NEAR(cam.eye[1], 0.001f / 0.342020124f, 1e-6) << "radius at least 0.001";
}

TEST(ViewClips, FrameTimeLoopsAndClipChoice) {
    kro_anim::Clip ten;
    ten.end = 10;
    ten.rate = 20.0f;
    // Ten frames at 20 a second loop every half second. -0.25 s is frame -5, which wraps to 5 and
    // does not stay negative; 0.6 s is frame 12, which wraps to 2.
    EXPECT_DOUBLE_EQ(kro_game::clip_frame_time(&ten, -0.25), 5.0);
    EXPECT_DOUBLE_EQ(kro_game::clip_frame_time(&ten, 0.6), 2.0);
    // A clip without length has no loop to wrap into, so any time gives frame 0, as does having no
    // clip.
    kro_anim::Clip empty;
    empty.rate = 30.0f;
    EXPECT_EQ(kro_game::clip_frame_time(&empty, 3.0), 0.0);
    EXPECT_EQ(kro_game::clip_frame_time(nullptr, 3.0), 0.0);

    std::vector<kro_anim::Clip> clips(3);
    clips[0].name = "walk";
    clips[1].name = "run";
    clips[2].name = "3";
    // A number is tried as an index first: "2" picks the clip at index 2, which happens to be
    // named "3". Only when no such index exists is the text compared with the names, without
    // regard to case. A lone "+" and a negative number match nothing here.
    EXPECT_EQ(kro_game::choose_clip(clips, "2"), 2u);
    EXPECT_EQ(kro_game::choose_clip(clips, "+2"), 2u);
    EXPECT_EQ(kro_game::choose_clip(clips, "3"), 2u);  // no index 3: the clip named 3
    EXPECT_EQ(kro_game::choose_clip(clips, "RUN"), 1u);
    EXPECT_EQ(kro_game::choose_clip(clips, "-1"), std::nullopt);
    EXPECT_EQ(kro_game::choose_clip(clips, "+"), std::nullopt);
    EXPECT_EQ(kro_game::choose_clip(clips, "jump"), std::nullopt);
}

// Like any struct, this one initialises its members in order, so tmp must come before data and
// env, which use its path.
struct ShotWorld {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    ShotWorld() {
        write_stadium(data, "demo");
        // Mesa's CPU device keeps allocations until it is unloaded at exit,
        // which the leak checker of a sanitized build would count.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        // Passes on the settings that tell the Vulkan loader and the linker where to look, so that
        // the child finds the same driver as the test. Variables that are not set are left out,
        // not passed as empty.
        for (const char* name : {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "LD_LIBRARY_PATH"})
            if (const char* v = std::getenv(name)) env[name] = v;
    }
};


TEST(Shot, WritesAPictureOfTheModelAndAsksForOutOnlyAfterDrawing) {
    ShotWorld w;
    const fs::path out = w.tmp.path / "m.png";
    const std::string model = "stadium/demo/gfx/stadium.fpm";
    const Outcome r = run_game({"--data", w.data.string(), "shot", model, "--out", out.string(), "--size", "64x48"},
                               w.env);
    // The condition is false only when the run failed and its messages say there is no adapter. A
    // run that failed for another reason goes on to the check below and is reported there with its
    // error text.
    KRO_REQUIRE_DEVICE(r.status == 0 || !kro_testkit::says_no_adapter(r.err), r.err);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], model + ": 2 meshes, 2 materials (0 without texture), skeleton none");
    EXPECT_TRUE(lines[1].starts_with("adapter: ")) << lines[1];
    EXPECT_EQ(lines[2], "wrote " + out.string());
    const std::string png = read_text(out);
    // The checks below read the bytes up to index 23, so the file must be at least that long
    // before they run.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // PNG stores numbers with the highest byte first. After the 8-byte signature come the chunk's
    // length and the name IHDR, 4 bytes each, so the width is at 16 and the height at 20. The cast
    // to unsigned char keeps bytes above 127 from turning negative before the shift.
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 64u);
    EXPECT_EQ(be32(20), 48u);

    // Status 2 with the usage text marks a wrong command line. The adapter line in the same output
    // shows that the device was opened before the missing --out was reported.
    const Outcome no_out = run_game({"--data", w.data.string(), "shot", model, "--size", "8x8"}, w.env);
    EXPECT_EQ(no_out.status, 2);
    EXPECT_NE(no_out.err.find("adapter: "), std::string::npos) << no_out.err;
    EXPECT_NE(no_out.err.find("\nkro-game: shot: needs --out FILE.png\nusage:\n"), std::string::npos) << no_out.err;
}

TEST(Shot, OneModelNamedManyTimesSharesTheScenesDrawWork) {
    // Nine copies of a model under one model's cap: the copy that would take
    // the picture past the scene's cap is left out with one line.
    ShotWorld w;
    // Eight copies fit under 2,097,152 triangles and nine do not, so one copy must hold from
    // 233,017 to 262,144. A change to the model's size outside that range would break the counts
    // below.
    write_bytes(w.data / "big.fpm", strips_fpm(4, "mat"));
    std::vector<std::string> args = {"--data", w.data.string(), "shot"};
    for (int i = 0; i < 9; ++i) args.push_back("big.fpm");
    args.insert(args.end(), {"--size", "16x16", "--out", (w.tmp.path / "big.png").string()});
    const Outcome r = run_game(args, w.env);
    KRO_REQUIRE_DEVICE(r.status == 0 || !kro_testkit::says_no_adapter(r.err), r.err);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.err);
    // One line for the copy left out, eight for the copies that loaded, one for the coverage and
    // two more that this test does not look at.
    ASSERT_EQ(lines.size(), 12u) << r.err;
    // The refusal comes before the summaries of the copies that were kept.
    EXPECT_EQ(lines[0], "big.fpm: the scene's models hold more than 2097152 triangles: not drawn");
    for (std::size_t i = 1; i < 9; ++i) EXPECT_TRUE(lines[i].starts_with("big.fpm: 4 meshes")) << lines[i];
    // Each copy's strips cover its triangle 131,066 times: the frame leaves them out, told once.
    EXPECT_EQ(lines[10], "big.fpm: its triangles would cover the frame more than 64 times: not drawn");
}

TEST(Shot, TheModelsPicturesAreOneLoad) {
    // Five big pictures on one model pass a load's texels: the shot stops
    // at the one past them with the load's line, where it held them all.
    ShotWorld w;
    write_bytes(w.data / "walls.fpm", kro_testkit::fpm_quads({"w0", "w1", "w2", "w3", "w4"}));
    // Each picture has 16,777,216 texels. Four make 67,108,864 and the fifth brings the sum to
    // 83,886,080, so the line names w4, the last one.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(kro_testkit::write_sparse_fsh(w.data / fmt::format("w{}.fsh", i), 4096, 4096));
    const Outcome r =
        run_game({"--data", w.data.string(), "shot", "walls.fpm", "--size", "16x16", "--out", (w.tmp.path / "w.png").string()},
                 w.env);
    KRO_REQUIRE_DEVICE(r.status == 1 || !kro_testkit::says_no_adapter(r.err), r.err);
    // Going over the texel limit fails the shot, unlike the triangle limits, which leave the model
    // out and still write a picture.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(fmt::format("w4.fsh: left out: the view holds more than {} texels of pictures",
                                     kro_formats::MAX_LOAD_TEXELS)),
              std::string::npos)
        << r.err;
}

TEST(Shot, AModelThatWouldCoverTheFrameThousandsOfTimesIsLeftOut) {
    // Four strips of 65,535 indices over one 100 m triangle: within the
    // triangle caps, but each frame would fill its picture 131,066 times.
    // Left out with one line, the picture shows the clear colour.
    ShotWorld w;
    kro_testkit::FpmMeshPlan strip;
    for (int i = 0; i < 3; ++i) {
        kro_testkit::FpmVertex v;
        v.position = {i == 1 ? 100.0f : 0.0f, 0, i == 2 ? 100.0f : 0.0f};
        strip.vertices.push_back(v);
    }
    // The indices repeat 0, 1, 2, so every run of three is the same triangle again. A strip of
    // 65,535 indices makes 65,533 triangles, and the four meshes 262,132, well below the scene's
    // 2,097,152.
    for (std::size_t i = 0; i < 65535; ++i) strip.strip.push_back(static_cast<std::uint16_t>(i % 3));
    write_bytes(w.data / "fill.fpm", kro_testkit::build_fpm(kro_testkit::fpm_of_meshes(
                                         std::vector<kro_testkit::FpmMeshPlan>(4, strip), {{"mat"}})));
    const fs::path out = w.tmp.path / "fill.png";
    const Outcome r = run_game({"--data", w.data.string(), "shot", "fill.fpm", "--pitch", "60", "--size", "64x64",
                                "--out", out.string()},
                               w.env);
    KRO_REQUIRE_DEVICE(r.status == 0 || !kro_testkit::says_no_adapter(r.err), r.err);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("fill.fpm: its triangles would cover the frame more than 64 times: not drawn\n"),
              std::string::npos)
        << r.err;
    auto picture = kro_assets::remaster::read_png(out, 1u << 20);
    ASSERT_TRUE(picture) << picture.error();
    const auto& px = picture->levels[0];
    // The pixel at column 32, row 32 of the 64 wide picture, at four bytes a pixel: byte 8,320.
    // With nothing drawn it has the colour of the corner pixel at byte 0.
    const std::size_t centre = (32 * 64 + 32) * 4;
    EXPECT_EQ(px[centre], px[0]);
    EXPECT_EQ(px[centre + 1], px[1]);
    EXPECT_EQ(px[centre + 2], px[2]);
}

TEST(Shot, DrawsAnEditedModelExportedFromTheGame) {
    ShotWorld w;
    kro_testkit::SklPlan rig;
    rig.bones.push_back({.name = "root"});
    write_bytes(w.data / "rig" / "one.skl", kro_testkit::build_skl(rig));
    const std::string model = "stadium/demo/gfx/stadium.fpm";
    // The edited model comes from the program's own export, so this test also breaks when export
    // changes its folders: the file lies under models/ at the model's game path, with .glb in
    // place of .fpm.
    const Outcome exported =
        run_game({"--data", w.data.string(), "export", model, "--out", (w.tmp.path / "ex").string()}, w.env);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const fs::path glb = w.tmp.path / "ex" / "models" / "stadium" / "demo" / "gfx" / "stadium.glb";
    ASSERT_TRUE(fs::exists(glb)) << exported.out;
    const fs::path out = w.tmp.path / "e.png";
    // The skeleton is given although the model has no bones, to show that naming one does not make
    // an unskinned model skinned. --tex-from names the game model the edited file was made from.
    const Outcome r = run_game({"--data", w.data.string(), "shot", glb.string(), "--skeleton", "rig/one.skl",
                                "--tex-from", model, "--out", out.string(), "--size", "32x32"},
                               w.env);
    KRO_REQUIRE_DEVICE(r.status == 0 || !kro_testkit::says_no_adapter(r.err), r.err);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_TRUE(lines[0].starts_with(glb.string() + ": edited model; heaviest-joint skinning (")) << lines[0];
    EXPECT_NE(r.err.find(": 2 meshes, 2 materials"), std::string::npos) << r.err;
    // The export of a model without bones holds no skin: it stays unskinned.
    EXPECT_NE(r.err.find("(0 without texture), skeleton none"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n  texture from the file: pitch (4x2)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wrote " + out.string()), std::string::npos) << r.err;
    EXPECT_EQ(read_text(out).substr(1, 3), "PNG");
}

#ifdef KRO_DEMODATA_PATH
// The demo keeper's head morph raises the strip's far end by a quarter unit:
// its "grin" clip holds the rest pose while the morph's weight rises to 1 by
// frame 10, so a shot in it shows that end higher than the rest pose does.
TEST(Shot, TheClipsFaceMorphMovesTheHeadsVertices) {
    ShotWorld w;
    // The demo data is written by a separate program, run through the shell; the single quotes
    // keep paths with spaces in one piece.
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, w.data.string()).c_str()), 0);
    const std::string keeper = "Data/Players/Keeper/Keeper.fpm", set = "Data/Players/Keeper/Keeper_Rig.fas";
    const struct {
        std::vector<std::string> args;
        bool raised;
    } cases[] = {
        {{}, false},
        {{"--anim", set, "--clip", "grin", "--time", "0"}, false},  // weight 0: the rest positions
        {{"--anim", set, "--clip", "grin", "--time", "0.5"}, true},
    };
    std::optional<std::vector<std::uint8_t>> rest;
    for (const auto& c : cases) {
        const fs::path out = w.tmp.path / "k.png";
        std::vector<std::string> args = {"--data", w.data.string(), "shot", keeper, "--out", out.string(), "--size", "320x240"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run_game(args, w.env);
        KRO_REQUIRE_DEVICE(r.status == 0 || !kro_testkit::says_no_adapter(r.err), r.err);
        ASSERT_EQ(r.status, 0) << r.err;
        auto image = kro_assets::remaster::read_png(out);
        ASSERT_TRUE(image) << image.error();
        const auto& px = image->levels[0];
        // Whether the model covers a pixel: it differs from the background corner.
        const auto covered = [&](std::size_t x, std::size_t y) {
            const std::size_t i = (y * 320 + x) * 4;
            int d = 0;
            for (std::size_t k = 0; k < 3; ++k) d += std::abs(int{px[i + k]} - int{px[k]});
            return d > 40;
        };
        const std::string what = c.args.empty() ? "no clip" : c.args.back();
        // The two places at column 245 swap: when the end is raised, row 75 is covered and row 180
        // is bare, and otherwise the reverse. The third point stays covered in all cases, so a
        // model that moved or vanished as a whole would fail.
        EXPECT_EQ(covered(245, 75), c.raised) << what << ": above the far end's rest place";
        EXPECT_EQ(covered(245, 180), !c.raised) << what << ": the far end's rest place, low";
        EXPECT_TRUE(covered(130, 110)) << what << ": the near end stays";
        // Copies the pixels, since the decoded image is gone at the end of each round. At weight 0
        // the picture must equal the rest pose byte for byte, not just at the three points.
        if (!rest) rest = px;
        else if (!c.raised) EXPECT_EQ(px, *rest) << what << ": the rest pose";
    }
}
#endif

// A disc texture that does not read is said once, with its file and error,
// by the commands that draw or export the model without it.
TEST(Shot, ABrokenDiscTextureIsNamedWithItsError) {
    ShotWorld w;
    write_text(w.data / "stadium/demo/gfx/pitch.fsh", "SHPI cut short");
    const std::string model = "stadium/demo/gfx/stadium.fpm";
    // --anim on a model without bones ends the run before a device is needed, so this test works
    // on machines without a GPU. The texture's error has been printed by then, and the third line
    // is the fatal one.
    Outcome r = run_game({"--data", w.data.string(), "shot", model, "--anim", "a.fas", "--out", "x.png"}, w.env,
                         w.tmp.path);
    EXPECT_EQ(r.status, 1);
    auto lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    // The model still loads with both of its materials; only the count without texture goes from 0
    // to 1.
    EXPECT_EQ(lines[0], model + ": 2 meshes, 2 materials (1 without texture), skeleton none");
    EXPECT_TRUE(lines[1].starts_with("stadium/demo/gfx/pitch.fsh: ")) << lines[1];
    // Something must follow the file name, so an empty error text would fail here.
    EXPECT_GT(lines[1].size(), std::string("stadium/demo/gfx/pitch.fsh: ").size());

    r = run_game({"--data", w.data.string(), "export", model, "--out", (w.tmp.path / "ex").string()}, w.env, w.tmp.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // Export repeats the same file and error word for word, but in its normal output, and still
    // succeeds: a missing texture does not stop the model from being written.
    EXPECT_NE(r.out.find("\n  " + lines[1] + ": its texture did not read; written untextured\n"), std::string::npos)
        << r.out;
}

TEST(Shot, FailuresBeforeTheGpuAreFatal) {
    ShotWorld w;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // None of these runs gets as far as the GPU, so there is no device check and the error text
    // can be compared whole. A game path is looked up in the data, while a .glb path is opened on
    // disk and gives the system's error.
    const Case cases[] = {
        {{"shot", "gone.fpm", "--out", "x.png"}, "kro-game: gone.fpm: not found in the game data\n"},
        // An edited file on disk, whatever the case of its extension.
        {{"shot", "none.GLB", "--out", "x.png"}, "kro-game: none.GLB: No such file or directory\n"},
        {{"shot", "stadium/demo/gfx/stadium.fpm", "--anim", "a.fas", "--out", "x.png"},
         "stadium/demo/gfx/stadium.fpm: 2 meshes, 2 materials (0 without texture), skeleton none\n"
         "kro-game: --anim needs a skinned model\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--data", w.data.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run_game(args, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << fmt_args(args);
        EXPECT_EQ(r.err, c.err) << fmt_args(args);
        // x.png is relative and so would be written in the working folder passed to run_game.
        EXPECT_FALSE(fs::exists(w.tmp.path / "x.png"));
    }
}

}  // namespace

namespace {

using Clock = kro_game::ViewApp::Clock;

// Three clips of 10 frames at 30 a second, enough for stepping past either end of the list to be
// told apart from stepping to a neighbour.
kro_game::ViewModels three_clips() {
    kro_game::ViewModels m;
    m.clips.resize(3);
    const char* names[] = {"walk", "run", "fly"};
    for (int i = 0; i < 3; ++i) {
        m.clips[i].name = names[i];
        m.clips[i].end = 10;
        m.clips[i].rate = 30.0f;
    }
    return m;
}

TEST(ViewApp, DragWheelAndClipKeys) {
    const kro_game::Args args;
    const auto t0 = Clock::now();
    kro_game::ViewApp app(three_clips(), args, t0);
    EXPECT_EQ(app.yaw(), 30.0f);
    EXPECT_EQ(app.pitch(), 15.0f);
    app.cursor_moved(100, 100);
    app.left_button(true);
    // Ten pixels to the right take yaw from 30 to 27, 0.3 degrees a pixel. The 900 pixels down
    // would carry pitch far past the vertical, so it stops at 89, short of straight down.
    app.cursor_moved(110, 1000);  // far down: pitch held at 89
    EXPECT_FLOAT_EQ(app.yaw(), 27.0f);
    EXPECT_EQ(app.pitch(), 89.0f);
    app.left_button(false);
    // With the button up, moving the cursor no longer turns the camera.
    app.cursor_moved(0, 0);
    EXPECT_EQ(app.pitch(), 89.0f);
    // Without a line count the pixels are used, at 40 to a line. Each line multiplies the zoom by
    // 1.1, so two give 1.21.
    app.wheel(std::nullopt, 80.0);  // 80 pixels are two lines
    EXPECT_NEAR(app.zoom(), 1.21f, 1e-5);
    // About 40 steps of 1.1 reach the limit of 50 and about 73 lead from there down to 0.05, so
    // both loops run well past the ends of the range.
    for (int i = 0; i < 200; ++i) app.wheel(1.0, 0.0);
    EXPECT_EQ(app.zoom(), 50.0f);
    for (int i = 0; i < 400; ++i) app.wheel(-1.0, 0.0);
    EXPECT_EQ(app.zoom(), 0.05f);

    testing::internal::CaptureStderr();
    // One step back from the first clip wraps to the last, index 2. The return value is the window
    // title, while the clip's details go to stderr, which is why that is captured.
    EXPECT_EQ(app.select_clip(-1, t0), "KRO viewer: fly");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "clip 2 (fly), 10 frames at 30 fps\n");
    // Paused, then the next clip: its first frame, still paused; Space plays it from its start.
    app.toggle_pause(t0 + std::chrono::seconds(2));
    // The clip began at t0 and was paused 2 seconds later, so its time stands at 2 however late it
    // is asked. It is in seconds and not wrapped to the clip's third of a second.
    EXPECT_DOUBLE_EQ(app.time(t0 + std::chrono::seconds(5)), 2.0);
    testing::internal::CaptureStderr();
    // One step on from index 2 wraps to 0. Choosing a clip sets its time to 0 but leaves the pause
    // as it was.
    EXPECT_EQ(app.select_clip(1, t0 + std::chrono::seconds(6)), "KRO viewer: walk");
    // Ends the capture and drops the text; a capture left open would make a later one fail.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app.paused());
    EXPECT_EQ(app.time(t0 + std::chrono::seconds(9)), 0.0);
    app.toggle_pause(t0 + std::chrono::seconds(10));
    // Played from second 10, the clip is at 1 by second 11: the time spent paused is not counted.
    EXPECT_NEAR(app.time(t0 + std::chrono::seconds(11)), 1.0, 1e-6);

    kro_game::ViewApp none(kro_game::ViewModels{}, args, t0);
    // With no clips there is nothing to step through, and the title stays without a clip name.
    EXPECT_EQ(none.select_clip(1, t0), "KRO viewer");
}

}  // namespace
