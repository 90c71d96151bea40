/*
 * Drives a Rammet attack through a whole World: choosing the summoner, the summoning delay, the
 * launch, the flight and the strike. start_rammet_attack fills the team's optional rammet move,
 * and each steer_rammet_attack call then advances it by one tick until a strike clears it. The
 * tests read progress from the move, the Rammet's state, the beater modes and the kinds of the
 * events appended to the World. The last test reaches the same steering through
 * active_chaser_step.
 */
#include "kro_sim/rammet_attack.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;

// Nobody holds the Pellock at the start, so a test that needs a holder has to set one itself.
World world() {
    World w = World::create(Console::create(), 9);
    w.holder.reset();
    return w;
}

// Take events.size() before a step and pass it as first to get just the events which that step
// appended; if there were none, the result is empty.
std::vector<std::uint8_t> kinds_from(const World& w, std::size_t first) {
    std::vector<std::uint8_t> k;
    for (std::size_t i = first; i < w.events.size(); ++i) k.push_back(w.events[i].kind);
    return k;
}

TEST(RammetAttack, SummonerIsTheNearerBeater) {
    struct Case {
        double d0, d1;
        bool present0, present1;
        int summoner;  // -1: nothing
    };
    // A tie goes to beater 0, and an absent beater is passed over even when nearer. In the {3, 5}
    // row beater 1 is displaced along y alone, so a distance that ignored y would be 0 and pick
    // the wrong one.
    const Case cases[] = {
        {5, 5, true, true, 0}, {5, 3, true, true, 1}, {3, 5, true, true, 0},
        {1, 5, false, true, 1}, {5, 1, true, false, 0}, {1, 1, false, false, -1},
    };
    for (const Case& c : cases) {
        World w = world();
        Team& t = w.teams[1];
        const Vec3 r = w.rammets[1].pos;
        w.players[t.beaters[0]].pos = {r.x + c.d0, r.y, r.z};
        w.players[t.beaters[1]].pos = {r.x, r.y - c.d1, r.z};
        w.players[t.beaters[0]].present = c.present0;
        w.players[t.beaters[1]].present = c.present1;
        w.power_bar.sub[1][POT_RAMMET] = 0.5;
        start_rammet_attack(w, 1, true);
        // With no beater present the call must leave no trace: no move, no event, and the pot
        // keeps its 0.5 instead of being spent.
        if (c.summoner < 0) {
            EXPECT_FALSE(t.rammet);
            EXPECT_TRUE(w.events.empty());
            EXPECT_EQ(w.power_bar.sub[1][POT_RAMMET], 0.5);
            continue;
        }
        ASSERT_TRUE(t.rammet);
        const std::size_t s = t.beaters[static_cast<std::size_t>(c.summoner)];
        EXPECT_EQ(t.rammet->summoner, s);
        EXPECT_EQ(t.beater_modes[static_cast<std::size_t>(c.summoner)], 2);
        EXPECT_EQ(t.beater_modes[1 - static_cast<std::size_t>(c.summoner)], 0);
        EXPECT_TRUE(t.rammet->human);
        EXPECT_TRUE(t.rammet->ai_homing);
        EXPECT_EQ(t.rammet->guided_total, 48);
        EXPECT_EQ(t.rammet->ramp, 1.0);
        EXPECT_EQ(w.rammets[1].state, RammetState::Summoned);
        EXPECT_EQ(w.power_bar.sub[1][POT_RAMMET], 0.0);
        ASSERT_EQ(w.events.size(), 1u);
        EXPECT_EQ(w.events[0].kind, 21);
        EXPECT_EQ(w.events[0].values[0], 1u);
        EXPECT_EQ(w.events[0].values[1], s);
    }
}

TEST(RammetAttack, SummonThenLaunch) {
    World w = world();
    ASSERT_EQ(w.rammet_tuning.summon_period, 24);
    start_rammet_attack(w, 0, false);
    const std::size_t s = w.teams[0].rammet->summoner;
    // The summon takes 24 calls. Event 22 comes at call 14, and call 24 emits event 23 and
    // launches, which sets flying and restarts the tick count.
    for (int call = 1; call <= 24; ++call) {
        const std::size_t before = w.events.size();
        steer_rammet_attack(w, 0);
        const auto k = kinds_from(w, before);
        if (call == 14) {
            ASSERT_EQ(k, std::vector<std::uint8_t>{22});
            EXPECT_EQ(w.events.back().values[0], s);
        } else if (call == 24) {
            EXPECT_EQ(k, std::vector<std::uint8_t>{23});
        } else {
            EXPECT_TRUE(k.empty()) << call;
        }
        if (call < 24) {
            EXPECT_EQ(w.teams[0].rammet->tick, call);  // the launch restarts it
        }
        EXPECT_EQ(w.teams[0].rammet->flying, call == 24);
    }
    EXPECT_EQ(w.rammets[0].state, RammetState::Flying);
    // A command holds the flight.
    w.rammets[0].cmd = Command{};
    // The whole move is copied so that the comparison catches a change to any counter, not just to
    // the position.
    const Move m = *w.teams[0].rammet;
    const Vec3 pos = w.rammets[0].pos;
    steer_rammet_attack(w, 0);
    EXPECT_EQ(*w.teams[0].rammet, m);
    EXPECT_EQ(w.rammets[0].pos, pos);
}

TEST(RammetAttack, StrikeWithinOneUnit) {
    struct Case {
        double gap;
        bool challenge;
        bool strikes;
    };
    // The limit is exclusive: a gap of 0.999 strikes and 1.0 does not. In a challenge the victim
    // is struck without holding the Pellock, but no hit is recorded on its team.
    const Case cases[] = {{0.999, false, true}, {1.0, false, false}, {0.5, true, true}};
    for (const Case& c : cases) {
        World w = world();
        const std::size_t victim = w.teams[1].chasers[0];
        w.teams[1].active = victim;
        w.challenge_point = Vec3{0, 5, 0};
        if (c.challenge) w.challenge_kind = 4;  // the victim need not hold the Pellock
        else w.holder = victim;
        start_rammet_attack(w, 0, false);
        // Sets the flight by hand to skip the 24 summoning calls. The move's flag and the Rammet's
        // state are separate and have to agree.
        w.teams[0].rammet->flying = true;
        w.rammets[0].state = RammetState::Flying;
        w.rammets[0].vel = {10, 0, 0};
        // Steps a copy first to learn where the Rammet will be after this tick, so the victim can
        // be placed at an exact gap from that point. The later assertion on the position confirms
        // that moving the victim did not alter the step; otherwise the gap would be measured from
        // the wrong place.
        World probe = w;
        steer_rammet_attack(probe, 0);
        const Vec3 at = probe.rammets[0].pos;
        w.players[victim].pos = {at.x + c.gap, at.y, at.z};
        if (!c.challenge) w.holder = victim;
        const std::size_t before = w.events.size();
        steer_rammet_attack(w, 0);
        ASSERT_EQ(w.rammets[0].pos, at);
        if (!c.strikes) {
            EXPECT_TRUE(w.teams[0].rammet);
            EXPECT_EQ(w.events.size(), before);
            continue;
        }
        ASSERT_EQ(kinds_from(w, before), std::vector<std::uint8_t>{24});
        EXPECT_EQ(w.events.back().values[1], victim);
        EXPECT_FALSE(w.teams[0].rammet);
        EXPECT_EQ(w.rammets[0].state, RammetState::Idle);
        EXPECT_EQ(w.teams[0].rammet_hits, 1);
        EXPECT_EQ(w.teams[0].beater_modes, (BeaterModes{0, 0}));
        EXPECT_EQ(w.teams[1].hit.has_value(), !c.challenge);
    }
}

TEST(RammetAttack, NoActiveOpponentFliesAtThePellock) {
    World w = world();
    w.teams[1].active.reset();
    start_rammet_attack(w, 0, false);
    w.teams[0].rammet->flying = true;
    // The Pellock lies right where the Rammet is, yet without an active opponent this must not
    // count as a hit, and the attack goes on.
    w.ball_pos = w.rammets[0].pos;
    steer_rammet_attack(w, 0);
    EXPECT_TRUE(w.teams[0].rammet);
    EXPECT_EQ(w.teams[0].rammet_hits, 0);
}

}  // namespace

#include "kro_sim/team_ai.hpp"

namespace {

TEST(RammetAttack, ComputerActiveChaserSteersItAndRunsTheSpecialTackle) {
    World w = world();
    w.give_ball(w.teams[1].chasers[0]);
    start_rammet_attack(w, 0, false);
    // One step of the active chaser advances the attack by exactly one tick; a second steering
    // call in the same step would leave tick at 2.
    active_chaser_step(w, 0);
    ASSERT_TRUE(w.teams[0].rammet);
    EXPECT_EQ(w.teams[0].rammet->tick, 1);

    World v = world();
    v.give_ball(v.teams[1].chasers[0]);
    v.teams[0].special_tackle = SpecialRun{48, 0, 0, false, false};
    active_chaser_step(v, 0);
    ASSERT_TRUE(v.teams[0].special_tackle);
    EXPECT_EQ(v.teams[0].special_tackle->left, 47);
}

}  // namespace
