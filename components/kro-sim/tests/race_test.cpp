/*
 * Checks the race in which two seekers chase the glimlet, from single rules up to whole matches
 * run by the world. Most tests build a race with fresh, where the intro is still running, or
 * racing, where it is over, then set a few fields and run one step. The random state is a plain
 * integer passed by reference. Comparing it with a generator advanced a known number of draws
 * fixes how much randomness a step uses as well as its result. Events pile up in r.events, so
 * tests that step repeatedly clear them between checks.
 */
#include "kro_sim/race.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/console.hpp"
#include "kro_sim/race_flight.hpp"
#include "kro_sim/race_tuning.hpp"
#include "rand_helpers.hpp"

namespace {

using namespace kro_sim;
using kro_sim::testing::after;
using kro_sim::testing::rand_drawing;

// A level, closed path of 60 points, 2 units apart along z (the identity
// frame: side x, up y, forward z).
RacePath straight_path() {
    // Each row is a quaternion (x, y, z, w), the position and a last 0. A param counts points
    // along the path, so param 10 lies at z = 20.
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 60; ++i) track.push_back({0, 0, 0, 1, 0, 0, static_cast<float>(2 * i), 0});
    return *RacePath::create(track, 1.0);
}

SeekerTuning tuning(std::string_view script = "") {
    Console c = Console::create();
    EXPECT_TRUE(c.run_script(script).empty());
    return SeekerTuning::read(c);
}

// Both gauges are set to 1.0 after creation, so neither seeker starts with more boost than the
// other unless a test changes it.
Race fresh(std::array<bool, 2> ai = {true, true}, const SeekerTuning& t = tuning()) {
    Race r = Race::create(straight_path(), t, ai);
    r.seekers[0].level = 1.0;
    r.seekers[1].level = 1.0;
    return r;
}

// Both Seekers out of their intro, placed on the path line.
Race racing(std::array<bool, 2> ai, const SeekerTuning& t = tuning()) {
    Race r = fresh(ai, t);
    for (Seeker& s : r.seekers) s.intro = 0;
    return r;
}

// Keeps only the kinds, in order, so a test can compare a sequence without spelling out the seeker
// and flag of each event.
std::vector<RaceEvent::Kind> kinds(const Race& r) {
    std::vector<RaceEvent::Kind> k;
    for (const RaceEvent& e : r.events) k.push_back(e.kind);
    return k;
}

TEST(Race, NewRaceBehindTheGlimlet) {
    const Race r = fresh({true, false});
    EXPECT_EQ(r.glimlet.param, 10.0);  // offset of a path with no ended level stretch
    EXPECT_EQ(r.glimlet.pos, (Vec3d{0, 0, 20}));
    EXPECT_EQ(r.seekers[0].param, 0.0);
    // Seeker 1 starts two points further along than seeker 0, which is z = 4 on this path.
    EXPECT_EQ(r.seekers[1].param, 2.0);
    EXPECT_EQ(r.seekers[1].pos, (Vec3d{0, 0, 4}));
    EXPECT_EQ(r.seekers[0].heading, (Vec3d{0, 0, 1}));
    EXPECT_EQ(r.seekers[0].up, (Vec3d{0, 1, 0}));
    for (const Seeker& s : r.seekers) {
        EXPECT_EQ(s.intro, 76);
        EXPECT_EQ(s.speed, 1.0);
        EXPECT_EQ(s.target, 1.0);
        EXPECT_EQ(s.mode, SeekerMode::Pick);
    }
    EXPECT_TRUE(r.seekers[0].ai);
    EXPECT_FALSE(r.seekers[1].ai);
    EXPECT_EQ(r.brains[0].keep_distance, tuning().ai_keep_distance);
    EXPECT_TRUE(r.events.empty());
    EXPECT_FALSE(r.winner);
    // vel = (position(10 + base speed + 0.005) - position(10)) x 24
    const double q = 10.0 + static_cast<double>(tuning().catch_rules.spline_base_speed) + 0.005;
    // One param step is 2 units here and a second has 24 ticks, hence the two factors. The base
    // speed is added to 10 and then taken off again to repeat the rounding of the path lookup, as
    // the comparison is exact.
    EXPECT_EQ(r.glimlet.vel[2], (q - 10.0) * 2.0 * 24.0);
    EXPECT_EQ(r.glimlet.pace, 0.0);
}

TEST(Race, WinnerFreezesTheRace) {
    Race r = fresh();
    r.winner = 1;
    const auto seekers = r.seekers;
    const Glimlet g = r.glimlet;
    std::uint32_t rand = 5;
    const SeekerTuning t = tuning();
    // With a winner set, all three steps must return before they move anything, raise an event or
    // touch the random state.
    r.step_glimlet(t);
    r.step_seeker(0, rand, t);
    r.step_seeker(1, rand, t);
    EXPECT_EQ(r.seekers, seekers);
    EXPECT_EQ(r.glimlet, g);
    EXPECT_EQ(rand, 5u);
    EXPECT_TRUE(r.events.empty());
}

TEST(Race, CatchAttemptLimits) {
    struct Case {
        bool ai;
        bool grab_allowed;
        double behind;
        double offset;
        bool caught;
    };
    // A human catches from 3.5 behind but not from 3.6, and an offset of 50 is no obstacle. A
    // computer seeker at 1.0 behind also needs grab_allowed.
    const Case cases[] = {
        {false, false, 3.5, 0.0, true},
        {false, false, 3.6, 0.0, false},
        {false, false, 0.2, 50.0, true},  // lateral limit 99 by default
        {true, true, 1.0, 0.0, true},
        {true, false, 1.0, 0.0, false},
    };
    // Both catch switches are turned on and the maximum grab distance is raised, so that only the
    // values in the table decide the outcome.
    const SeekerTuning t = tuning("SeekerGame.MaximumGrabGlimletDistance 1000\nSeekerGame.CanCatchGlimlet 1\nSeekerGame.AI.CanCatchGlimlet 1");
    for (const Case& c : cases) {
        Race r = racing({c.ai, c.ai}, t);
        Seeker& s = r.seekers[0];
        s.param = r.glimlet.param - c.behind;
        // The position is taken from the new param so that the two agree.
        s.pos = r.path.pos_at(s.param);
        s.offset = c.offset;
        s.grab_allowed = c.grab_allowed;
        EXPECT_EQ(r.try_catch(0, t), c.caught) << c.behind;
        if (c.caught) {
            EXPECT_EQ(r.winner, std::optional<std::size_t>(0));
            EXPECT_EQ(kinds(r), std::vector{RaceEvent::Kind::Caught});
        } else {
            EXPECT_FALSE(r.winner);
            EXPECT_EQ(kinds(r), std::vector{RaceEvent::Kind::GrabMissed});
            // Only a computer seeker is sent into recovery by a miss. A human just gets the event.
            if (c.ai) {
                EXPECT_EQ(s.mode, SeekerMode::Recover);
                EXPECT_EQ(r.brains[0].timer, race_ticks(t.ai_missed_glimlet_recovery));
            }
        }
    }
}

TEST(Race, SecondsToTicks) {
    EXPECT_EQ(race_ticks(2.0), 48);
    // The product is cut toward zero: -0.05 x 24 is -1.2 and gives -1. Values that do not fit,
    // such as NaN or 1e12 seconds, give INT32_MIN.
    EXPECT_EQ(race_ticks(-0.05), -1);
    EXPECT_EQ(race_ticks(std::nan("")), INT32_MIN);
    EXPECT_EQ(race_ticks(1e12), INT32_MIN);
}

TEST(Race, HumanGrabRearmsWhileHeld) {
    // Catching is switched off so that the attempt must miss. A catch would set a winner and
    // freeze the race before the second grab.
    const SeekerTuning t = tuning("SeekerGame.CanCatchGlimlet 0");
    Race r = racing({true, false}, t);
    r.seekers[1].pad.grab_held = true;
    std::uint32_t rand = 1;
    std::vector<RaceEvent::Kind> seen;
    // Fourteen ticks are just enough: the grab begins on tick 0, is attempted on tick 12 and
    // begins again on tick 13.
    for (int tick = 0; tick < 14; ++tick) {
        r.step_seeker(1, rand, t);
        for (const RaceEvent& e : r.events) {
            // Stance events are left out because they can come between the grab events and are not
            // under test.
            if (e.kind != RaceEvent::Kind::Stance) seen.push_back(e.kind);
        }
        if (tick == 0) {
            EXPECT_TRUE(r.events.at(0).flag);
        }
        r.events.clear();
    }
    // Begun on tick 0, attempted 12 ticks later, begun again on the next.
    EXPECT_EQ(seen, (std::vector{RaceEvent::Kind::GrabBegun, RaceEvent::Kind::GrabMissed, RaceEvent::Kind::GrabBegun}));
    EXPECT_EQ(rand, 1u);  // a human tick draws nothing
}

TEST(Race, TackleLandsOnceAndDrawsOnce) {
    const SeekerTuning t = tuning();
    for (const bool victim_ai : {false, true}) {
        Race r = racing({false, victim_ai}, t);
        r.start_tackle(0);
        EXPECT_EQ(kinds(r), std::vector{RaceEvent::Kind::TackleBegun});
        r.start_tackle(0);  // one runs already
        EXPECT_EQ(r.events.size(), 1u);
        r.events.clear();
        // The contact is set by hand instead of through bump, so the running tackle lands on the
        // next tick.
        r.seekers[0].bumped = true;
        r.seekers[1].vel = {0, 0, 10};
        const Rand before{99};
        std::uint32_t rand = before.state;
        r.step_seeker(0, rand, t);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events[0], (RaceEvent{RaceEvent::Kind::Tackled, 1, false}));
        EXPECT_EQ(rand, after(before, 1).state);
        // A computer victim is only marked as hit, to be dealt with on its own tick. A human
        // victim has its velocity scaled down at once.
        if (victim_ai) {
            EXPECT_TRUE(r.seekers[1].hit);
        } else {
            EXPECT_EQ(r.seekers[1].vel[2], 10.0 * t.hit_by_opponent_speed_penlty);
        }
        r.events.clear();
        // The first hit uses the tackle up, so a second tick must not land another.
        r.step_seeker(0, rand, t);
        for (const RaceEvent& e : r.events) EXPECT_NE(e.kind, RaceEvent::Kind::Tackled);
    }
    // No tackle running: touching lands nothing.
    Race r = racing({false, false}, t);
    // Contact alone is not a tackle: nothing lands and no draw is taken.
    r.seekers[0].bumped = true;
    std::uint32_t rand = 3;
    r.step_seeker(0, rand, t);
    for (const RaceEvent& e : r.events) EXPECT_NE(e.kind, RaceEvent::Kind::Tackled);
    EXPECT_EQ(rand, 3u);
}

TEST(Race, BumpPushesAlongTheSideAxis) {
    struct Case {
        Vec3d b;
        bool touch;
    };
    const Case cases[] = {{{2.1, 0, 20}, false}, {{0.3, 0, 20}, true}, {{-0.3, 0, 20}, true}, {{1.9, 0, 20}, false}};
    for (const Case& c : cases) {
        Race r = racing({true, true});
        r.seekers[0].pos = {0, 0, 20};
        r.seekers[1].pos = c.b;
        r.bump();
        EXPECT_EQ(r.seekers[0].bumped, c.touch);
        EXPECT_EQ(r.seekers[1].bumped, c.touch);
        if (c.touch) {
            // Each seeker moves 0.155 away from the other. With the second at 0.3 they end at
            // -0.155 and 0.455, and the push changes sign when it stands on the other side.
            const double k = c.b[0] >= 0 ? 0.155 : -0.155;
            EXPECT_EQ(r.seekers[0].pos[0], -k);
            EXPECT_EQ(r.seekers[1].pos[0], c.b[0] + k);
            EXPECT_EQ(kinds(r), std::vector{RaceEvent::Kind::Bumped});
        } else {
            EXPECT_TRUE(r.events.empty());
        }
    }
}

TEST(Race, BoostGauge) {
    struct Case {
        bool held;
        bool was_boosting;
        double level;
        double offset;
        double want_level;
        bool boosting;
    };
    const SeekerTuning t = tuning();
    const double cost = t.start_boost_cost;
    // Starting a boost needs more gauge than keeping one going: at 0.05 a new boost is refused and
    // the gauge recharges, while a running boost goes on and pays the cost. At 0.005 the cost is
    // more than what is left, so the gauge stops at 0.
    const Case cases[] = {
        {false, false, 0.5, 0.0, 0.5 + 0.004 * 1.0 * 1.0, false},      // sweet spot
        {false, false, 0.5, 1.0, 0.5 + 0.004 * 0.0 * 0.0, false},      // trail edge (r ~ 0)
        {true, false, 0.5, 0.0, 0.5 - cost, true},                     // starts
        {true, false, 0.05, 0.0, 0.05 + 0.004, false},                 // below the minimum
        {true, true, 0.05, 0.0, 0.05 - cost, true},                    // continues
        {true, true, 0.005, 0.0, 0.0, true},                           // drained to 0
    };
    for (const Case& c : cases) {
        Race r = racing({true, false}, t);
        Seeker& s = r.seekers[1];
        s.param = r.glimlet.param - 2.0;
        s.pos = r.path.pos_at(s.param);
        s.heading = {0, 0, 1};
        s.pad.boost_held = c.held;
        s.boosting = c.was_boosting;
        s.level = c.level;
        s.shown = 1.0;
        // Steer the lateral offset the path flight leaves: place the Seeker
        // at the wanted fraction of the trail.
        const double d = 2.0;
        // The trail widens with the distance behind the glimlet. At 2 behind this is 0.8 x
        // trail_width x 2, or 1.6 trail widths.
        const double width = (0.2 * d + 0.4) * t.trail_width * 2.0;
        s.pos[0] = c.offset * width;
        std::uint32_t rand = 0;
        r.step_seeker(1, rand, t);
        // The comparison is loose because the flight moves the seeker within the same step, so the
        // offset the gauge sees is only close to the one placed here.
        EXPECT_NEAR(s.level, c.want_level, 1e-4) << c.level << " " << c.offset;
        EXPECT_EQ(s.boosting, c.boosting);
    }
}

// In the middle of the trail (inside the sweet spot) the recharge factor is
// exactly 1: the gauge gains 0.004 to the bit and the shown level follows
// by a third of the gap; at the edge it gains nothing.
TEST(Race, BoostGaugeInTheMiddleOfTheTrailGainsExactly) {
    const SeekerTuning t = tuning();
    ASSERT_GT(t.boost_recharge_sweet_spot_size, 0.0);
    for (const double at : {0.0, 0.5}) {  // fractions of the sweet spot
        Race r = racing({true, false}, t);
        Seeker& s = r.seekers[1];
        s.param = r.glimlet.param - 2.0;
        s.pos = r.path.pos_at(s.param);
        s.heading = {0, 0, 1};
        // This is 0.4 x trail_width, a quarter of the width used in the test above, so both
        // starting points lie well toward the middle.
        const double h = (0.2 * 2.0 + 0.4) * t.trail_width * 0.5;
        s.pos[0] = at * t.boost_recharge_sweet_spot_size * h;
        s.level = 0.5;
        s.shown = 0.2;
        std::uint32_t rand = 0;
        r.step_seeker(1, rand, t);
        // Makes sure the flight left the seeker inside the sweet spot. Without this, a placement
        // error would look like a wrong recharge.
        ASSERT_LT(std::fabs(s.offset), t.boost_recharge_sweet_spot_size) << at;
        EXPECT_EQ(s.level, 0.5 + 0.004) << at;
        // The shown level moves from 0.2 toward 0.504 by a third of the gap, to about 0.3013. It
        // uses the level already updated in this tick.
        EXPECT_EQ(s.shown, 0.2 + (s.level - 0.2) / 3.0) << at;
        EXPECT_FALSE(s.boosting);
    }
}

TEST(Race, SeekerNeverPassesTheGlimlet) {
    const SeekerTuning t = tuning();
    Race r = racing({false, false}, t);
    Seeker& s = r.seekers[0];
    s.param = r.glimlet.param - 0.2;
    s.pos = r.path.pos_at(s.param);
    // At 200 units a second one tick covers about 8.3 units, while the glimlet is only 0.4 units
    // ahead. Without a limit the seeker would fly far past it.
    s.vel = {0, 0, 200};
    std::uint32_t rand = 0;
    r.step_seeker(0, rand, t);
    EXPECT_LE(s.param, r.glimlet.param);
    EXPECT_LE(s.pos[2], r.glimlet.pos[2] + 1e-9);
}

TEST(Glimlet, PaceRules) {
    struct Case {
        std::int32_t tick;
        double d0, d1;
        double pace;
    };
    const Case cases[] = {
        {100, 8, 8, 0.5},     // 0.15 first, then 0.5 overrides
        {1000, 8, 8, 0.15},
        {2000, 2, 2, 0.0},    // nothing set: the old pace decays
        {2000, 4, 4, -0.3},
        {100, 42, 4, -0.8},   // far 21
        {1000, 22, 30, -0.4},
    };
    const SeekerTuning t = tuning();
    for (const Case& c : cases) {
        Race r = racing({true, true}, t);
        r.glimlet_ticks = c.tick;
        r.seekers[0].pos = r.glimlet.pos;
        // The seekers are placed on opposite sides of the glimlet along x, so d0 and d1 are their
        // exact distances from it.
        r.seekers[0].pos[0] += c.d0;
        r.seekers[1].pos = r.glimlet.pos;
        r.seekers[1].pos[0] -= c.d1;
        const double old = r.glimlet.param;
        r.step_glimlet(t);
        // The pace a rule picks is also damped within the same step, so 0.5 is stored as 0.45.
        EXPECT_DOUBLE_EQ(r.glimlet.pace, c.pace * 0.9) << c.tick;
        EXPECT_GE(r.glimlet.param - old, 0.0001 - 1e-12);
        EXPECT_EQ(r.glimlet_ticks, c.tick + 1);
    }
}

TEST(Glimlet, AdvancesEvenWhenFlyingBackward) {
    const SeekerTuning t = tuning();
    Race r = racing({true, true}, t);
    r.glimlet.vel = {0, 0, -50};
    r.glimlet.facing = {0, 0, -1};
    // Flying backward would lower the param. The smallest advance of 0.0001 is applied instead, so
    // the glimlet still moves forward along the path.
    const double old = r.glimlet.param;
    r.step_glimlet(t);
    EXPECT_EQ(r.glimlet.param, old + 0.0001);
}

TEST(SeekerFlight, OutsideTheTrailBackToTheEdge) {
    const SeekerTuning t = tuning();
    Race r = racing({true, true}, t);
    Seeker& s = r.seekers[0];
    s.param = r.glimlet.param - 3.5;  // 3 behind after this tick's advance
    // At 3 behind the width is (0.6 + 0.4) x trail_width x 2, and the seeker is placed 1.2 widths
    // out, clearly beyond the edge.
    const double width = (0.2 * 3.0 + 0.4) * t.trail_width * 2.0;
    s.pos = r.path.pos_at(s.param);
    s.pos[0] = 1.2 * width;
    s.vel = {0, 0, 24};
    race_flight::follow_path(r, 0, 0.0, false, t);
    EXPECT_NEAR(s.pos[0], width, 1e-9);
    EXPECT_NEAR(std::fabs(s.offset), 1.0, 1e-9);
    EXPECT_LT(std::fabs(s.offset - 1.0), 1e-9);  // on the side of the side axis
    // Being brought back to the edge costs 5 percent of the speed: 24 becomes 22.8.
    EXPECT_NEAR(std::hypot(s.vel[0], s.vel[1], s.vel[2]), 24.0 * 0.95, 1e-9);
}

// The path flight moves by vel / 24, a division: vel × (1 / 24) differs in
// the last bit for a third of the values (7 / 24 among them).
TEST(SeekerFlight, StepIsTheVelocityDividedBy24) {
    const SeekerTuning t = tuning();
    Race r = racing({true, true}, t);
    Seeker& s = r.seekers[0];
    s.param = r.glimlet.param - 3.5;
    s.pos = r.path.pos_at(s.param);
    s.pos[0] = 0.0;
    s.vel = {7.0, 0, 24};
    race_flight::follow_path(r, 0, 0.0, false, t);
    EXPECT_EQ(s.pos[0], 7.0 / 24.0);
    // Shows that 7 is a value for which the two formulas differ. Otherwise the check above could
    // not tell them apart.
    EXPECT_NE(s.pos[0], 7.0 * (1.0 / 24.0));
}

TEST(SeekerFlight, HumanSteering) {
    const SeekerTuning t = tuning();
    Race r = racing({true, false}, t);
    Seeker& s = r.seekers[1];
    s.vel = {};
    // The turn starts at half of player_turn_rate, so a single tick with a centred stick is enough
    // to bring it back to exactly 0.
    s.turn = 0.5 * t.player_turn_rate;
    s.pad.stick = {0.0, 0.0};
    race_flight::steer_human(r, 1, t);
    // Centred stick: a forward push of 0.6666 x InputMod, damped.
    EXPECT_NEAR(s.vel[2], 0.6666 * t.input_mod * t.vel_damping, 1e-9);
    EXPECT_EQ(s.turn, 0.0);
    // Hostile pad values are clamped.
    s.pad.stick = {std::nan(""), 1e300};
    race_flight::steer_human(r, 1, t);
    // NaN reads as a centred axis and 1e300 as full deflection. This must happen before the stick
    // reaches the velocity, where NaN would spread to the position.
    EXPECT_EQ(s.stick, (Stick2{0.0, 1.0}));
    EXPECT_TRUE(std::isfinite(s.vel[0]) && std::isfinite(s.vel[2]));
    // Turned past the yaw limit: onto the cone's edge on its side.
    const double yaw = t.max_yaw * 0.017453292519943295;
    // This heading points about 89 degrees away from the path. It is brought back to the yaw limit
    // on the same side, not turned straight ahead.
    s.heading = {1, 0, 0.01};
    s.pad.stick = {0, 0};
    race_flight::steer_human(r, 1, t);
    EXPECT_NEAR(s.heading[2], std::cos(yaw), 1e-12);
    EXPECT_NEAR(s.heading[0], std::sin(yaw), 1e-12);
}

}  // namespace

namespace {

// A computer tick of Seeker 0 alone, with the distances it would compute.
struct AiRig {
    // The tuning must be declared before the race, because members are initialised in the order of
    // declaration and racing reads t.
    SeekerTuning t;
    Race r;
    explicit AiRig(std::string_view script = "") : t(tuning(script)), r(racing({true, true}, t)) {}
    void set_distances(double dg, double lead) {
        Seeker& s = r.seekers[0];
        // The seeker's own distance is fixed at 20 and the opponent's follows from lead, so the
        // three values stay consistent. The tests call seeker_ai directly, so these values have to
        // be set first.
        s.dist.own = 20.0;
        s.dist.glimlet = dg;
        s.dist.opp = 20.0 + lead;
        s.dist.lead = lead;
    }
};

TEST(SeekerAi, IntroPicksKeepNearWithEqualGauges) {
    const SeekerTuning t = tuning();
    Race r = fresh({true, true}, t);
    std::uint32_t rand = 11;
    // The intro counts down from 76, so 75 steps leave it at 1, the last tick before the computer
    // takes over.
    for (int i = 0; i < 75; ++i) {
        r.step_seeker(0, rand, t);
        r.step_seeker(1, rand, t);
    }
    EXPECT_EQ(r.seekers[0].intro, 1);
    EXPECT_EQ(r.seekers[0].level, 1.0);  // no gauge in the intro
    EXPECT_FALSE(r.seekers[0].more_boost);
    EXPECT_EQ(r.seekers[0].mode, SeekerMode::Pick);
    // The tick that ends the intro is the first computer tick.
    r.step_seeker(0, rand, t);
    EXPECT_EQ(r.seekers[0].intro, 0);
    EXPECT_EQ(r.seekers[0].mode, SeekerMode::KeepNear);
    EXPECT_EQ(r.brains[0].timer, 0);
    EXPECT_EQ(r.clock, 1.0);

    Race lead = fresh({true, true}, t);
    lead.seekers[0].level = 1.5;
    // The two remaining intro ticks separate the effects: the first sets more_boost from the
    // larger gauge, and the second ends the intro and uses it to pick Lead over KeepNear.
    lead.seekers[0].intro = 2;
    lead.seekers[1].intro = 0;
    lead.step_seeker(0, rand, t);
    EXPECT_TRUE(lead.seekers[0].more_boost);
    lead.step_seeker(0, rand, t);
    EXPECT_EQ(lead.seekers[0].mode, SeekerMode::Lead);
}

TEST(SeekerAi, ModeStepDrawCounts) {
    struct Case {
        const char* name;
        SeekerMode mode;
        std::int32_t timer;
        double dg, lead;
        std::uint32_t first_draw;  // the first draw's value
        SeekerMode want;
        // Counting draws matters as much as the mode, since one draw more or less would shift the
        // random numbers of everything that follows.
        int draws;                 // mode-step draws (the defense refill adds one)
    };
    // Defaults: Aggression 0.3, OpportunisticAttack 0.05, AttackDistance 0.5,
    // ChaseGlimletRange 5, ChaseGlimletChance 0.5, GrabGlimletRange 1,
    // GrabGlimletChance 0.3.
    const Case cases[] = {
        {"keepnear new place", SeekerMode::KeepNear, 1, 8.0, 2.0, 32000, SeekerMode::KeepNear, 2},
        {"keepnear attack", SeekerMode::KeepNear, 1, 8.0, 2.0, 100, SeekerMode::Attack, 1},
        {"keepnear opportunist", SeekerMode::KeepNear, 1, 8.0, 0.2, 32000, SeekerMode::KeepNear, 3},
        {"keepnear chase", SeekerMode::KeepNear, 1, 3.0, 2.0, 32000, SeekerMode::Chase, 2},  // the second draw passes
        {"keepnear running", SeekerMode::KeepNear, 5, 3.0, 2.0, 0, SeekerMode::KeepNear, 0},
        {"chase grab", SeekerMode::Chase, 1, 0.5, 2.0, 100, SeekerMode::GoForGrab, 1},
        {"chase refresh", SeekerMode::Chase, 1, 0.5, 2.0, 32000, SeekerMode::Chase, 1},
        {"chase far", SeekerMode::Chase, 1, 3.0, 2.0, 0, SeekerMode::Chase, 0},
        {"chase keepnear", SeekerMode::Chase, 1, 3.0, 6.0, 0, SeekerMode::KeepNear, 0},
        {"goforgrab", SeekerMode::GoForGrab, 0, 0.5, 2.0, 0, SeekerMode::Grab, 1},
        {"lead chase", SeekerMode::Lead, 1, 3.0, 2.0, 0, SeekerMode::Chase, 1},
        {"lead refresh", SeekerMode::Lead, 1, 8.0, 2.0, 0, SeekerMode::Lead, 0},
        {"recover", SeekerMode::Recover, 1, 8.0, 2.0, 0, SeekerMode::Chase, 0},
        {"attack out", SeekerMode::Attack, 1, 8.0, 0.2, 32000, SeekerMode::KeepNear, 1},
        {"attack stays", SeekerMode::Attack, 1, 8.0, 0.2, 100, SeekerMode::Attack, 1},
        {"idle", SeekerMode::Idle, 0, 8.0, 2.0, 0, SeekerMode::Idle, 0},
    };
    for (const Case& c : cases) {
        AiRig g;
        Seeker& s = g.r.seekers[0];
        s.mode = c.mode;
        s.defense_t = 10.0;  // no refill draw
        // A timer of 1 runs out in this tick and lets the mode decide again. The row with 5 is
        // still running, so it takes no draw although the glimlet is in range.
        g.r.brains[0].timer = c.timer;
        g.set_distances(c.dg, c.lead);
        // Builds a state whose next draw is the given value. A draw of 100 scales to about 0.003
        // and passes a chance of 0.3, while 32000 scales to about 0.98 and fails it.
        const Rand start = rand_drawing(c.first_draw);
        std::uint32_t rand = start.state;
        race_flight::seeker_ai(g.r, 0, rand, g.t);
        EXPECT_EQ(s.mode, c.want) << c.name;
        EXPECT_EQ(rand, after(start, c.draws).state) << c.name;
    }
}

TEST(SeekerAi, DefenseRefillDraws) {
    AiRig g;
    Seeker& s = g.r.seekers[0];
    s.mode = SeekerMode::Idle;
    // Half a tick of time is left, so it runs out in this call. The Idle mode takes no draws,
    // which leaves the refill's one draw alone to be counted.
    s.defense_t = 1.0 / 48.0;
    std::uint32_t rand = 77;
    race_flight::seeker_ai(g.r, 0, rand, g.t);
    EXPECT_EQ(s.defense_t, g.t.ai_defense_refresh);
    EXPECT_EQ(rand, after(Rand{77}, 1).state);
}

TEST(SeekerAi, FailedGrabRecovers) {
    // Catching is allowed but the success rate is 0, so the miss comes from the draw and not from
    // the switches.
    AiRig g("SeekerGame.AI.GrabGlimletSuccessRate 0\nSeekerGame.CanCatchGlimlet 1\nSeekerGame.AI.CanCatchGlimlet 1");
    Seeker& s = g.r.seekers[0];
    s.mode = SeekerMode::GoForGrab;
    s.defense_t = 100.0;
    g.set_distances(0.5, 2.0);
    std::uint32_t rand = rand_drawing(100).state;  // u > 0 fails a rate of 0
    race_flight::seeker_ai(g.r, 0, rand, g.t);
    ASSERT_EQ(g.r.events.size(), 1u);
    EXPECT_EQ(g.r.events[0], (RaceEvent{RaceEvent::Kind::GrabBegun, 0, false}));
    EXPECT_EQ(s.mode, SeekerMode::Grab);
    // The grab is held for 96 ticks, which is 4 seconds. The attempt comes on the tick after that.
    for (int i = 0; i < 96; ++i) race_flight::seeker_ai(g.r, 0, rand, g.t);
    EXPECT_EQ(s.mode, SeekerMode::Grab);
    race_flight::seeker_ai(g.r, 0, rand, g.t);
    EXPECT_EQ(g.r.events.back().kind, RaceEvent::Kind::GrabMissed);
    EXPECT_EQ(s.mode, SeekerMode::Recover);
    EXPECT_EQ(g.r.brains[0].timer, race_ticks(g.t.ai_missed_glimlet_recovery));
    const double speed = s.speed;
    race_flight::seeker_ai(g.r, 0, rand, g.t);
    EXPECT_EQ(s.mode, SeekerMode::Recover);
    EXPECT_LT(s.target, 1.0);
    // The speed may stay equal or fall during recovery but must not rise. The small margin only
    // covers rounding.
    EXPECT_LT(s.speed, speed + 1e-12);
}

TEST(SeekerAi, LeaveMeAloneKeepsNear) {
    for (const SeekerMode mode : {SeekerMode::Chase, SeekerMode::Attack, SeekerMode::GoForGrab}) {
        AiRig g("SeekerGame.AI.LeaveMeAlone 1");
        g.r.seekers[0].mode = mode;
        g.r.seekers[0].defense_t = 100.0;
        // The glimlet is within grab range and the opponent within attack distance, so each mode
        // would have a reason to act. The setting must win without a single draw.
        g.set_distances(0.5, 0.2);
        std::uint32_t rand = 5;
        race_flight::seeker_ai(g.r, 0, rand, g.t);
        EXPECT_EQ(g.r.seekers[0].mode, SeekerMode::KeepNear);
        EXPECT_EQ(rand, 5u);
    }
}

TEST(SeekerAi, BothComputerVelocityScale) {
    AiRig g;
    Seeker& s = g.r.seekers[0];
    // Idle takes no decisions and the long defense time prevents a refill, so only the speed rule
    // is at work.
    s.mode = SeekerMode::Idle;
    s.defense_t = 100.0;
    s.speed = 1.0;
    s.vel = {};
    s.offset = 0.0;
    g.set_distances(8.0, 2.0);
    std::uint32_t rand = 0;
    race_flight::seeker_ai(g.r, 0, rand, g.t);
    // When both seekers are computers the velocity is 25 times the speed factor, with no human to
    // follow.
    EXPECT_NEAR(std::hypot(s.vel[0], s.vel[1], s.vel[2]), 25.0 * s.speed, 1e-9);
}

TEST(SeekerAi, HeldBackStickSnapsSpeed) {
    AiRig g;
    g.r.seekers[1].ai = false;
    g.r.seekers[1].stick = {0.5, 0.0};
    g.r.seekers[1].vel = {0, 0, 10};
    Seeker& s = g.r.seekers[0];
    s.mode = SeekerMode::Idle;
    s.defense_t = 100.0;
    // The count starts at 50, so this tick takes it to 51, where the speed is set straight to 1.0.
    // The opponent has to be human with its stick off centre for this.
    g.r.brains[0].stick_hold = 50;
    g.set_distances(8.0, 2.0);
    std::uint32_t rand = 0;
    race_flight::seeker_ai(g.r, 0, rand, g.t);
    EXPECT_EQ(g.r.brains[0].stick_hold, 51);
    EXPECT_EQ(s.speed, 1.0);
    EXPECT_NEAR(std::hypot(s.vel[0], s.vel[1], s.vel[2]), 13.0, 1e-9);
}

TEST(SeekerAi, FastWishWithoutGaugeIsCut) {
    for (const bool opp_boost : {false, true}) {
        AiRig g;
        Seeker& s = g.r.seekers[0];
        s.mode = SeekerMode::Chase;
        // The running timer keeps the seeker in Chase for this tick, so the target can be checked
        // without a change of mode.
        g.r.brains[0].timer = 5;
        s.defense_t = 100.0;
        s.level = 0.0;
        s.more_boost = true;  // no boost wait
        g.r.seekers[1].boosting = opp_boost;
        g.set_distances(8.0, 2.0);
        std::uint32_t rand = 0;
        race_flight::seeker_ai(g.r, 0, rand, g.t);
        // With an empty gauge the seeker cannot boost, so its target is cut to 1.0, or to 0.9
        // while the opponent is boosting.
        EXPECT_EQ(s.target, opp_boost ? 0.9 : 1.0);
        EXPECT_FALSE(s.wants_boost);
    }
}

}  // namespace

#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"

namespace {

// A level circle of 80 points, radius 60, each point facing along it.
RacePath circle_path() {
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 80; ++i) {
        // The points are 4.5 degrees apart, about 4.7 units at radius 60. The rotation takes half
        // the angle, as quaternions need, about the vertical axis: the sine goes in y and the
        // cosine in w.
        const double phi = 2.0 * 3.141592653589793 * i / 80.0;
        track.push_back({0.0f, static_cast<float>(std::sin(phi / 2)), 0.0f, static_cast<float>(std::cos(phi / 2)),
                         static_cast<float>(60 * std::cos(phi)), 5.0f, static_cast<float>(60 * std::sin(phi)), 0.0f});
    }
    return *RacePath::create(track, 1.0);
}

TEST(RaceInWorld, ComputerSeekersEndTheMatchTheSameWayTwice) {
    std::uint64_t hashes[2] = {};
    std::uint32_t ticks[2] = {};
    // Both runs start from the same console and number, so the state hash and the length must
    // match exactly. Anything that depends on time, addresses or uninitialised memory would show
    // up here.
    for (int run = 0; run < 2; ++run) {
        World w = World::create(Console::create(), 7);
        w.set_race_path(circle_path());
        prime_power_bars(w);
        ASSERT_TRUE(w.race);
        while (!w.over && w.tick < 24 * 3600) w.step();  // an hour at most
        EXPECT_TRUE(w.over);
        // A match can also end without a race, so a winner is required before its index is used.
        ASSERT_TRUE(w.race->winner);
        // The race starts at once from a primed bar, so the winner's score is the 150 for the
        // catch and nothing else.
        EXPECT_EQ(w.teams[*w.race->winner].score, 150);
        for (const Seeker& s : w.race->seekers) EXPECT_LE(s.param, w.race->glimlet.param);
        hashes[run] = w.state_hash();
        ticks[run] = w.tick;
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
}

}  // namespace

namespace {

TEST(SeekerFlight, NegativeHeadingBiasIsNoCrash) {
    SeekerTuning t = tuning();
    t.player_heading_bias = -0.5;
    Race r = racing({true, false}, t);
    r.seekers[1].pad.stick = {0.0, 1.0};
    race_flight::steer_human(r, 1, t);
    // With a negative bias the turn ends on the bias itself, -0.5, and the velocity must stay
    // finite.
    EXPECT_EQ(r.seekers[1].turn, -0.5);
    EXPECT_TRUE(std::isfinite(r.seekers[1].vel[2]));
}

}  // namespace
