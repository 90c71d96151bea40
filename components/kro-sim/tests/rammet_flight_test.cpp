/*
 * Tests the flight arithmetic of the Rammet on bare Move values, without a World. launch_flight
 * gives the first position and velocity and resets the counters; after that, each tick calls
 * homing_dir for a direction and a steered flag and passes both to step, which returns the next
 * position and velocity. Both calls also change the Move, so their order matters and its state
 * carries over from tick to tick. Two free functions, hit_from_front and stand_off, are checked on
 * their own.
 */
#include "kro_sim/rammet_flight.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using kro_sim::Move;
using kro_sim::RammetFlightTuning;
using kro_sim::RammetTarget;
using kro_sim::Vec3;

// This is 50 / 24: a top speed of 50 units a second, spread over 24 ticks.
constexpr double MAX_STEP = 2.0833333333333335;

double dist(const Vec3& a, const Vec3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(z * z + (y * y + x * x));
}

TEST(RammetFlight, LaunchAtATargetOrAlongTheSummoner) {
    for (const bool challenge : {false, true}) {
        Move m;
        m.tick = 7;
        m.since = 3;
        const auto [pos, vel] =
            m.launch_flight({0, 0, 0}, {9, 9, 9}, {1, 1, 1}, std::pair{Vec3{10, 0, 0}, Vec3{1, 2, 3}}, challenge);
        EXPECT_EQ(pos, (Vec3{0.3333333333333333, 0, 0}));
        EXPECT_EQ(vel, (Vec3{2, 0, 6}));
        EXPECT_TRUE(m.flying);
        EXPECT_EQ(m.tick, 0);
        EXPECT_EQ(m.since, 0);
        // A challenge doubles the guided time from 48 ticks to 96 but leaves the launch position
        // and velocity as they are.
        EXPECT_EQ(m.guided, challenge ? 96 : 48);
        EXPECT_EQ(m.guided_total, challenge ? 96 : 48);
    }
    Move m;
    m.guided = 5;
    m.guided_total = 5;
    // Without a target the velocity is the second argument plus 8 times the third, here {1, 0, 0}
    // + 8 * {0, 0.5, 1} = {1, 4, 8}, and the position moves on by a sixth of it. There is no
    // guidance, so guided drops to 0 while guided_total keeps its old value.
    const auto [pos, vel] = m.launch_flight({1, 2, 3}, {1, 0, 0}, {0, 0.5, 1}, std::nullopt, false);
    EXPECT_EQ(vel, (Vec3{1, 4, 8}));
    EXPECT_EQ(pos, (Vec3{1 + 1 * 0.16666666666666666, 2 + 4 * 0.16666666666666666, 3 + 8 * 0.16666666666666666}));
    EXPECT_EQ(m.guided, 0);
    EXPECT_EQ(m.guided_total, 5);
}

TEST(RammetFlight, HomingDirection) {
    const double h = 1.0 / std::sqrt(2.0);
    // The sign gives the direction of flight along x. While not homing, the sideways part depends
    // on the distance in z: 3 steers away, 6 flies straight and 10 steers towards. Passing the
    // target by 6 switches homing on, though that call still returns the straight direction;
    // falling 6 behind switches it off again. With homing on, the direction is the normalised
    // offset without its height, so {3, 7, 4} gives {0.6, 0, 0.8}.
    struct Case {
        const char* what;
        bool homing;
        Vec3 pos, vel, target;
        double sign;
        Vec3 dir;
        bool flag, homing_after;
    } cases[] = {
        {"level: away from the line", false, {0, 0, 0}, {}, {0, 0, 3}, 1, {h, 0, -h}, false, false},
        {"level, other side", false, {0, 0, 0}, {}, {0, 0, -3}, 1, {h, 0, h}, false, false},
        {"on the line", false, {0, 0, 0}, {}, {0, 0, 0}, -1, {-h, 0, h}, false, false},
        {"far: towards the line", false, {0, 0, 0}, {}, {0, 0, 10}, 1, {h, 0, h}, false, false},
        {"far, other side", false, {0, 0, 0}, {}, {0, 0, -10}, 1, {h, 0, -h}, false, false},
        {"between 5 and 8: straight", false, {0, 0, 0}, {}, {0, 0, 6}, 1, {1, 0, 0}, false, false},
        {"passed by more than 5: homing on", false, {6, 0, 0}, {}, {0, 0, 6}, 1, {1, 0, 0}, true, true},
        {"passed along -x", false, {-6, 0, 0}, {}, {0, 0, 6}, -1, {-1, 0, 0}, true, true},
        {"homing, standing still", true, {0, 0, 0}, {}, {3, 7, 4}, 1, {0.6, 0, 0.8}, true, true},
        {"homing, fallen behind", true, {-6, 0, 0}, {}, {0, 0, 0}, 1, {1, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        Move m;
        m.ai_homing = c.homing;
        const auto [dir, flag] = m.homing_dir(c.pos, c.vel, {c.target, {}, c.sign, 0});
        EXPECT_DOUBLE_EQ(dir.x, c.dir.x) << c.what;
        EXPECT_EQ(dir.y, 0.0) << c.what;
        EXPECT_DOUBLE_EQ(dir.z, c.dir.z) << c.what;
        EXPECT_EQ(flag, c.flag) << c.what;
        EXPECT_EQ(m.ai_homing, c.homing_after) << c.what;
    }

    // Homing leads a moving target: at 1 unit a tick the target 10 away is
    // met after 10 ticks, 10 further along z; the Rammet's own next tick is
    // taken off.
    Move m;
    m.ai_homing = true;
    const auto [dir, flag] = m.homing_dir({0, 0, 0}, {24, 0, 0}, {{10, 0, 0}, {0, 0, 24}, -1, 0});
    // The lead point is {10, 0, 10}, and one unit of own travel leaves 9 along x. The expected
    // value multiplies by 1 / n instead of dividing by n because the comparison is exact and the
    // two can round differently.
    const double n = std::sqrt(81.0 + 100.0);
    EXPECT_EQ(dir, (Vec3{9 * (1 / n), 0, 10 * (1 / n)}));
    EXPECT_TRUE(flag);
}

TEST(RammetFlight, PlainStepWithoutApproach) {
    // Target on the Rammet and no offset: only the steering moves it.
    Move m;
    m.since = 24;
    const RammetTarget t{{0, 0, 0}, {}, 1, 0.9};
    const auto [pos, vel] = m.step({1.0, 0.0, 0.0}, {0, 0, 0}, {0, 0, 0}, t, {1, 0, 0}, false);
    // The direction {1, 0, 0} counts twice here, giving a step of 2 / 24; the velocity is that
    // step times 24. The counter since is already at its limit of 24 and stays there.
    const double f = (1.0 - 0.0) / 24.0;
    EXPECT_EQ(pos, (Vec3{2 * f, 0, 0}));
    EXPECT_EQ(vel, (Vec3{2 * f * 24, 0, 0}));
    EXPECT_EQ(m.since, 24);

    // Steered: the steering adds to the approach, with the drag of the
    // flight's first tick (three times the plain drag).
    Move s;
    const auto [p2, v2] = s.step({1.0, 0.1, 0.0}, {0, 0, 0}, {0, 0, 0}, t, {1, 0, 0}, true);
    // With since at 0 the factor is 1 * 2 + 1 = 3, so the drag is 0.3 and the step is 0.7 / 24.
    const double dr = 0.1 * ((24.0 - 0.0) / 24.0 * 2.0 + 1.0);
    EXPECT_EQ(p2, (Vec3{1 * ((1.0 - dr) / 24.0), 0, 0}));
    EXPECT_EQ(s.since, 1);
    (void)v2;
}

TEST(RammetFlight, OffsetWeightDecay) {
    // The weight ramp loses 0.1 a step once the Rammet is near the target along x, or whenever it
    // is already below 1. That second condition keeps the decay going if the distance grows again,
    // as in the row from 0.9 to 0.8 at 10 units.
    struct Case {
        double ramp, dx, want;
    } cases[] = {
        {1.0, 10, 1.0},       // far along x: full weight kept
        {1.0, 3, 0.9},        // level along x: decays
        {0.9, 10, 0.8},       // once below 1 it keeps decaying
        {0.05, 10, 0.0},      // not below 0
        {2.0, 3.9, 1.9},
    };
    for (const auto& c : cases) {
        Move m;
        m.ramp = c.ramp;
        m.step({1.0, 0.0, 4.0}, {c.dx, 0, 0}, {0, 0, 0}, {{0, 0, 0}, {}, 1, 0}, {0, 0, 0}, true);
        EXPECT_DOUBLE_EQ(m.ramp, c.want) << c.ramp << " " << c.dx;
    }
}

TEST(RammetFlight, GuidedFlightNeverExceedsTheTopSpeed) {
    const RammetFlightTuning tuning{2.0, 0.05, 4.0};
    for (const bool challenge : {false, true}) {
        Move m;
        m.ramp = 1.0;
        Vec3 p{0, 10, 0}, v{};
        const Vec3 target{-200, 0, 80};
        const auto launched = m.launch_flight(p, {}, {}, std::pair{target, Vec3{0, 0, -12}}, challenge);
        p = launched.first;
        v = launched.second;
        const std::int32_t total = m.guided_total;
        // 120 ticks outlast the longer guided time of 96, so the speed limit is also checked on
        // the unguided ticks that follow.
        for (int i = 0; i < 120; ++i) {
            const RammetTarget t{target, {0, 0, -12}, -1, 1.0};
            const auto [dir, steered] = m.homing_dir(p, v, t);
            const Vec3 before = p;
            const auto [np, nv] = m.step(tuning, p, v, t, dir, steered);
            // The first step records its starting position in launch, and the position passed in
            // must be the one before the move.
            if (i == 0) {
                EXPECT_EQ(m.launch.first, before);
            }
            EXPECT_LE(dist(np, before), MAX_STEP + 1e-12) << i;
            EXPECT_EQ(m.guided, std::max(total - i - 1, 0));
            p = np;
            v = nv;
        }
        EXPECT_EQ(m.since, 24);
        EXPECT_EQ(m.guided, 0);
    }
}

TEST(RammetFlight, HitFromFront) {
    // The angle between the two level directions decides: 120 degrees is not yet a frontal hit and
    // 130 is. Neither vector needs unit length, and a velocity with no level part gives false, as
    // there is no direction to compare.
    struct Case {
        Vec3 vel, fwd;
        bool want;
    } cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, true},
        {{5, 9, 0}, {-2, -9, 0}, true},  // heights ignored
        {{1, 0, 0}, {1, 0, 0}, false},
        {{1, 0, 0}, {-0.5, 0, std::sqrt(0.75)}, false},  // 120 degrees
        {{1, 0, 0}, {-0.643, 0, 0.766}, true},           // 130 degrees
        {{0, 0, 0}, {-1, 0, 0}, false},
        {{0, 3, 0}, {0, -3, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(kro_sim::hit_from_front(c.vel, c.fwd), c.want) << c.fwd.x;
}

TEST(RammetFlight, StandOff) {
    // The expected distances fit a pull towards b of a fifth of whatever exceeds 5, capped at 2: 8
    // gives 8 - 0.6 = 7.4, 10 gives 9 and 20 gives 18. Anything closer than 5 is pushed out to 5.
    struct Case {
        double l, s;
    } cases[] = {{20, 18}, {8, 7.4}, {5, 5}, {3, 5}, {100, 98}, {10, 9}};
    for (const auto& c : cases) {
        // Along each axis, b at an offset from the origin.
        const Vec3 b{1, 2, 3};
        const Vec3 axes[] = {{c.l, 0, 0}, {0, c.l, 0}, {0, 0, -c.l}};
        for (const Vec3& d : axes) {
            const Vec3 a{b.x + d.x, b.y + d.y, b.z + d.z};
            const Vec3 r = kro_sim::stand_off(a, b);
            EXPECT_NEAR(dist(r, b), c.s, 1e-12) << c.l;
            // On the line from b towards a.
            EXPECT_NEAR((r.x - b.x) * c.l, d.x * c.s, 1e-9);
            EXPECT_NEAR((r.z - b.z) * c.l, d.z * c.s, 1e-9);
        }
    }
    // Coinciding points have no direction to move along, so the point itself must come back,
    // without a division by the zero distance.
    EXPECT_EQ(kro_sim::stand_off({1, 2, 3}, {1, 2, 3}), (Vec3{1, 2, 3}));

    // From the origin along an axis the distances come out to the last digit.
    struct Exact {
        Vec3 a, want;
    } exact[] = {
        {{20, 0, 0}, {18, 0, 0}}, {{0, -8, 0}, {0, -7.4, 0}}, {{0, 0, 6}, {0, 0, 5.8}},
        {{3, 0, 0}, {5, 0, 0}},   {{0, 0, -0.5}, {0, 0, -5}},
    };
    for (const auto& e : exact) EXPECT_EQ(kro_sim::stand_off(e.a, {0, 0, 0}), e.want) << e.a.x << e.a.y << e.a.z;
}

}  // namespace
