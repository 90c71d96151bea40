/*
 * Checks how a person's pad drives one side, from the bounding of raw stick values up to the plan
 * the side ends with. The throw tests call human_throw tick after tick on one plan::Throw, which
 * carries the count and direction between calls, so each result depends on the calls before it.
 * The input tests send sticks through set_side_input, set_seeker_pad or World::step and compare
 * what is stored afterwards. The step tests set up the ball holder, the pots and a button, run
 * human_step once for side 0 and read the plan, attack or call it left in the world.
 */
#include "kro_sim/human_side.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/power_bar.hpp"
#include "kro_sim/team_hooks.hpp"
#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;
namespace to = throw_order;

// Both sticks keep their defaults, so a throw made with this input takes its direction from the
// facing argument.
Input held(bool action, bool shoot = false) {
    Input in;
    in.action_held = action;
    in.shoot_held = shoot;
    return in;
}

TEST(HumanThrow, TapWaitsSixTicksThenReleasesWithAfter) {
    plan::Throw t;
    const Vec3 facing{2, 0, 0};
    // Held for three ticks: a pass winds up with power (c - 5) / 18.
    for (int c = 0; c < 3; ++c) {
        // The facing of length 2 comes back as a unit vector. The power uses the count from before
        // this tick is added: -5/18, -4/18, then -3/18.
        const ThrowOrder o = human_throw(t, held(true), facing, false);
        EXPECT_EQ(o, ThrowOrder(to::AimPass{{1, 0, 0}, (c - 5.0) / 18.0}));
    }
    EXPECT_TRUE(t.started);
    // Let go: nothing until the count reaches 6, after counting up.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(human_throw(t, held(false), facing, false), ThrowOrder(to::Nothing{}));
    EXPECT_EQ(t.count, 6);
    // Counts only the ticks since the button was let go: 3 of the 6. The release therefore comes
    // on the seventh call, not on the one that brings the count to 6.
    EXPECT_EQ(t.after, 3);
    EXPECT_EQ(human_throw(t, held(false), facing, false), ThrowOrder(to::ReleasePass{false, 0.5}));
    EXPECT_TRUE(t.done);
}

TEST(HumanThrow, HeldTwentyFourTicksReleasesItself) {
    struct Case {
        Input in;
        bool prefer_shot;
        bool in_cone;
        ThrowOrder last;
    };
    // The first flag of a released pass follows in_cone. The second value is 0.0 here because the
    // button is never let go, against 0.5 after the three waiting ticks of a tap.
    const Case cases[] = {
        {held(true), false, true, to::ReleasePass{true, 0.0}},
        {held(false, true), true, false, to::ReleaseShot{true}},
        {held(true, true), true, false, to::ReleasePass{false, 0.0}},  // action held: a pass
    };
    for (const Case& c : cases) {
        plan::Throw t;
        t.in_cone = c.in_cone;
        for (int i = 0; i < 24; ++i) {
            const ThrowOrder o = human_throw(t, c.in, {0, 0, 1}, c.prefer_shot);
            // Which kind of aim is given depends on the case; what matters here is that none of
            // the first 24 calls releases. The 25th does, with the button still held.
            EXPECT_TRUE(std::holds_alternative<to::AimShot>(o) || std::holds_alternative<to::AimPass>(o));
        }
        EXPECT_FALSE(t.done);
        EXPECT_EQ(human_throw(t, c.in, {0, 0, 1}, c.prefer_shot), c.last);
        EXPECT_TRUE(t.done);
    }
}

TEST(HumanThrow, AimStickSetsTheDirection) {
    plan::Throw t;
    Input in;
    in.stick2 = {0, 0, -0.6};
    const ThrowOrder o = human_throw(t, in, {1, 0, 0}, false);
    // The stick replaces the facing and keeps its length of 0.6, whereas a facing is brought to
    // length 1. The count is still 0, hence -5/18.
    EXPECT_EQ(o, ThrowOrder(to::AimPass{{0, 0, -0.6}, -5.0 / 18.0}));
    EXPECT_EQ(t.dir, (Vec3{0, 0, -0.6}));
    // Not started: letting go after 6 ticks releases nothing.
    plan::Throw idle;
    // The count alone would allow a release, but started is false. The plan still ends as done, so
    // it cannot linger with no throw under way.
    idle.count = 6;
    EXPECT_EQ(human_throw(idle, Input{}, {1, 0, 0}, false), ThrowOrder(to::Nothing{}));
    EXPECT_TRUE(idle.done);
}

TEST(HumanInput, HostileValuesAreBoundedOnEntry) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    World w = World::create(Console::create(), 1);
    Input in;
    in.stick = {nan, 1e300, -inf};
    in.stick2 = {0.5, 0, -3};
    in.raw = {-1, 0, 1};
    in.action_held = true;
    set_side_input(w, 1, in, 7);
    // Non-finite values turn into 0, including the infinity, which is not cut to the limit. Only
    // finite values are clamped, so 1e300 becomes PAD_LIMIT.
    EXPECT_EQ(w.teams[1].input.stick, (Vec3{0, PAD_LIMIT, 0}));
    EXPECT_EQ(w.teams[1].input.stick2, (Vec3{0.5, 0, -PAD_LIMIT}));
    EXPECT_EQ(w.teams[1].input.raw, (Vec3{-1, 0, 1}));
    EXPECT_TRUE(w.teams[1].input.action_held);
    EXPECT_EQ(w.teams[1].boost_hold, 7);

    SeekerPad pad;
    pad.stick = {nan, -1e9};
    pad.grab_held = true;
    set_seeker_pad(w, 0, pad);  // no race: ignored
    // The pads live in the race's seekers, so the early call has nowhere to store its values and
    // must not create a race itself.
    EXPECT_FALSE(w.race);
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 30; ++i) track.push_back({0, 0, 0, 1, 0, 0, static_cast<float>(i), 0});
    w.set_race_path(*RacePath::create(track, 1.0));
    // Comes after set_race_path, and the pad is sent again afterwards because the first one was
    // dropped.
    start_seeker_game(w);
    set_seeker_pad(w, 0, pad);
    EXPECT_EQ(w.race->seekers[0].pad.stick, (Stick2{0.0, -PAD_LIMIT}));
    EXPECT_TRUE(w.race->seekers[0].pad.grab_held);
}

}  // namespace

namespace {

// Side 0 played by a person.
World human_world() {
    World w = World::create(Console::create(), 8);
    w.teams[0].human = true;
    return w;
}

// The two worlds differ only in sub, 0.2 against 0.1 with the pot at 0.2. A pot counts as full
// when sub has reached it, so the same button summons the rammet in one and leaves a chase in the
// other.
TEST(HumanStep, RammetByButtonWhenThePotIsFull) {
    World w = human_world();
    // With the ball on side 1, side 0 defends, which is why the plans below are Defend ones.
    w.give_ball(w.teams[1].chasers[0]);
    w.power_bar.pots[0][POT_RAMMET] = 0.2;
    w.power_bar.sub[0][POT_RAMMET] = 0.2;
    w.rammet_start_state = 1;
    w.teams[0].tackle.recharge = -1;
    w.teams[0].input.boost_pressed = true;
    human_step(w, 0);
    ASSERT_TRUE(w.teams[0].rammet);
    EXPECT_TRUE(w.teams[0].rammet->human);
    ASSERT_TRUE(w.teams[0].human_state);
    EXPECT_EQ(*w.teams[0].human_state, TeamPlan(plan::Defend{plan::DefendSub::Summon}));
    // Not full: no attack, a plain chase.
    World v = human_world();
    v.give_ball(v.teams[1].chasers[0]);
    v.power_bar.pots[0][POT_RAMMET] = 0.2;
    v.power_bar.sub[0][POT_RAMMET] = 0.1;
    v.rammet_start_state = 1;
    v.teams[0].tackle.recharge = -1;
    v.teams[0].input.boost_pressed = true;
    human_step(v, 0);
    EXPECT_FALSE(v.teams[0].rammet);
    EXPECT_EQ(*v.teams[0].human_state, TeamPlan(plan::Defend{plan::DefendSub::Chase}));
}

TEST(HumanStep, SpecialTackleByButton) {
    World w = human_world();
    w.give_ball(w.teams[1].chasers[0]);
    w.power_bar.unlocked[POT_SPECIAL_MOVE] = true;
    w.power_bar.pots[0][POT_SPECIAL_MOVE] = 0.3;
    w.power_bar.sub[0][POT_SPECIAL_MOVE] = 0.3;
    w.teams[0].tackle.recharge = -1;
    w.teams[0].input.special_pressed = true;
    // One call both starts the tackle and runs its first tick, so 47 ticks are left rather than
    // the full count.
    human_step(w, 0);
    ASSERT_TRUE(w.teams[0].special_tackle);
    EXPECT_FALSE(w.teams[0].special_tackle->ai);
    EXPECT_EQ(w.teams[0].special_tackle->left, 47);  // the run took its first tick
}

TEST(HumanStep, CarrierWindsUpAThrow) {
    World w = human_world();
    const std::size_t h = w.teams[0].chasers[1];
    w.give_ball(h);
    w.teams[0].input.action_pressed = true;
    w.teams[0].input.action_held = true;
    human_step(w, 0);
    // Nobody picked the active player here: human_step makes the ball's holder active before it
    // plans the throw.
    EXPECT_EQ(w.teams[0].active, std::optional<std::size_t>(h));
    ASSERT_TRUE(w.teams[0].human_state);
    // std::get throws if the plan is not an Attack, which gtest reports as a failure of this test.
    const auto& a = std::get<plan::Attack>(*w.teams[0].human_state);
    ASSERT_TRUE(std::holds_alternative<plan::Throwing>(a.sub));
    const plan::Throw& t = std::get<plan::Throwing>(a.sub).value;
    EXPECT_EQ(t.count, 1);
    EXPECT_TRUE(t.started);
    EXPECT_FALSE(a.armed);
    ASSERT_TRUE(w.teams[0].call);
    EXPECT_TRUE(w.teams[0].call->holds_ball);
    EXPECT_FALSE(w.teams[0].call->ai);
}

// Becoming active as the carrier clears the lunge and its acceleration, as
// the defence's switch of active player does.
TEST(HumanStep, NewActiveCarrierStartsWithoutALunge) {
    World w = human_world();
    const std::size_t h = w.teams[0].chasers[0];
    w.give_ball(h);
    // A different chaser has to be active beforehand; if the holder already were, no switch would
    // happen and the lunge would not be cleared by it.
    w.teams[0].active = w.teams[0].chasers[2];
    w.teams[0].tackle.lunge = 0.5;
    w.teams[0].tackle.acc = {1, 2, 3};
    human_step(w, 0);
    EXPECT_EQ(w.teams[0].active, std::optional<std::size_t>(h));
    EXPECT_EQ(w.teams[0].tackle.lunge, 0.0);
    EXPECT_EQ(w.teams[0].tackle.acc, Vec3{});
}

TEST(HumanStep, UberButtonScores) {
    World w = human_world();
    w.give_ball(w.teams[0].chasers[1]);
    w.power_bar.uber = {true, false};
    w.power_bar.pots[0][POT_UBER] = 0.5;
    w.power_bar.sub[0][POT_UBER] = 0.5;
    w.teams[0].input.uber_pressed = true;
    human_step(w, 0);
    // Holding the ball with no flight under way would mean that nothing happened. Either a new
    // holder or a started flight satisfies this.
    EXPECT_FALSE(w.holder == w.teams[0].chasers[1] && w.flight == std::nullopt);
    bool uber = false;
    // Other events may be raised in the same step, so the whole list is searched instead of one
    // position.
    for (const Event& e : w.events) uber |= e.kind == 9;
    EXPECT_TRUE(uber);
    EXPECT_FALSE(w.teams[0].human_state);
}

}  // namespace

namespace {

// Every value the pad mapping gives, and the camera's turn of it, is taken
// unchanged: a full axis reads a little over 1, turned by 45° a little over √2.
TEST(HumanInput, PadValuesAMappingGivesPassUnchanged) {
    const double full = 1.0000381696000002;
    // Equals (1.00003817 + 1.00000002) / √2, a full positive axis turned together with a full
    // negative one. PAD_LIMIT has to lie above this, or a full diagonal would be shortened.
    const double turned = 1.4142405675323699;
    const double values[] = {full, -1.0000000214625002, -1.0000000084625003, turned, -turned, 0.49999999999999994};
    for (const double v : values) {
        World w = World::create(Console::create(), 1);
        Input in;
        in.stick = {v, 0, -v};
        in.stick2 = {-v, 0, v};
        in.raw = {v, 0, v};
        set_side_input(w, 0, in, 0);
        EXPECT_EQ(w.teams[0].input.stick, in.stick) << v;
        EXPECT_EQ(w.teams[0].input.stick2, in.stick2) << v;
        EXPECT_EQ(w.teams[0].input.raw, in.raw) << v;
        std::vector<std::array<float, 8>> track;
        for (int i = 0; i < 30; ++i) track.push_back({0, 0, 0, 1, 0, 0, static_cast<float>(i), 0});
        w.set_race_path(*RacePath::create(track, 1.0));
        start_seeker_game(w);
        SeekerPad pad;
        pad.stick = {v, -v};
        set_seeker_pad(w, 1, pad);
        // The tick bounds the pads once more, so stepping before the comparison shows that this
        // second pass changes nothing either.
        w.step();
        EXPECT_EQ(w.race->seekers[1].pad.stick, pad.stick) << v;
    }
}

TEST(HumanInput, TheTickBoundsPadsWrittenDirectly) {
    World w = World::create(Console::create(), 2);
    // Written past set_side_input, so only the bounding inside step can catch these values: the
    // NaN becomes 0 and 1e308 becomes PAD_LIMIT.
    w.teams[0].input.stick = {std::numeric_limits<double>::quiet_NaN(), 0, 1e308};
    w.step();
    EXPECT_EQ(w.teams[0].input.stick, (Vec3{0, 0, PAD_LIMIT}));
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 30; ++i) track.push_back({0, 0, 0, 1, 0, 0, static_cast<float>(i), 0});
    w.set_race_path(*RacePath::create(track, 1.0));
    start_seeker_game(w);
    // Has to follow start_seeker_game, since the seekers belong to the race. The infinity becomes
    // 0 and the ordinary 0.5 beside it stays.
    w.race->seekers[1].pad.stick = {-std::numeric_limits<double>::infinity(), 0.5};
    w.step();
    EXPECT_EQ(w.race->seekers[1].pad.stick, (Stick2{0.0, 0.5}));
}

}  // namespace
