// The challenge subcommand: its scripts from the environment, its summary
// figures, and a run over a small game data folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

#include "kro_assets/remaster.hpp"
#include "kro_game/commands/challenge.hpp"
#include "kro_render/lib.hpp"
#include "kro_testkit/device_guard.hpp"
#include "program.hpp"

namespace kro_game {
namespace {

TEST(ChallengeScripts, PassWindowsAndStick) {
    // Seconds become ticks at 24 a second: 2 gives 48 and 2.25 gives 54. Spaces are trimmed, the
    // unreadable x and the empty entry are skipped, and -1 is held at 0 instead of wrapping to a
    // huge tick.
    const auto starts = pass_starts(" 2, 2.25 ,x,, -1");
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{48, 54, 0}));
    // A window is open for 12 ticks from its start and is named by that start. The one from 54
    // covers 54 to 65, so 66 is outside, and the one from 0 still holds at 11.
    EXPECT_EQ(pass_window(starts, 47), std::nullopt);
    EXPECT_EQ(pass_window(starts, 48), 48u);
    EXPECT_EQ(pass_window(starts, 53), 48u);
    EXPECT_EQ(pass_window(starts, 54), 54u) << "the window that started last counts";
    EXPECT_EQ(pass_window(starts, 65), 54u);
    EXPECT_EQ(pass_window(starts, 66), std::nullopt);
    EXPECT_EQ(pass_window(starts, 11), 0u);
    // The last tick a 32-bit count can hold: a window end worked out as start + 12 in 32 bits
    // would wrap to 11 and the window would look closed.
    EXPECT_EQ(pass_window({4294967295u}, 4294967295u), 4294967295u);
    EXPECT_EQ(stick_script("1, 2, 0.5, -1"), (std::array<double, 4>{1, 2, 0.5, -1}));
    // Fewer than four readable numbers give no script at all, not one filled up with zeros.
    // Unreadable entries are dropped before the count, so the next line still has its four.
    EXPECT_EQ(stick_script("1, 2, 0.5"), std::nullopt);
    EXPECT_EQ(stick_script("1, no, 2, 0.5, -1"), (std::array<double, 4>{1, 2, 0.5, -1}));
    // A time of 0 means the default run of 720 ticks, which is 30 seconds at 24 ticks a second. A
    // time too long for the 32-bit count stops at its largest value.
    EXPECT_EQ(challenge_ticks(0), 720u);
    EXPECT_EQ(challenge_ticks(5), 120u);
    EXPECT_EQ(challenge_ticks(1e12), 4294967295u);
}

TEST(ChallengeSummary, TurnFiguresAndNames) {
    std::vector<double> none;
    // With no turns there is nothing to index, and the three figures are 0.
    EXPECT_EQ(turn_summary(none), (std::array<double, 3>{0, 0, 0}));
    std::vector<double> turns;
    // The values go in from the highest down, so the figures are right only if they are ordered
    // first. Over 0 to 100 each value equals its place in that order, which makes the middle 50,
    // the 99th percentile 99 and the largest 100.
    for (int i = 100; i >= 0; --i) turns.push_back(i);
    EXPECT_EQ(turn_summary(turns), (std::array<double, 3>{50, 99, 100}));
    // The printed names differ from the enumerators: Ready is shown as Waiting, Complete as Done
    // and Failed as TimedOut.
    EXPECT_EQ(phase_name(kro_sim::ChallengeState::Ready), "Waiting");
    EXPECT_EQ(phase_name(kro_sim::ChallengeState::Complete), "Done");
    EXPECT_EQ(phase_name(kro_sim::ChallengeState::Failed), "TimedOut");
    // A target hit prints the first number after its kind, while a pass prints the second and
    // third and leaves the first out.
    EXPECT_EQ(event_text({kro_sim::ChallengeEvent::Kind::TargetHit, 2}), "TargetHit(2)");
    EXPECT_EQ(event_text({kro_sim::ChallengeEvent::Kind::Pass, 0, 1, 3}), "Pass { count: 1, outcome: 3 }");
}

// A small challenge description that the command accepts: the match type, two chasers of team 0
// and one ball. Both runs over the temporary folder store it as match/cpass.
constexpr std::string_view RING_CHALLENGE =
    "<MATCH_DESCRIPTION>\r\n{\r\n\tmatchtype = Challenge\r\n\tmatchsubtype = 1\r\n}\r\n"
    "<player>\r\n{\r\n\ttype = eChaser\r\n\tsubtypeindex = 0\r\n\tteam = 0\r\n}\r\n"
    "<player>\r\n{\r\n\ttype = eChaser\r\n\tsubtypeindex = 1\r\n\tteam = 0\r\n}\r\n"
    "<ball>\r\n{\r\n\ttype = ePellock\r\n}\r\n";

TEST(ChallengeCommand, RunsTheChallengeWithItsLogAndSummary) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_text(tmp.path / "data/match/cpass/matchdesc.txt", RING_CHALLENGE);
    kro_game_test::write_text(tmp.path / "data/match/morvd/matchdesc.txt", "// a match\r\n");
    // The library and the settings point into the temporary folder, so the run does not depend on
    // those of the user. Trace number 99 lies far past the two players of the description.
    const std::map<std::string, std::string> env{{"KRO_LIBRARY", (tmp.path / "lib").string()},
                                                 {"KRO_SETTINGS", (tmp.path / "settings.ron").string()},
                                                 {"KRO_CHAL_TRACE", "99"}};
    const auto run = kro_game_test::run_game({"--data", (tmp.path / "data").string(), "challenge", "cpass", "--time", "5"}, env,
                                             tmp.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = kro_game_test::lines_of(run.err);
    std::size_t status_lines = 0;
    bool hoops = false;
    for (const auto& l : lines) {
        if (l.starts_with("hoops: ")) hoops = true;
        // A status line names the phase it was printed in, so both phases are counted together.
        // Five seconds of play give five lines, one a second.
        if (l.find(" s Countdown: holder ") != std::string::npos || l.find(" s Running: holder ") != std::string::npos) ++status_lines;
        EXPECT_EQ(l.find("trace"), std::string::npos) << "a trace number past the players prints nothing";
    }
    EXPECT_TRUE(hoops);
    EXPECT_EQ(status_lines, 5u);
    // The indexes below count back from the end in unsigned arithmetic and would wrap on a shorter
    // log, so the test stops here if there are fewer than three lines.
    ASSERT_GE(lines.size(), 3u);
    // The passes line says 2.0 s although the run lasted 5, so its figure is not the length of the
    // run.
    EXPECT_TRUE(lines[lines.size() - 3].ends_with(" passes, 2.0 s")) << lines[lines.size() - 3];
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("mates out of the picture ")) << lines[lines.size() - 2];
    EXPECT_TRUE(lines.back().starts_with("the view turned ")) << lines.back();

    // This description exists but holds just a comment, so the command fails on what the match is
    // and not on a missing file.
    const auto morvd = kro_game_test::run_game({"--data", (tmp.path / "data").string(), "challenge", "morvd"}, env, tmp.path);
    EXPECT_EQ(morvd.status, 1);
    EXPECT_TRUE(morvd.err.ends_with("kro-game: match/morvd is not a challenge\n")) << morvd.err;
}

TEST(ChallengeCommand, WritesTheLastFrame) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_text(tmp.path / "data/match/cpass/matchdesc.txt", RING_CHALLENGE);
    const std::map<std::string, std::string> env{{"KRO_LIBRARY", (tmp.path / "lib").string()},
                                                 {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    const fs::path png = tmp.path / "c.png";
    // No challenge is named here; the run has to find cpass, the one match in this folder, by
    // itself.
    const auto run = kro_game_test::run_game(
        {"--data", (tmp.path / "data").string(), "challenge", "--time", "1", "--out", png.string(), "--size", "320x180"}, env,
        tmp.path);
    // The condition fails only when the program itself reports that there is no adapter. Any other
    // failure passes the guard and is caught by the status check below.
    KRO_REQUIRE_DEVICE(run.status == 0 || !kro_testkit::says_no_adapter(run.err), run.err);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.ends_with(fmt::format("wrote {}\n", png.string()))) << run.err;
    auto image = kro_assets::remaster::read_png(png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 320u);
    EXPECT_EQ(image->height, 180u);
    bool lit = false;
    // Pixels are four bytes each, and the third one, blue, is looked at. The bound i + 3 keeps the
    // whole pixel inside the buffer.
    for (std::size_t i = 0; i + 3 < image->levels[0].size(); i += 4) lit = lit || image->levels[0][i + 2] > 0;
    EXPECT_TRUE(lit) << "not black";
}

#ifdef KRO_DEMODATA_PATH
// The demo's ring challenge in the arena stadium, drawn from the match camera
// after five seconds: sky above the stands, the pitch below, the team's blue
// flyers and the two rings over the pitch.
TEST(ChallengeCommand, LastFrameShowsTheStadiumPlayersAndRings) {
    kro_game_test::TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    // Loads the software Vulkan driver into the test process and, through RTLD_NODELETE, keeps it
    // mapped even after a later close. The result is not looked at: where the library is missing
    // the test goes on, and the next line decides whether there is a device.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    KRO_REQUIRE_DEVICE(kro_render::Gpu::headless().has_value(), "no GPU adapter");
    const fs::path png = tmp.path / "c.png";
    const auto run = kro_game_test::run_game({"--data", data.string(), "--no-packs", "challenge", "cpass", "--stadium", "arena",
                                              "--time", "5", "--out", png.string(), "--size", "640x360"},
                                             {{"HOME", tmp.path.string()}}, tmp.path);
    ASSERT_EQ(run.status, 0) << run.err;
    auto image = kro_assets::remaster::read_png(png);
    ASSERT_TRUE(image) << image.error();
    // The pixel index below is built on a row of 640 pixels, so the size has to be settled before
    // any pixel is read.
    ASSERT_EQ(image->width, 640u);
    ASSERT_EQ(image->height, 360u);
    const auto& px = image->levels[0];
    // The share of a region's pixels that pass a colour test.
    auto share = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                     const std::function<bool(int, int, int)>& test) {
        std::size_t n = 0, hits = 0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x, ++n) {
                // Pixel (200, 85), for example, starts at byte (85 * 640 + 200) * 4 = 218400. The
                // bytes reach the colour tests as int, so sums such as r + 40 do not wrap at 255.
                const std::size_t i = (std::size_t{y} * 640 + x) * 4;
                hits += test(px[i], px[i + 1], px[i + 2]) ? 1 : 0;
            }
        return static_cast<double>(hits) / static_cast<double>(n);
    };
    // Turns the share of the whole picture back into a number of pixels. The added 0.5 rounds,
    // since the division and the product can land just below the whole number and the cast would
    // then lose one.
    auto count = [&](const std::function<bool(int, int, int)>& test) {
        return static_cast<std::size_t>(share(0, 0, 640, 360, test) * 640 * 360 + 0.5);
    };
    const auto sky = [](int r, int g, int b) { return b > r + 30 && b > g; };
    const auto pitch = [](int r, int g, int b) { return g > r + 40 && g > b + 40; };
    const auto stands = [](int r, int g, int b) { return r > b + 10 && r >= g && r > 80; };
    const auto flyer = [](int r, int g, int b) { return b > 150 && r < 100 && g < 100; };
    const auto ring = [](int r, int g, int b) { return r > 150 && g > 200 && b < 170; };
    EXPECT_GT(share(0, 0, 640, 40, sky), 0.9) << "sky along the top";
    EXPECT_GT(share(0, 300, 640, 360, pitch), 0.9) << "pitch along the bottom";
    EXPECT_GT(share(200, 85, 480, 110, stands), 0.8) << "the far stand";
    // Flyers and rings are small in a picture of 230400 pixels, so they are checked by a number of
    // pixels, where a share would be close to 0.
    EXPECT_GT(count(flyer), 100u) << "the flyers";
    EXPECT_GT(count(ring), 40u) << "the rings";
    EXPECT_EQ(share(0, 0, 640, 40, ring), 0.0) << "no ring in the sky";
}
#endif

}  // namespace
}  // namespace kro_game
