/*
 * Runs the single-step function World::fly on small inputs whose results can be worked out by
 * hand. Each call passes handling constants, position, velocity, facing, a Call holding the wishes
 * for the step, and a TeamTackle that the step may change, so tests read that object back as well
 * as the returned position, velocity and facing. With the constants used here a step damps the
 * velocity by 0.8 and then moves by a 24th of it. Exact comparisons repeat the arithmetic in a
 * fixed order, so a rearranged formula that rounds differently can fail.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;

// The first two numbers drive the expected values: a full stick adds 6 to the velocity, and the
// damping factor is 1 - 6/30 = 0.8.
constexpr Handling HANDLING{6.0, 30.0, 0.2, 0.1};

struct FlyCase {
    const char* name;
    Vec3 vel;
    Call call;
    TeamTackle tackle;
    Vec3 want_pos;
    Vec3 want_vel;
};

Call with_stick(Vec3 stick) {
    Call c;
    c.stick = stick;
    return c;
}

// The second vector of the pair stays zero and there is no stick, so any movement comes from the
// target and the rope alone.
Call with_target(Vec3 q, double rope) {
    Call c;
    c.target = VecPair{q, {}};
    c.rope = rope;
    return c;
}

// In the table below each stun level takes a fifth of the acceleration: level 1 leaves 0.8 of it
// and level 5 leaves none.
TeamTackle stunned(std::int32_t stun) {
    TeamTackle t;
    t.stun = stun;
    return t;
}

TEST(Fly, TableOfSteps) {
    const double f = 1.0 - 6.0 / 30.0;  // the damping factor
    const FlyCase cases[] = {
        {"glide damps the velocity", {12, 0, 0}, {}, {}, {12 * f / 24, 0, 0}, {12 * f, 0, 0}},
        {"long stick clamped to unit", {}, with_stick({2, 0, 0}), {}, {6 * f / 24, 0, 0}, {6 * f, 0, 0}},
        {"stun 1 gives 0.8 of the acceleration", {}, [] { return with_stick({1, 0, 0}); }(), stunned(1),
         {(6 * (1 * -0.2 + 1.0)) * f / 24, 0, 0}, {(6 * (1 * -0.2 + 1.0)) * f, 0, 0}},
        {"stun 5 gives none", {}, with_stick({1, 0, 0}), stunned(5), {}, {}},
        {"cap scales x and z only", {50, 50, 0}, {}, {}, {}, {}},
    };
    for (const FlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The step writes to its tackle argument, so it gets a copy of the const case.
        TeamTackle t = c.tackle;
        const World::Flown r = World::fly(HANDLING, {}, c.vel, {0, 0, 1}, c.call, t);
        // The table leaves this case's results blank because they are computed here. Damping gives
        // (40, 40, 0) with length about 56.57, so x is scaled by 50/56.57 to about 35.36, while y
        // stays 40 and moves the full 40/24.
        if (std::string_view(c.name) == "cap scales x and z only") {
            const double m = 50 * f;  // (40, 40, 0)
            const double k = 50.0 / std::sqrt(m * m + m * m);
            EXPECT_EQ(r.vel.x, m * k);
            EXPECT_EQ(r.vel.y, m);
            EXPECT_EQ(r.pos.y, m / 24);
            continue;
        }
        EXPECT_EQ(r.pos, c.want_pos);
        EXPECT_EQ(r.vel, c.want_vel);
    }
}

TEST(Fly, SpeedCapAtExactlyFiftyIsNotApplied) {
    // 40, 30 after damping by 0.8: 50, 37.5 before.
    TeamTackle t;
    const auto r = World::fly(HANDLING, {}, {50, 0, 37.5}, {}, {}, t);
    EXPECT_EQ(r.vel, (Vec3{40, 0, 30}));
    // Here 75 damps to 60, which is over the limit and is cut to 50; the cap looks at the speed
    // after damping.
    const auto capped = World::fly(HANDLING, {}, {75, 0, 0}, {}, {}, t);
    EXPECT_EQ(capped.vel, (Vec3{50, 0, 0}));
}

TEST(Fly, KnockBackAppliedOnceAndSmallOnesKept) {
    TeamTackle t;
    t.knock_back = {12, 0, 0};
    // The knock joins the velocity before damping, giving 12 * 0.8 = 9.6, and is then zeroed in t
    // so that the next step does not add it again.
    const auto r = World::fly(HANDLING, {}, {}, {0, 0, 1}, {}, t);
    EXPECT_EQ(r.vel.x, 12 * 0.8);
    EXPECT_EQ(t.knock_back, (Vec3{}));
    // A knock with a squared length of about 0.1 is too weak to act: it adds no velocity and is
    // left in place.
    t.knock_back = {std::sqrt(0.1), 0, 0};
    const Vec3 small = t.knock_back;
    const auto s = World::fly(HANDLING, {}, {}, {0, 0, 1}, {}, t);
    EXPECT_EQ(s.vel, (Vec3{}));
    EXPECT_EQ(t.knock_back, small);
}

TEST(Fly, TargetWithinReachAndRopePull) {
    struct Case {
        const char* name;
        Vec3 target;
        double rope;
        std::int32_t stun;
        Vec3 want_pos;
    };
    // Closer than 1.5, the flyer is set back to that distance: 1 - 1.5 = -0.5. Beyond the rope it
    // is pulled by 0.2 of the excess, up to 2: a target at 20 with rope 5 gives 15 * 0.2 = 3, cut
    // to 2, and one at 6 gives 0.2.
    const Case cases[] = {
        {"inside 1.5 starts on the sphere", {1, 0, 0}, 5, 0, {-0.5, 0, 0}},
        {"stunned stays put", {1, 0, 0}, 5, 2, {0, 0, 0}},
        {"far target pulls at most 2", {20, 0, 0}, 5, 0, {2, 0, 0}},
        {"near the rope pulls 0.2", {6, 0, 0}, 5, 0, {6 - (6 - (6 - 5) * 0.2), 0, 0}},
        {"between 1.5 and the rope no pull", {4, 0, 0}, 5, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TeamTackle t = stunned(c.stun);
        const auto r = World::fly(HANDLING, {}, {}, {0, 0, 1}, with_target(c.target, c.rope), t);
        EXPECT_DOUBLE_EQ(r.pos.x, c.want_pos.x);
        // The pull shifts the position directly and must not leak into the velocity.
        EXPECT_EQ(r.vel, (Vec3{}));
    }
    // The facing turns toward the target only when the rope pulls.
    TeamTackle t;
    const auto pulled = World::fly(HANDLING, {}, {}, {0, 0, 1}, with_target({20, 0, 0}, 5), t);
    EXPECT_GT(pulled.fwd.x, 0.5);
    const auto loose = World::fly(HANDLING, {}, {}, {0, 0, 1}, with_target({4, 0, 0}, 5), t);
    EXPECT_EQ(loose.fwd, (Vec3{0, 0, 1}));
}

TEST(Fly, HumanSteeringAwayFromTargetIsSlowedComputerIsNot) {
    Call c = with_target({0, 0, 4}, 10);
    c.stick = {0, 0, -1};
    TeamTackle t;
    const auto human = World::fly(HANDLING, {}, {}, {0, 0, 1}, c, t);
    // The stick points straight away from the target, so their direction product is -1 and the
    // factor is 1 - 0.6 = 0.4, giving 6 * 0.4 * 0.8 = 1.92. The target at distance 4 lies between
    // 1.5 and the rope, so no pull disturbs the result.
    EXPECT_EQ(human.vel.z, -(-1 * 0.6 + 1.0) * 6.0 * 0.8);
    c.ai = true;
    const auto ai = World::fly(HANDLING, {}, {}, {0, 0, 1}, c, t);
    EXPECT_EQ(ai.vel.z, -6.0 * 0.8);
}

TEST(Fly, GainClimbLimitedByHorizontalSpeed) {
    Call c;
    c.gain = 0.5;
    c.y_target = 10;
    TeamTackle t;
    const auto still = World::fly(HANDLING, {}, {}, {0, 0, 1}, c, t);
    EXPECT_EQ(still.vel.y, 0.0);
    const auto above = World::fly(HANDLING, {0, 14, 0}, {}, {0, 0, 1}, c, t);
    // Starting from height 0 a rise is wanted, but with no horizontal speed none is allowed.
    // Descent has no such limit: 4 above the target gives 0.5 * 4 * -24 = -48, undamped.
    EXPECT_EQ(above.vel.y, 0.5 * (14 - 10.0) * -24.0);
}

TEST(Fly, LungeKeepsItsSpeedAlongTheDirection) {
    TeamTackle t;
    t.lunge = 0.5;
    t.lunge_disp = {20, 0, 0};
    t.acc = {5, 0, 3};
    const auto r = World::fly(HANDLING, {}, {}, {0, 0, 1}, {}, t);
    // The step also stores its velocity in t.acc. The part along the lunge rises from 5 to 20 and
    // escapes damping, while the sideways 3 still damps to 2.4.
    EXPECT_EQ(t.acc, (Vec3{20, 0, 3 * 0.8}));
    EXPECT_EQ(r.vel.x, 20.0);
    EXPECT_EQ(r.pos.x, 20.0 / 24);
}

TEST(Fly, ZeroFacingSumKeepsTheOldFacing) {
    // With all the weight on the stick and none on the velocity, the stick (1, 0, 0) cancels the
    // old facing (-1, 0, 0). A zero sum has no direction to normalise, so the old facing must
    // survive.
    Handling h = HANDLING;
    h.blend_heading_joy = 1.0;
    h.blend_heading_vel = 0.0;
    TeamTackle t;
    const auto r = World::fly(h, {}, {}, {-1, 0, 0}, with_stick({1, 0, 0}), t);
    EXPECT_EQ(r.fwd, (Vec3{-1, 0, 0}));
}

}  // namespace
