/*
 * Drives special_tackle_run directly, one call per simulated tick, instead of through World::step.
 * Rig puts a tackler and a carrier on one line with a run already started, and its call() clears
 * the tackler's command so that the next call is not held up by it. The cases follow a run to its
 * steal for a person and for the computer, then cover cancelling, waiting and a team without a
 * run. A true return includes the tick of the steal itself; false goes with the run being gone.
 */
#include "kro_sim/tackle_run.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"
#include "rand_helpers.hpp"

namespace {

using namespace kro_sim;

// Side 0 runs a special tackle on side 1's carrier.
struct Rig {
    World w = World::create(Console::create(), 5);
    std::size_t tackler = 0;
    std::size_t carrier = 0;
    explicit Rig(bool ai) {
        tackler = w.teams[0].chasers[0];
        carrier = w.teams[1].chasers[0];
        w.teams[0].active = tackler;
        w.give_ball(carrier);
        // Both stand at the same height and z, 20 apart, so the expected directions below are
        // plain +x.
        w.players[tackler].pos = {0, 10, 0};
        w.players[carrier].pos = {20, 10, 0};
        w.ball_pos = w.players[carrier].pos;
        w.power_bar.sub[0][POT_SPECIAL_MOVE] = 1.0;
        w.teams[0].special_tackle = SpecialRun{48, 0, 0, false, ai};
    }
    bool call() {
        const bool r = special_tackle_run(w, 0);
        w.players[tackler].cmd.reset();  // as if the move were carried out
        return r;
    }
};

TEST(SpecialTackle, PersonsRunStealsOnTheFortyEighthCall) {
    Rig g(false);
    for (int i = 1; i < 48; ++i) {
        ASSERT_TRUE(g.call());
        EXPECT_EQ(g.w.teams[0].special_tackle->left, 48 - i);
    }
    EXPECT_TRUE(g.w.events.empty() || g.w.events.back().kind != 10);
    // Taken just before the last call, so the single draw and the two events belong to the steal
    // alone.
    const Rand before = g.w.rand;
    const std::size_t n = g.w.events.size();
    EXPECT_TRUE(g.call());
    EXPECT_FALSE(g.w.teams[0].special_tackle);
    EXPECT_EQ(g.w.rand, kro_sim::testing::after(before, 1));
    EXPECT_EQ(g.w.holder, std::optional<std::size_t>(g.tackler));
    EXPECT_EQ(g.w.power_bar.sub[0][POT_SPECIAL_MOVE], 0.0);
    ASSERT_EQ(g.w.events.size(), n + 2);
    EXPECT_EQ(g.w.events[n].kind, 10);
    EXPECT_EQ(g.w.events[n].values[1], g.tackler);
    EXPECT_EQ(g.w.events[n].values[2], g.carrier);
    EXPECT_EQ(g.w.events[n + 1].kind, 2);
    EXPECT_EQ(g.w.teams[1].tackle.knock_back, (Vec3{12, 0, 0}));
    EXPECT_EQ(g.w.teams[1].tackle.stun, 25);
}

TEST(SpecialTackle, ComputerLungesThenEndsAfterSixCloseTicks) {
    Rig g(true);
    EXPECT_TRUE(special_tackle_run(g.w, 0));
    const auto& cmd = g.w.players[g.tackler].cmd;
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->end, g.w.tick + 10);
    // The lunge ends 6 short of the carrier: 20 - 6 = 14.
    EXPECT_EQ(cmd->to, (Vec3{14, 10, 0}));
    EXPECT_EQ(cmd->to_vel, (Vec3{6, 0, 0}));
    EXPECT_TRUE(g.w.teams[0].special_tackle->lunged);
    g.w.players[g.tackler].cmd.reset();
    // One close tick, then five more through the latch.
    g.w.players[g.tackler].pos = {19, 10, 0};
    EXPECT_TRUE(g.call());
    EXPECT_EQ(g.w.teams[0].special_tackle->latch, 5000);
    // Ten away is no longer close, yet the latch keeps near counting: 1 after the close tick, 5
    // after these four calls, and the sixth ends the run.
    g.w.players[g.tackler].pos = {10, 10, 0};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(g.call());
    EXPECT_EQ(g.w.teams[0].special_tackle->near, 5);
    EXPECT_TRUE(g.call());
    EXPECT_FALSE(g.w.teams[0].special_tackle);
    EXPECT_EQ(g.w.holder, std::optional<std::size_t>(g.tackler));
}

TEST(SpecialTackle, CloseVictimKnockedAlongHisTurnedFacing) {
    Rig g(false);
    g.w.teams[0].special_tackle->left = 1;
    // The offset (0.2, 0, 0.1) would give a knock with a z part. The expected knock has none: the
    // facing +z is turned to +x and scaled to 12.
    g.w.players[g.carrier].pos = {0.2, 10, 0.1};
    g.w.players[g.carrier].fwd = {0, 0, 1};
    EXPECT_TRUE(g.call());
    EXPECT_EQ(g.w.teams[1].tackle.knock_back, (Vec3{12, 0, 0}));
}

TEST(SpecialTackle, CancelledOrWaiting) {
    {
        Rig g(false);
        // The tackler's own side now has possession, which drops the run.
        g.w.possession = 0;
        EXPECT_FALSE(g.call());
        EXPECT_FALSE(g.w.teams[0].special_tackle);
    }
    {
        Rig g(false);
        g.w.teams[1].tackle.dodging = true;
        EXPECT_FALSE(g.call());
        EXPECT_FALSE(g.w.teams[0].special_tackle);
    }
    {
        // Run out while nobody holds the Pellock: it waits, then steals.
        Rig g(false);
        g.w.teams[0].special_tackle->left = 0;
        g.w.holder.reset();
        EXPECT_TRUE(g.call());
        EXPECT_TRUE(g.w.teams[0].special_tackle);
        EXPECT_FALSE(g.w.players[g.tackler].cmd);
        g.w.holder = g.carrier;
        EXPECT_TRUE(g.call());
        EXPECT_FALSE(g.w.teams[0].special_tackle);
        EXPECT_EQ(g.w.holder, std::optional<std::size_t>(g.tackler));
    }
    World w = World::create(Console::create(), 1);
    EXPECT_FALSE(special_tackle_run(w, 0));
}

}  // namespace
