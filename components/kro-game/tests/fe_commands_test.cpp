/*
 * Tests the helpers behind the screen and fe commands by calling them directly, then runs both
 * commands whole. The direct tests cover tick counts, scripted button presses, number parsing, PNG
 * saving and the text written to stderr, and need no graphics device. The whole-command tests are
 * built only when KRO_DEMODATA_PATH is defined: a fixture makes one set of demo data for the
 * suite, run() hands it to run_game, and the tests judge the exit status, the stderr lines and the
 * files left behind. Those tests share one folder, so a file name used in one test is visible to
 * the next, and tests that draw ask missing_gpu() first.
 */
#include "kro_game/commands/fe_commands.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fe_fixture.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_game/frontend/fe_png.hpp"
#include "kro_game/frontend/fe_resources.hpp"
#include "kro_os/file.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/picture_check.hpp"
#include "kro_testkit/png_writer.hpp"

namespace {

using namespace kro_game;
using namespace kro_game_test;

// Copies the file's characters into unsigned bytes, so a saved file can be compared with a byte
// buffer or with another file, zero bytes included.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    const std::string s = read_text(p);
    return {s.begin(), s.end()};
}

// Returns an empty string when a headless device can be made, otherwise the reason it can't. The
// result of dlopen is ignored on purpose of the check that follows: without Mesa's software Vulkan
// driver another driver may still serve. RTLD_NODELETE keeps the library mapped for the rest of
// the process, even after a later dlclose.
std::string missing_gpu() {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    return gpu ? std::string() : gpu.error().to_string();
}

}  // namespace

// The rows fix the rate at 24 ticks a second: 3.0 s gives 72. A positive time too short for one
// tick still gives one, so 0.01 s (0.24 of a tick) is 1. Zero, negative times and NaN fall back to
// 48 ticks, which is two seconds. Negative infinity belongs to that group, while positive infinity
// and 1e300 stop at MAX_FE_TICKS.
TEST(FeCommands, TicksOfTheTimeAreAtLeastOneAndCapped) {
    const struct {
        double seconds;
        std::uint64_t ticks;
    } cases[] = {{0.0, 48},        {-3.0, 48}, {NAN, 48}, {0.01, 1}, {3.0, 72}, {1.0 / 24.0, 1},
                 {1e300, MAX_FE_TICKS}, {INFINITY, MAX_FE_TICKS}, {-INFINITY, 48}};
    for (const auto& c : cases) EXPECT_EQ(fe_ticks(c.seconds), c.ticks) << c.seconds;
}

// Each item yields two changes: value 1 on its own tick and value 0 on the tick after, so
// "10:Choose" speaks at 10 and 11 and at no other tick tried here. Items that share a tick come
// back in the order of the text.
TEST(FeCommands, ScriptedPadsPressOnTheirTickAndReleaseOnTheNext) {
    using B = PadButton;
    using Changes = std::vector<std::pair<PadButton, std::uint16_t>>;
    EXPECT_EQ(pad_changes("10:Choose,20:Down", 10), (Changes{{B::Choose, 1}}));
    EXPECT_EQ(pad_changes("10:Choose,20:Down", 11), (Changes{{B::Choose, 0}}));
    EXPECT_EQ(pad_changes("10:Choose,20:Down", 20), (Changes{{B::Down, 1}}));
    EXPECT_EQ(pad_changes("5:Choose,5:Cancel", 5), (Changes{{B::Choose, 1}, {B::Cancel, 1}}));
    // The tick may carry spaces around it and a leading plus sign; the button name gets no such
    // leeway, as the list below shows.
    EXPECT_EQ(pad_changes(" +7 :Up", 7), (Changes{{B::Up, 1}}));
    // Another letter case, a space after the colon, no colon, a bad tick: nothing.
    for (const char* text : {"3:choose", "3: Choose", "3Choose", "x:Choose", "-3:Choose", ""})
        EXPECT_TRUE(pad_changes(text, 3).empty()) << text;
    // The release belongs to the tick after the press, and for the largest 64-bit tick that sum
    // wraps to 0. Tick 0 must stay empty, or a press that is never reached would send a release at
    // the start.
    const std::string last = fmt::format("{}:Up", std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(pad_changes(last, 0).empty());
}

// Companion of pad_changes: it returns nothing when every item is usable, and otherwise one line
// that quotes the skipped items and states the accepted form.
TEST(FeCommands, ScriptedPadItemsThatAreSkippedAreToldInOneLine) {
    EXPECT_EQ(pad_changes_skipped("10:Choose,20:Down"), std::nullopt);
    EXPECT_EQ(pad_changes_skipped("10:Choose,"), std::nullopt);  // an empty item is no item
    EXPECT_EQ(pad_changes_skipped("5:Bogus,x:y"),
              std::optional<std::string>("KRO_PADS: \"5:Bogus\", \"x:y\" skipped: each item is TICK:BUTTON, the "
                                         "button one of Up, Down, Left, Right, Choose, Cancel"));
    // Twenty bad items, ticks 0 to 19: the first eight are quoted, up to "7:Nope", and the other
    // twelve are only counted, which keeps the line short however long the variable is.
    std::string many;
    for (int k = 0; k < 20; ++k) many += fmt::format("{}:Nope,", k);
    const auto line = pad_changes_skipped(many);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"7:Nope\" and 12 more skipped"), std::string::npos) << *line;
    // The escape byte in the item has to come out as the four characters \x1b. Printed raw, it
    // would start a terminal control sequence and clear the screen.
    EXPECT_EQ(pad_changes_skipped("1:\x1b[2J"),
              std::optional<std::string>("KRO_PADS: \"1:\\x1b[2J\" skipped: each item is TICK:BUTTON, the button one "
                                         "of Up, Down, Left, Right, Choose, Cancel"));
}

// A press falls on tick 35 and its release on 36, and the next press on 71, which is 35 + 36. The
// optional limit is exclusive: with 36 the press at 35 still happens, with 35 it doesn't. When the
// first argument is false there are no presses at all.
TEST(FeCommands, BootPressesEveryThirtySixTicksBelowTheLimit) {
    EXPECT_EQ(boot_press(true, std::nullopt, 35), std::optional<std::uint16_t>(1));
    EXPECT_EQ(boot_press(true, std::nullopt, 36), std::optional<std::uint16_t>(0));
    EXPECT_EQ(boot_press(true, std::nullopt, 71), std::optional<std::uint16_t>(1));
    EXPECT_EQ(boot_press(true, 36, 35), std::optional<std::uint16_t>(1));
    EXPECT_EQ(boot_press(true, 35, 35), std::nullopt);
    EXPECT_EQ(boot_press(false, std::nullopt, 35), std::nullopt);
    // A single leading plus is accepted, but digits must follow it, and a fraction is refused
    // rather than cut to 3.
    EXPECT_EQ(whole_number("+36"), std::optional<std::uint64_t>(36));
    EXPECT_EQ(whole_number("3.5"), std::nullopt);
    EXPECT_EQ(whole_number("+"), std::nullopt);
}

// In these rows the first value is a single bit: bit a - 1 for 1 and 30, and bit a - 33 for 33, 41
// and 42, so 42 gives bit 9, 0x200. For 31 and 32 it is all ones, and for 0 it is 0. The second
// value is bit b - 1 for 1 to 5 and 11, so 11 gives 1 << 10, and all ones for 0 and 12.
TEST(FeCommands, ChallengeSpeechValuesAndBriefPairs) {
    constexpr std::uint32_t ALL = 0xFFFFFFFF;
    const struct {
        std::uint32_t a, b;
        std::array<std::uint32_t, 3> values;
    } cases[] = {{0, 0, {0, ALL, ALL}},       {42, 1, {0x200, 1, 1}},      {1, 2, {1, 2, 0x20}},
                 {30, 11, {1u << 29, 1u << 10, 0x20}}, {33, 3, {1, 4, 0x20}}, {41, 4, {1u << 8, 8, 1}},
                 {31, 12, {ALL, ALL, ALL}}, {32, 5, {ALL, 16, 1}}};
    for (const auto& c : cases) EXPECT_EQ(challenge_speech_values(c.a, c.b), c.values) << c.a << "," << c.b;

    // Parts that are not numbers are dropped before counting, so "3,x,5" still makes the pair 3
    // and 5. Exactly two numbers must remain: one or three give nothing.
    EXPECT_EQ(brief_pair("3,x,5"), (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{3, 5}}));
    EXPECT_EQ(brief_pair(" 2 , 9 "), (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{2, 9}}));
    EXPECT_FALSE(brief_pair("3"));
    EXPECT_FALSE(brief_pair("1,2,3"));
}

// The picture's own size joins the list only if it isn't there yet: 1280 x 720 makes six entries,
// while 800 x 600 is already present and leaves five. The order goes by width first, which is why
// 1152 x 864 stands before 1280 x 720 although it is taller.
TEST(FeCommands, DisplayModesAreTheStandardSizesAndThePictureSorted) {
    const auto modes = picture_display_modes(1280, 720);
    ASSERT_EQ(modes.size(), 6u);
    EXPECT_EQ(modes[3], (std::array<std::uint32_t, 3>{1152, 864, 32}));
    EXPECT_EQ(modes[4], (std::array<std::uint32_t, 3>{1280, 720, 32}));
    EXPECT_EQ(picture_display_modes(800, 600).size(), 5u);
}

TEST(FeCommands, StretchOnlyForExactlyOne) {
    const struct {
        const char* value;
        bool stretched;
    } cases[] = {{"1", true}, {"1 ", false}, {"10", false}, {"yes", false}, {nullptr, false}};
    for (const auto& c : cases) {
        // The variable has to be in place before fe_visible_rect is called, and it holds for this
        // pass of the loop only. The whole 512 x 512 rectangle is the stretched result; the
        // comparison is on the exact text, so "1 " with a trailing space does not count.
        ScopedEnv e("KRO_STRETCH_SCREEN", c.value);
        const auto rect = fe_visible_rect(1280, 720);
        EXPECT_EQ(rect == (std::array<float, 4>{0, 0, 512, 512}), c.stretched) << (c.value ? c.value : "unset");
    }
}

TEST(SavePng, EveryPixelIsOpaqueAndTheFileDecodesToThePixels) {
    TempDir tmp;
    const fs::path p = tmp.path / "a.png";
    // Two RGBA pixels with alpha 0 and 7. Both must read back with alpha 255 while their colours
    // stay as they are, since a transparent pixel would otherwise show whatever lies behind the
    // picture.
    std::vector<std::uint8_t> px = {10, 20, 30, 0, 40, 50, 60, 7};
    std::vector<std::uint8_t> saved;
    // Keeps a copy of the bytes it is handed and then really saves them, so the test can show that
    // the file holds exactly what the encoder passed on.
    const PngSaver save = [&](const fs::path& path,
                              std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        saved.assign(bytes.begin(), bytes.end());
        return kro_os::save(path, bytes);
    };
    ASSERT_TRUE(try_save_png(p, 2, 1, px, save));
    EXPECT_EQ(file_bytes(p), saved);
    auto back = kro_assets::remaster::read_png(p);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->levels[0], (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST(SavePng, FailuresOfEveryStepAreErrorsAndLeaveNoPicture) {
    TempDir tmp;
    // Stands in for a disk without space: it writes nothing and returns an error, which
    // try_save_png must pass on with its text unchanged.
    const PngSaver full = [](const fs::path& path, std::span<const std::uint8_t>) -> std::expected<void, std::string> {
        return std::unexpected(fmt::format("{}: No space left on device", path.string()));
    };
    const std::vector<std::uint8_t> px(16, 9);
    // A full disk, at the end of the file as at its start.
    auto r = try_save_png(tmp.path / "full.png", 2, 2, px, full);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (tmp.path / "full.png").string() + ": No space left on device");
    // A folder that does not exist.
    r = try_save_png(tmp.path / "none/a.png", 2, 2, px);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with((tmp.path / "none/a.png").string() + ": ")) << r.error();
    // A buffer that is not width x height x 4: the encoder's error; no file.
    r = try_save_png(tmp.path / "short.png", 3, 2, px);
    // 3 x 2 pixels need 24 bytes and the buffer holds 16. The size has to be checked before
    // anything is written, or a broken file would stay behind.
    EXPECT_FALSE(r);
    EXPECT_FALSE(fs::exists(tmp.path / "short.png"));
    // A FIFO (as a device) is not replaced.
    const fs::path fifo = tmp.path / "fifo.png";
    // A plain open for writing on a FIFO without a reader blocks, so the kind of file must be
    // found out before such an open. The last check shows that no regular file was renamed over
    // it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r = try_save_png(fifo, 2, 2, px);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fifo.string() + ": not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(FeFrames, CountsLineAndViewDebugForm) {
    kro_plix::ScreenFrame frame;
    frame.sprites.resize(3);
    frame.texts.resize(2);
    frame.particles.resize(1);
    EXPECT_EQ(frame_counts_line(frame), "3 sprites, 2 text runs, 0 models, 0 puppets, 1 particles");
    // The view is an array of 32-bit words holding float bits, hence the bit casts. Word 0 comes
    // out as the eye's x and word 15 as fov_y; the words left at zero print as 0.0, as whole
    // numbers keep their decimal.
    kro_plix::CameraView w{};
    w[0] = std::bit_cast<std::uint32_t>(1.5f);
    w[15] = std::bit_cast<std::uint32_t>(45.0f);
    const std::string text = view_debug_text(w);
    EXPECT_TRUE(text.starts_with("View {\n    eye: [\n        1.5,\n        0.0,\n")) << text;
    EXPECT_NE(text.find("\n    fov_y: 45.0,\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("    focus: [\n        0.0,\n        0.0,\n    ],\n}")) << text;
}

TEST(FeResources, FontAndTextureListsThatAreMissingOrBadLeaveTheDiscs) {
    TempDir tmp;
    // Capturing starts before the first call and ends at GetCapturedStderr. The checks between are
    // EXPECTs, so a failing one can't leave the test with stderr still captured.
    testing::internal::CaptureStderr();
    const fs::path missing[] = {tmp.path / "fonts.txt"};
    EXPECT_FALSE(load_font_lists(missing, true));
    EXPECT_FALSE(load_font_lists(missing, false));
    EXPECT_FALSE(load_font_lists({}, true));
    write_text(tmp.path / "bad.txt", "this is not a texture list line\n");
    const fs::path bad[] = {tmp.path / "bad.txt"};
    EXPECT_FALSE(build_texture_replacements(bad, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_of(err).front(), missing[0].string() + ": no such list; the disc's fonts are drawn") << err;
    EXPECT_TRUE(lines_of(err).back().ends_with("; the disc's textures are drawn")) << err;
    // Four calls give two lines: the three font calls produce one between them and the texture
    // list the other. A missing list is therefore not reported again by every call.
    EXPECT_EQ(lines_of(err).size(), 2u) << err;
}

#ifdef KRO_DEMODATA_PATH
// The demo front end through the screen and fe commands: their lines, the
// picture, the speech capture, the same bytes twice, and the failures.
class DemoFrontEnd : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The folder must exist before data_ is derived
    // from it, and the quotes keep paths with spaces whole in the shell command. A non-zero exit
    // of the data program fails the set-up.
    static void SetUpTestSuite() {
        tmp_ = new TempDir;
        data_ = tmp_->path / "data";
        ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data_.string()).c_str()), 0);
    }
    // The folder is held by a raw static pointer, so it has to be deleted here; no destructor
    // would do it.
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    // HOME is overwritten even if the caller passed one, which ties each run to the suite's
    // folder. The data options go in front because they belong to the program, not to the
    // subcommand that starts args.
    Outcome run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        env["HOME"] = tmp_->path.string();
        std::vector<std::string> all = {"--data", data_.string(), "--no-packs"};
        all.insert(all.end(), args.begin(), args.end());
        return run_game(all, env);
    }
    // Names are shared by the whole suite. FailuresEndWithStatusOneAndNoWroteLine expects that
    // n.png and the folder none do not exist, so no other test may create them.
    static fs::path path(std::string_view name) { return tmp_->path / name; }
    static inline TempDir* tmp_ = nullptr;
    static inline fs::path data_;
};

TEST_F(DemoFrontEnd, ScreenBootWritesThePictureAndTwoRunsAreTheSame) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    const fs::path a = path("s.png"), b = path("s2.png");
    // Three seconds are 72 ticks, long enough for the boot presses at 35 and 71. The second run
    // below leaves out the word boot and must still give the same bytes, so boot is also what
    // screen does without a name.
    const Outcome r = run({"screen", "boot", "--out", a.string(), "--time", "3", "--size", "640x480"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.err);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("[0] at "); })) << r.err;
    // The boot presses end on the options screen: the backdrop's banner with
    // the title's text (a quad a letter) and the screen's own panel.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "2 sprites, 1 text runs, 0 models, 0 puppets, 0 particles") << r.err;
    // With one quad for each of the two sprites, five of the seven are left for the letters of the
    // title.
    EXPECT_EQ(lines.back(), fmt::format("wrote {} (7 quads)", a.string())) << r.err;
    auto picture = kro_assets::remaster::read_png(a);
    ASSERT_TRUE(picture) << picture.error();
    // Pixels are stored row by row with four bytes each: (170, 60) starts at (60 * 640 + 170) * 4
    // = 154280. Nothing checks the range, so x must stay below 640 and y below 480.
    const auto at = [&](std::size_t x, std::size_t y) {
        const std::size_t i = (y * 640 + x) * 4;
        return std::array<std::uint8_t, 4>{picture->levels[0][i], picture->levels[0][i + 1], picture->levels[0][i + 2],
                                           picture->levels[0][i + 3]};
    };
    // The 512-unit screen fills the 640 x 480 picture: the banner (y 40 to
    // 104) above the panel (y 160 to 352), black around and between them.
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    // One unit is 1.25 pixels across and 0.9375 down. The banner thus covers rows 37.5 to 97.5 and
    // the panel rows 150 to 330, which puts row 120 between them and row 400 below both.
    EXPECT_EQ(at(10, 10), black);
    EXPECT_EQ(at(320, 120), black);
    EXPECT_EQ(at(320, 400), black);
    const auto banner = at(170, 60);
    EXPECT_GT(banner[2], 100) << int{banner[0]} << " " << int{banner[2]};
    EXPECT_LT(banner[0], 60) << int{banner[0]} << " " << int{banner[2]};
    // Its gold frame, and the options panel's blue (the drawing may round
    // each level by one or two).
    const auto near = [](std::array<std::uint8_t, 4> got, std::array<int, 3> want) {
        for (std::size_t k = 0; k < 3; ++k)
            if (std::abs(int{got[k]} - want[k]) > 2) return false;
        // The alpha is compared exactly, unlike the colours: a saved picture is opaque everywhere.
        return got[3] == 255;
    };
    EXPECT_TRUE(near(at(162, 60), {230, 180, 50}));
    EXPECT_TRUE(near(at(320, 240), {40, 90, 200}));
    const Outcome again = run({"screen", "--out", b.string(), "--time", "3", "--size", "640x480"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(file_bytes(a), file_bytes(b));
}

// A screen pack's layout moves, scales and hides the backdrop's banner in
// the drawn frame of the options screen (the banner is at y 40 to 104, 256
// units wide from x 128, without one).
TEST_F(DemoFrontEnd, ScreenPackLayoutMovesScalesAndHidesTheBanner) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    // Moved by 300 units and halved, the banner is 128 x 32 units at (128, 340), which is x 160 to
    // 320 and y 319 to 349 in pixels. So (240, 338) is on it, and (400, 338) would be too if the
    // scale were ignored. Row 338 also lies below the panel, which ends at 330, so the blue found
    // there can't be the panel's.
    const struct {
        std::string objects;
        std::string banner_line;  // the listing's banner item; empty: none drawn
        std::string counts;
        std::vector<std::array<std::size_t, 2>> banner_at, black_at;  // picture pixels of 640 x 480
    } cases[] = {
        {"(id: 0x81, offset: (0, 300), scale: 0.5)", "sprite 0x81 frontend/common/misc/banner.fsh at [128, 340, 0, 0]",
         "2 sprites", {{240, 338}}, {{170, 60}, {400, 338}}},
        {"(id: 0x81, hidden: true)", "", "1 sprites", {}, {{170, 60}, {240, 338}}},
    };
    for (const auto& c : cases) {
        const fs::path pack = path("screen_pack");
        // Both cases use the same folder, so the layout of the previous one must be gone first.
        fs::remove_all(pack);
        fs::create_directories(pack);
        kro_game_test::write_text(pack / "backdrop.ron", fmt::format("(hash: 2895650025, objects: [{}])", c.objects));
        const fs::path png = path("layout.png");
        const Outcome r = run({"screen", "boot", "--out", png.string(), "--time", "3", "--size", "640x480"},
                              {{"KRO_SCREEN_PACK", pack.string()}, {"KRO_FE_LIST", ""}});
        ASSERT_EQ(r.status, 0) << c.objects << r.err;
        const std::size_t banner = r.err.find("sprite 0x81 ");
        if (c.banner_line.empty()) {
            EXPECT_EQ(banner, std::string::npos) << c.objects << r.err;
        } else {
            EXPECT_NE(r.err.find(c.banner_line), std::string::npos) << c.objects << r.err;
        }
        // The leading line break stops "2 sprites" from matching the end of a number such as 12.
        // The text run stays at one in both cases: hiding the banner takes away its sprite but not
        // the title.
        EXPECT_NE(r.err.find("\n" + c.counts + ", 1 text runs"), std::string::npos) << c.objects << r.err;
        auto picture = kro_assets::remaster::read_png(png);
        ASSERT_TRUE(picture) << picture.error();
        // Returns ints, so adding 10 to the red level below can't overflow a byte. The alpha is
        // left out.
        const auto rgb = [&](const std::array<std::size_t, 2>& p) {
            const std::size_t i = (p[1] * 640 + p[0]) * 4;
            return std::array<int, 3>{picture->levels[0][i], picture->levels[0][i + 1], picture->levels[0][i + 2]};
        };
        for (const auto& p : c.black_at) EXPECT_EQ(rgb(p), (std::array<int, 3>{0, 0, 0})) << c.objects << " at " << p[0] << "," << p[1];
        for (const auto& p : c.banner_at) {
            const auto got = rgb(p);
            EXPECT_GT(got[2], got[0] + 10) << c.objects << " banner blue at " << p[0] << "," << p[1];
        }
    }
}

// A screen pack's picture of no pixels (a valid header of width or height
// 0), added to the options screen's backdrop and named in several ways, is
// refused by the PNG reader in one line a file; nothing is drawn for it and
// the screen is drawn.
TEST_F(DemoFrontEnd, ScreenPackPicturesOfNoPixelsAreToldOnceAndNotDrawn) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    struct Case {
        std::uint32_t w, h;
    };
    // Either side being zero is enough to leave no pixels, so each is tried alone as well as both
    // together.
    for (const Case& c : {Case{0, 0}, Case{0, 9}, Case{9, 0}}) {
        const fs::path pack = path("empty_pictures");
        fs::remove_all(pack);
        kro_game_test::write_bytes(pack / "images/logo.png", kro_testkit::write_png_claiming(c.w, c.h));
        // The three additions spell one file in three ways, differing in letter case and a leading
        // "./". They must resolve to the same picture for the message to appear once.
        kro_game_test::write_text(pack / "backdrop.ron",
                                  "(hash: 2895650025, adds: [(name: \"a\", image: \"logo.png\", pos: (10, 10)), "
                                  "(name: \"b\", image: \"LOGO.png\", pos: (30, 10)), "
                                  "(name: \"c\", image: \"./logo.png\", pos: (50, 10))])");
        const fs::path png = path("empty.png");
        const Outcome r = run({"screen", "boot", "--out", png.string(), "--time", "3", "--size", "64x48"},
                              {{"KRO_SCREEN_PACK", pack.string()}, {"KRO_FE_LIST", ""}});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string line = fmt::format("a PNG of {} × {} pixels has no pixels: nothing is drawn for it", c.w, c.h);
        const std::size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << c.w << "x" << c.h << "\n" << r.err;
        // The first and last match being the same means one occurrence. That would also hold if
        // neither were found, which is why the check before it is needed.
        EXPECT_EQ(at, r.err.rfind(line)) << "told once\n" << r.err;
        EXPECT_NE(r.err.find(fmt::format("wrote {} (", png.string())), std::string::npos) << r.err;
    }
}

TEST_F(DemoFrontEnd, SpeechOfFortyEightTicksIsTwoSeconds) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    const fs::path wav = path("fe.wav");
    // No --time is given, so the run takes the default of 48 ticks.
    const Outcome r = run({"screen", "--out", path("w.png").string(), "--size", "64x64"}, {{"KRO_FE_WAV", wav.string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(fmt::format("wrote {} (2.0 s)\n", wav.string())), std::string::npos) << r.err;
    // A 44-byte header, then four bytes for each sound frame. 88320 frames over 48 ticks are 1840
    // a tick, or 44160 a second.
    EXPECT_EQ(fs::file_size(wav), 44u + 88320u * 4u);
}

TEST_F(DemoFrontEnd, SpeechPastFiveMinutesIsCutAtFiveMinutes) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    const fs::path wav = path("long.wav");
    // One second past the limit. The cut is reported in a line of its own, but the run still
    // succeeds, and the length in the wrote line is the one after cutting.
    const Outcome r = run({"screen", "--time", "301", "--out", path("w.png").string(), "--size", "32x32"},
                          {{"KRO_FE_WAV", wav.string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(fmt::format("{}: more than 300 s of sound: cut to 300 s\n", wav.string())), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(fmt::format("wrote {} (300.0 s)\n", wav.string())), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(wav), 44u + 300u * FE_SOUND_RATE * 4u);
}

TEST_F(DemoFrontEnd, LayerCommandDrawsTheBackdropLayer) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    const fs::path out = path("f.png");
    // The script is named with a backslash, which must find the file on a system whose paths use
    // forward slashes.
    const Outcome r = run({"fe", "common\\fe_backdrop.vso", "--out", out.string(), "--size", "320x240"},
                          {{"KRO_FE_LIST", ""}});
    ASSERT_EQ(r.status, 0) << r.err;
    // One sprite where the options screen has two: the layer alone brings the banner, and the
    // panel belongs to the screen.
    EXPECT_NE(r.err.find("\n1 sprites, 1 text runs, 0 models, 0 puppets, 0 particles\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nobject 1 Sprite 0x81 pos [128.0, 40.0] parent Some((80, Null))\n"), std::string::npos) << r.err;
    EXPECT_TRUE(lines_of(r.err).back().starts_with(fmt::format("wrote {} (", out.string()))) << r.err;
    // The backdrop's banner alone: a gold frame round a dark blue band with
    // the title's white text, at the top of the 320 x 240 screen; black
    // elsewhere.
    const auto picture = kro_assets::remaster::read_png(out);
    ASSERT_TRUE(picture) << picture.error();
    ASSERT_EQ(picture->width, 320u);
    ASSERT_EQ(picture->height, 240u);
    using C = kro_testkit::ColourAt;
    // At 320 x 240 a unit is 0.625 pixels across and 0.46875 down, so the banner spans x 80 to 240
    // and y 19 to 49. Column 80 is its first column, which is the frame. Ranges of colour are used
    // because edges and text are smoothed at this size.
    const C places[] = {
        {"the banner's gold frame", 80, 36, {200, 150, 20}, {255, 210, 90}},
        {"the banner's band", 120, 36, {0, 20, 50}, {50, 80, 130}},
        {"above the banner", 160, 10, {0, 0, 0}, {8, 8, 8}},
        {"below the banner", 160, 150, {0, 0, 0}, {8, 8, 8}},
    };
    kro_testkit::expect_colours(picture->levels[0], picture->width, picture->height, places);
}

TEST_F(DemoFrontEnd, FailuresEndWithStatusOneAndNoWroteLine) {
    // An empty line means that only the "kro-game: " prefix is checked. The last case fails when
    // the picture is saved, after the drawing, so it alone needs a device.
    const struct {
        std::vector<std::string> args;
        std::string line;
        bool needs_gpu;
    } cases[] = {
        {{"screen", "boot"}, "kro-game: screen needs --out FILE.png", false},
        {{"fe", "title_menu.vso"}, "kro-game: fe needs --out FILE.png", false},
        {{"fe", "nothing.vso", "--out", path("n.png").string()}, "kro-game: no layer script nothing.vso", false},
        {{"screen", "NoSuchNode", "--out", path("n.png").string()}, "", false},
        {{"fe", "title_menu.vso", "--out", (path("none") / "f.png").string()}, "", true},
    };
    const std::string no_gpu = missing_gpu();
    for (const auto& c : cases) {
        // The device guard's rule for one case of the table.
        if (c.needs_gpu && !no_gpu.empty()) {
            // Without a device only this case is left out and the others still run. Under CI the
            // missing device counts as a failure, so the case can't drop out unnoticed.
            EXPECT_FALSE(kro_testkit::under_ci()) << "CI is set and the device is missing: " << no_gpu;
            continue;
        }
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << fmt_args(c.args) << r.err;
        const auto lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty()) << fmt_args(c.args);
        EXPECT_TRUE(lines.back().starts_with("kro-game: ")) << r.err;
        if (!c.line.empty()) {
            EXPECT_EQ(lines.back(), c.line);
        }
        // A wrote line would tell the user of a picture that isn't there, so it must not appear
        // anywhere in the output, not just at its end.
        EXPECT_EQ(r.err.find("wrote "), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(path("n.png")));
}
#endif
