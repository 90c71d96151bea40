/*
 * Covers the world as a whole: its start values, its text form and hash, the set-up calls, the
 * player queries and the tick. state_text writes the state out and state_hash is the FNV-1a hash
 * of that text, so one hash can show that two worlds agree or that a call changed nothing.
 * built_match runs the set-up in order: console, height maps, race path, formotions, match
 * description, kick-off reset. After that step moves the world one tick at a time, and a world
 * marked over no longer moves.
 */
#include "kro_sim/world.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kro_formats/formotion.hpp"
#include "kro_formats/heightmap.hpp"
#include "kro_formats/matchdesc.hpp"
#include "kro_formats/qsp.hpp"

namespace {

using namespace kro_sim;

Console console_with(std::string_view script) {
    Console c = Console::create();
    EXPECT_TRUE(c.run_script(script).empty()) << script;
    return c;
}

World fresh(std::uint32_t seed = 42) { return World::create(Console::create(), seed); }

TEST(World, FreshWorldFields) {
    const World w = fresh(1234);
    EXPECT_EQ(w.tick, 0u);
    EXPECT_EQ(w.rand.state, 1234u);
    EXPECT_FALSE(w.over);
    EXPECT_FALSE(w.kick_off);
    EXPECT_FALSE(w.flight);
    ASSERT_EQ(w.players.size(), 14u);
    EXPECT_EQ(w.holder, std::optional<std::size_t>(2));
    // The second chaser of side 0, not the first, starts with the ball, and possession holds his
    // side, not his index.
    EXPECT_EQ(w.holder, w.teams[0].chasers[1]);
    EXPECT_EQ(w.possession, std::optional<std::size_t>(0));
    EXPECT_EQ(w.ball_pos, w.players[2].pos);
    EXPECT_EQ(w.pickup_armed, std::vector<bool>(14, true));
    EXPECT_EQ(w.moves.size(), 14u);
    EXPECT_EQ(w.overrides.size(), 14u);
    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(w.defence_select, (std::array<double, 3>{0.35, 0.65, 0.0}));
    EXPECT_EQ(w.defence_accuracy, (std::array<double, 3>{1.0, 1.0, 0.5}));
    EXPECT_EQ(w.pitch_extent, (std::array<double, 2>{225.0, 85.0}));
    EXPECT_EQ(w.goal_scale, 1.0);
    EXPECT_EQ(w.challenge_dir, 1.0);
    EXPECT_TRUE(w.special_moves_on);
    EXPECT_EQ(w.pass_option, 1);
    EXPECT_EQ(w.rammet_start_state, 1);
    EXPECT_TRUE(w.ball_in_play);
    EXPECT_FALSE(w.hoop_flag);
    EXPECT_FALSE(w.challenge_two);
    EXPECT_EQ(w.momentum, 0.0);
    EXPECT_EQ(w.rammets[0].pos, (Vec3{0.0, 10.0, -10.0}));
    EXPECT_EQ(w.rammets[1].pos, (Vec3{0.0, 10.0, 10.0}));
    EXPECT_EQ(w.hoops[0], (Hoop{97.5, 23.75, -7.5, 0}));
    EXPECT_EQ(w.hoops[5], (Hoop{-97.5, 20.0, -7.5, 1}));
    EXPECT_EQ(w.bounds.size(), 7u);
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(w.players[i].team, i / 7);
        EXPECT_TRUE(w.players[i].present);
    }
}

TEST(World, TuningValuesComeFromTheConsole) {
    const World w = World::create(console_with("Handling.MaxSpeed 31\nHandling.Acceleration 7\n"
                                               "Passing.PassHelp.Lead 0.5\nHeightGraph.ScaleAIKick 2\n"
                                               "SeekerPowerBar.RammetPot 3 4\n"),
                                  7);
    EXPECT_EQ(w.max_speed, 31.0);
    EXPECT_EQ(w.handling.max_speed, 31.0);
    EXPECT_EQ(w.handling.acceleration, 7.0);
    EXPECT_EQ(w.pass_help_lead, 0.5);
    EXPECT_EQ(w.scale_ai_kick, 2.0);
    // The last number of each side's list.
    EXPECT_EQ(w.power_bar.pots[0][1], 4.0);
    EXPECT_EQ(w.power_bar.pots[1][1], 4.0);
    EXPECT_EQ(w.power_bar.pots[0][0], 0.0);
}

TEST(StateText, FreshWorldParts) {
    const World w = fresh(42);
    const std::string t = w.state_text();
    // rfind with start 0 can only match at the very beginning, so the result 0 means the text
    // starts with this piece. Field names, order and spacing all feed the hash, so a change in
    // wording changes the hash even when the state is the same.
    EXPECT_EQ(t.rfind("0 Rand { state: 42 } [Player { team: 0, role: Keeper, pos: [91.5, 20.0, 3.0], "
                      "vel: [0.0, 0.0, 0.0], fwd: [-1.0, 0.0, 0.0], prev_vel: [0.0, 0.0, 0.0], cmd: None, "
                      "queue: [], present: true, knocked: 0 }, Player { team: 0, role: Chaser, ",
                      0),
              0u);
    EXPECT_NE(t.find("] [Team { index: 0, keeper: 0, chasers: [1, 2, 3], beaters: [4, 5], seeker: 6, "
                     "ai: PassAi { pass_number_base: 2.0, pass_number_range: 2.0, pass_out_base: 1.0, "
                     "pass_out_range: 3.0, pass_out_base_gp: 0.25, pass_out_range_gp: 0.5, "
                     "prob_super_passing_mode: 0.25, combo_prob: 0.0, combo_min_chain: 1.0, "
                     "combo_range_chain: 5.0, pass_in_front_dist: 0.0, prob_direct_pass: 1.0, prob_throw: 0.25, "
                     "volley_prob: 0.25, wind_up_base: 12 }, plan: PassPlan { passes_left: 0, super_passing: false, "
                     "hold: 0, combo_left: 0 }, pass_cone: 60.0,"),
              std::string::npos);
    EXPECT_NE(t.find("settle: Settle { settled: -1, chosen: -1, count: 0 }"), std::string::npos);
    EXPECT_NE(t.find("evade: Evade { mode: None, prev: None, counter: 0, sign: 0.0, behind: false, leg: 0 }"),
              std::string::npos);
    EXPECT_NE(t.find(" (Some(2), Some(0), [4.0, 21.25, 0.0], [0.0, 0.0, 0.0], None, false) ([true, true, "),
              std::string::npos);
    EXPECT_NE(t.find("true], 0.0, 0.0, 0.0, [0.0, 0.0]) [Rammet { pos: [0.0, 10.0, -10.0], "), std::string::npos);
    const std::string tail = " None (1.0, 0, None) (0.0, 0.0) None None";
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap round.
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
    EXPECT_EQ(w.state_hash(), fnv1a64(t));
}

TEST(StateText, OptionalRecordsAndVariants) {
    World w = fresh(1);
    w.kick_off = KickOff{5, 75, 1, {true, false}, {false, false}, true};
    w.flight = Flight{true, flight::Shot{4, 1}, 3, 9, {1, 2, 3}, {4, 5, 6}};
    w.teams[0].state = carrier::Weave{};
    w.teams[1].state = carrier::Pass{3, {0.5, 0, -0.5}};
    plan::Throw th;
    th.count = 2;
    th.combo = 6;
    w.teams[0].human_state = plan::Attack{plan::Throwing{th}, true};
    w.teams[1].human_state = plan::Defend{plan::DefendSub::Summon};
    w.teams[1].hit = PlayerHit{3, {1, 0, 0}};
    const std::string t = w.state_text();
    EXPECT_NE(t.find(" Some(KickOff { start: 5, toss: 75, kick: Some(1), engaged: [true, false], "
                     "pushed: [false, false], window: true }) "),
              std::string::npos);
    EXPECT_NE(t.find("Some(Flight { flat: true, kind: Shot { hoop: 4, team: 1 }, start_tick: 3, end_tick: 9, "
                     "from: [1.0, 2.0, 3.0], to: [4.0, 5.0, 6.0] })"),
              std::string::npos);
    EXPECT_NE(t.find("state: Some(Weave), "), std::string::npos);
    EXPECT_NE(t.find("state: Some(Pass { timer: 3, dir: [0.5, 0.0, -0.5] }), "), std::string::npos);
    EXPECT_NE(t.find("human_state: Some(Attack { sub: Throw(Throw { shot: false, began_as_shot: false, count: 2, "
                     "after: 0, dir: [0.0, 0.0, 0.0], started: false, in_cone: false, done: false, combo: 6 }), "
                     "armed: true }), "),
              std::string::npos);
    EXPECT_NE(t.find("human_state: Some(Defend { sub: Summon }), "), std::string::npos);
    // The hit is written as a plain pair in round brackets, without field names.
    EXPECT_NE(t.find("hit: Some((3, [1.0, 0.0, 0.0])), "), std::string::npos);
}

TEST(StateText, FormationSidesAndRace) {
    World w = fresh(1);
    auto table = std::make_shared<const FormotionTable>();
    std::array<FormationSide, 2> sides = {FormationSide::create(table, std::nullopt, 0),
                                          FormationSide::create(table, std::nullopt, 1)};
    auto f = std::make_shared<Formotion>();
    f->name = "a\"b\\\n\x01";
    // The time is a float; it has to print as 0.1, not with the longer digits it would have after
    // widening to double.
    f->waypoints.push_back(Waypoint{0.1f, {1, 2, 3}, {}, {}, 1});
    sides[1].slots[2].formotion = f;
    sides[0].holder = 2;
    w.formotions = sides;
    w.race = Race{};
    w.race->winner = 1;
    const std::string t = w.state_text();
    // The numbers 18 and 0 are the side's state and next, which MatchFromSyntheticStadiumData
    // reads as fields; then comes the holder set above.
    EXPECT_NE(t.find(" Some([(18, 0, Some(2), [Slot { active: false, "), std::string::npos);
    EXPECT_NE(t.find("formotion: Some(Formotion { name: \"a\\\"b\\\\\\n\\u{1}\", flags: 0, timesteps: 0, "
                     "ppartner: None, defend: 0, lpair: 0, waypoints: [Waypoint { time: 0.1, pos: [1.0, 2.0, 3.0], "
                     "vel: [0.0, 0.0, 0.0], heading: [0.0, 0.0, 0.0], flags: 1 }] }), waypoint: 0"),
              std::string::npos);
    EXPECT_NE(t.find("frame: None, trail: [0.0, 0.0, 0.0] }])]) Some((Glimlet { param: 0.0, "), std::string::npos);
    const std::string tail = "], 0, 0.0, [Brain { timer: 0, keep_distance: 0.0, keep_flag: false, always: 0.0, "
                             "last_stick: 0.0, stick_hold: 0, grab_ticks: 0 }, Brain { timer: 0, keep_distance: 0.0, "
                             "keep_flag: false, always: 0.0, last_stick: 0.0, stick_hold: 0, grab_ticks: 0 }], "
                             "Some(1)))";
    // The winner closes the text, so Some(1) at the end shows that the race record was written to
    // its end.
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
    EXPECT_NE(t.find("dist: Distances { glimlet: 0.0, "), std::string::npos);
    EXPECT_NE(t.find("pad: SeekerPad { stick: [0.0, 0.0], boost_held: false, "), std::string::npos);
    EXPECT_EQ(w.state_hash(), fnv1a64(t));
}

TEST(StateHash, FnvVectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(StateHash, CopiesAgreeAndStateChangesShow) {
    const World w = fresh(9);
    // A copy must hash alike although it lies elsewhere in memory, so no address may get into the
    // text. The two changes below touch one field each, one in the generator and one in the last
    // player.
    const World copy = w;
    EXPECT_EQ(copy.state_hash(), w.state_hash());
    World other = w;
    other.rand.state += 1;
    EXPECT_NE(other.state_hash(), w.state_hash());
    World moved = w;
    moved.players[13].knocked = 1;
    EXPECT_NE(moved.state_hash(), w.state_hash());
}

TEST(StateText, Numbers) {
    struct Case {
        double v;
        const char* text;
    };
    // 0.0001 is still written out while 1e-5 and 1e16 take an exponent, and whole numbers keep one
    // decimal, so 1 gives 1.0. 9999999999999998 is the last double before 1e16, and 5e-324 the
    // smallest above zero.
    const Case cases[] = {
        {0.0, "0.0"},          {-0.0, "-0.0"},      {1.0, "1.0"},
        {0.5, "0.5"},          {100.0, "100.0"},    {0.0001, "0.0001"},
        {1e-5, "1e-5"},        {1.5e-5, "1.5e-5"},  {1e16, "1e16"},
        {2.5e20, "2.5e20"},    {-3e-7, "-3e-7"},    {3.141592653589793, "3.141592653589793"},
        {9999999999999998.0, "9999999999999998.0"}, {1e300, "1e300"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {5e-324, "5e-324"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.v), c.text) << c.text;
    // The float form needs the fewest digits that identify the float. Widened to double first,
    // 0.1f would print as 0.10000000149011612.
    EXPECT_EQ(number_text(0.1f), "0.1");
    EXPECT_EQ(number_text(1.32f), "1.32");
    EXPECT_EQ(number_text(1e-5f), "1e-5");
    EXPECT_EQ(number_text(0.0001f), "0.0001");
    EXPECT_EQ(number_text(1e16f), "1e16");
}

TEST(Rand, TextAfterOneDraw) {
    Rand r{0};
    // From state 0 the generator moves to 2531011 and returns the bits above the low 16: 2531011 /
    // 65536 = 38.6, so 38.
    EXPECT_EQ(r.next(), 38u);
    World w = fresh(0);
    w.rand = r;
    EXPECT_EQ(w.state_text().substr(0, 26), "0 Rand { state: 2531011 } ");
}

// Set-up.

TEST(WorldSetup, HeightMapsRepositionAndEmptyListKeeps) {
    World w = fresh();
    // A map index other than 0, so that the empty list can be seen to leave it alone and the real
    // list to put it back to 0, the default here.
    w.pitch.map = 2;
    const auto before = w.pitch.maps;
    w.set_height_maps({});
    EXPECT_EQ(w.pitch.map, 2u);
    EXPECT_EQ(w.pitch.maps, before);
    HeightMap raised;
    raised.fill(2.0);
    w.players[0].vel = {1, 1, 1};
    w.set_height_maps({raised});
    EXPECT_EQ(w.pitch.map, 0u);
    ASSERT_EQ(w.pitch.maps.size(), 1u);
    EXPECT_EQ(w.players[0].vel, (Vec3{}));
    const Vec3 p{91.5, 0.0, 3.0};
    EXPECT_EQ(w.players[0].pos, (Vec3{91.5, 0.0 + (w.pitch.floor_at(p) + w.pitch.band_at(w.height_graph, p)), 3.0}));
    // The new maps also move the players at once: on ground raised to 2.0 they fly higher than in
    // a fresh world.
    EXPECT_GT(w.players[1].pos.y, fresh().players[1].pos.y);
}

TEST(WorldSetup, HeightMapsFromAFile) {
    kro_formats::HeightMap file;
    // Each value encodes its place: row 2, entry 199 holds 2 × 1000 + 199 = 2199, so a mixed-up
    // row or index would show.
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 200; ++i) file.rows[k][i] = static_cast<double>(k * 1000 + i);
    const auto maps = height_maps_from(file);
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[0][0], 0.0);
    EXPECT_EQ(maps[2][199], 2199.0);
}

TEST(WorldSetup, RacePathStartsTheSeekers) {
    World w = fresh();
    RacePath path;
    path.points.resize(7);
    w.set_race_path(path);
    // The first seeker starts halfway along the path, 7 / 2 = 3 in whole numbers, the other at its
    // start. With the 9 points of built_match it is 4.
    EXPECT_EQ(w.seeker_params, (std::array<double, 2>{3.0, 0.0}));
    ASSERT_TRUE(w.race_path);
    EXPECT_EQ(w.race_path->points.size(), 7u);
}

kro_formats::MatchDescription challenge(std::string type, std::optional<std::uint32_t> number,
                                        std::vector<std::string> balls) {
    // Leaves d.players empty, so a world that takes this description has nobody present unless the
    // caller adds entries.
    kro_formats::MatchDescription d;
    d.match_type = std::move(type);
    d.match_subtype = number;
    d.balls = std::move(balls);
    return d;
}

TEST(WorldSetup, DescriptionTypeDecidesWhetherItApplies) {
    const World base = fresh();
    World w = base;
    w.set_match_description(challenge("challenges", 2, {}));
    // The equal hash shows that nothing in the state text changed: challenges is not the type
    // challenge, and Skyvault is another type. CHALLENGE below does match, so case is ignored.
    EXPECT_EQ(w.state_hash(), base.state_hash());
    w.set_match_description(challenge("Skyvault", 2, {}));
    EXPECT_EQ(w.state_hash(), base.state_hash());
    w.set_match_description(challenge("CHALLENGE", std::nullopt, {"ePellock"}));
    // Even without a number the description applies: the players are taken out and parked at y =
    // -1000, and with only ePellock listed rammet 0 is absent.
    EXPECT_EQ(w.challenge_kind, std::nullopt);
    EXPECT_FALSE(w.holder);
    EXPECT_FALSE(w.possession);
    for (const Player& p : w.players) {
        EXPECT_FALSE(p.present);
        EXPECT_EQ(p.pos, (Vec3{0.0, -1000.0, 0.0}));
    }
    EXPECT_TRUE(w.ball_in_play);
    EXPECT_FALSE(w.rammets[0].present);
}

TEST(WorldSetup, DescriptionPoolsAndBalls) {
    World w = fresh();
    auto d = challenge("challenge", 3, {"eRammet", "eRammet"});
    // Each entry takes the next free player of its role on its side. The third entry has no known
    // role and places nobody, and the second keeper entry finds side 0's one keeper already taken.
    // The three chaser entries fill players 1 to 3, the beater takes 11 and the seeker 13.
    d.players = {{"eKeeper", {}, 0}, {"eChaser", {}, 0}, {"eWhatever", {}, 0}, {"eBeater", {}, 1},
                 {"eKeeper", {}, 0}, {"eSeeker", {}, 1}, {"eChaser", {}, 0}, {"eChaser", {}, 0}};
    w.set_match_description(d);
    EXPECT_EQ(w.challenge_kind, 3u);
    EXPECT_FALSE(w.ball_in_play);
    EXPECT_TRUE(w.rammets[0].present);
    EXPECT_TRUE(w.rammets[1].present);
    // Side 0: keeper and its three chasers (the fourth chaser entry runs dry).
    const bool expect[14] = {true, true, true, true, false, false, false,
                             false, false, false, false, true, false, true};
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(w.players[i].present, expect[i]) << i;
    EXPECT_EQ(w.players[4].pos, (Vec3{0.0, -1000.0, 0.0}));
    const auto before = w.state_hash();
    // In a challenge the kick-off reset does nothing, as the equal hash shows.
    w.reset_for_kickoff();
    EXPECT_EQ(w.state_hash(), before);
    EXPECT_FALSE(w.pitch.wide);
}

TEST(WorldSetup, ChallengeNumbersMoveHoopsAndTheBall) {
    {
        World w = fresh();
        w.hoop_flag = true;
        w.set_match_description(challenge("challenge", 1, {"ePellock"}));
        for (const Hoop& h : w.hoops) EXPECT_EQ((Vec3{h.x, h.y, h.z}), (Vec3{0.0, -50.0, 0.0}));
        EXPECT_FALSE(w.hoop_flag);
        // Nobody is present, but the Pellock still goes to side 0's first chaser.
        EXPECT_EQ(w.holder, std::optional<std::size_t>(1));
        EXPECT_EQ(w.possession, std::optional<std::size_t>(0));
        EXPECT_EQ(w.teams[0].tackle.recharge, 12);
    }
    {
        World w = fresh();
        auto d = challenge("challenge", 2, {"ePellock"});
        d.players = {{"eChaser", {}, 1}, {"eChaser", {}, 0}};
        w.set_match_description(d);
        // Side 0's hoop moves out to 97.5 × 50 = 4875, while hoop 3 at side 1's end stays in
        // place.
        EXPECT_EQ(w.hoops[0].x, 97.5 * 50.0);
        EXPECT_EQ(w.hoops[3].x, -97.5);
        EXPECT_TRUE(w.challenge_two);
        EXPECT_EQ(w.defence_select, (std::array<double, 3>{1.0, 0.0, 0.0}));
        EXPECT_EQ(w.defence_accuracy, (std::array<double, 3>{0.5, 0.5, 0.5}));
        // restart_challenge gives the Pellock to side 1's first present chaser.
        EXPECT_EQ(w.holder, std::optional<std::size_t>(8));
        EXPECT_EQ(w.teams[1].dir_override, std::optional<double>(1.0));
        ASSERT_EQ(w.events.size(), 1u);
        EXPECT_EQ(w.events[0].kind, 11);
        EXPECT_EQ(w.events[0].values[0], 1u);
        EXPECT_EQ(w.players[8].pos.x, -55.0);
        EXPECT_EQ(w.players[8].fwd, (Vec3{1.0, 0.0, 0.0}));
    }
    {
        World w = fresh();
        w.set_match_description(challenge("challenge", 4, {}));
        EXPECT_TRUE(w.pitch.wide);
        EXPECT_EQ(w.hoops[0].x, 97.5);
    }
}

TEST(WorldSetup, KickoffReset) {
    World w = fresh();
    w.tick = 100;
    w.teams[1].active = w.teams[1].chasers[1];
    // Both sides get a press count; only the side whose active player changes should lose it. Side
    // 1 already has its second chaser active, the one the reset picks.
    w.teams[1].press = 5;
    w.teams[0].press = 5;
    w.reset_for_kickoff();
    EXPECT_FALSE(w.holder);
    EXPECT_FALSE(w.possession);
    const double y = w.pitch.height_at({}) + 1.5;
    EXPECT_EQ(w.ball_pos, (Vec3{0.0, y, 0.0}));
    ASSERT_TRUE(w.kick_off);
    EXPECT_EQ(w.kick_off->start, 100u);
    // The toss comes 70 ticks after the reset, 100 + 70. The flight has no planned end of its own,
    // hence the largest tick below.
    EXPECT_EQ(w.kick_off->toss, 170u);
    ASSERT_TRUE(w.flight);
    EXPECT_TRUE(std::holds_alternative<flight::Toss>(w.flight->kind));
    EXPECT_EQ(w.flight->start_tick, 100u);
    EXPECT_EQ(w.flight->end_tick, 4294967295u);
    EXPECT_EQ(w.flight->from, w.ball_pos);
    EXPECT_EQ(w.teams[0].active, std::optional<std::size_t>(2));
    EXPECT_EQ(w.teams[0].press, 0);
    EXPECT_EQ(w.teams[1].press, 5);  // already active: untouched
}

TEST(World, NearestChaserSkipsAbsentKnockedAndExcluded) {
    World w = fresh();
    w.tick = 50;
    const Vec3 q{5.0, w.players[2].pos.y, 6.0};  // on chaser 3's spot
    auto n = w.nearest_chaser(0, q, std::nullopt);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->first, 3u);
    EXPECT_EQ(n->second, 0.0);
    // knocked is the first tick on which he is free again: at tick 50 a value of 51 rules him out,
    // 50 does not.
    w.players[3].knocked = 51;
    n = w.nearest_chaser(0, q, std::nullopt);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->first, 2u);
    w.players[3].knocked = 50;  // free again on this tick
    // The third argument leaves one player out: without 2 the answer stays 3, without 3 it falls
    // to 2.
    EXPECT_EQ(w.nearest_chaser(0, q, 2)->first, 3u);
    EXPECT_EQ(w.nearest_chaser(0, q, 3)->first, 2u);
    for (const std::size_t c : w.teams[1].chasers) w.players[c].present = false;
    EXPECT_FALSE(w.nearest_chaser(1, q, std::nullopt));
}

TEST(World, CommandStartsFromThePresentState) {
    World w = fresh();
    w.tick = 4294967290u;
    w.players[5].vel = {1, 0, 0};
    w.command(5, {1, 2, 3}, {0, 0, 1}, 10);
    ASSERT_TRUE(w.players[5].cmd);
    // The end tick wraps round in 32 bits: 4294967290 + 10 - 4294967296 = 4. Start point and
    // velocity are read from the player at the call.
    EXPECT_EQ(*w.players[5].cmd, (Command{4294967290u, 4u, w.players[5].pos, {1, 0, 0}, {1, 2, 3}, {0, 0, 1}}));
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

kro_formats::SplineFile path_file(std::size_t points) {
    kro_formats::SplineFile f;
    f.splines.emplace_back();
    for (std::size_t i = 0; i < points; ++i) {
        const std::array<float, 8> p = {0.0f, 0.0f, 0.0f, 1.0f, static_cast<float>(i) * 10.0f, 5.0f, 0.0f, 0.0f};
        kro_formats::SplinePoint sp;
        // The file keeps raw words, so each float goes in as its bit pattern, not as a converted
        // number. Point i carries i × 10 in word 4 and 5 in word 5, which puts the points 10
        // apart.
        for (std::size_t k = 0; k < 8; ++k) sp.words[k] = std::bit_cast<std::uint32_t>(p[k]);
        f.splines[0].points.push_back(sp);
    }
    return f;
}

kro_formats::FormotionDb formotion_db(std::string name, std::string state) {
    kro_formats::FormotionDb db;
    kro_formats::Formotion f;
    f.name = name;
    f.timesteps = 48;
    f.waypoints = {kro_formats::Waypoint{0.0f, {1, 0, 0}, {}, {}, 0}, kro_formats::Waypoint{1.0f, {2, 0, 0}, {}, {}, 0}};
    db.formotions.push_back(f);
    db.transfer_lists.push_back({std::move(state), {std::move(name)}});
    return db;
}

// The match set-up's order of calls, from synthetic stadium data.
World built_match(std::uint32_t seed) {
    World w = World::create(console_with("Pitch.DefaultHeightMap 1\nHeightGraph.ChartMaxVel 0.01\n"
                                         "HeightGraph.ChartDampVel 1\n"),
                            seed);
    std::string csv;
    // 600 values give three maps of 200: 0.5, then 2, then 1. Each block uses another separator,
    // comma, line break and space, so the reader has to take all three.
    for (int i = 0; i < 600; ++i) csv += (i < 200 ? "0.5," : i < 400 ? "2\n" : "1 ");
    const auto file = kro_formats::read_heightmap_csv(bytes_of(csv));
    EXPECT_TRUE(file.has_value());
    if (file) w.set_height_maps(height_maps_from(*file));
    auto path = RacePath::create(path_file(9), 1.0);
    EXPECT_TRUE(path.has_value());
    if (path) w.set_race_path(std::move(*path));
    const auto db = formotion_db("Wide", "FREE");
    const auto team_db = formotion_db("Narrow", "KeeperAttack");
    // Side 0 gets no table of its own, side 1 gets Narrow. Both databases end with this function,
    // while the returned world goes on using the tables.
    w.set_formotions(db, {nullptr, &team_db});
    const auto desc = kro_formats::matchdesc::read_all(bytes_of("<MATCH_DESCRIPTION>\n{\nmatchtype = Skyvault\n}\n"));
    EXPECT_TRUE(desc.has_value());
    if (desc) w.set_match_description(*desc);
    w.momentum = 15.0;
    // Comes after the maps, because it places the ball by the pitch height at the centre, and
    // after the description, because in a challenge it would do nothing.
    w.reset_for_kickoff();
    return w;
}

TEST(WorldSetup, MatchFromSyntheticStadiumData) {
    World w = built_match(77);
    // Map 1 is chosen by Pitch.DefaultHeightMap, and its values are the 2s from the second block
    // of the csv.
    EXPECT_EQ(w.pitch.map, 1u);
    ASSERT_EQ(w.pitch.maps.size(), 3u);
    EXPECT_EQ(w.pitch.maps[1][0], 2.0);
    EXPECT_EQ(w.seeker_params, (std::array<double, 2>{4.0, 0.0}));
    ASSERT_TRUE(w.race_path);
    EXPECT_EQ(w.race_path->points.size(), 9u);
    ASSERT_TRUE(w.formotions);
    const auto& sides = *w.formotions;
    EXPECT_EQ(sides[0].table, sides[1].table);
    ASSERT_EQ(sides[0].table->list(0).size(), 1u);
    EXPECT_EQ(sides[0].table->list(0)[0]->name, "Wide");
    EXPECT_FALSE(sides[0].team_table);
    ASSERT_TRUE(sides[1].team_table);
    ASSERT_EQ((*sides[1].team_table)->list(10).size(), 1u);
    EXPECT_EQ(sides[0].state, 18u);
    EXPECT_EQ(sides[1].next, 0u);
    EXPECT_EQ(sides[1].facing, (std::array<double, 2>{-1.0, 0.0}));
    EXPECT_NE(w.state_text().find(" Some([(18, 0, None, [Slot { active: false, "), std::string::npos);
    EXPECT_TRUE(w.kick_off);
    EXPECT_FALSE(w.challenge_kind);
    EXPECT_EQ(w.momentum, 15.0);

    // The same inputs give the same world tick after tick.
    World twin = built_match(77);
    // The seed is the only difference; the generator's state is part of the text, so this world
    // has to differ on each of the 80 ticks.
    World other = built_match(78);
    for (int i = 0; i < 80; ++i) {
        w.step();
        twin.step();
        other.step();
        ASSERT_EQ(w.state_hash(), twin.state_hash()) << i;
        ASSERT_NE(w.state_hash(), other.state_hash()) << i;
    }
    // One kick-off window in those ticks (the kick-off's claim and catch follow it).
    EXPECT_EQ(std::count_if(w.events.begin(), w.events.end(), [](const Event& e) { return e.kind == 13; }), 1);

    // A later formotion call replaces the sides.
    const auto db2 = formotion_db("Deep", "Free");
    w.set_formotions(db2, {nullptr, nullptr});
    // Free here and FREE in built_match reach the same list 0, so the case of the state name does
    // not matter.
    EXPECT_EQ((*w.formotions)[0].table->list(0)[0]->name, "Deep");
    EXPECT_FALSE((*w.formotions)[1].team_table);
    EXPECT_NE((*w.formotions)[0].table, twin.formotions->at(0).table);
}

// The tick.

TEST(WorldStep, OverChangesNothing) {
    World w = fresh();
    w.over = true;
    const auto h = w.state_hash();
    w.step();
    EXPECT_EQ(w.tick, 0u);
    EXPECT_EQ(w.state_hash(), h);
}

TEST(WorldStep, KickoffWindowComesOnceAtFiftyTicks) {
    World w = fresh();
    w.tick = 10;
    w.reset_for_kickoff();
    // 120 steps run well past the window at 10 + 50 = 60, so a second one would be seen.
    for (int i = 0; i < 120; ++i) w.step();
    std::vector<Event> windows;
    for (const Event& e : w.events)
        if (e.kind == 13) windows.push_back(e);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].tick, 60u);
    EXPECT_EQ(w.tick, 130u);
}

TEST(WorldStep, HeightGraphScrolls) {
    World w = World::create(console_with("HeightGraph.ChartMaxVel 0.25\nHeightGraph.ChartDampVel 0.5\n"), 1);
    w.height_graph.phase = 0.9;
    w.height_graph.phase_vel = 1.0;
    w.step();
    // The speed is first held to the maximum and then damped: 1.0 becomes 0.25, times 0.5 gives
    // 0.125. The phase moves by that new speed and keeps only its fraction: 0.9 + 0.125 = 1.025
    // becomes 0.025.
    EXPECT_EQ(w.height_graph.phase_vel, 0.125);
    const double x = 0.125 + 0.9;
    EXPECT_EQ(w.height_graph.phase, x - std::floor(x));
}

TEST(WorldStep, FormationPhaseClearsMovesAndSetsTheMode) {
    World w = fresh();
    w.step();
    w.moves[3] = SlotMove{};
    auto table = std::make_shared<const FormotionTable>();
    w.formotions = std::array<FormationSide, 2>{FormationSide::create(table, std::nullopt, 0),
                                                FormationSide::create(table, std::nullopt, 1)};
    w.challenge_kind = 6;
    w.step();
    EXPECT_FALSE(w.moves[3]);
    ASSERT_TRUE(w.formotions);
    EXPECT_EQ((*w.formotions)[0].mode, 6);
    EXPECT_EQ((*w.formotions)[1].mode, 6);
    EXPECT_EQ((*w.formotions)[1].table, table);
}

TEST(WorldStep, RaceAftermathMovesEventsAndEndsTheMatch) {
    World w = fresh();
    w.race = Race{};
    // Queued in the race by hand; the step turns it into world event 20, whose second value is the
    // 1 given here, and empties the queue so that the next tick cannot report it again.
    w.race->events.push_back({RaceEvent::Kind::Caught, 1, false});
    w.race->seekers[1].pos = {1, 2, 3};
    w.race->seekers[1].heading = {0, 0, 1};
    w.race->winner = 1;
    w.step();
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, 20);
    EXPECT_EQ(w.events[0].values[0], 2u);
    EXPECT_EQ(w.events[0].values[1], 1u);
    EXPECT_TRUE(w.race->events.empty());
    EXPECT_EQ(w.players[13].pos, (Vec3{1, 2, 3}));
    EXPECT_EQ(w.players[13].fwd, (Vec3{0, 0, 1}));
    EXPECT_EQ(w.teams[1].score, 150);
    EXPECT_TRUE(w.over);
    // The step that ends the match still counts its tick; the one after it changes nothing.
    EXPECT_EQ(w.tick, 1u);
    w.step();
    EXPECT_EQ(w.tick, 1u);
}

}  // namespace
