/*
 * Drives the challenge state machine one step at a time against a World and checks the events,
 * tick count and world fields that each step leaves behind. Many tests share a helper that runs
 * start and the 72 countdown steps, then overwrites the tick so that a test begins just before the
 * moment it studies. Inputs are planted by hand as pushed events, ball fields or challenge flags,
 * and the next step must react to them. Wander steering is tested alone, and the last test steps
 * world and challenge in turn until each kind ends.
 */
#include "kro_sim/challenge.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"
#include "rand_helpers.hpp"

namespace {

using namespace kro_sim;
using Kind = ChallengeEvent::Kind;

World world_for(std::uint32_t kind) {
    World w = World::create(Console::create(), 3);
    w.challenge_kind = kind;
    return w;
}

// Sixty samples that differ only in their seventh value, which climbs from 0 to 118 in steps of 2.
// The result of create is dereferenced unchecked, so the samples must form a path it accepts.
RacePath straight_path() {
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 60; ++i) track.push_back({0, 0, 0, 1, 0, 0, static_cast<float>(2 * i), 0});
    return *RacePath::create(track, 1.0);
}

// The countdown leaves the tick at 0, and the chosen tick is written afterwards. The next step
// counts first, so a test interested in tick 2400 passes 2399.
Challenge running(std::uint32_t kind, World& w, std::int32_t tick = 0) {
    Challenge c = Challenge::create(kind);
    c.start(w);
    for (int i = 0; i < 72; ++i) c.step(w);
    EXPECT_EQ(c.state, ChallengeState::Running);
    c.tick = tick;
    return c;
}

std::size_t count_of(const std::vector<ChallengeEvent>& ev, Kind k) {
    std::size_t n = 0;
    for (const auto& e : ev) n += e.kind == k;
    return n;
}

// Queues a goal for the next Challenge::step to read. The scoring side is the first payload value
// and the combo mark travels separately as the event's second argument.
void push_goal(World& w, std::size_t side, bool combo) {
    const std::uint64_t v[] = {side, 0};
    w.push_event(6, combo ? 1 : 0, 0, v);
}

TEST(Challenge, CountdownThenRunning) {
    World w = world_for(5);
    Challenge c = Challenge::create(5);
    EXPECT_TRUE(c.step(w).empty());  // not started
    c.start(w);
    EXPECT_EQ(c.state, ChallengeState::Countdown);
    std::vector<std::int64_t> shown;
    for (int i = 0; i < 72; ++i)
        for (const auto& e : c.step(w)) shown.push_back(e.value);
    // There are 73 values from 72 steps because the closing 0 comes on top of 24 each of 3, 2 and
    // 1. At least one step therefore emits two events, which is why the test collects values and
    // not steps.
    ASSERT_EQ(shown.size(), 73u);
    EXPECT_EQ(shown[0], 3);
    EXPECT_EQ(shown[23], 3);
    EXPECT_EQ(shown[24], 2);
    EXPECT_EQ(shown[48], 1);
    EXPECT_EQ(shown[71], 1);
    EXPECT_EQ(shown[72], 0);
    EXPECT_EQ(c.state, ChallengeState::Running);
    EXPECT_EQ(c.tick, 0);
    c.step(w);
    EXPECT_EQ(c.tick, 1);
    c.start(w);  // only from Ready
    EXPECT_EQ(c.state, ChallengeState::Running);
}

TEST(Challenge, WarningsAndTimeOut) {
    World w = world_for(1);
    Challenge c = running(1, w, 2399);
    std::vector<std::int32_t> warned;
    bool timed_out = false;
    while (c.state == ChallengeState::Running) {
        const auto ev = c.step(w);
        if (count_of(ev, Kind::Warning)) warned.push_back(c.tick);
        // Overwritten on every pass, so it ends up true only if the step that left Running was
        // also the one that reported the time-out.
        timed_out = count_of(ev, Kind::TimedOut) == 1;
    }
    // At 24 ticks apart, 2400 to 2856 gives twenty warnings. The twenty-first comes with the
    // time-out, when the tick read after the step is already 2881.
    ASSERT_EQ(warned.size(), 21u);
    EXPECT_EQ(warned.front(), 2400);
    EXPECT_EQ(warned[1], 2424);
    EXPECT_EQ(warned.back(), 2881);  // the time-out tick, counted once more
    EXPECT_TRUE(timed_out);
    EXPECT_EQ(c.state, ChallengeState::Failed);
    EXPECT_EQ(c.tick, 2881);
    EXPECT_TRUE(c.step(w).empty());
}

TEST(Challenge, OnceASecondOneDraw) {
    World w = world_for(5);
    Challenge c = running(5, w, 22);
    // A copy of the generator, taken so that the number of draws can be counted: none on tick 23,
    // exactly one on tick 24.
    const Rand before = w.rand;
    c.step(w);  // tick 23
    EXPECT_EQ(w.rand, before);
    c.step(w);  // tick 24
    EXPECT_EQ(w.rand, kro_sim::testing::after(before, 1));
    w.ball_pos.x = 60.0;  // far: 60 > 48.75
    // The step raises this to 48, the next multiple of 24, so the once-a-second choice runs again
    // with the ball where the test has put it. Setting 71 below does the same for tick 72.
    c.tick = 47;
    c.step(w);
    EXPECT_EQ(w.challenge_dir, 1.0);
    w.ball_pos.x = 10.0;
    c.tick = 71;
    c.step(w);
    EXPECT_EQ(w.challenge_dir, -1.0);
    EXPECT_FALSE(w.teams[1].dir_override);
}

TEST(Challenge, SlowGoalsCostTimeAndComplete) {
    World w = world_for(6);
    Challenge c = running(6, w, 999);
    for (int g = 0; g < 3; ++g) {
        push_goal(w, 0, false);
        push_goal(w, 1, false);  // the other side's goal counts nothing
        const auto ev = c.step(w);
        ASSERT_EQ(count_of(ev, Kind::Pass), 1u);
        // The step counts 999 up to 1000, then the slow goal adds 240, giving 1240.
        if (g == 0) {
            EXPECT_EQ(c.tick, 1240);
        }
        EXPECT_EQ(ev[0], (ChallengeEvent{Kind::Pass, 0, static_cast<std::uint32_t>(g), 2}));
    }
    EXPECT_EQ(c.slow_goals, 3u);
    EXPECT_EQ(c.state, ChallengeState::Complete);
}

TEST(Challenge, GoalsImproveTheKeeper) {
    World w = world_for(2);
    w.challenge_two = true;
    Challenge c = running(2, w, 0);
    push_goal(w, 0, true);
    // The first goal is a combo and the second is not, yet both raise the keeper's speed (7.5,
    // then 10.0) and both are included in the final count of 2.
    c.step(w);
    EXPECT_EQ(w.teams[1].keeper_speed, 7.5);
    EXPECT_EQ(w.defence_select[0], 0.8);
    EXPECT_EQ(w.defence_accuracy[1], 0.6);
    push_goal(w, 0, false);
    c.step(w);
    EXPECT_EQ(w.teams[1].keeper_speed, 10.0);
    EXPECT_EQ(w.defence_select[1], 0.35);
    EXPECT_EQ(c.count, 2u);
}

TEST(Challenge, RaceLostFails) {
    for (const std::uint64_t seeker : {0u, 1u}) {
        World w = world_for(3);
        w.set_race_path(straight_path());
        Challenge c = Challenge::create(3);
        c.start(w);
        EXPECT_TRUE(w.race);
        EXPECT_TRUE(w.power_bar.seeker_game);
        // Replaces the challenge with a fresh one started on the same world and taken past its
        // countdown. The one above serves only to show what start switches on in the world.
        c = running(3, w, 10);
        // The second payload value names the seeker that made the catch. Seeker 0 completes the
        // challenge, while seeker 1 fails it and is reported as a time-out, although the tick is
        // only 11.
        const std::uint64_t v[] = {static_cast<std::uint64_t>(RaceEvent::Kind::Caught), seeker, 0};
        w.push_event(20, 0, 0, v);
        const auto ev = c.step(w);
        EXPECT_EQ(c.state, seeker == 1 ? ChallengeState::Failed : ChallengeState::Complete);
        EXPECT_EQ(count_of(ev, Kind::TimedOut), seeker == 1 ? 1u : 0u);
    }
}

TEST(Challenge, RingThrowOutcomes) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t outcome;
        std::int32_t penalty;
        double power;
    };
    // Reading the second row: flags 2 give outcome 2, add 120 ticks and put 0.05 in the power bar,
    // so a tick of 100 ends at 101 + 120 = 221. The last two rows show that no flags and 16 | 32
    // are scored alike.
    const Case cases[] = {{4 | 1, 3, 0, 0.1}, {2, 2, 120, 0.05}, {0, 1, 240, 0.0}, {16 | 32, 1, 240, 0.0}};
    for (const Case& k : cases) {
        World w = world_for(1);
        Challenge c = running(1, w, 100);
        const std::size_t holder = w.teams[0].chasers[1];
        w.teams[0].active = holder;
        w.holder = holder;
        // The world has a holder but the challenge still remembers none, so this step sees the
        // ball being caught and settles the throw. Afterwards the flags are cleared and held is
        // true again, ready for the next one.
        c.held = false;
        c.ring_flags = k.flags;
        const auto ev = c.step(w);
        ASSERT_EQ(count_of(ev, Kind::Pass), 1u);
        EXPECT_EQ(ev.back().kind, Kind::Pass);
        EXPECT_EQ(ev.back().outcome, k.outcome);
        EXPECT_EQ(c.tick, 101 + k.penalty);
        EXPECT_DOUBLE_EQ(w.power_bar.main[0], k.power);
        EXPECT_EQ(c.count, 1u);
        EXPECT_EQ(c.ring_flags, 0u);
        EXPECT_TRUE(c.held);
    }
}

TEST(Challenge, RingsBornOnTheFifthHoldingTick) {
    World w = world_for(1);
    Challenge c = running(1, w, 0);
    const std::size_t holder = w.teams[0].chasers[1];
    w.teams[0].active = holder;
    w.holder = holder;
    c.held = true;
    c.ring_flags = 0;
    std::size_t born_at = 0;
    // A later birth would overwrite born_at, so the expected 5 also proves that nothing is born on
    // ticks 6 and 7.
    for (std::size_t i = 1; i <= 7; ++i)
        if (count_of(c.step(w), Kind::RingsBorn)) born_at = i;
    EXPECT_EQ(born_at, 5u);
    EXPECT_EQ(c.ring_flags, 5u);
    // Ring 0 between the holder and the first other chaser, raised by 1.5.
    const Vec3 p = w.players[holder].pos;
    const Vec3 q = w.players[w.teams[0].chasers[0]].pos;
    EXPECT_DOUBLE_EQ(c.ring_pos[0].x, p.x + 0.6 * (q.x - p.x));
    EXPECT_DOUBLE_EQ(c.ring_pos[0].y, p.y + 0.6 * (q.y - p.y) + 1.5);
}

TEST(Challenge, ThrownBallThroughTheRings) {
    World w = world_for(1);
    Challenge c = running(1, w, 0);
    w.holder.reset();
    // With no holder in the world but held still true, the step sees the ball leave the hand. It
    // lies 0.5 from ring 0 and flies toward ring 1 at x = 50.
    c.held = true;
    c.ring_pos = {Vec3{0, 0, 0}, Vec3{50, 0, 0}};
    w.ball_pos = {0.5, 0, 0};
    w.ball_vel = {20, 0, 0};  // toward ring 1
    auto ev = c.step(w);
    EXPECT_EQ(ev.at(0), (ChallengeEvent{Kind::RingGreen, 0, 0, 0}));
    EXPECT_EQ(c.ring_flags, 4u);
    EXPECT_EQ(c.ring_size_target[0], 0.0);
    // The ball is moved by hand from 0.5 to 60, so it has jumped over ring 1 without a step near
    // it. That adds 32 to the flags and keeps the 4 earned at ring 0.
    w.ball_pos = {60, 0, 0};  // past ring 1, moving away from it
    w.ball_vel = {20, 0, 0};
    ev = c.step(w);
    EXPECT_EQ(count_of(ev, Kind::RingFail), 1u);
    EXPECT_EQ(c.ring_flags, 4u + 32u);
    EXPECT_EQ(c.ring_colour_target[1], RING_RED);
}

TEST(Challenge, TargetHitEndsTheAttack) {
    World w = world_for(4);
    Challenge c = running(4, w, 0);
    c.centre = {};
    c.count = 0;  // the centre stays at the origin
    Move m;
    m.flying = true;
    w.teams[0].rammet = m;
    w.teams[0].beater_modes = {2, 1};
    w.power_bar.sub[0][POT_RAMMET] = 0.7;
    w.rammets[0].state = RammetState::Flying;
    const Vec3 t0 = TARGET_OFFSETS[0];
    w.rammets[0].pos = t0;
    // Leaves targets 0 and 2 open. With the centre at the origin, the rammet placed at the first
    // offset sits exactly on target 0, so only target 2 remains after the hit.
    c.hit = {false, true, false, true, true};
    auto ev = c.step(w);
    EXPECT_EQ(count_of(ev, Kind::TargetHit), 1u);
    EXPECT_TRUE(c.hit[0]);
    EXPECT_FALSE(w.teams[0].rammet);
    EXPECT_EQ(w.rammets[0].state, RammetState::Idle);
    EXPECT_EQ(w.power_bar.sub[0][POT_RAMMET], 0.0);
    EXPECT_EQ(w.teams[0].beater_modes, (BeaterModes{0, 1}));
    // The throw ends in the same tick (no attack, was flying): a good one.
    EXPECT_EQ(count_of(ev, Kind::Pass), 0u);
    // Set by hand so that the next step sees a flight that has ended and counts the pass, which
    // the step with the hit did not do.
    c.was_flying = true;
    ev = c.step(w);
    ASSERT_EQ(count_of(ev, Kind::Pass), 1u);
    EXPECT_EQ(c.count, 1u);
    EXPECT_EQ(c.nearest, std::optional<std::size_t>(2));  // the only unhit one
    ASSERT_TRUE(w.challenge_point);
    EXPECT_EQ(w.challenge_point->x, c.centre.x + TARGET_OFFSETS[2].x);
}

TEST(Challenge, ElapsedSeconds) {
    Challenge c = Challenge::create(1);
    // A negative tick yields zero seconds, not a negative time. At 24 ticks the result is about
    // one second, since a tick is 41.666668 ms.
    c.tick = -5;
    EXPECT_EQ(c.elapsed_secs(), 0.0f);
    c.tick = 24;
    EXPECT_EQ(c.elapsed_secs(), 24.0f * 41.666668f * 0.001f);
}

TEST(Wander, TurnsBackTowardTheCentre) {
    Wander w;
    w.steer({10, 0, 5});  // inside the ellipse
    EXPECT_EQ(w.dir, (Vec3{1, 0, 0}));
    EXPECT_EQ(w.rate, 0.0);
    // The rate is not reset between the next calls: 0.02 built up here is what decays to 0.018 in
    // the following one.
    w.dir = {-1, 0, 0};  // a = -1 (dir . c = 1): the rate grows
    w.steer({30, 0, 0});
    EXPECT_EQ(w.rate, 0.02);
    EXPECT_DOUBLE_EQ(w.dir.x, -std::cos(-0.02));
    w.dir = {1, 0, 0};  // a = 1: the rate decays
    w.steer({30, 0, 0});
    EXPECT_EQ(w.rate, 0.02 * 0.9);
    w.dir = {0, 0, 1};  // a = 0, turning the other way
    // A negative rate grows further below zero, so the direction of the turn is kept, and here it
    // ends at exactly -0.1.
    w.rate = -0.09;
    w.steer({30, 0, 0});
    EXPECT_EQ(w.rate, -0.1);
}

}  // namespace

#include "kro_formats/matchdesc.hpp"

namespace {

// Every kind played beside a world built from a challenge description, the
// challenge stepped after each tick, until it is over.
TEST(Challenge, EveryKindEndsBesideTheWorld) {
    for (std::uint32_t kind = 1; kind <= 6; ++kind) {
        World w = World::create(Console::create(), 77);
        w.set_race_path(straight_path());
        kro_formats::MatchDescription d;
        d.match_type = "Challenge";
        d.match_subtype = kind;
        for (const char* role : {"eKeeper", "eChaser", "eChaser", "eChaser", "eBeater", "eBeater", "eSeeker"}) {
            d.players.push_back({role, std::nullopt, 0});
            d.players.push_back({role, std::nullopt, 1});
        }
        d.balls = {"ePellock", "eRammet", "eRammet"};
        w.set_match_description(d);
        Challenge c = Challenge::create(kind);
        c.start(w);
        int ticks = 0;
        // The cap of 5000 keeps a challenge that never ends from hanging the test; the state check
        // below then fails. The tighter bound is 72 countdown steps plus 3600 running ticks plus
        // one, 3673 in all.
        while ((c.state == ChallengeState::Countdown || c.state == ChallengeState::Running) && ticks < 5000) {
            w.step();
            c.step(w);
            ++ticks;
        }
        EXPECT_TRUE(c.state == ChallengeState::Complete || c.state == ChallengeState::Failed) << kind;
        EXPECT_LE(ticks, 72 + 3600 + 1) << kind;
    }
}

}  // namespace
