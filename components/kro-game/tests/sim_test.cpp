// Match set-up over a small game data folder, the sim command's log and
// replay text, and the command itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kro_game/match/sim.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_testkit/qsp_writer.hpp"
#include "program.hpp"

namespace kro_game_test {
namespace {

using namespace kro_game::sim;


// Checks match set-up in two ways: in-process through SetupDir, which collects the warning lines,
// and through the built program with Demo, which reads exit status, output and replay files.
// Between them, tests call the number, label, log and replay writers directly. This helper
// supplies the race path for both fixtures: one spline of eight points, the first at x and each
// next one further by 1, so a test can tell from the first coordinate which file was loaded.
// Set-up reads the data folder when build() runs, so files must be written before that call.
std::vector<std::uint8_t> qsp(float x) {
    kro_formats::SplineFile file;
    kro_formats::Spline spline{"path", {}};
    for (int i = 0; i < 8; ++i)
        spline.points.push_back(kro_testkit::qsp_point({0, 0, 0, 1, x + static_cast<float>(i), 20, 0, 0}));
    file.splines.push_back(std::move(spline));
    return kro_testkit::write_qsp(file);
}

// A temporary data folder with the sources for a set-up. The warn callback holds this object's
// address, so a SetupDir must not be copied or moved once built. tmp stands before data because
// data is initialised from it.
struct SetupDir {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::vector<std::string> lines;
    SetupSources sources;
    SetupDir() {
        fs::create_directories(data);
        sources.warn = [this](std::string_view l) { lines.emplace_back(l); };
    }
    kro_assets::GameData open() {
        auto d = kro_assets::GameData::open(data);
        // EXPECT is used because ASSERT returns without a value and can't stand in a function that
        // returns one.
        EXPECT_TRUE(d.has_value());
        return std::move(*d);
    }
    std::expected<MatchWorld, SetupError> build(std::array<std::string, 2> teams, std::string_view stadium,
                                                std::string_view desc = "morvd") {
        // The folder is opened anew for each build, and the GameData is gone when build() returns;
        // only the MatchWorld remains for the test to look at.
        const auto d = open();
        return build_match_world_from(sources, d, teams, stadium, desc, 1);
    }
};

// The only file is one that set-up has no use for, so each missing piece shows up as one line, in
// the order set-up looks for them: autoexec, both team scripts, race path, formotion table. None
// of these stops the build. With neither an environment value nor a settings callback, momentum
// comes out as 15.
TEST(MatchSetup, BareDataWritesItsLinesAndStillKicksOff) {
    SetupDir s;
    write_text(s.data / "readme.txt", "x");
    auto built = s.build({"teams/a/team_1.cli", "teams/b/team_1.cli"}, "england");
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(s.lines.size(), 5u);
    EXPECT_TRUE(s.lines[0].starts_with("root/CLI/autoexec.cli: ")) << s.lines[0];
    EXPECT_TRUE(s.lines[1].starts_with("teams/a/team_1.cli: ")) << s.lines[1];
    EXPECT_TRUE(s.lines[2].starts_with("teams/b/team_1.cli: ")) << s.lines[2];
    EXPECT_EQ(s.lines[3], "no .qsp under stadium/england/gfx/: the Seeker game has no race");
    EXPECT_EQ(s.lines[4], "match/morvd/formotionDB.txt not found: off-ball chasers use the placeholder movement");
    EXPECT_FALSE(built->world.race_path.has_value());
    EXPECT_FALSE(built->world.formotions.has_value());
    EXPECT_EQ(built->world.momentum, 15.0);
    EXPECT_TRUE(built->world.kick_off.has_value());
}

// Each script sets the same entry to half the previous value, so the value left at the end names
// the script that ran last: 0.0625 can only come from Challenge.cli. The halves are exact in
// binary, which lets EXPECT_EQ compare them. The unknown entry in autoexec gives a line but
// doesn't stop the scripts after it.
TEST(MatchSetup, ScriptOrderAndTheirErrors) {
    SetupDir s;
    write_text(s.data / "root/CLI/autoexec.cli", "Rammet.drag 0.5\nNo.Such.Entry 1\n");
    write_text(s.data / "teams/a/team_1.cli", "Rammet.drag 0.25\n");
    write_text(s.data / "teams/b/team_1.cli", "");
    write_text(s.data / "stadium/england/game/match.cli", "Rammet.drag 0.125\n");
    write_text(s.data / "match/morvd/Challenge.cli", "Rammet.drag 0.0625\n");
    auto built = s.build({"teams/a/team_1.cli", "teams/b/team_1.cli"}, "england");
    ASSERT_TRUE(built.has_value());
    ASSERT_GE(s.lines.size(), 1u);
    EXPECT_TRUE(s.lines[0].starts_with("root/CLI/autoexec.cli: ")) << s.lines[0];
    EXPECT_NE(s.lines[0].find("No.Such.Entry"), std::string::npos) << s.lines[0];
    EXPECT_EQ(built->console.get("Rammet.drag", false).at(0).as_number(), 0.0625);
}

// The final drag of 0.5 settles several points at once. The team script alone would leave 0.25,
// and running the packs in profile order would leave 0.75. It would also be 0.75 if the folder "A"
// in the first pack were not matched to team "a" regardless of case.
TEST(MatchSetup, PackScriptsComeAfterTheTeamsAndAreListed) {
    SetupDir s;
    write_text(s.data / "teams/a/team_1.cli", "Rammet.drag 0.25\n");
    kro_packs::ActivePacks packs;
    auto pack = [&](std::string id, kro_packs::Kind kind) {
        kro_packs::InstalledPack p;
        p.folder = s.tmp.path / id;
        p.pack.id = id;
        p.pack.version = "1.0.0";
        p.pack.kind = kind;
        packs.packs.push_back(p);
        return p.folder;
    };
    // The visual pack sits between the two gameplay packs, to show that it is left out of the
    // listed line.
    const fs::path first = pack("first", kro_packs::Kind::Gameplay);
    pack("look", kro_packs::Kind::Visual);
    const fs::path second = pack("second", kro_packs::Kind::Gameplay);
    write_text(first / "tuning/teams/A/drag.cli", "Rammet.drag 0.5\n");
    write_text(second / "tuning/late.cli", "Rammet.acc_control 2\nNo.Such.Entry 1\n");
    write_text(second / "tuning/teams/a/drag.cli", "Rammet.drag 0.75\n");
    s.sources.packs = &packs;
    // The second team's path has ".." where a team folder would be; set-up still has to succeed.
    auto built = s.build({"teams/a/team_1.cli", "teams/../team_1.cli"}, "england");
    ASSERT_TRUE(built.has_value());
    // Last pack of the profile first: the first pack's script is run last.
    EXPECT_EQ(built->console.get("Rammet.drag", false).at(0).as_number(), 0.5);
    EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), "gameplay packs: second 1.0.0, first 1.0.0"), s.lines.end());
    bool late_error = false;
    // An error in a pack script is reported under the script's full path on disk, whereas game
    // data scripts are reported under their key.
    for (const std::string& l : s.lines) late_error |= l.starts_with((second / "tuning/late.cli").string() + ": ");
    EXPECT_TRUE(late_error);
}

// b.qsp is written before a.qsp, yet a.qsp has to win, so the choice goes by name and not by
// creation. The file 0.qsp would sort before both, but belongs to another stadium. The start
// values 10, 100 and 500 tell the files apart.
TEST(MatchSetup, RacePathIsTheFirstQspOfTheStadiumFolder) {
    SetupDir s;
    write_bytes(s.data / "stadium/england/gfx/b.qsp", qsp(100));
    write_bytes(s.data / "stadium/england/gfx/a.qsp", qsp(10));
    write_bytes(s.data / "stadium/other/gfx/0.qsp", qsp(500));
    write_bytes(s.data / "stadium/ærø/gfx/c.qsp", qsp(30));
    write_bytes(s.data / "stadium/κρητη/gfx/d.qsp", qsp(40));
    // Both the stadium word and the keys are lower-cased by the Unicode
    // mapping, so capitals beyond ASCII find their lower-case folder.
    const std::pair<std::string_view, double> cases[] = {
        {"ENGLAND", 10.0}, {"ÆRØ", 30.0}, {"ΚΡΗΤΗ", 40.0}};
    for (const auto& [stadium, x] : cases) {
        auto built = s.build({"a.cli", "b.cli"}, stadium);
        ASSERT_TRUE(built.has_value()) << stadium;
        ASSERT_TRUE(built->world.race_path.has_value()) << stadium;
        EXPECT_EQ(built->world.race_path->points.at(0).pos[0], x) << stadium;
    }
}

#ifdef KRO_DEMODATA_PATH
// The demo match as the sim command sets it up: the race path scaled by the
// world's race speed, and the Seekers' race ends the match by a catch well
// within the longest run the command allows.
TEST(MatchSetup, DemoMatchReachesFullTime) {
    SetupDir s;
    // The constructor made this folder; it is taken away again so that the demo data program
    // starts from a path that doesn't exist yet. fs::remove works here because the folder is still
    // empty.
    fs::remove(s.data);
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, s.data.string()).c_str()), 0);
    auto built = s.build({"TEAM_A.cli", "TEAM_B.cli"}, "england");
    ASSERT_TRUE(built.has_value());
    kro_sim::World& w = built->world;
    ASSERT_TRUE(w.race_path.has_value());
    EXPECT_EQ(w.race_path->scale, static_cast<double>(w.seeker_tuning.catch_rules.spline_base_speed));
    // A huge request is cut to the longest run, 86,400 ticks, so the loop ends even if the match
    // never does.
    const std::uint32_t limit = sim_ticks(1e300);
    std::uint32_t i = 0;
    for (; i < limit && !w.over; ++i) w.step();
    ASSERT_TRUE(w.over) << "no full time after " << i << " ticks";
    ASSERT_TRUE(w.race.has_value());
    EXPECT_TRUE(w.race->winner.has_value());
    const std::vector<LogEntry> log = event_log(w);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, "caught");
}
#endif

// A missing race path only costs a warning line, but one that is there and can't be read fails the
// build, and the error names the file.
TEST(MatchSetup, BrokenRacePathStopsTheSetUp) {
    SetupDir s;
    write_text(s.data / "stadium/england/gfx/bad.qsp", "not a spline file");
    auto built = s.build({"a.cli", "b.cli"}, "england");
    ASSERT_FALSE(built.has_value());
    EXPECT_NE(built.error().to_string().find("stadium/england/gfx/bad.qsp"), std::string::npos) << built.error().to_string();
}

// Empty names, dot names and names with either kind of slash are refused. The data folder is empty
// here, which alone would not stop a set-up, so the failure comes from the name.
TEST(MatchSetup, StadiumNameMustBeAFolderWord) {
    for (std::string_view bad : {"", ".", "..", "/", "\\", "a/b", "..\\x"}) {
        SetupDir s;
        auto built = s.build({"a.cli", "b.cli"}, bad);
        ASSERT_FALSE(built.has_value()) << bad;
        EXPECT_TRUE(built.error().to_string().starts_with("not a stadium folder name: ")) << built.error().to_string();
    }
}

// A number in the environment wins over the setting: "3.5" gives 3.5 even with the setting off.
// Text that isn't a number, a byte that isn't valid UTF-8 and an unset variable all fall back to
// the setting, which gives 15 when on and 0 when off.
TEST(MatchSetup, MomentumFromTheEnvironmentOrTheSettings) {
    struct Case {
        std::optional<std::string> env;
        bool setting;
        double momentum;
    };
    const Case cases[] = {{"3.5", false, 3.5}, {"word", false, 0.0}, {"word", true, 15.0},
                          {std::nullopt, false, 0.0}, {std::string("\xff"), true, 15.0}};
    for (const Case& c : cases) {
        SetupDir s;
        s.sources.momentum_env = c.env;
        s.sources.settings_momentum = [&] { return c.setting; };
        auto built = s.build({"a.cli", "b.cli"}, "england");
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(built->world.momentum, c.momentum) << c.env.value_or("(unset)");
    }
}

// The match folder "cpass" has no formotion table of its own, so the one under "morvd" is used,
// and without a warning line. The matchsubtype of 1 in the description comes out as challenge_kind
// 1.
TEST(MatchSetup, FormotionFallbackAndMatchDescription) {
    SetupDir s;
    write_text(s.data / "match/morvd/formotionDB.txt", "<VERSION = 1>\n");
    write_text(s.data / "match/cpass/matchdesc.txt",
               "<MATCH_DESCRIPTION>\n{\n\tmatchtype = Challenge\n\tmatchsubtype = 1\n}\n");
    auto built = s.build({"a.cli", "b.cli"}, "england", "cpass");
    ASSERT_TRUE(built.has_value());
    for (const std::string& l : s.lines) EXPECT_EQ(l.find("formotionDB"), std::string::npos) << l;
    EXPECT_EQ(s.lines.at(0), "root/CLI/autoexec.cli: not found in the game data");
    EXPECT_TRUE(built->world.formotions.has_value());
    EXPECT_EQ(built->world.challenge_kind, std::optional<std::uint32_t>(1));
}

// Folder names are found behind either kind of slash. A path without a folder gives an empty name,
// and "teams/x" gives "x" although no script name follows.
TEST(MatchSetup, KeysAndFolders) {
    EXPECT_EQ(team_cli_paths({"england", "vorne"}, 7),
              (std::array<std::string, 2>{"teams/england/team_3.cli", "teams/vorne/team_3.cli"}));
    EXPECT_EQ(team_cli_paths({"a", "b"}, 0)[0], "teams/a/team_0.cli");
    EXPECT_EQ(team_folder_of("teams/england/team_1.cli"), "england");
    EXPECT_EQ(team_folder_of("teams\\spain\\team_1.cli"), "spain");
    EXPECT_EQ(team_folder_of("TEAM_A.cli"), "");
    EXPECT_EQ(team_folder_of("teams/x"), "x");
    for (std::string_view bad : {"", ".", "..", "/", "\\", "a/b"}) EXPECT_FALSE(is_folder_word(bad)) << bad;
    EXPECT_TRUE(is_folder_word("tkq_sum"));
}

TEST(Replay, NumbersAndStrings) {
    struct Case {
        double v;
        std::string_view text;
    };
    // Numbers get at most two decimals, with trailing zeros dropped. 0.125 is an exact tie and
    // goes to the even digit, 0.12; -12.345 is stored slightly beyond the tie, so it becomes
    // -12.35. The sign of a negative zero stays, even when rounding produced it. JSON has no NaN
    // or infinity, so those become null.
    const Case cases[] = {{2.5, "2.5"},     {3.0, "3"},       {-0.0, "-0"},   {-0.001, "-0"}, {0.125, "0.12"},
                          {100.0, "100"},   {-12.345, "-12.35"}, {1e20, "100000000000000000000"},
                          {std::nan(""), "null"}, {HUGE_VAL, "null"}};
    for (const Case& c : cases) {
        std::string out;
        append_replay_number(out, c.v);
        EXPECT_EQ(out, c.text) << c.v;
    }
    std::string s;
    // Quote, backslash, line feed and control characters are escaped, while the two UTF-8 bytes at
    // the end pass through unchanged.
    append_json_string(s, "a \"b\" \\ c\n\x01 \xc3\xa9");
    EXPECT_EQ(s, "\"a \\\"b\\\" \\\\ c\\n\\u0001 \xc3\xa9\"");
    EXPECT_EQ(cli_label("teams/england/team_1.cli"), "england (team_1)");
    // Repeated .cli endings are all removed when there is a folder; a bare file name is kept
    // whole, ending included.
    EXPECT_EQ(cli_label("a/b.cli.cli"), "a (b)");
    EXPECT_EQ(cli_label("TEAM_A.cli"), "TEAM_A.cli");
    EXPECT_EQ(cli_label("x\"/y"), "x\" (y)");
    // Zero, negative and NaN times fall back to 60 seconds, which is 60 * 24 = 1440 ticks.
    // Otherwise the time is multiplied by 24: 1.5 seconds give 36 ticks.
    EXPECT_EQ(sim_ticks(0.0), 1440u);
    EXPECT_EQ(sim_ticks(-3.0), 1440u);
    EXPECT_EQ(sim_ticks(std::nan("")), 1440u);
    EXPECT_EQ(sim_ticks(1.5), 36u);
    // Mended: a run is cut at an hour of match time (the event history and
    // the replay grew without bound).
    EXPECT_EQ(sim_ticks(3600.0), 86400u);
    EXPECT_EQ(sim_ticks(3600.5), 86400u);
    EXPECT_EQ(sim_ticks(1e300), 86400u);
    EXPECT_EQ(sim_ticks(std::numeric_limits<double>::infinity()), 86400u);
}

// Events pushed by hand, one of each kind the tallies and templates read.
TEST(SimLog, TemplatesAndTallies) {
    kro_sim::World w = kro_sim::World::create(kro_sim::Console::create(), 1);
    ASSERT_GE(w.players.size(), 2u);
    const std::string p0 = actor_name(w, 0);
    const std::string p1 = actor_name(w, 1);
    EXPECT_EQ(p0, fmt::format("team {} {}", w.players[0].team, kro_sim::name_of(w.players[0].role)));
    // At 24 ticks a second, tick 480 is 20.00 s. The later tick fields are measured against it:
    // 490 is 10 ticks on, 504 is 21.00 s and 492 is 20.50 s.
    w.tick = 480;
    const std::uint64_t goal[] = {1, 4};
    w.push_event(6, 0, 0, goal);
    const std::uint64_t caught[] = {2, 0, 1};
    w.push_event(20, 0, 0, caught);
    const std::uint64_t pass[] = {490, 0, 1};
    w.push_event(1, 1, 1, pass);
    const std::uint64_t won[] = {1};
    // One event number covers three wordings; the argument after it (9, 6 or 2) decides between
    // save, interception and pick-up.
    w.push_event(5, 9, 0, won);
    w.push_event(5, 6, 0, won);
    w.push_event(5, 2, 0, won);
    // Same event number as the catch above, but the first field is 0 instead of 2, which makes it
    // a reach that came too early and leaves the score alone.
    const std::uint64_t reach[] = {0, 1, 0};
    w.push_event(20, 0, 0, reach);
    double power = 0.5;
    std::uint64_t bits;
    // Event fields are 64-bit integers, so the power travels as the bit pattern of a double;
    // memcpy copies it without converting the value.
    std::memcpy(&bits, &power, sizeof bits);
    const std::uint64_t shot[] = {504, 0, 3, bits};
    w.push_event(4, 0, 0, shot);
    const std::uint64_t tackle[] = {492, 0, 1};
    w.push_event(17, 1, 0, tackle);
    const auto log = event_log(w);
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0].text, "GOAL for team 1 at hoop 4: 0 - 10");
    // The score runs on through the log: the goal counted 10 for team 1, and the catch adds 150
    // for team 0.
    EXPECT_EQ(log[1].text, "team 0 Seeker CATCHES THE GLIMLET: 150 - 10");
    EXPECT_EQ(log[2].text, fmt::format("{} passes to {} (10 ticks, in the cone, volley)", p0, p1));
    EXPECT_EQ(log[3].kind, "save");
    EXPECT_EQ(log[3].text, p1 + " saves the shot");
    EXPECT_EQ(log[4].text, p1 + " intercepts the pass");
    EXPECT_EQ(log[5].text, p1 + " picks up the ball");
    EXPECT_EQ(log[6].text, "team 1 Seeker reaches for the Glimlet (too early)");
    EXPECT_EQ(log[7].text, p0 + " shoots at hoop 3 (power 0.50, due at 21.00 s)");
    EXPECT_EQ(log[8].text, fmt::format("{} tackles {} at the end of his lunge (ball changes hands at 20.50 s)", p0, p1));
    EXPECT_EQ(fmt::format("{:7.2f} s  {}", log[0].tick / 24.0, log[0].text), "  20.00 s  " + log[0].text);

    std::vector<std::vector<double>> frames(1);
    append_frame(frames[0], w);
    // Two numbers per player and eight more for the rest of the frame; a change to the frame
    // layout has to change this sum.
    EXPECT_EQ(frames[0].size(), w.players.size() * 2 + 8);
    const std::string json = replay_json(w, {"t/a.cli", "T\"B.cli"}, log, frames);
    EXPECT_TRUE(json.starts_with("{\"hz\":12,\"teams\":[\"t (a)\",\"T\\\"B.cli\"],\"players\":[{\"team\":")) << json;
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_TRUE(json.ends_with("]]}"));
}

// A data folder for runs of the built program. HOME, the library and the settings file all point
// into the temporary folder, so the settings of whoever runs the tests can't change a result.
struct Demo {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    Demo() {
        write_text(data / "root/CLI/autoexec.cli", "Rammet.drag 0.06\n");
        write_text(data / "A.cli", "");
        write_text(data / "teams/b/B.cli", "");
        write_bytes(data / "stadium/england/gfx/england.qsp", qsp(0));
    }
    Outcome run(std::vector<std::string> extra) {
        std::vector<std::string> args{"--data", data.string(), "sim"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The temporary folder is also the working folder, so a relative --out such as "r.json"
        // lands there.
        return run_game(args, env, tmp.path);
    }
};

TEST(SimCommand, RunsAMatchAndWritesOneReplayPerSeed) {
    Demo d;
    Outcome r = d.run({"A.cli", "teams/b/B.cli", "--time", "10", "--out", "r.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines_of(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.back().starts_with("final score ")) << out.back();
    EXPECT_NE(r.err.find("match/morvd/formotionDB.txt not found: off-ball chasers use the placeholder movement\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("wrote r.json\n"), std::string::npos) << r.err;
    const std::string first = read_text(d.tmp.path / "r.json");
    EXPECT_TRUE(first.starts_with("{\"hz\":12,\"teams\":[\"A.cli\",\"b (B)\"]")) << first.substr(0, 80);
    const std::size_t frames = first.find("\"frames\":[");
    ASSERT_NE(frames, std::string::npos);
    std::size_t count = 0;
    // Each "[" after the opening of the frames list starts one frame, so counting them counts
    // frames: 10 seconds at 12 a second give 120. This relies on frames being the last list in the
    // file and on frames being flat. The 10 is the length of the text searched for above.
    for (std::size_t i = frames + 10; i < first.size(); ++i) count += first[i] == '[' ? 1 : 0;
    EXPECT_EQ(count, 120u);

    // The same arguments have to give the same replay byte for byte, and the same log; a source of
    // chance from outside the simulation would show up here.
    Outcome again = d.run({"A.cli", "teams/b/B.cli", "--time", "10", "--out", "r2.json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_text(d.tmp.path / "r2.json"), first);
    EXPECT_EQ(again.out, r.out);
}

TEST(SimCommand, ArgumentsAndTheSeekerTrace) {
    Demo d;
    // One script or three is a usage error, status 2. Failures found later, in set-up or while
    // writing, give status 1.
    EXPECT_EQ(d.run({"A.cli"}).status, 2);
    EXPECT_EQ(d.run({"A.cli", "B.cli", "C.cli"}).status, 2);
    // The trace stays on for the runs below as well, since they share this environment. It goes to
    // stdout, one line per match second, which leaves the stderr checks untouched.
    d.env["KRO_SIM_SEEKERS"] = "1";
    Outcome r = d.run({"A.cli", "teams/b/B.cli", "--time", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines_of(r.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_TRUE(out[0].starts_with("  0.0 s  seekers (")) << out[0];
    EXPECT_TRUE(out[1].starts_with("  1.0 s  seekers (")) << out[1];
    Outcome bad = d.run({"A.cli", "B.cli", "--stadium", ".."});
    EXPECT_EQ(bad.status, 1);
    // The whole of stderr is compared, so the name has to be refused before set-up prints its
    // lines about missing scripts.
    EXPECT_EQ(bad.err, "kro-game: not a stadium folder name: \"..\"\n");
    // B.cli isn't at the top of the data folder, but a missing team script only warns; the status
    // of 1 comes from the output path.
    Outcome unwritable = d.run({"A.cli", "B.cli", "--time", "1", "--out", "no/such/folder/r.json"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.ends_with("\n") && unwritable.err.find("kro-game: ") != std::string::npos)
        << unwritable.err;
}

}  // namespace
}  // namespace kro_game_test
