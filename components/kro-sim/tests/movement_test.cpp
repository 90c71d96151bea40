/*
 * Checks World::move_players, which moves every player by one tick from whatever governs him: a
 * timed command, a one-time placement, a formation move, a call, a guard step or the default
 * drift. Each test prepares one such source on a fresh world, calls move_players and reads
 * position, velocity and whether the source was used up. Where the default drift or a guard step
 * is tested, the active player is cleared first, so that control of him does not take over.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "kro_sim/formotion.hpp"
#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;

World world() {
    World w = World::create(Console::create(), 3);
    // The commands below are stamped around this tick: 100 to 150 is long over, 200 to 212 is just
    // beginning.
    w.tick = 200;
    return w;
}

TEST(Movement, CommandEndingAtItsStartArrivesAndChainsTheQueue) {
    World w = world();
    Player& p = w.players[3];
    p.pos = {0, 10, 0};
    p.cmd = Command{200, 200, p.pos, {}, {4, 10, 0}, {1, 0, 0}};
    // The start position of 99s and the start velocity of 9s must not survive. Chaining replaces
    // both with where the player really is and how he moves, so he does not jump when the next
    // command begins.
    p.queue = {Command{200, 212, {99, 99, 99}, {9, 9, 9}, {8, 10, 0}, {}}};
    const Vec3 fwd = p.fwd;
    w.move_players();
    EXPECT_EQ(p.pos, (Vec3{4, 10, 0}));
    ASSERT_TRUE(p.cmd);
    EXPECT_EQ(p.cmd->from, (Vec3{4, 10, 0}));
    EXPECT_EQ(p.cmd->from_vel, p.vel);
    EXPECT_EQ(p.cmd->to, (Vec3{8, 10, 0}));
    EXPECT_EQ(p.cmd->end, 212u);
    EXPECT_TRUE(p.queue.empty());
    EXPECT_EQ(p.fwd, fwd);  // a Chaser keeps his facing under a command
}

TEST(Movement, CommandHoldsItsEndUntilDropped) {
    World w = world();
    Player& p = w.players[3];
    // Ended 50 ticks ago. The player is put on its end point, not carried on beyond it, and the
    // command is then dropped.
    p.cmd = Command{100, 150, {0, 10, 0}, {}, {4, 10, 0}, {}};
    w.move_players();
    EXPECT_EQ(p.pos, (Vec3{4, 10, 0}));
    EXPECT_FALSE(p.cmd);
}

TEST(Movement, BeaterTurnsUnderACommand) {
    World w = world();
    const std::size_t b = w.teams[0].beaters[0];
    Player& p = w.players[b];
    // Faces along z while the command moves him along x, so any x in his facing afterwards comes
    // from turning. A Chaser in the same position would not turn.
    p.fwd = {0, 0, 1};
    p.cmd = Command{200, 224, p.pos, {}, {p.pos.x + 24, p.pos.y, p.pos.z}, {24, 0, 0}};
    w.move_players();
    EXPECT_GT(p.fwd.x, 0.0);
}

TEST(Movement, PlacementAndFormationMoveAreUsedOnce) {
    World w = world();
    w.overrides[3] = VecPair{{1, 10, 2}, {0, 0, 0}};
    SlotMove m;
    m.pos = {5, 11, 6};
    m.vel = {1, 0, 0};
    w.moves[4] = m;
    w.move_players();
    EXPECT_EQ(w.players[3].pos, (Vec3{1, 10, 2}));
    EXPECT_EQ(w.players[4].pos, (Vec3{5, 11, 6}));
    // Both are cleared once used; a leftover would put the player back on the same spot at the
    // next tick.
    EXPECT_FALSE(w.overrides[3]);
    EXPECT_FALSE(w.moves[4]);
}

TEST(Movement, MomentumLimitsTheFormationMove) {
    World w = world();
    w.momentum = 24.0;
    Player& p = w.players[4];
    p.pos = {0, 10, 0};
    p.vel = {};
    SlotMove m;
    m.pos = {5, 10, 0};
    m.target = {30, 10, 0};
    m.target_vel = {30, 0, 0};
    w.moves[4] = m;
    w.move_players();
    // The slot lies 5 units away and its target speed is 30, yet from rest he may gain at most 1
    // in this tick. The 1e-12 only absorbs rounding.
    EXPECT_LE(std::sqrt(p.vel.x * p.vel.x + p.vel.y * p.vel.y + p.vel.z * p.vel.z), 1.0 + 1e-12);
}

TEST(Movement, DefaultDrift) {
    World w = world();
    // Keeper without a guard point: stops in place.
    Player& k = w.players[w.teams[1].keeper];
    const Vec3 at = k.pos;
    k.vel = {3, 0, 0};
    w.teams[1].active.reset();
    w.move_players();
    EXPECT_EQ(k.pos, at);
    EXPECT_EQ(k.vel, (Vec3{}));

    // Chasers of the side in possession head for their lanes ahead of the ball.
    World v = world();
    v.max_speed = 30.0;
    v.teams[0].chaser_speed = 1.0;
    v.teams[0].active.reset();
    v.holder.reset();
    v.ball_pos = {10, 10, 0};
    const std::size_t c0 = v.teams[0].chasers[0];
    // Already on his lane in x and z, so a lane computed elsewhere would show up as a change in
    // one of these two.
    v.players[c0].pos = {-2, 10, -17};
    v.move_players();
    // Lane point x = 10 - 12 = -2, z = -17: only the height differs.
    EXPECT_EQ(v.players[c0].pos.x, -2.0);
    EXPECT_EQ(v.players[c0].pos.z, -17.0);
    // A chaser of the other side chases the ball at the chaser speed.
    v.teams[1].chaser_speed = 1.0;
    const std::size_t c1 = v.teams[1].chasers[0];
    // Stands 20 units from the ball along z only, so his full speed, 30.0 * 1.0, points down that
    // axis and gives -30.
    v.players[c1].pos = {10, 10, 20};
    v.move_players();
    EXPECT_DOUBLE_EQ(v.players[c1].vel.z, -30.0);
}

TEST(Movement, ActiveWaitsForTheTossAndFliesUnderACall) {
    World w = world();
    w.reset_for_kickoff();
    const std::size_t a = *w.teams[0].active;
    w.players[a].vel = {5, 0, 0};
    const Vec3 at = w.players[a].pos;
    // No call is set yet, so the active player loses his speed of 5 and stays where he is. Once a
    // call with a stick exists, the same function flies him.
    w.move_players();
    EXPECT_EQ(w.players[a].vel, (Vec3{}));
    EXPECT_EQ(w.players[a].pos, at);

    w.handling = {6.0, 30.0, 0.2, 0.1};
    Call c;
    c.stick = {1, 0, 0};
    w.teams[0].call = c;
    const Vec3 before = w.players[a].pos;
    w.move_players();
    EXPECT_GT(w.players[a].pos.x, before.x);
}

TEST(Movement, GuardStepArrivesAtRestOverItsTicks) {
    World w = world();
    const std::size_t k = w.teams[0].keeper;
    w.teams[0].active.reset();
    w.players[k].pos = {50, 10, 0};
    w.players[k].vel = {};
    // With one tick left the keeper covers all 5 units at once. His velocity ends at zero rather
    // than at the speed of that step, so he does not slide past the point.
    w.teams[0].keeper_cmd = TimedPoint{{55, 10, 0}, 1};
    w.move_players();
    EXPECT_EQ(w.players[k].pos, (Vec3{55, 10, 0}));
    EXPECT_EQ(w.players[k].vel, (Vec3{}));
}

TEST(Movement, PathSeekersAreLeftToThePath) {
    World w = world();
    RacePath path;
    path.points.resize(4);
    w.race_path = path;
    const std::size_t s = w.teams[0].seeker;
    // Would move the seeker if it were followed, as it begins at the current tick. With a race
    // path set, move_players passes him over even so.
    w.players[s].cmd = Command{200, 210, {}, {}, {50, 50, 50}, {}};
    const Vec3 at = w.players[s].pos;
    w.move_players();
    EXPECT_EQ(w.players[s].pos, at);
}

}  // namespace
