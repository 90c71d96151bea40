/*
 * Checks how a new world lays out its two sides, how console scripts tune each side, and where
 * restarts put the flyers. Tests build a world or a tuning record from a console, act on it if
 * need be, and compare the numbers exactly, without tolerance. Side 0 owns players 0 to 6 and side
 * 1 owns 7 to 13 in the same order of roles. Expected heights come from cruise, which asks the
 * world's own pitch.
 */
#include "kro_sim/team.hpp"

#include <gtest/gtest.h>

#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;

Console console_with(std::string_view script, std::size_t team = 0) {
    Console c = Console::create();
    // The side has to be chosen before the script runs, since the records are filed under the
    // current team. A failed script is reported with its text, but the test goes on: a fatal
    // ASSERT cannot be used in a function that returns a value.
    c.team = team;
    EXPECT_TRUE(c.run_script(script).empty()) << script;
    return c;
}

double cruise(const World& w, double x, double y0, double z) {
    const Vec3 p{x, y0, z};
    return w.pitch.floor_at(p) + w.pitch.band_at(w.height_graph, p) + y0;
}

TEST(Team, StartSpotsAndIndices) {
    const World w = World::create(Console::create(), 1);
    const Team& t0 = w.teams[0];
    const Team& t1 = w.teams[1];
    EXPECT_EQ(t0.keeper, 0u);
    EXPECT_EQ(t0.chasers, (Indices3{1, 2, 3}));
    EXPECT_EQ(t0.beaters, (Indices2{4, 5}));
    EXPECT_EQ(t0.seeker, 6u);
    EXPECT_EQ(t1.keeper, 7u);
    EXPECT_EQ(t1.seeker, 13u);
    EXPECT_EQ(w.players[0].pos, (Vec3{91.5, cruise(w, 91.5, 0, 3), 3.0}));
    EXPECT_EQ(w.players[7].pos, (Vec3{-91.5, cruise(w, -91.5, 0, -3), -3.0}));
    EXPECT_EQ(w.players[4].pos, (Vec3{15.0, cruise(w, 15, 20, -5), -5.0}));
    EXPECT_EQ(w.players[4].pos.y, cruise(w, 15, 0, -5) + 20.0);
    // Side 1 is side 0 given half a turn: x and z both change sign, as keepers 0 and 7 show.
    // Player 12 is the second beater there, which is why he shares z = -5 with player 4, the first
    // beater of side 0.
    EXPECT_EQ(w.players[12].pos, (Vec3{-15.0, cruise(w, -15, 20, -5), -5.0}));
    EXPECT_EQ(w.players[0].fwd, (Vec3{-1, 0, 0}));
    EXPECT_EQ(w.players[7].fwd, (Vec3{1, 0, 0}));
    EXPECT_EQ(w.players[13].role, Role::Seeker);
    EXPECT_EQ(t0.shooting_skill, 0.5f);
    EXPECT_EQ(t0.keeper_mode, 2);
    EXPECT_EQ(t0.pass_cone, 60.0);
    EXPECT_EQ(t0.lunge_cone, 90.0);
    EXPECT_EQ(t0.pass_increment, 0.012);
    EXPECT_EQ(t0.tweak_ai_def, 1.0);
    EXPECT_EQ(t0.settle.settled, -1);
    EXPECT_FALSE(t0.active);
    EXPECT_FALSE(t0.human);
}

TEST(Team, ChaserSpeedTakesTheLastNumber) {
    struct Case {
        const char* script;
        double speed;
    };
    // The script is filed for side 1 alone, so side 0 keeps the default of 1.0. With two numbers
    // the second counts: 3 1.25 gives 1.25.
    for (const Case& c : {Case{"", 1.0}, Case{"Chaser.Speed 3\n", 3.0}, Case{"Chaser.Speed 3 1.25\n", 1.25}}) {
        const World w = World::create(console_with(c.script, 1), 1);
        EXPECT_EQ(w.teams[1].chaser_speed, c.speed) << c.script;
        EXPECT_EQ(w.teams[0].chaser_speed, 1.0) << c.script;
    }
}

TEST(Team, TweakAiDefCountsMatchingRecordsOfTheSide) {
    const World w = World::create(console_with("Formotions.TweakTime AI_DEF 0.5\nFormotions.TweakTime ai_def 0.8\n"
                                               "Formotions.TweakTime ai_deff 0.3\nFormotions.TweakTime ai_def\n",
                                               1),
                                  1);
    // 0.8 stands: the longer name ai_deff does not match, and the last record, which has no
    // number, does not put the value back to 1.0.
    EXPECT_EQ(w.teams[1].tweak_ai_def, 0.8);
    EXPECT_EQ(w.teams[0].tweak_ai_def, 1.0);
}

TEST(RammetTuning, ZeroValuesTakeTheirConstants) {
    const RammetTuning plain = RammetTuning::create(console_with("Rammet.SummonPeriod 0\n"));
    EXPECT_EQ(plain.summon_period, 24);
    EXPECT_EQ(plain.acc_control, 2.5);
    EXPECT_EQ(plain.drag, 0.06);
    EXPECT_EQ(plain.max_dist, 10.0);
    EXPECT_EQ(plain.block_dist, 1.5);
    EXPECT_EQ(RammetTuning::create(console_with("Rammet.SummonPeriod 36\n")).summon_period, 36);
    EXPECT_EQ(RammetTuning::create(console_with("Rammet.drag 0.5\n")).drag, 0.5);
}

TEST(Reposition, GoalRestartLayouts) {
    World w = World::create(Console::create(), 1);
    w.reposition_team(0, 1);
    w.reposition_team(1, 2);
    EXPECT_EQ(w.players[1].pos.x, 70.0);
    // The goal layouts shift z by 2.5: -6 + 2.5 = -3.5 for the first chaser, 6 + 2.5 = 8.5 for the
    // third. Beaters wait 10 further towards their own keeper, x = 80 against 70.
    EXPECT_EQ(w.players[1].pos.z, -3.5);
    EXPECT_EQ(w.players[3].pos.z, 8.5);
    EXPECT_EQ(w.players[4].pos.x, 80.0);
    EXPECT_EQ(w.players[4].pos.z, -2.5);
    EXPECT_EQ(w.players[4].pos.y, cruise(w, 80, 20, -2.5));
    EXPECT_EQ(w.players[0].pos.x, 91.5);
    EXPECT_EQ(w.players[8].pos.x, 28.0);
    EXPECT_EQ(w.players[8].pos.z, 3.5);  // -(-6 + 2.5)
    EXPECT_EQ(w.players[11].pos.x, 18.0);
    EXPECT_EQ(w.players[11].pos.z, -(-5.0 + 2.5));
    EXPECT_EQ(w.players[7].pos.x, -91.5);
    EXPECT_EQ(w.players[8].fwd, (Vec3{1, 0, 0}));
}

TEST(Reposition, ChallengeLayoutAndAbsentFlyers) {
    World w = World::create(Console::create(), 1);
    w.challenge_kind = 5;
    w.players[5].present = false;
    const Vec3 parked = w.players[5].pos;
    w.reposition_team(0, 0);
    w.reposition_team(1, 1);
    EXPECT_EQ(w.players[0].pos.x, 55.0);
    EXPECT_EQ(w.players[1].pos.x, -45.0);
    EXPECT_EQ(w.players[1].pos.z, -6.0);  // (1 - 0) × (6 × -1)
    EXPECT_EQ(w.players[4].pos.x, -35.0);
    EXPECT_EQ(w.players[6].pos.x, 60.0);
    // An absent flyer is skipped and stays where he was.
    EXPECT_EQ(w.players[5].pos, parked);
    EXPECT_EQ(w.players[0].fwd, (Vec3{-1, 0, 0}));
    EXPECT_EQ(w.players[7].pos.x, -55.0);
    EXPECT_EQ(w.players[8].pos.x, -55.0);
    EXPECT_EQ(w.players[8].pos.z, 6.0 - 2.5);
    EXPECT_EQ(w.players[11].pos.x, -65.0);
    EXPECT_EQ(w.players[11].pos.z, 5.0 - 2.5);
    EXPECT_EQ(w.players[13].pos.x, -60.0);
    EXPECT_EQ(w.players[13].pos.y, cruise(w, -60, 0, 2));
    EXPECT_EQ(w.players[7].fwd, (Vec3{1, 0, 0}));
}

TEST(Reposition, RestartChallengeWithoutChasersGivesNothing) {
    World w = World::create(Console::create(), 1);
    w.challenge_kind = 5;
    w.holder.reset();
    // A stale lock, to see that a restart clears it even when it finds nobody to give the ball to.
    w.teams[1].lock = {3, 2};
    for (const std::size_t c : w.teams[1].chasers) w.players[c].present = false;
    w.restart_challenge(5, 0);
    EXPECT_FALSE(w.holder);
    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(w.teams[1].lock, (Lock{0, std::nullopt}));
    w.players[w.teams[1].chasers[2]].present = true;
    w.restart_challenge(5, 0);
    // The search takes the first chaser who is present, here the third, and only a real hand-over
    // is logged as event 11.
    EXPECT_EQ(w.holder, w.teams[1].chasers[2]);
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, 11);
}

}  // namespace
