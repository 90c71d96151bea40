/*
 * Checks which shot the camera takes after match events, where each shot puts the eye, and how
 * players' goal reactions move through their phases. Shot::update and GoalReaction::update read
 * the world's event list, so tests append events and then update. Both keep state between calls,
 * which is why several checks count updates.
 */
#include "kro_match/shots.hpp"

#include <gtest/gtest.h>

#include "kro_sim/world.hpp"

namespace kro_match {
namespace {

using kro_sim::World;

World world() { return World::create(kro_sim::Console::create(), 1); }

void event(World& w, std::uint8_t kind, std::uint32_t tick) {
    kro_sim::Event e;
    e.kind = kind;
    e.tick = tick;
    w.events.push_back(e);
}

TEST(Shot, GoalViewUnlessAMoveSharesTheTick) {
    World w = world();
    w.kick_off.reset();
    w.ball_pos = {60.0, 15.0, -4.0};
    Shot plain;
    event(w, 6, 10);
    plain.update(w);
    EXPECT_EQ(plain.kind, ShotKind::GoalView);
    EXPECT_EQ(plain.point, (Vec3f{60.0f, 15.0f, -4.0f}));
    // The count of events already read moves past the goal, so the next update does not take it
    // again.
    EXPECT_EQ(plain.seen, 1u);

    World m = world();
    m.kick_off.reset();
    Shot special;
    event(m, 6, 10);
    // A second event on the goal's tick, here of kind 8, keeps the goal view from being chosen.
    event(m, 8, 10);
    special.update(m);
    EXPECT_EQ(special.kind, ShotKind::Follow);

    // In one batch the later event wins.
    World b = world();
    b.kick_off.reset();
    Shot both;
    event(b, 6, 10);
    event(b, 11, 11);
    EXPECT_TRUE(both.update(b));
    EXPECT_EQ(both.kind, ShotKind::Follow);
    event(b, 11, 12);
    event(b, 6, 12);
    EXPECT_TRUE(both.update(b));
    EXPECT_EQ(both.kind, ShotKind::GoalView);
}

TEST(Shot, KickOffThenReturnFor36Updates) {
    World w = world();
    w.kick_off = kro_sim::KickOff{};
    w.possession.reset();
    Shot s;
    EXPECT_FALSE(s.update(w));
    EXPECT_EQ(s.kind, ShotKind::KickOff);
    w.kick_off.reset();
    EXPECT_TRUE(s.update(w));
    EXPECT_EQ(s.kind, ShotKind::Return);
    int updates = 0;
    // The limit of 100 ends the loop if the return never finishes. The blend is count / 36 at its
    // middle, so 18 must give one half.
    while (s.kind == ShotKind::Return && updates < 100) {
        s.update(w);
        ++updates;
        if (s.count == 18) EXPECT_EQ(return_blend(s.count), 0.5f);
    }
    EXPECT_EQ(updates, 36);
    EXPECT_EQ(s.kind, ShotKind::Follow);
}

TEST(Shot, KickOffEyeSideAndReturnBlend) {
    World w = world();
    w.teams[0].index = 0;
    w.teams[0].dir_override.reset();
    w.teams[1].index = 1;
    w.teams[1].dir_override.reset();
    const float h = static_cast<float>(w.pitch.height_at({0, 0, 0}));
    EXPECT_EQ(kick_off_view(w, 0).eye, (Vec3f{0.0f, h + 3.0f, 20.0f}));
    EXPECT_EQ(kick_off_view(w, 1).eye[2], -20.0f);
    // A direction of -1 puts team 1's eye where team 0's was, showing that the side follows
    // direction and not the team number.
    w.teams[1].dir_override = -1.0;
    EXPECT_EQ(kick_off_view(w, 1).eye[2], 20.0f);

    Shot s;
    s.kind = ShotKind::Return;
    ShotView follow;
    follow.eye = {10.0f, 30.0f, 0.0f};
    follow.forward = {1.0f, 0.0f, 0.0f};
    follow.fov = 75.0f;
    s.count = 0;
    EXPECT_EQ(s.view(w, 0, follow).eye, kick_off_view(w, 0).eye);
    s.count = 36;
    const ShotView end = s.view(w, 0, follow);
    EXPECT_EQ(end.fov, 75.0f);
    EXPECT_NEAR(end.forward[0], 1.0f, 1e-6);
    s.count = 18;
    const ShotView mid = s.view(w, 0, follow);
    // Half way between the kick-off view's 55 and the follow view's 75.
    EXPECT_EQ(mid.fov, 65.0f);
    EXPECT_NEAR(length(mid.forward), 1.0f, 1e-6);
}

TEST(Shot, GoalViewEyeByThePointsSide) {
    World w = world();
    const float y = static_cast<float>(w.pitch.goal_height - w.pitch.height_map_height - 20.0) + 15.3f;
    struct Case {
        Vec3f point;
        Vec3f eye;
    };
    // The sign of x picks the end and the sign of z the side. At z = 0 the side depends on x: 30
    // gives -13.2, while 0 gives the negative end with +13.2.
    const Case cases[] = {
        {{0.0f, 10.0f, 0.0f}, {-86.0f, y, 13.2f}},
        {{30.0f, 10.0f, 0.0f}, {86.0f, y, -13.2f}},
        {{30.0f, 10.0f, 5.0f}, {86.0f, y, 13.2f}},
        {{-30.0f, 10.0f, -5.0f}, {-86.0f, y, -13.2f}},
    };
    for (const Case& c : cases) {
        Shot s;
        s.kind = ShotKind::GoalView;
        s.point = c.point;
        const ShotView v = s.view(w, 0, {});
        EXPECT_EQ(v.eye, c.eye);
        EXPECT_EQ(v.fov, 55.0f);
    }
    Shot on_eye;
    on_eye.kind = ShotKind::GoalView;
    // With the point exactly at the eye there is no direction to look in, so the view falls back
    // to the x axis.
    on_eye.point = {-86.0f, y, 13.2f};
    EXPECT_EQ(on_eye.view(w, 0, {}).forward, (Vec3f{1.0f, 0.0f, 0.0f}));
}

TEST(GoalReaction, PhasesFollowGoalsAndKickOffs) {
    World w = world();
    GoalReaction r;
    event(w, 11, 1);  // a kick-off while idle is not remembered
    EXPECT_FALSE(r.update(w, false));
    EXPECT_FALSE(r.kickoff_pending);

    event(w, 6, 5);
    int n = 0;
    // The goal is taken up by the first of these updates, and Waiting is reached on the
    // eighteenth; 50 only bounds the loop.
    while (r.phase != GoalPhase::Waiting && n < 50) {
        r.update(w, false);
        ++n;
    }
    EXPECT_EQ(n, 18);
    event(w, 11, 40);
    // The kick-off is read during the held update but must be remembered, since no new event
    // arrives before the next one starts the reaction.
    EXPECT_FALSE(r.update(w, true));  // held
    EXPECT_TRUE(r.update(w, false));
    EXPECT_EQ(r.phase, GoalPhase::Reacting);
    for (int i = 0; i < 12; ++i) r.update(w, false);
    EXPECT_EQ(r.phase, GoalPhase::Idle);

    GoalReaction special;
    World m = world();
    event(m, 6, 5);
    // Another event on the goal's tick, here of kind 9, skips the 18 updates and goes to Waiting
    // at once.
    event(m, 9, 5);
    special.update(m, false);
    EXPECT_EQ(special.phase, GoalPhase::Waiting);
}

}  // namespace
}  // namespace kro_match
