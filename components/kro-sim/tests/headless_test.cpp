// Seeker path, Rammet patrol and commands, and whole headless runs.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_formats/formotion.hpp"
#include "kro_sim/world.hpp"

namespace {

using namespace kro_sim;

// One formotion per state, three waypoints each, for both Rammets.
std::string formotion_db_text() {
    std::string out = "<VERSION = 1>\n";
    std::string lists;
    for (const std::string_view state : kro_formats::FORMOTION_STATES) {
        out += fmt::format("<FORMOTION>\n{{\n\tname = {}A\n\tflags = 7\n\ttimesteps = 48\n", state);
        // For k = 0, 1, 2 this gives times 1/3, 2/3 and 1, x from -0.3 to 0.3 and z from 0 to 1,
        // so the times rise and the last waypoint falls at 1.
        for (int k = 0; k < 3; ++k)
            out += fmt::format(
                "\t<WAYPOINT>\n\t{{\n\t\ttime = {};\n\t\tpos = {} 0.1 {};\n\t\tvel = 0.5 0 0.5;\n"
                "\t\theading = 0 0 1;\n\t\tflags = 1;\n\t}}\n",
                (k + 1) / 3.0, 0.3 * k - 0.3, 0.5 * k);
        out += "}\n";
        // Each list names the formotion written just above for the same state. The lists are
        // gathered apart so that they all follow the formotions in the text.
        lists += fmt::format("<TRANSFERLIST = eFT_{}>\n{{\n\tformotions = {}A NULL\n}}\n", state, state);
    }
    return out + lists;
}

// A parse error is recorded without stopping the test, and the caller goes on with an empty
// database, so later failures may only be its consequence.
kro_formats::FormotionDb formotion_db() {
    const std::string text = formotion_db_text();
    auto db = kro_formats::formotion::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(db) << (db ? "" : db.error());
    return db ? *db : kro_formats::FormotionDb{};
}

// An ellipse of n points at height 28, each with the identity quaternion first and the position
// after it. The angle uses i / n, which stays below 1, so the last point does not repeat the
// first. The result is dereferenced unchecked, so n must give a track that create accepts.
RacePath loop_path(std::size_t n) {
    std::vector<std::array<float, 8>> track;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n) * 6.2831853f;
        track.push_back({0, 0, 0, 1, 80 * std::cos(t), 28, 40 * std::sin(t), 0});
    }
    return *RacePath::create(track, 1.0);
}

// A stadium: bowl-shaped height maps, a race path and the formotions.
World stadium_world(std::uint32_t seed) {
    World w = World::create(Console::create(), seed);
    std::vector<HeightMap> maps(3);
    for (std::size_t i = 0; i < 20; ++i)
        for (std::size_t j = 0; j < 10; ++j) {
            // Maps the 20 by 10 grid to -1..1 on both axes: i = 0 gives u = -1 and i = 19 gives u
            // = 1. The index 10 * i + j makes j the fast axis, so swapping the two would scramble
            // the maps.
            const double u = (static_cast<double>(i) - 9.5) / 9.5, v = (static_cast<double>(j) - 4.5) / 4.5;
            // Rises from about 0.9 in the middle to 1.0 at the corners, where u * u + v * v is 2.
            maps[0][10 * i + j] = 0.9 + 0.1 * (u * u + v * v) / 2;
            // A trough along the middle of u: about 0.85 at i = 9 and i = 10, and almost 1 at both
            // ends.
            maps[1][10 * i + j] = 1.0 - 0.15 * std::exp(-u * u * 8);
            maps[2][10 * i + j] = 1.0;
        }
    w.set_height_maps(maps);
    w.set_race_path(loop_path(64));
    w.set_formotions(formotion_db(), {nullptr, nullptr});
    w.momentum = 15.0;
    w.reset_for_kickoff();
    return w;
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(SeekerPath, OneWaypointPerTick) {
    World w = World::create(Console::create(), 1);
    RacePath path;
    for (int i = 0; i < 100; ++i) path.points.push_back({{0, 0, 0, 1}, {static_cast<double>(i), 0, 0}});
    path.scale = 2.0;
    w.set_race_path(path);
    // With 100 points the two Seekers start half a loop apart.
    ASSERT_EQ(w.seeker_params, (std::array<double, 2>{50, 0}));
    w.seeker_path_step(0);
    w.seeker_path_step(1);
    EXPECT_EQ(w.seeker_params, (std::array<double, 2>{51, 1}));
    const Player& s = w.players[w.teams[0].seeker];
    // The parameter went from 50 to 51, and point 51 at scale 2 lies at x = 102. The velocity is
    // the 2 units covered in one tick times 24 ticks a second, which makes 48, while fwd is only
    // the direction.
    EXPECT_EQ(s.pos, (Vec3{102, 0, 0}));
    EXPECT_EQ(s.vel, (Vec3{48, 0, 0}));
    EXPECT_EQ(s.fwd, (Vec3{1, 0, 0}));
    // On a closed path 99 + 1 reaches the point count and wraps to 0. With closed cleared below,
    // the same step stays on the last point.
    w.seeker_params[0] = 99;
    w.seeker_path_step(0);
    EXPECT_EQ(w.seeker_params[0], 0.0);
    w.race_path->closed = false;
    w.seeker_params[0] = 99;
    w.seeker_path_step(0);
    EXPECT_EQ(w.seeker_params[0], 99.0);

    // A parameter far outside a closed loop wraps at once instead of stepping
    // round for ever.
    w.race_path->closed = true;
    // Adding 1 to 1e300 is lost in rounding, so the remainder is that of 1e300 itself. std::fmod
    // keeps the sign of its dividend, and infinity and NaN have no remainder, so they are expected
    // to restart at 0.
    const struct {
        double param, wrapped;
    } cases[] = {{1e300, std::fmod(1e300 + 1.0, 100.0)}, {-1e300, std::fmod(-1e300 + 1.0, 100.0)},
                 {std::numeric_limits<double>::infinity(), 0.0}, {std::nan(""), 0.0}};
    for (const auto& c : cases) {
        w.seeker_params[0] = c.param;
        w.seeker_path_step(0);
        EXPECT_EQ(w.seeker_params[0], c.wrapped) << c.param;
        EXPECT_TRUE(finite(w.players[w.teams[0].seeker].pos)) << c.param;
    }
}

// At tick 10 a command ending at 11 is on its last step: the Rammet must land exactly on the
// target, lose the command and use up idle_after. The second command runs to 20 and must survive
// the same call.
TEST(RammetCommands, EndingCommandMayReturnToIdle) {
    World w = World::create(Console::create(), 1);
    w.tick = 10;
    w.rammets[0].state = RammetState::Flying;
    w.rammets[0].idle_after = true;
    w.rammets[0].cmd = Command{10, 11, {0, 10, 0}, {}, {1, 10, 0}, {}};
    w.rammets[1].cmd = Command{10, 20, {0, 10, 0}, {}, {1, 10, 0}, {}};
    w.rammet_commands();
    EXPECT_EQ(w.rammets[0].pos, (Vec3{1, 10, 0}));
    EXPECT_FALSE(w.rammets[0].cmd);
    EXPECT_EQ(w.rammets[0].state, RammetState::Idle);
    EXPECT_FALSE(w.rammets[0].idle_after);
    EXPECT_TRUE(w.rammets[1].cmd);
}

TEST(RammetPatrol, IdleRunStartsAndSummonedRammetIsLeftAlone) {
    World w = World::create(Console::create(), 1);
    w.set_formotions(formotion_db(), {nullptr, nullptr});
    w.rammets[1].state = RammetState::Summoned;
    w.rammet_patrol();
    EXPECT_TRUE(w.rammets[0].runner.slot.active);
    EXPECT_TRUE(w.rammets[0].runner.slot.formotion);
    EXPECT_EQ(w.rammets[0].runner.cap, 100.0);
    EXPECT_TRUE(w.rammets[0].cmd);
    EXPECT_FALSE(w.rammets[1].runner.slot.active);
    EXPECT_FALSE(w.rammets[1].cmd);
}

TEST(RammetPatrol, ReadyWhenTheOtherSideHoldsAndThePotIsFull) {
    World w = World::create(Console::create(), 1);
    w.set_formotions(formotion_db(), {nullptr, nullptr});
    // This and the next three lines set up side 0's Rammet for Ready; the last of them is undone
    // below to make one condition fail.
    w.give_ball(w.teams[1].chasers[0]);
    w.teams[0].tackle.recharge = -1;
    w.power_bar.pots[0][1] = 1.0;
    w.power_bar.sub[0][1] = 1.0;
    w.rammet_patrol();
    EXPECT_EQ(w.rammets[0].state, RammetState::Ready);
    // Side 1 holds the Pellock itself: its Rammet idles.
    EXPECT_EQ(w.rammets[1].state, RammetState::Idle);
    // A condition failing keeps the old state.
    w.power_bar.sub[0][1] = 0.0;
    w.rammet_patrol();
    EXPECT_EQ(w.rammets[0].state, RammetState::Ready);
}

TEST(Headless, TwoThousandTicksStayFinite) {
    for (const bool stadium : {false, true}) {
        SCOPED_TRACE(stadium ? "stadium" : "defaults");
        World w = stadium ? stadium_world(11) : World::create(Console::create(), 11);
        // stadium_world has already done this reset, so only the default world needs it here.
        if (!stadium) w.reset_for_kickoff();
        for (int i = 0; i < 2000; ++i) {
            w.step();
            // Asserting inside the loop stops at the first bad tick and prints it, before the bad
            // value spreads to everything else.
            for (const Player& p : w.players) ASSERT_TRUE(finite(p.pos) && finite(p.vel) && finite(p.fwd)) << i;
            for (const Rammet& r : w.rammets) ASSERT_TRUE(finite(r.pos) && finite(r.vel)) << i;
            ASSERT_TRUE(finite(w.ball_pos) && finite(w.ball_vel)) << i;
        }
        EXPECT_EQ(w.tick, 2000u);
        // The kick-off must be over and the ball held, so a match that merely stood still would
        // not pass.
        EXPECT_FALSE(w.kick_off);
        EXPECT_TRUE(w.holder);
    }
}

TEST(Headless, SameSeedSameHashes) {
    World a = stadium_world(99);
    World b = stadium_world(99);
    for (int i = 0; i < 600; ++i) {
        a.step();
        b.step();
        // Comparing after each tick names the first one at which the two worlds part, which a
        // single comparison at the end could not.
        ASSERT_EQ(a.state_hash(), b.state_hash()) << i;
    }
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.rand, b.rand);
    EXPECT_NE(a.rand.state, 99u);  // the Rammet patrol drew
}

}  // namespace
