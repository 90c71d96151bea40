/*
 * Checks how the Pellock is picked up, flown, scored with and restarted, by calling pickup_phase,
 * ball_phase and score_goal directly on hand-built worlds. A test sets players, a Flight and the
 * tick, runs one phase, then reads flight, holder, possession and the event log. The phases leave
 * the tick alone, so tests that need time to pass advance it themselves. Around the same tick the
 * phases look at different moments: pickup_phase judges a flight at tick - 1, ball_phase moves it
 * to tick + 1.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kro_sim/formotion.hpp"
#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;

// A world with nobody holding the Pellock and every player far away.
World open_world() {
    World w = World::create(Console::create(), 7);
    w.holder.reset();
    w.possession = 0;
    // Far below the ball at (0, 10, 0), so only players a test moves can reach it. A player put at
    // {d, 10, 0} is then exactly d away.
    for (Player& p : w.players) p.pos = {0, -500, 0};
    w.ball_pos = {0, 10, 0};
    w.tick = 100;
    return w;
}

// Leaves from and to at their defaults; tests that check the path set them afterwards.
Flight flight_of(FlightKind kind, std::uint32_t start, std::uint32_t end) {
    Flight f;
    f.kind = kind;
    f.start_tick = start;
    f.end_tick = end;
    return f;
}

std::size_t count_kind(const World& w, std::uint8_t kind) {
    std::size_t n = 0;
    for (const Event& e : w.events) n += e.kind == kind;
    return n;
}

// The code recorded as the event's sub depends on the flight's kind and age. With u = 99, a pass
// started at 98 is one tick old and gives 5, one started at 97 is two ticks old and gives 6, and
// one ending at 101 has two ticks left and gives 7.
TEST(Pickup, PhaseCodeDecidesWhoMayTake) {
    struct Case {
        const char* name;
        FlightKind kind;
        std::uint32_t start, end;
        double dist;
        bool taken;
        std::uint8_t code;
    };
    // u = tick - 1 = 99.
    const Case cases[] = {
        {"pass in its first two ticks", flight::Pass{0}, 98, 110, 0.5, false, 5},
        {"pass in mid-flight", flight::Pass{0}, 97, 110, 0.5, true, 6},
        {"pass in mid-flight beyond 0.75", flight::Pass{0}, 97, 110, 0.8, false, 6},
        {"pass near its end", flight::Pass{0}, 90, 101, 0.5, false, 7},
        {"shot just thrown", flight::Shot{0, 0}, 99, 120, 1.0, false, 8},
        {"shot in mid-flight within 1.5", flight::Shot{0, 0}, 90, 120, 1.4, true, 9},
        {"shot at its end", flight::Shot{0, 0}, 90, 101, 1.0, false, 10},
        {"loose ball", flight::Loose{}, 0, std::numeric_limits<std::uint32_t>::max(), 1.4, true, 0},
        {"goal drop", flight::Drop{}, 90, 120, 0.2, false, 10},
        {"toss", flight::Toss{}, 90, 120, 0.2, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = open_world();
        w.flight = flight_of(c.kind, c.start, c.end);
        const std::size_t i = 9;  // a Chaser of side 1, not in possession
        ASSERT_EQ(w.players[i].role, Role::Chaser);
        w.players[i].pos = {c.dist, 10, 0};
        w.pickup_phase();
        EXPECT_EQ(std::holds_alternative<flight::Take>(w.flight->kind), c.taken);
        // The flag depends on distance alone, not on whether a take happened: the reach is 0.75
        // for the pass codes 5 to 7 and 1.5 otherwise. A shot just thrown at distance 1.0 is not
        // taken, yet the player loses the flag.
        EXPECT_EQ(w.pickup_armed[i], c.dist >= ((c.code >= 5 && c.code <= 7) ? 0.75 : 1.5));
        if (c.taken) {
            ASSERT_EQ(w.events.size(), 1u);
            EXPECT_EQ(w.events[0].kind, 5);
            EXPECT_EQ(w.events[0].sub, c.code);
            EXPECT_EQ(w.events[0].values[0], i);
        }
    }
}

TEST(Pickup, TakeTimeAndLaterPlayerWins) {
    struct Case {
        double dist;
        std::uint32_t ticks;
    };
    for (const Case& c : {Case{0.5, 1}, Case{1.2, 2}, Case{1.4, 3}}) {
        World w = open_world();
        w.flight = flight_of(flight::Loose{}, 0, std::numeric_limits<std::uint32_t>::max());
        w.players[9].pos = {c.dist, 10, 0};
        // Same distance along another axis, so both players qualify in one call. Each logs an
        // event, and the Take of the higher index replaces the earlier one.
        w.players[10].pos = {0, 10, c.dist};
        w.pickup_phase();
        EXPECT_EQ(count_kind(w, 5), 2u);
        EXPECT_EQ(std::get<flight::Take>(w.flight->kind).player, 10u);
        EXPECT_EQ(w.flight->end_tick - w.flight->start_tick, c.ticks) << c.dist;
    }
}

TEST(Pickup, StayingInReachDoesNotRearm) {
    World w = open_world();
    w.flight = flight_of(flight::Loose{}, 0, std::numeric_limits<std::uint32_t>::max());
    w.players[9].pos = {0.5, 10, 0};
    w.possession = 1;  // own side: no take, flag cleared
    w.pickup_phase();
    EXPECT_FALSE(w.pickup_armed[9]);
    // Player 9 is now an opponent within reach, but the flag cleared by the first call still
    // blocks the take.
    w.possession = 0;
    w.pickup_phase();
    EXPECT_EQ(count_kind(w, 5), 0u);
}

TEST(Ball, HeldPellockFollowsAndRearmsEveryone) {
    World w = World::create(Console::create(), 1);
    // Cleared by hand so that the next call has to set every flag again; with the ball held,
    // distance plays no part.
    w.pickup_armed.assign(w.players.size(), false);
    w.pickup_phase();
    EXPECT_EQ(w.pickup_armed, std::vector<bool>(w.players.size(), true));
    w.players[2].pos = {3, 4, 5};
    w.players[2].vel = {1, 0, 0};
    w.ball_phase();
    EXPECT_EQ(w.ball_pos, (Vec3{3, 4, 5}));
    EXPECT_EQ(w.ball_vel, (Vec3{1, 0, 0}));
}

TEST(Ball, PassArcAndCatch) {
    World w = open_world();
    Flight f = flight_of(flight::Pass{9}, 100, 124);
    f.from = {0, 10, 0};
    f.to = {24, 10, 0};
    w.flight = f;
    // The arc adds 6 * l * (1 - l) to the straight line: about 0.24 at l = 1/24, and 1.5 halfway.
    w.ball_phase();  // k = 101, l = 1/24
    const double l = 1.0 / 24.0;
    // Compared exactly, so the expected values repeat the arithmetic in a fixed form; regrouping
    // the terms could change the last bit.
    EXPECT_EQ(w.ball_pos.x, (24.0 - 0.0) * l + 0.0);
    EXPECT_EQ(w.ball_pos.y, (1 - l) * (((24.0 / 24) * 6.0) * l) + ((10.0 - 10.0) * l + 10.0));
    // Makes k = 124, the end tick, so this call completes the catch and possession passes to the
    // receiver's side.
    w.tick = 123;
    w.ball_phase();
    EXPECT_FALSE(w.flight);
    EXPECT_EQ(w.holder, std::optional<std::size_t>(9));
    EXPECT_EQ(w.possession, std::optional<std::size_t>(1));
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, 2);
    EXPECT_EQ(w.events[0].values[0], 9u);
}

TEST(Ball, FlightWithNoDurationMovesInOneTick) {
    World w = open_world();
    // Start equals end, so progress cannot come from dividing by the duration. The field to is
    // left unset as well: a Take ends at the player's own position.
    Flight f = flight_of(flight::Take{9}, 100, 100);
    f.from = {0, 10, 0};
    w.players[9].pos = {2, 3, 4};
    w.flight = f;
    w.ball_phase();
    EXPECT_EQ(w.ball_pos, (Vec3{2, 3, 4}));
    EXPECT_EQ(w.holder, std::optional<std::size_t>(9));
}

// Follows a goal through to the restart. The shot ends at k = 101, which scores, clears the combo
// and starts a Drop of 24 ticks, from 101 to 125. When the Drop ends, the other side's keeper
// holds the ball, and the scoring side's attack, its mode 2 and its sub-bar are gone.
TEST(Ball, ShotWithComboScoresDropsAndRestartsWithTheOtherKeeper) {
    World w = open_world();
    w.possession = 1;
    w.teams[1].combo_chain = 3;
    w.teams[1].rammet = Move{};
    w.teams[1].beater_modes = {2, 1};
    w.power_bar.sub[1][1] = 3.0;
    w.flight = flight_of(flight::Shot{2, 1}, 90, 101);
    w.ball_phase();
    EXPECT_EQ(w.teams[1].score, 10);
    EXPECT_EQ(w.teams[1].combo_chain, 0);
    ASSERT_TRUE(w.flight);
    const auto& drop = std::get<flight::Drop>(w.flight->kind);
    EXPECT_EQ(drop.team, 1u);
    EXPECT_EQ(w.flight->start_tick, 101u);
    EXPECT_EQ(w.flight->end_tick, 125u);
    ASSERT_GE(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, 6);
    EXPECT_EQ(w.events[0].sub, 1);
    EXPECT_EQ(w.events[0].values[0], 1u);
    EXPECT_EQ(w.events[0].values[1], 2u);
    // The world was seeded with 7, so a different state shows that the goal used the random
    // generator.
    const std::uint32_t drawn = w.rand.state;
    EXPECT_NE(drawn, 7u);  // one draw
    // These 23 calls cover k = 102 to 124, all before the Drop's end tick. The loop leaves tick at
    // 124, ready for the final call.
    for (w.tick = 101; w.tick < 124; ++w.tick) {
        w.ball_phase();
        ASSERT_TRUE(w.flight);
    }
    w.ball_phase();  // k = 125
    EXPECT_FALSE(w.flight);
    EXPECT_EQ(w.holder, std::optional<std::size_t>(w.teams[0].keeper));
    EXPECT_EQ(w.possession, std::optional<std::size_t>(0));
    EXPECT_FALSE(w.teams[1].rammet);
    EXPECT_EQ(w.teams[1].beater_modes, (BeaterModes{0, 1}));
    EXPECT_EQ(w.power_bar.sub[1][1], 0.0);
    EXPECT_EQ(w.events.back().kind, 11);
    EXPECT_EQ(w.events.back().values[0], 0u);
}

TEST(Ball, GoalCutsceneByTheDraw) {
    struct Case {
        double celeb, crowd;
        int sub;  // -1: none
    };
    // Sub 3 belongs to goal_cs_celeb and sub 1 to goal_cs_crowd; with both at 0 no event of kind 7
    // appears. The sub is read from the last event, so the cutscene has to be logged after the
    // goal's other events.
    for (const Case& c : {Case{100.5, 0, 3}, Case{0, 100.5, 1}, Case{0, 0, -1}}) {
        World w = open_world();
        w.goal_cs_celeb = c.celeb;
        w.goal_cs_crowd = c.crowd;
        w.score_goal(0, 4);
        const std::size_t sevens = count_kind(w, 7);
        EXPECT_EQ(sevens, c.sub < 0 ? 0u : 1u);
        if (c.sub >= 0) {
            EXPECT_EQ(w.events.back().sub, c.sub);
        }
    }
}

TEST(Ball, LooseBallStaysAboveTheGround) {
    World w = open_world();
    Flight f = flight_of(flight::Loose{{0, -50, 0}}, 100, std::numeric_limits<std::uint32_t>::max());
    f.from = {0, 10, 0};
    w.flight = f;
    // The end tick is the largest 32-bit value, so the flight does not run out while the ball
    // rests. The height must stay exactly 1.0 above the pitch, not merely close to it.
    for (int i = 0; i < 48; ++i, ++w.tick) w.ball_phase();
    EXPECT_EQ(w.ball_pos.y, w.pitch.height_at(w.ball_pos) + 1.0);
    EXPECT_TRUE(w.flight);
}

TEST(Ball, UnclaimedTossSettlesBelowItsStart) {
    World w = World::create(Console::create(), 1);
    w.tick = 5;
    w.reset_for_kickoff();
    const double start = w.ball_pos.y;
    // No pickup_phase runs here, so nobody can claim the toss, and both the flight and the
    // kick-off stay open after the ball settles.
    for (int i = 0; i < 90; ++i, ++w.tick) w.ball_phase();
    EXPECT_EQ(w.ball_pos.y, start - 1.5);
    EXPECT_TRUE(w.flight);
    EXPECT_TRUE(w.kick_off);
}

}  // namespace
