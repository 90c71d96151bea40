// The play command: team folders, the set-up, the tick clock, the goal
// fade, the title, and the command's start over a small game data folder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <fmt/format.h>

#include "kro_game/sound/commentary.hpp"
#include "kro_game/base/picture_size.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_game/commands/play.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "kro_render/lib.hpp"
#include "program.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/limited_child.hpp"
#include "kro_testkit/picture_check.hpp"
#include "kro_assets/remaster.hpp"

namespace kro_game_test {
namespace {

using namespace kro_game;
using namespace std::chrono_literals;

// A throwaway data folder for the team tests. Files go in through write_text first and open()
// comes after, because the folder lies below tmp and holds nothing until a test writes to it.
struct TeamData {
    TempDir tmp;
    // Built from tmp.path, so tmp has to stay declared above it: members are initialised in the
    // order of their declaration.
    fs::path data = tmp.path / "data";
    kro_assets::GameData open() {
        auto d = kro_assets::GameData::open(data);
        EXPECT_TRUE(d.has_value());
        return std::move(*d);
    }
};

TEST(TeamFolders, FoundAsTheDataWritesThem) {
    TeamData t;
    write_text(t.data / "teams/England/model/england.fpm", "x");
    write_text(t.data / "teams/Wales/team_1.cli", "");  // no model: no team
    write_text(t.data / "teams/Scotlandia/s.fpm", "x");
    const auto data = t.open();
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"england", "England"}, {"ENGLAND", "England"}, {"EnGland", "England"},
        {"Wales", std::nullopt}, {"Scotland", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [word, want] : cases) EXPECT_EQ(find_team_folder(data, word), want) << word;
}

// Only the backslash parts a path here. The second part comes back in lower case with everything
// after the next backslash dropped. A path that ends at its first backslash has an empty second
// part, while one without a backslash has none at all: callers can tell the two apart.
TEST(TeamFolders, SecondPathPart) {
    EXPECT_EQ(second_path_part("Teams\\EnGland\\x"), "england");
    EXPECT_EQ(second_path_part("teams\\France"), "france");
    EXPECT_EQ(second_path_part("teams\\"), "");
    EXPECT_EQ(second_path_part("teams/france"), std::nullopt);
}

// The set-up takes the stadium as given and keeps the hoops, description and skill the same for
// both stadiums; only the music follows the stadium, through speech_folder. The second half checks
// how the arguments choose the texture list and the look.
TEST(PlaySetupTest, FixedFieldsWhateverTheStadium) {
    Args args;
    for (const std::string st : {"england", "tkq"}) {
        const PlaySetup s = PlaySetup::create(args, "England", "France", st);
        EXPECT_EQ(s.match.stadium, st);
        EXPECT_EQ(s.hoops, "hoopnorm");
        EXPECT_EQ(s.match.desc, "morvd");
        EXPECT_EQ(s.match.skill, 1u);
        EXPECT_EQ(s.music, speech_folder(st));
        EXPECT_FALSE(s.sounds.has_value());
        EXPECT_EQ(s.match.teams[0], "England");
    }
    // With disc_textures set no texture list is used. It is cleared again below, so that the File
    // result there comes from textures_given alone.
    args.disc_textures = true;
    EXPECT_EQ(PlaySetup::create(args, "a", "b", "c").textures.from, TextureLists::From::None);
    args.disc_textures = false;
    args.textures_given = true;
    args.look = kro_settings::Look::Original;
    const PlaySetup s = PlaySetup::create(args, "a", "b", "c");
    EXPECT_EQ(s.textures.from, TextureLists::From::File);
    EXPECT_FALSE(s.remastered);
}

TEST(TickClockTest, AtMostThreeTicksAndTheRestDropped) {
    TickClock c;
    c.wake(0ns, false);
    c.wake(200ms, false);
    EXPECT_EQ(c.take_ticks(), 3u);
    EXPECT_EQ(c.owed, 0ns);

    TickClock d;
    // Starting from a set time makes the sums plain: at 30 ms no tick is due, at 45 ms one is, and
    // the 3.3 ms over stay owed because the limit of three was not reached.
    d.last = 1s;
    d.wake(1s + 30ms, false);
    EXPECT_EQ(d.take_ticks(), 0u);
    d.wake(1s + 45ms, false);
    EXPECT_EQ(d.take_ticks(), 1u);
    EXPECT_EQ(d.owed, 45ms - TickClock::PERIOD);  // about 3.3 ms kept

    // A pause keeps what was owed and does not count its own time.
    d.wake(5s, true);
    EXPECT_EQ(d.owed, 45ms - TickClock::PERIOD);
    // The paused wake still moved the clock's last time to 5 s, so only 40 ms are added here. With
    // the 3.3 ms kept from before the pause that makes 43.3 ms, one tick; without them it would be
    // none.
    d.wake(5s + 40ms, false);
    EXPECT_EQ(d.take_ticks(), 1u);
}

// Sets only the kind and the tick, the two fields the fade tests vary; the rest keeps its
// defaults.
kro_sim::Event event(std::uint8_t kind, std::uint32_t tick) {
    kro_sim::Event e;
    e.kind = kind;
    e.tick = tick;
    return e;
}

// Walks one goal through all four states: Clear, FadingOut, Black, FadingIn and back to Clear.
// Event kind 6 starts the fade out and kind 11 lets the picture come back. The events stay in the
// world's list for the whole test, so advance must act on each one once only, or the old goal
// would start the fade again at every step.
TEST(GoalFadeTest, FadeOutBlackUntilKickOffThenFadeIn) {
    kro_sim::World w;
    GoalFade f;
    w.events.push_back(event(6, 10));
    EXPECT_FALSE(f.advance(w));
    EXPECT_EQ(f.state, GoalFade::State::FadingOut);
    // The call that sees the goal already counts as the first of 18 steps. The 16 calls below
    // bring the opacity to 17/18, still fading, and the next one reaches black.
    EXPECT_DOUBLE_EQ(f.opacity(), 1.0 / 18.0);
    for (int i = 0; i < 16; ++i) f.advance(w);
    EXPECT_EQ(f.state, GoalFade::State::FadingOut);
    f.advance(w);
    EXPECT_EQ(f.state, GoalFade::State::Black);
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(f.advance(w));  // no kick-off: stays black, world steps
    EXPECT_FALSE(f.holds());
    w.events.push_back(event(11, 80));
    EXPECT_TRUE(f.advance(w));  // turned: the HudStart sound
    EXPECT_EQ(f.state, GoalFade::State::FadingIn);
    EXPECT_TRUE(f.holds());
    // The fade in takes 12 steps after the call that turned it. Eleven of them leave 1/12 of the
    // black, and the twelfth clears it. The true result came from the turning call alone, so its
    // sound starts once.
    for (int i = 0; i < 11; ++i) EXPECT_FALSE(f.advance(w));
    EXPECT_NEAR(f.opacity(), 1.0 / 12.0, 1e-12);
    f.advance(w);
    EXPECT_EQ(f.state, GoalFade::State::Clear);
    EXPECT_EQ(f.opacity(), 0.0);
}

// Kind 8 in the same tick as the goal skips the 18 steps and goes straight to black. The pairing
// is by tick: the goal at 20 with kind 9 at 21 does not count as a pair and fades in the ordinary
// way.
TEST(GoalFadeTest, SpecialMoveGoalCutsToBlack) {
    kro_sim::World w;
    GoalFade f;
    w.events.push_back(event(11, 1));  // a kick-off while clear is not remembered
    f.advance(w);
    EXPECT_FALSE(f.kick_off_seen);
    w.events.push_back(event(6, 9));
    w.events.push_back(event(8, 9));
    f.advance(w);
    EXPECT_EQ(f.state, GoalFade::State::Black);
    EXPECT_EQ(f.opacity(), 1.0);
    // No kick-off has come since the first goal, so the screen is still black here: a new goal
    // starts its own fade out even from there.
    w.events.push_back(event(6, 20));
    w.events.push_back(event(9, 21));  // another tick: an ordinary fade
    f.advance(w);
    EXPECT_EQ(f.state, GoalFade::State::FadingOut);
}

TEST(PlayTitle, TitlesAndTicks) {
    PlaySetup s = PlaySetup::create(Args{}, "England", "France", "england");
    kro_sim::World w;
    w.teams[0].score = 30;
    w.teams[1].score = 10;
    EXPECT_EQ(match_title(s, w), "Skyvault Dazar Aro: England 30 - 10 France");
    w.over = true;
    EXPECT_EQ(match_title(s, w), "Skyvault Dazar Aro: England 30 - 10 France (full time)");

    // Seconds become ticks at 24 a second, rounded down: 0.5 s is 12 and 7.5 ticks' worth is 7.
    // Zero, a negative time and a NaN mean the default of 240 ticks, ten seconds. A time too large
    // for 32 bits stops at the largest value instead of wrapping.
    const std::pair<double, std::uint32_t> ticks[] = {
        {0.0, 240}, {0.5, 12}, {-3.0, 240}, {std::nan(""), 240}, {1.0 / 24.0 * 7.5, 7}, {1e300, 4294967295u}};
    for (const auto& [t, n] : ticks) EXPECT_EQ(headless_ticks(t), n) << t;
    // The online run's own default; a time given is the same.
    EXPECT_EQ(headless_ticks(-3.0, 1440), 1440u);
    // 0.05 s is 1.2 ticks, so one: the second argument replaces only the default and does not
    // touch a time that was given.
    EXPECT_EQ(headless_ticks(0.05, 1440), 1u);
}

// Two limits are checked: the longest side, then the bytes to read back, which are the height
// times a row of 4 bytes a pixel rounded up to a multiple of 256. For 9000 pixels a row is 36000
// bytes, rounded up to 36096, and 9000 such rows make 324864000. A size that meets a limit exactly
// is still drawn, as 8192x8192 shows with 268435456 bytes.
TEST(PlayTitle, PictureSizeAgainstTheDevicesLimits) {
    constexpr std::uint64_t MIB = 1024 * 1024;
    struct Case {
        std::uint32_t w, h, side;
        std::uint64_t buffer;
        const char* error;  // empty: drawn
    } cases[] = {
        {320, 240, 8192, 256 * MIB, ""},
        {8192, 8192, 8192, 256 * MIB, ""},  // 256 MiB exactly
        {8192, 8193, 8192, 512 * MIB, "--size 8192x8193: the GPU draws pictures of at most 8192 pixels a side"},
        {9000, 9000, 16384, 256 * MIB,  // rows of 36096 bytes
         "--size 9000x9000: 324864000 bytes to read back, the GPU's buffers hold at most 268435456"},
        // Rows are read back 256 bytes apart: 65 pixels take 512 bytes.
        {65, 2, 8192, 1023, "--size 65x2: 1024 bytes to read back, the GPU's buffers hold at most 1023"},
    };
    for (const Case& c : cases) {
        // No error compares equal to the empty text in the table, so drawn and refused sizes share
        // one check.
        const auto error = picture_size_error(c.w, c.h, c.side, c.buffer);
        EXPECT_EQ(error.value_or(""), c.error) << c.w << "x" << c.h;
    }
}

// A wrong number of team words is a usage error with status 2, found without looking for teams.
// Two words that name no team folder are an ordinary failure with status 1.
TEST(PlayCommand, TeamWordsAndUsage) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    write_text(data / "teams/England/e.fpm", "x");
    // HOME lies in the temporary folder, so that files in the tester's own home do not change the
    // outcome.
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()}};
    const Outcome one = run_game({"--data", data.string(), "--no-packs", "play", "England"}, env);
    EXPECT_EQ(one.status, 2) << one.err;
    EXPECT_NE(one.err.find("play [TEAM0 TEAM1]"), std::string::npos);
    const Outcome three = run_game({"--data", data.string(), "--no-packs", "play", "a", "b", "c"}, env);
    EXPECT_EQ(three.status, 2);
    // Both missing: only the first is named, as typed.
    const Outcome missing = run_game({"--data", data.string(), "--no-packs", "play", "WALES", "Spain"}, env);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lines_of(missing.err).back(), "kro-game: no team folder teams/WALES");
    // England is found here in spite of its case, so the message is about the second word. That
    // word is empty and leaves nothing after teams/.
    const Outcome second = run_game({"--data", data.string(), "--no-packs", "play", "england", ""}, env);
    EXPECT_EQ(lines_of(second.err).back(), "kro-game: no team folder teams/");
}

TEST(PadsCommand, ListsNoPadsAndListens) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    write_text(data / "x.txt", "x");
    // A quarter of a second keeps the test short, and the time is printed back as it was given.
    // The expected output counts on a machine where no pad is found.
    const Outcome r = run_game({"--data", data.string(), "--no-packs", "pads", "--time", "0.25"},
                               {{"HOME", tmp.path.string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 pad(s) at start\npress buttons and move the sticks for 0.25 s:\n");
}

// SIGINT and SIGTERM end the listening at once, by the signal; a time
// beyond an hour is cut there with one line.
TEST(PadsCommand, ASignalEndsItAtOnceAndALongTimeIsCut) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    write_text(data / "x.txt", "x");
    struct Case {
        std::string time;
        int signal;
        std::string said;
    };
    const Case cases[] = {
        {"60", SIGINT, ""},
        {"60", SIGTERM, ""},
        {"inf", SIGINT, "pads: --time inf s is more than 3600 s: the run is cut there\n"},
    };
    // Each run would last a minute or an hour by itself, so it ends early only if the signal
    // works.
    for (const Case& c : cases) {
        bool sent = false;
        const Outcome r = run_game({"--data", data.string(), "--no-packs", "pads", "--time", c.time},
                                   {{"HOME", tmp.path.string()}}, {}, [&](pid_t pid, const Outcome& so_far) {
                                       // The callback gets the output so far and may run many
                                       // times. Waiting for the prompt makes sure the command is
                                       // already listening, and sent keeps the signal to one.
                                       if (!sent && so_far.out.find("sticks for") != std::string::npos) {
                                           sent = true;
                                           kill(pid, c.signal);
                                       }
                                   });
        // The child has to die by the signal itself, which a shell or a parent process can see; an
        // ordinary exit would leave r.signal different.
        EXPECT_EQ(r.signal, c.signal) << c.time << r.err;
        EXPECT_EQ(r.out, fmt::format("0 pad(s) at start\npress buttons and move the sticks for {} s:\n",
                                     c.time == "inf" ? "3600" : c.time));
        // An empty said matches the start of any text, so this line tests only the inf case, where
        // the cut must be announced first.
        EXPECT_TRUE(r.err.starts_with(c.said)) << r.err;
    }
}

#ifdef KRO_DEMODATA_PATH
// The demo data's default teams, headless: the first line, then the picture
// after half a second (12 ticks) when a GPU is there.
TEST(PlayCommand, HeadlessPictureOfTheDemoMatch) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    // Runs the demo data program to fill the folder. Nothing below makes sense without it, so a
    // failure ends the test here.
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    // Settings that do not read: their warning comes once, whoever reads them.
    const fs::path settings = tmp.path / "settings.ron";
    write_text(settings, "garbage(");
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()}, {"KRO_SETTINGS", settings.string()}};
    const fs::path png = tmp.path / "m.png";
    const Outcome r = run_game({"--data", data.string(), "--no-packs", "play", "--stadium", "arena", "--size",
                                "320x240", "--out", png.string(), "--time", "0.5"},
                               env);
    const auto lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_TRUE(lines[0].starts_with(settings.string() + ": ") && lines[0].ends_with("; the default settings are used"))
        << lines[0];
    EXPECT_EQ(lines[1], "England against France at arena");
    // Starts after the settings warning, which rightly names the file: if the path turns up again,
    // a second reader has repeated the warning.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find(settings.string()), std::string::npos) << lines[i];
        // The demo data holds every file the match reads.
        EXPECT_EQ(lines[i].find("not found"), std::string::npos) << lines[i];
    }
    // Placed after the text checks because those lines are printed with or without a graphics
    // device. Everything from here on needs a picture.
    KRO_REQUIRE_DEVICE(!kro_testkit::says_no_adapter(r.err), r.err);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines.back(), fmt::format("Skyvault Dazar Aro: England 0 - 0 France; wrote {}", png.string()));
    const auto picture = kro_assets::remaster::read_png(png);
    ASSERT_TRUE(picture) << picture.error();
    ASSERT_EQ(picture->width, 320u);
    ASSERT_EQ(picture->height, 240u);
    // The HUD's two score boxes at the top, each a cream frame round dark
    // digit cells beside the gold token, over the sky; the pitch below.
    using C = kro_testkit::ColourAt;
    // Each place is a name, x and y, then the lowest and the highest red, green and blue allowed.
    // The ranges leave room for small differences in drawing while still telling sky, frame, cell,
    // token and pitch apart.
    const C places[] = {
        {"the sky above the HUD", 60, 10, {60, 100, 140}, {160, 190, 230}},
        {"the left score box's frame", 35, 30, {200, 190, 110}, {255, 255, 200}},
        {"the left score box's first cell", 40, 30, {0, 0, 0}, {80, 80, 90}},
        {"the left score box's gold token", 95, 30, {200, 170, 40}, {255, 255, 140}},
        {"the right score box's gold token", 222, 30, {200, 170, 40}, {255, 255, 140}},
        {"the right score box's first cell", 237, 30, {0, 0, 0}, {80, 80, 90}},
        {"the right score box's frame", 252, 30, {200, 190, 110}, {255, 255, 200}},
        {"the pitch", 160, 215, {0, 120, 0}, {140, 255, 140}},
    };
    kro_testkit::expect_colours(picture->levels[0], picture->width, picture->height, places);
}

// A picture larger than the device can read back is refused by its size,
// before the match is played.
TEST(PlayCommand, HeadlessPictureTooLargeForTheDeviceIsRefusedBySize) {
    // Mesa's software Vulkan driver is loaded and, by RTLD_NODELETE, stays mapped even after the
    // GPU opened below is closed. The result is not looked at: where the library is absent,
    // another driver may still serve.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    {
        // Opened only to learn whether there is a device, in a scope of its own so that it is
        // released before the game starts.
        auto gpu = kro_render::Gpu::headless();
        KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    }
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const fs::path png = tmp.path / "m.png";
    const Outcome r = run_game({"--data", data.string(), "--no-packs", "play", "--stadium", "arena", "--size",
                                "9000x9000", "--out", png.string(), "--time", "0.5"},
                               {{"HOME", tmp.path.string()}});
    EXPECT_EQ(r.status, 1);
    const auto lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    // Only the start of the message is compared, since the reason after it depends on which of the
    // device's limits is met first.
    EXPECT_TRUE(lines.back().starts_with("kro-game: --size 9000x9000: ")) << r.err;
    EXPECT_FALSE(fs::exists(png));
}

// Without a graphics driver the game says its own one line; the GPU
// library's warnings come only with KRO_GPU_DEBUG.
TEST(PlayCommand, WithoutAGraphicsDriverOnlyTheGamesOwnLineIsSaid) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    for (const bool debug : {false, true}) {
        // Both variables tell the Vulkan loader which driver files to read, one by its older and
        // one by its newer name. Pointing them at a file that does not exist leaves the loader
        // without a driver, even on a machine that has one.
        std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                               {"VK_ICD_FILENAMES", (tmp.path / "none.json").string()},
                                               {"VK_DRIVER_FILES", (tmp.path / "none.json").string()}};
        if (debug) env["KRO_GPU_DEBUG"] = "1";
        const Outcome r = run_game({"--data", data.string(), "--no-packs", "play", "--stadium", "arena", "--out",
                                    (tmp.path / "m.png").string(), "--time", "0.5"},
                                   env);
        EXPECT_EQ(r.status, 1) << r.err;
        const auto lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("kro-game: no graphics adapter: ")) << r.err;
        // Counts the GPU library's lines by how they begin: a warning, or an indented line that
        // says where it arose. The last line and the status must be the same with and without
        // debugging; only this count may change.
        const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("Warning: ") || l.starts_with("    at ");
        });
        if (debug) EXPECT_GT(warnings, 0) << r.err;
        else EXPECT_EQ(warnings, 0) << r.err;
    }
}

// A pack's post pass that never ends is found before the match is drawn:
// one line, that pack's shaders turned off, and the match drawn as without
// the pack (in a child with a CPU limit: the abandoned GPU spins on).
TEST(PlayCommand, APackShaderThatNeverEndsIsTurnedOffAndTheMatchGoesOn) {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    {
        auto gpu = kro_render::Gpu::headless();
        KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
    }
    TempDir tmp;
    const fs::path data = tmp.path / "data", lib = tmp.path / "lib";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    write_text(lib / "packs/demo.spin/pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.spin", "Spin")));
    // Gives the pass its one parameter, 0.5. The shader leaves its loop only when that parameter
    // is above 1e30, so with this value it never does.
    write_text(lib / "packs/demo.spin/shaders/shaders.ron", R"((post: [(file: "spin.wgsl", params: [0.5])]))");
    write_text(lib / "packs/demo.spin/shaders/spin.wgsl",
               "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    var x = 0.0;\n"
               "    loop { if (param(0u) > 1e30) { break; } x = x + 1.0; }\n    return vec4<f32>(x, 0.0, 0.0, 1.0);\n}\n");
    kro_packs::Profile profile;
    profile.packs = {{"demo.spin", true}};
    // The profile switches the pack on, and KRO_LIBRARY below points the game at this library.
    ASSERT_TRUE(kro_packs::write_profile(profile, lib / "profile.ron").has_value());
    const std::map<std::string, std::string> env{{"HOME", tmp.path.string()}, {"KRO_LIBRARY", lib.string()}};
    // Runs in a child process, where a failed EXPECT would not reach this test's result. So it
    // prints what went wrong to stderr and returns the number of failures, which becomes the
    // child's exit code.
    const auto run = [&] {
        const std::vector<std::string> play = {"play", "--stadium", "arena", "--size", "160x90", "--time", "0.5"};
        // Puts the options that belong before the command in front, then the shared play words,
        // then the picture's path, so that the runs differ only in packs and output.
        auto args = [&](const std::vector<std::string>& head, const fs::path& png) {
            std::vector<std::string> a = head;
            a.insert(a.end(), play.begin(), play.end());
            a.insert(a.end(), {"--out", png.string()});
            return a;
        };
        const Outcome with = run_game(args({"--data", data.string()}, tmp.path / "with.png"), env);
        const Outcome without = run_game(args({"--data", data.string(), "--no-packs"}, tmp.path / "without.png"), env);
        int failures = 0;
        const std::string line =
            "demo.spin:shaders/spin.wgsl: the shader did not finish within 10 s; the pack's shaders are turned off\n";
        if (with.status != 0 || with.err.find(line) == std::string::npos) {
            std::fprintf(stderr, "with the pack: status %d: %s\n", with.status, with.err.c_str());
            ++failures;
        }
        if (without.status != 0) ++failures;
        const auto a = kro_assets::remaster::read_png(tmp.path / "with.png");
        const auto b = kro_assets::remaster::read_png(tmp.path / "without.png");
        // The pictures are compared only when both could be read. Equal pixels show that the pass
        // left no trace once its pack's shaders were turned off.
        if (!a || !b || a->levels[0] != b->levels[0]) {
            std::fprintf(stderr, "the pictures differ or are missing\n");
            ++failures;
        }
        // A pass that loops only later, past its first draw: the frame that
        // runs it ends the game within the bound, with one line.
        write_text(lib / "packs/demo.spin/shaders/spin.wgsl",
                   "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    var x = 0.0;\n"
                   "    if (post.time.x > 0.25) { loop { if (param(0u) > 1e30) { break; } x = x + 1.0; } }\n"
                   "    return picture_at(in.uv) + vec4<f32>(x, 0.0, 0.0, 0.0);\n}\n");
        // While post.time.x is at most 0.25 the new shader adds zero and returns the picture
        // unchanged, so the check before the match lets it through. Here the shaders are not
        // turned off: the game stops with status 1 and writes no picture.
        const Outcome later = run_game(args({"--data", data.string()}, tmp.path / "later.png"), env);
        const auto lines = lines_of(later.err);
        if (later.status != 1 || lines.empty() ||
            lines.back() != "demo.spin:shaders/spin.wgsl: the GPU did not finish within 10 s" ||
            fs::exists(tmp.path / "later.png")) {
            std::fprintf(stderr, "a pass that loops later: status %d: %s\n", later.status, later.err.c_str());
            ++failures;
        }
        return failures;
    };
    // Passes only when run returned 0; the empty pattern accepts whatever was printed to stderr.
    // The CPU limit ends the child if a spinning shader keeps it from finishing.
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 600}, run), ::testing::ExitedWithCode(0), "");
}

// A watched match of the play window and the commentary command over the
// same world events choose the same lines: same match number, crowd and
// stadium, whatever the case of the team words.
TEST(PlayCommentary, SameLinesAsTheCommentaryCommand) {
    TempDir tmp;
    const fs::path dir = tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, dir.string()).c_str()), 0);
    auto data = kro_assets::GameData::open(dir);
    ASSERT_TRUE(data);
    Args args;
    // Team words in capitals here and in small letters for the command below: the choice of lines
    // must not depend on their case.
    PlaySetup setup = PlaySetup::create(args, "TEAM_A", "TEAM_B", "england");
    kro_sim::World world = play_world(setup, *data, false);
    // World and set-up are moved into the match, so from here on they are used only through m.
    PlayMatch m(std::move(world), std::move(setup));
    // Holds back what starting the two commentaries prints, which is not under test and is thrown
    // away below.
    testing::internal::CaptureStderr();
    // Offline audio, so that no sound device is needed.
    auto sound = start_match_sound(args, *data, m, kro_audio::Audio::offline(44100));
    auto library = kro_audio::SoundLibrary::open(*data);
    ASSERT_TRUE(library);
    CommentaryMatch command_match = crowd_commentary_match(*data, {"team_a", "team_b"}, "england", 0);
    // Has to be set before create takes the match. The play window gives its first match number 1,
    // as checked below, and the two sides can agree only with equal numbers.
    command_match.match_number = 1;
    auto command = Commentary::create(*data, *library, command_match);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(sound->commentary);
    ASSERT_TRUE(command);
    EXPECT_EQ(sound->commentary->match.match_number, 1u);
    sound->commentary->log = command->log = false;

    std::size_t spoken = 0;
    // At most 90 seconds of play, 2160 ticks, or less if the match ends before.
    for (int i = 0; i < 24 * 90 && !m.world.over; ++i) {
        m.world.step();
        // Each side chooses exactly once after every step, from the same world. An extra call on
        // one side could put the two out of step for the rest of the match.
        const auto played = choose_line(*sound->commentary, m.world);
        EXPECT_EQ(played, choose_line(*command, m.world)) << "tick " << m.world.tick;
        if (!played.empty()) ++spoken;
    }
    // Two silent commentaries would agree at every tick too, so at least one line must have been
    // spoken for the comparison to mean anything.
    EXPECT_GT(spoken, 0u);
}
#endif

}  // namespace
}  // namespace kro_game_test
