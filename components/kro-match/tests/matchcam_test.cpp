/*
 * Checks the camera at three levels: the number formatting of its debug text, single cameras
 * stepped with hand-made inputs, and a CameraRig that picks views from a whole World.
 * MatchCamera::step and SeekerView::step carry state from tick to tick, so the order and number of
 * calls matter. Debug output and the team override are switched through environment variables, and
 * tests that count lines capture stderr around the calls.
 */
#include "kro_match/matchcam.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "kro_sim/world.hpp"

namespace kro_match {
namespace {

using kro_sim::World;

// No one holds the ball at the start, so a test that needs possession sets the holder itself.
World world() {
    World w = World::create(kro_sim::Console::create(), 1);
    w.holder.reset();
    return w;
}

std::size_t count_lines(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Sets an environment variable for one scope, so a failing check cannot leave it set for later
// tests. The destructor removes the variable instead of putting an earlier value back, and the
// name is kept as a pointer, so it must outlive the guard.
struct EnvGuard {
    const char* name;
    EnvGuard(const char* n, const char* v) : name(n) { ::setenv(n, v, 1); }
    ~EnvGuard() { ::unsetenv(name); }
};

TEST(MatchCameraText, NumbersPrintShortestWithWholeMarks) {
    EXPECT_EQ(vec3_text(Vec3f{0.0f, 1.0f, 0.0f}), "Vec3(0.0, 1.0, 0.0)");
    EXPECT_EQ(vec3_text(std::array<double, 3>{12.5, 3.0, -4.0}), "[12.5, 3.0, -4.0]");
    // The shortest text that reads back as the same float is wanted: 0.1, not the longer digits of
    // its double value. Very small and very large numbers switch to an exponent.
    EXPECT_EQ(vec3_text(Vec3f{0.1f, 1e-6f, 2e16f}), "Vec3(0.1, 1e-6, 2e16)");
    EXPECT_EQ(plain_f32_text(70.0f), "70");
    EXPECT_EQ(plain_f32_text(72.5f), "72.5");
}

TEST(MatchCamera, CutSnapsFiveTicksThenSprings) {
    MatchCamera c;
    CameraInput in;
    in.ball_pos = {10.0f, 5.0f, 3.0f};
    in.attack_goal = {-97.5f, 15.0f, 0.0f};
    in.own_goal = {97.5f, 15.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        const CameraPose pose = c.step(in);
        // During the first five ticks the position equals the target exactly and the blend stays
        // at zero; the sixth step is the first to move with a spring.
        EXPECT_EQ(c.p, c.last_target) << i;
        EXPECT_EQ(c.blend, 0.0f);
        EXPECT_EQ(c.roll, 0.0f);
        EXPECT_EQ(pose.fov, 70.0f);
    }
    c.step(in);
    EXPECT_GT(c.blend, 0.0f);
}

TEST(MatchCamera, GoalsWithoutHoopsInPlayAndPossessionChange) {
    World w = world();
    w.challenge_kind = 1u;
    const CameraInput in0 = CameraInput::build(w, 0);
    EXPECT_EQ(in0.attack_goal, (Vec3f{-97.5f, 15.0f, 0.0f}));
    EXPECT_EQ(in0.own_goal, (Vec3f{97.5f, 15.0f, 0.0f}));

    World m = world();
    const std::size_t keeper1 = m.teams[1].keeper;
    m.holder = keeper1;
    MatchCamera c;
    CameraInput in = CameraInput::build(m, 0);
    EXPECT_TRUE(in.keeper_holds);
    EXPECT_EQ(in.holder_team, 1u);
    c.step(in);
    EXPECT_EQ(c.possession_team, 1u);
    EXPECT_EQ(c.possession_timer, 24.0f);  // 25, less this tick's count-down
    EXPECT_EQ(c.ticks_since_change, 0u);
}

TEST(MatchCamera, LookElevationIsPinnedAndEyeStaysOverGround) {
    MatchCamera c;
    CameraInput in;
    in.ball_pos = {0.0f, 0.0f, 0.0f};
    in.own_goal = {0.0f, 200.0f, 0.1f};
    in.attack_goal = {0.0f, 200.0f, 0.1f};  // almost straight up
    in.ground = 50.0f;
    // Both goals lie almost overhead, with only 0.1 of horizontal offset along z. The look must be
    // tilted down to the limit without losing that small heading. The ground at 50 is above the
    // ball, so the eye has to be lifted to at least 51.
    const CameraPose pose = c.step(in);
    EXPECT_NEAR(c.last_look[1], 0.342f, 1e-6);
    EXPECT_GT(c.last_look[2], 0.0f);  // heading kept
    EXPECT_GE(pose.eye[1], 51.0f);
}

TEST(MatchCamera, FramingPushesBackForMatesOnBothEdges) {
    MatchCamera c;
    CameraInput in;
    in.ball_pos = {0.0f, 10.0f, 0.0f};
    in.focus_pos = in.ball_pos;
    in.attack_goal = {0.0f, 10.0f, 100.0f};
    in.own_goal = {0.0f, 10.0f, -100.0f};
    // The mates stand 30 to either side and only 10 ahead, so turning towards one would lose the
    // other; moving back is what remains.
    in.mate1 = Vec3f{-30.0f, 10.0f, 10.0f};
    in.mate2 = Vec3f{30.0f, 10.0f, 10.0f};
    testing::internal::CaptureStderr();
    {
        // An empty value is enough, as the variable only has to be present.
        EnvGuard log("KRO_CAM_FRAME_LOG", "");
        c.step(in);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "    frame lo "), 60u);  // a snapping tick iterates
    EXPECT_GT(c.back, 0.0f);
    EXPECT_LE(c.back, 40.0f);

    MatchCamera none;
    in.mate1.reset();
    in.mate2.reset();
    none.step(in);
    EXPECT_EQ(none.back, 0.0f);
    EXPECT_EQ(none.turn, 0.0f);
}

TEST(MatchCamera, DebugLinesPerViewPerTick) {
    World w = world();
    CameraRig rig;
    testing::internal::CaptureStderr();
    {
        EnvGuard debug("KRO_CAM_DEBUG", "");
        // Possession changes hands, then a keeper holds.
        w.holder = w.teams[0].chasers[0];
        rig.update_cameras(w);
        w.holder = w.teams[1].chasers[0];
        rig.update_cameras(w);
        w.holder = w.teams[1].keeper;
        rig.update_cameras(w);
        // Two human teams: a line for each view.
        w.teams[0].human = w.teams[1].human = true;
        rig.update_cameras(w);
        EXPECT_TRUE(rig.second.has_value());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Three updates with one view and one with two views make five lines.
    EXPECT_EQ(count_lines(err, "cam team "), 5u);
    EXPECT_EQ(count_lines(err, "cam team 1 "), 3u);  // the holder's team after the change, then the second view
    EXPECT_NE(err.find("held true"), std::string::npos);
    EXPECT_NE(err.find("look Vec3("), std::string::npos);
}

TEST(MatchCamera, SeekerRaceUsesTheChaseView) {
    World w = world();
    w.race = kro_sim::Race{};
    auto& s = w.race->seekers[0];
    s.pos = {1.0, 20.0, 2.0};
    s.vel = {0.0, 0.0, 3.0};
    s.heading = {0.0, 0.0, 1.0};
    w.tick = 10;
    CameraRig rig;
    // The hit was five ticks ago, recent enough to matter, so the level up vector below comes from
    // the early world tick alone.
    rig.seeker_hit_tick[0] = 5;
    testing::internal::CaptureStderr();
    {
        EnvGuard debug("KRO_CAM_DEBUG", "1");
        rig.update_cameras(w);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "seeker view 0: seeker [1.0, 20.0, 2.0] vel [0.0, 0.0, 3.0]"), 1u);
    EXPECT_EQ(count_lines(err, "cam team "), 0u);
    ASSERT_TRUE(rig.main.seeker.has_value());
    // No shake while the world's tick is 48 or less: up is the heading's.
    EXPECT_EQ(rig.main.record.current.up, (Vec3f{0.0f, 1.0f, 0.0f}));
    w.tick = 20;
    s.intro = 5;  // in the intro with a pose: the last pose stays
    const CameraPose before = rig.main.record.current;
    rig.update_cameras(w);
    EXPECT_EQ(rig.main.record.current, before);
    EXPECT_FALSE(rig.main.seeker.has_value());

    SeekerView v = SeekerView::create(70.0f);
    SeekerInput in;
    in.heading = {0.0f, 0.0f, 1.0f};
    // Tick 60 is past the limit of 48, so the same kind of jolt now tilts the up vector.
    in.tick = 60;
    in.hit = Jolt{true, 10};
    const CameraPose shaken = v.step(in);
    EXPECT_NE(shaken.up, (Vec3f{0.0f, 1.0f, 0.0f}));
}

TEST(MatchCamera, CamTeamOverridesOnlyComputerMatches) {
    World w = world();
    w.holder = w.teams[0].chasers[0];
    CameraRig rig;
    {
        // Team 0 holds the ball, so a view of team 1 can only come from the override. With two
        // human teams it is ignored and the main view goes back to team 0.
        EnvGuard team("KRO_CAM_TEAM", "+1");
        rig.update_cameras(w);
        EXPECT_EQ(rig.view_team, 1u);
        w.teams[0].human = w.teams[1].human = true;
        rig.update_cameras(w);
        EXPECT_EQ(rig.view_team, 0u);
    }
    // Refused are empty text, a lone sign, a negative number, a team beyond 1, trailing letters
    // and a number too large to parse.
    for (const char* bad : {"", "+", "-1", "2", "1x", "99999999999999999999999"}) {
        EnvGuard team("KRO_CAM_TEAM", bad);
        EXPECT_FALSE(cam_team_override().has_value()) << bad;
    }
}

TEST(MatchCamera, TurnTowardTakesTheShortArc) {
    const Vec3f a{1.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 1.0f};
    // The vectors are a quarter turn apart, so half way is 45 degrees and both components are the
    // root of one half.
    const Vec3f half = turn_toward(a, b, 0.5f);
    EXPECT_NEAR(half[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(half[2], std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(turn_toward(a, a, 0.3f), a);
    const Vec3f end = turn_toward(a, b, 1.0f);
    EXPECT_NEAR(end[2], 1.0f, 1e-6);
}

}  // namespace
}  // namespace kro_match
