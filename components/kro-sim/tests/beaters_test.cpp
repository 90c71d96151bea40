/*
 * Checks how a side's two Beaters choose their modes, run formotions and block the opposing
 * Rammet. Most tests build a world, set the state of an attack and call beaters_step for side 0,
 * then read modes, runners, block count, commands and events; the bounce, the lead choice and the
 * runner restart are also called on their own. The tick stands still between calls, so commands
 * from an earlier call remain until a test clears them.
 */
#include "kro_sim/beaters.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/formotion.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"
#include "rand_helpers.hpp"

namespace {

using namespace kro_sim;

// A straight run along x with waypoints at times 0, 1 and 2. Flags 3 makes it usable by both
// slots, while flags 4 leaves slot 0 without a candidate. In the defend list, defend names the
// slot the run is for; the other lists use -1.
FormotionRef formotion(std::uint32_t flags, std::int32_t defend) {
    auto f = std::make_shared<Formotion>();
    f->name = "run";
    f->flags = flags;
    f->defend = defend;
    f->timesteps = 48;
    for (int k = 0; k < 3; ++k) {
        Waypoint p;
        p.time = static_cast<float>(k);
        p.pos = {static_cast<float>(k), 0.0f, 0.0f};
        f->waypoints.push_back(p);
    }
    return f;
}

// A world with formation sides over a table holding Beater runs for both
// slots in the idle, attack and defend states (or none).
World world(bool with_runs = true) {
    World w = World::create(Console::create(), 21);
    auto table = std::make_shared<FormotionTable>();
    // Sized even without runs, so that looking up lists 12 to 14 finds an empty list instead of
    // reading past the end.
    table->lists.resize(17);
    if (with_runs) {
        table->lists[12] = {formotion(3, -1)};
        table->lists[13] = {formotion(3, -1)};
        table->lists[14] = {formotion(3, 0), formotion(3, 1)};
    }
    std::shared_ptr<const FormotionTable> shared = table;
    w.formotions = std::array<FormationSide, 2>{FormationSide::create(shared, std::nullopt, 0),
                                                FormationSide::create(shared, std::nullopt, 1)};
    return w;
}

// Here side is the defender: the attack is given to the other team.
void opposing_attack(World& w, std::size_t side, bool flying) {
    Move m;
    m.flying = flying;
    w.teams[1 - side].rammet = m;
}

TEST(Beaters, ModesFollowTheRammets) {
    World w = world();
    Team& t = w.teams[0];
    w.rammets[0].state = RammetState::Ready;
    beaters_step(w, 0);
    EXPECT_EQ(t.beater_modes, (BeaterModes{1, 1}));
    EXPECT_TRUE(t.beater_runners[0].slot.active);
    EXPECT_EQ(t.beater_runners[0].cap, 40.0);
    EXPECT_EQ(t.beater_runners[0].slot.a, (Vec3d{20, 10, 20}));
    // Each present Beater with a running formotion is commanded for a tick.
    EXPECT_TRUE(w.players[t.beaters[0]].cmd);
    // The command covers a single tick, so beaters_step has to issue it again each tick to keep a
    // Beater on its run.
    EXPECT_EQ(w.players[t.beaters[0]].cmd->end, w.tick + 1);
    // The opposing attack: blocking runs, counted per Beater.
    for (Player& p : w.players) p.cmd.reset();
    opposing_attack(w, 0, false);
    beaters_step(w, 0);
    EXPECT_EQ(t.beater_modes, (BeaterModes{4, 4}));
    // One step adds one per present Beater, hence 2; the count returns to 0 once the attack is
    // over.
    EXPECT_EQ(t.block_count, 2);
    EXPECT_EQ(t.beater_runners[1].slot.a, (Vec3d{10, 5, 10}));
    // Attack over: back to the formation of the Rammet's state.
    w.teams[1].rammet.reset();
    w.rammets[0].state = RammetState::Idle;
    beaters_step(w, 0);
    EXPECT_EQ(t.beater_modes, (BeaterModes{0, 0}));
    EXPECT_EQ(t.block_count, 0);
    // The summoner is left alone while the own attack flies.
    t.beater_modes = {2, 0};
    t.rammet = Move{};
    t.rammet->flying = true;
    // Without this, a command left by an earlier call would look like one given to the summoner.
    for (Player& p : w.players) p.cmd.reset();
    beaters_step(w, 0);
    EXPECT_EQ(t.beater_modes[0], 2);
    EXPECT_FALSE(w.players[t.beaters[0]].cmd);
}

TEST(Beaters, BlockCountNeedsPresentBeaters) {
    struct Case {
        bool present0, present1;
        int ticks_to_97;  // 0: never
    };
    // Two Beaters add 2 per step: 96 after 48 steps and 98 after 49, the first value to reach 97.
    // One Beater needs all 97 steps, and with none the count stays put.
    const Case cases[] = {{true, true, 49}, {true, false, 97}, {false, false, 0}};
    for (const Case& c : cases) {
        World w = world(false);
        Team& t = w.teams[0];
        w.players[t.beaters[0]].present = c.present0;
        w.players[t.beaters[1]].present = c.present1;
        opposing_attack(w, 0, true);
        w.rammets[1].pos = w.players[t.beaters[0]].pos;
        // A block would end the attack and stop the count.
        w.rammets[1].pos.y += 100.0;  // out of reach
        int reached = 0;
        for (int tick = 1; tick <= 100 && !reached; ++tick) {
            beaters_step(w, 0);
            if (t.block_count >= 97) reached = tick;
        }
        EXPECT_EQ(reached, c.ticks_to_97);
    }
}

TEST(Beaters, BlockWithinReach) {
    struct Case {
        double gap0, gap1;
        int blocker;  // -1: none
    };
    // Default reach 1.5; a distance equal to it does not block.
    const Case cases[] = {{1.5, 9.0, -1}, {1.4, 1.0, 0}, {3.0, 1.0, 1}, {3.0, 1.5, -1}};
    for (const Case& c : cases) {
        World w = world(false);
        Team& t = w.teams[0];
        ASSERT_EQ(w.rammet_tuning.block_dist, 1.5);
        opposing_attack(w, 0, true);
        // One short of the 97 counted up to in the test above, so a single call is enough to get
        // there.
        t.block_count = 96;
        w.teams[1].beater_modes = {2, 1};
        w.power_bar.sub[1][POT_RAMMET] = 0.4;
        w.rammets[1].state = RammetState::Flying;
        w.rammets[1].pos = {0, 10, 0};
        w.rammets[1].vel = {24, 0, 0};
        // One Beater above and one below the Rammet, so each gap is the whole distance. 10 + 1.5
        // and 10 - 1.5 have exact binary values, so the equal-distance cases are not blurred by
        // rounding.
        w.players[t.beaters[0]].pos = {0, 10 + c.gap0, 0};
        w.players[t.beaters[1]].pos = {0, 10 - c.gap1, 0};
        for (Player& p : w.players) p.cmd.reset();
        beaters_step(w, 0);
        if (c.blocker < 0) {
            EXPECT_TRUE(w.teams[1].rammet);
            EXPECT_TRUE(w.events.empty());
            continue;
        }
        const std::size_t b = t.beaters[static_cast<std::size_t>(c.blocker)];
        EXPECT_FALSE(w.teams[1].rammet);
        EXPECT_EQ(w.rammets[1].state, RammetState::Idle);
        EXPECT_EQ(w.power_bar.sub[1][POT_RAMMET], 0.0);
        // Only the attacker's Beater in mode 2 is sent back to 0; the other keeps mode 1.
        EXPECT_EQ(w.teams[1].beater_modes, (BeaterModes{0, 1}));
        ASSERT_TRUE(w.rammets[1].cmd);
        EXPECT_EQ(w.rammets[1].cmd->end, w.tick + 10);
        EXPECT_TRUE(w.rammets[1].idle_after);
        ASSERT_TRUE(w.players[b].cmd);
        EXPECT_EQ(w.players[b].cmd->to_vel, (Vec3{}));
        ASSERT_EQ(w.events.size(), 1u);
        EXPECT_EQ(w.events[0].kind, 26);
        EXPECT_EQ(w.events[0].values[0], b);
    }
}

TEST(Beaters, BounceStraightUpWhenCoinciding) {
    // The Beater is 0.1 above the Rammet, so a measured direction would point down. A gap this
    // small gives no usable direction, and straight up is taken instead.
    const auto [to, vel, beater] = rammet_bounce({1, 2, 3}, {0, 0, 0}, {1, 2.1, 3});
    EXPECT_EQ(vel, (Vec3{0, 5, 0}));
    EXPECT_EQ(to, (Vec3{1, 2 + 5 * 0.041666666666666664, 3}));
    EXPECT_EQ(beater, (Vec3{1, 2 - 0.5 - 0.3, 3}));
    const auto [to2, vel2, beater2] = rammet_bounce({4, 0, 0}, {24, 0, 0}, {0, 0, 0});
    EXPECT_EQ(vel2, (Vec3{5, 0, 0}));
    // Five ticks at the old velocity and one at the bounce velocity, at 24 ticks per second: 4 + 5
    // + 5/24, about 9.21.
    EXPECT_EQ(to2.x, 4 + 24 * 0.20833333333333334 + 5 * 0.041666666666666664);
    EXPECT_EQ(beater2.y, -0.3);
}

TEST(Beaters, BlockPointMovesAtMostTheLimit) {
    for (const bool human : {false, true}) {
        World w = world();
        Team& t = w.teams[0];
        t.human = human;
        t.active = t.chasers[1];
        opposing_attack(w, 0, false);
        beaters_step(w, 0);  // mode 4: the block point starts at the active player
        // Further than two capped moves can cover, so both moves hit the limit: 1.5 in total for a
        // human side, 2.5 otherwise.
        w.players[*t.active].pos.x += 10.0;
        const Vec3 p = t.block_point.first;
        for (Player& q : w.players) q.cmd.reset();
        const double lim = human ? 0.75 : 1.25;
        beaters_step(w, 0);
        // Both Beaters blocking: the point moves twice.
        EXPECT_NEAR(t.block_point.first.x - p.x, 2 * lim, 1e-9);
        // The point's velocity is its last move per second: 0.75 * 24 = 18, or 1.25 * 24 = 30.
        EXPECT_NEAR(t.block_point.second.x, lim * 24.0, 1e-9);
    }
}

TEST(BeaterRuns, LeadAndRestarts) {
    World w = world();
    Team& t = w.teams[0];
    t.active = t.keeper;
    // An active keeper is followed only when no Chaser is present; otherwise a Chaser leads.
    EXPECT_EQ(beater_lead(w, 0), std::optional<std::size_t>(t.chasers[0]));
    for (const std::size_t c : t.chasers) w.players[c].present = false;
    EXPECT_EQ(beater_lead(w, 0), std::optional<std::size_t>(t.keeper));
    t.active.reset();
    EXPECT_EQ(beater_lead(w, 0), std::nullopt);
    // Mode 4 without anyone to follow: the block point at the origin.
    t.block_point = {Vec3{5, 5, 5}, Vec3{1, 1, 1}};
    t.beater_modes = {4, 2};
    const FormotionTable& table = *(*w.formotions)[0].table;
    Rand before = w.rand;
    restart_beater_runner(w, 0, 0, table);
    EXPECT_EQ(t.block_point, (VecPair{}));
    EXPECT_EQ(t.beater_runners[0].slot.formotion->defend, 0);
    EXPECT_NE(w.rand, before);
    // Mode 2 changes and draws nothing.
    before = w.rand;
    const Runner r = t.beater_runners[1];
    restart_beater_runner(w, 0, 1, table);
    EXPECT_EQ(w.rand, before);
    EXPECT_EQ(t.beater_runners[1].slot.active, r.slot.active);
    // No candidate: one draw, the list's first.
    World e = world();
    // The only run in list 12 does not fit slot 0, so the restart falls back to it after exactly
    // one draw. The count matters because the generator is shared by the whole world: an extra
    // draw would shift every later one.
    auto one = std::make_shared<FormotionTable>();
    one->lists.resize(17);
    one->lists[12] = {formotion(4, -1)};
    before = e.rand;
    restart_beater_runner(e, 0, 0, *one);
    EXPECT_EQ(e.rand, kro_sim::testing::after(before, 1));
    EXPECT_EQ(e.teams[0].beater_runners[0].slot.formotion, one->lists[12][0]);
}

}  // namespace
