#include "kro_sim/human_side.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;
namespace to = throw_order;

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
        const ThrowOrder o = human_throw(t, held(true), facing, false);
        EXPECT_EQ(o, ThrowOrder(to::AimPass{{1, 0, 0}, (c - 5.0) / 18.0}));
    }
    EXPECT_TRUE(t.started);
    // Let go: nothing until the count reaches 6, after counting up.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(human_throw(t, held(false), facing, false), ThrowOrder(to::Nothing{}));
    EXPECT_EQ(t.count, 6);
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
    EXPECT_EQ(o, ThrowOrder(to::AimPass{{0, 0, -0.6}, -5.0 / 18.0}));
    EXPECT_EQ(t.dir, (Vec3{0, 0, -0.6}));
    // Not started: letting go after 6 ticks releases nothing.
    plan::Throw idle;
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
    EXPECT_EQ(w.teams[1].input.stick, (Vec3{0, STICK_LIMIT, 0}));
    EXPECT_EQ(w.teams[1].input.stick2, (Vec3{0.5, 0, -STICK_LIMIT}));
    EXPECT_EQ(w.teams[1].input.raw, (Vec3{-1, 0, 1}));
    EXPECT_TRUE(w.teams[1].input.action_held);
    EXPECT_EQ(w.teams[1].boost_hold, 7);

    SeekerPad pad;
    pad.stick = {nan, -1e9};
    pad.grab_held = true;
    set_seeker_pad(w, 0, pad);  // no race: ignored
    EXPECT_FALSE(w.race);
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 30; ++i) track.push_back({0, 0, 0, 1, 0, 0, static_cast<float>(i), 0});
    w.set_race_path(*RacePath::create(track, 1.0));
    start_seeker_game(w);
    set_seeker_pad(w, 0, pad);
    EXPECT_EQ(w.race->seekers[0].pad.stick, (Stick2{0.0, -1.0}));
    EXPECT_TRUE(w.race->seekers[0].pad.grab_held);
}

}  // namespace
