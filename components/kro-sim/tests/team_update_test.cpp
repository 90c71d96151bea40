/*
 * Drives one side's update and the kick-off duel with hand-set ticks, inputs and hits. Most
 * kick-off tests reset at tick 0 and call kick_off_step for one side at a time; a claim is stored
 * in kick_off, and the other side's step reacts to it. The update tests call update_team directly
 * and check which timers, hits and commands changed. One test lets World::step run the whole
 * kick-off instead.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;

// A kick-off reset at tick 0 (toss at 70), side 0 human, at tick `at`.
World kick_off_at(std::uint32_t at, bool other_human = false) {
    World w = World::create(Console::create(), 5);
    w.reset_for_kickoff();
    w.teams[0].human = true;
    w.teams[1].human = other_human;
    w.tick = at;
    // With the active player turned to +x, a stick of {1, 0, 0} means forward and {-1, 0, 0}
    // backward. The reset must come first, since it picks that player and creates the kick-off.
    w.players[*w.teams[0].active].fwd = {1, 0, 0};
    return w;
}

TEST(KickOff, HumanClaimByElapsedTicks) {
    struct Case {
        const char* name;
        std::uint32_t at;
        bool other_human;
        bool action;
        Vec3 stick;
        bool pushed_before;
        std::optional<std::size_t> kick;
    };
    const Case cases[] = {
        {"too early", 40, false, true, {}, false, std::nullopt},
        {"early press gives it away", 47, false, true, {}, false, 1},
        {"press in the window wins", 55, false, true, {}, false, 0},
        {"late press against the computer loses", 65, false, true, {}, false, 1},
        {"late press against a human wins", 65, true, true, {}, false, 0},
        {"stick pushed forward claims", 52, false, false, {1, 0, 0}, false, 0},
        {"stick held forward does not claim again", 52, false, false, {1, 0, 0}, true, std::nullopt},
        {"stick of length 0.5 is centred", 52, false, false, {0.5, 0, 0}, false, std::nullopt},
        {"stick backward is no claim", 52, false, false, {-1, 0, 0}, false, std::nullopt},
    };
    // Ticks count from the reset at 0. At 40 a press does nothing, at 47 it hands the kick to side
    // 1, at 55 it wins it; at 65 it wins only if side 1 is human too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = kick_off_at(c.at, c.other_human);
        w.teams[0].input.action_pressed = c.action;
        w.teams[0].input.stick = c.stick;
        // The stick claims on the push, not while held, so the state remembered from before this
        // step decides.
        w.kick_off->pushed[0] = c.pushed_before;
        w.kick_off_step(0);
        EXPECT_EQ(w.kick_off->kick, c.kick);
        const std::size_t a = *w.teams[0].active;
        if (!c.kick) {
            EXPECT_FALSE(w.kick_off->engaged[0]);
            continue;
        }
        EXPECT_TRUE(w.kick_off->engaged[0]);
        ASSERT_TRUE(w.players[a].cmd);
        if (*c.kick == 0) {
            EXPECT_EQ(w.players[a].cmd->to.x, 0.0);
            // The winner arrives at the toss at 70 or 15 ticks from now, whichever is later: 55 +
            // 15 = 70, but 65 + 15 = 80.
            EXPECT_EQ(w.players[a].cmd->end, std::max(70u, c.at + 15));
            EXPECT_EQ(std::get<flight::Toss>(w.flight->kind).player, std::optional<std::size_t>(a));
            EXPECT_EQ(w.events.back().kind, 12);
        } else {
            EXPECT_EQ(w.players[a].queue.size(), 1u);
            EXPECT_TRUE(w.events.empty());
        }
    }
}

TEST(KickOff, ComputerClaimsAtSixtyAndOpponentIsSentToFaceHim) {
    World w = kick_off_at(59);
    w.teams[0].human = false;
    w.kick_off_step(1);
    EXPECT_FALSE(w.kick_off->kick);
    w.tick = 60;
    w.kick_off_step(1);
    EXPECT_EQ(w.kick_off->kick, std::optional<std::size_t>(1));
    w.kick_off_step(0);
    const Player& a = w.players[*w.teams[0].active];
    ASSERT_TRUE(a.cmd);
    const double h0 = w.pitch.height_at({0, 0, 0});
    // Past 50 ticks: to just below the centre, then beside it.
    EXPECT_EQ(a.cmd->to, (Vec3{0, h0 - 2.0, 0}));
    // The first leg takes 20 ticks, 60 to 80, and the second starts where it ends and takes 12, 80
    // to 92.
    EXPECT_EQ(a.cmd->end, 80u);
    ASSERT_EQ(a.queue.size(), 1u);
    EXPECT_EQ(a.queue[0].start, 80u);
    EXPECT_EQ(a.queue[0].end, 92u);
    EXPECT_EQ(a.queue[0].to, (Vec3{3 * w.teams[0].attack_dir(), h0, 1.0}));
    // Engaged sides are left alone.
    const Command before = *a.cmd;
    w.kick_off_step(0);
    EXPECT_EQ(*w.players[*w.teams[0].active].cmd, before);
}

TEST(KickOff, WholeKickOffThroughTheTick) {
    World w = World::create(Console::create(), 5);
    w.reset_for_kickoff();
    for (int i = 0; i < 100 && w.kick_off; ++i) w.step();
    EXPECT_FALSE(w.kick_off);
    ASSERT_TRUE(w.holder);
    EXPECT_EQ(w.possession, std::optional<std::size_t>(w.players[*w.holder].team));
}

TEST(TeamUpdate, SideWithoutPlayersOnlyLosesItsCall) {
    World w = World::create(Console::create(), 5);
    for (Player& p : w.players)
        if (p.team == 1) p.present = false;
    w.teams[1].call = Call{};
    w.teams[1].tackle.dodge_cool = 3;
    w.teams[1].hit = PlayerHit{8, {1, 0, 0}};
    // With nobody present the update drops the call and does no more, so neither the cooldown of 3
    // nor the pending hit is used up.
    w.update_team(1);
    EXPECT_FALSE(w.teams[1].call);
    EXPECT_EQ(w.teams[1].tackle.dodge_cool, 3);
    EXPECT_TRUE(w.teams[1].hit);
}

TEST(TeamUpdate, HistoryAndDodgeCooldown) {
    struct Case {
        std::int32_t cool, want;
    };
    for (const Case c : {Case{0, 0}, Case{-2, 0}, Case{1, 0}, Case{4, 3}}) {
        World w = World::create(Console::create(), 5);
        w.teams[1].active = 2;
        w.players[2].pos = {1, 2, 3};
        w.teams[0].tackle.dodge_cool = c.cool;
        w.teams[0].tackle.dodging = true;
        w.update_team(0);
        // The cooldown falls by one per update and stops at 0, so 4 gives 3 and -2 gives 0. The
        // dodging flag is cleared in the same update.
        EXPECT_EQ(w.teams[0].tackle.dodge_cool, c.want);
        EXPECT_FALSE(w.teams[0].tackle.dodging);
        EXPECT_EQ(w.teams[0].history.head, 1u);
        // The head moves on before the write, so player 2's position lies at the new head, 1.
        EXPECT_EQ(w.teams[0].history.entries[1].first, (Vec3{1, 2, 3}));
    }
}

TEST(TeamUpdate, RammetStrikeOnABystander) {
    World w = World::create(Console::create(), 5);
    w.tick = 30;
    const std::size_t victim = w.teams[0].chasers[0];
    ASSERT_NE(w.holder, victim);
    w.players[victim].pos = {1, 10, 0};
    w.players[victim].vel = {2, 0, 0};
    w.teams[0].hit = PlayerHit{victim, {0, 0, 4}};
    w.rammets[1].pos = {5, 5, 5};
    w.rammets[1].vel = {24, 0, 0};
    const PowerBar bar = w.power_bar;
    w.update_team(0);
    EXPECT_FALSE(w.teams[0].hit);
    // Knocked for 48 ticks, 30 + 48 = 78. He is driven to position plus velocity plus hit: x = 1 +
    // 2 = 3, z = 0 + 4 = 4.
    EXPECT_EQ(w.players[victim].knocked, 78u);
    ASSERT_TRUE(w.players[victim].cmd);
    EXPECT_EQ(w.players[victim].cmd->to, (Vec3{3, 10, 4}));
    EXPECT_EQ(w.players[victim].cmd->end, 78u);
    ASSERT_TRUE(w.rammets[1].cmd);
    // A hit stored for side 0 turns back rammet 1: its velocity is reversed and it heads one unit
    // back, x = 5 - 1 = 4.
    EXPECT_EQ(w.rammets[1].cmd->to, (Vec3{4, 5, 5}));
    EXPECT_EQ(w.rammets[1].cmd->to_vel, (Vec3{-24, 0, 0}));
    EXPECT_EQ(w.power_bar, bar);
    EXPECT_TRUE(w.holder);
}

TEST(TeamUpdate, RammetStrikeOnTheHolderKnocksThePellockLoose) {
    World w = World::create(Console::create(), 5);
    const std::size_t holder = *w.holder;
    w.rammet_tuning.penalty = {0.0, 0.3};
    w.power_bar.main[0] = 0.5;
    w.power_bar.total[0] = 0.2;
    w.players[holder].vel = {2, 0, 0};
    w.teams[0].hit = PlayerHit{holder, {4, 0, 2}};
    w.update_team(0);
    EXPECT_FALSE(w.holder);
    // The penalty of 0.3 comes off both bars: 0.5 - 0.3 = 0.2, while 0.2 - 0.3 stops at 0 instead
    // of going negative.
    EXPECT_DOUBLE_EQ(w.power_bar.main[0], 0.2);
    EXPECT_EQ(w.power_bar.total[0], 0.0);
    ASSERT_TRUE(w.flight);
    // The loose ball leaves with the mean of the holder's velocity and the hit: (2 + 4) / 2 = 3
    // and (0 + 2) / 2 = 1. Its end tick is the largest possible, so no end is planned.
    EXPECT_EQ(std::get<flight::Loose>(w.flight->kind).vel, (Vec3{3, 0, 1}));
    EXPECT_EQ(w.flight->end_tick, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(w.flight->from, w.ball_pos);
    EXPECT_EQ(w.events.at(0).kind, 25);
    EXPECT_EQ(w.events.at(0).values[0], holder);
}

TEST(TeamUpdate, KeeperGetsAGuardPointUnlessHeHoldsThePellock) {
    World w = World::create(Console::create(), 5);
    w.update_team(1);
    EXPECT_TRUE(w.teams[1].keeper_cmd);
    w.give_ball(w.teams[1].keeper);
    w.update_team(1);
    EXPECT_FALSE(w.teams[1].keeper_cmd);
}

}  // namespace
