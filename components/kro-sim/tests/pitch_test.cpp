#include "kro_sim/pitch.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using kro_sim::Console;
using kro_sim::HeightGraph;
using kro_sim::HeightMap;
using kro_sim::Pitch;
using kro_sim::Vec3;

// Sample (i, j) = i + 2 j: every sample distinct, every blend exact.
HeightMap ramp() {
    HeightMap m{};
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 10; ++j) m[10 * i + j] = i + 2.0 * j;
    return m;
}
HeightMap constant(double v) {
    HeightMap m;
    m.fill(v);
    return m;
}

Console console_with(std::string_view script) {
    Console c = Console::create();
    EXPECT_TRUE(c.run_script(script).empty()) << script;
    return c;
}

TEST(Pitch, BuiltFromTheConsole) {
    const Console plain = Console::create();
    const Pitch p = Pitch::create(plain, {});
    ASSERT_EQ(p.maps.size(), 3u);
    EXPECT_EQ(p.maps[2], constant(1.0));
    EXPECT_EQ(p.goal_height, 20.0);
    EXPECT_EQ(p.height_map_height, 15.0);
    EXPECT_EQ(p.scale_goals, 1.0);
    EXPECT_EQ(p.max_height, 5.0);  // the table's default
    EXPECT_EQ(p.map, 0u);
    EXPECT_FALSE(p.wide);

    struct Case {
        const char* script;
        std::size_t map;
    };
    const Case cases[] = {
        {"Pitch.DefaultHeightMap 7", 2}, {"Pitch.DefaultHeightMap -1", 0}, {"Pitch.DefaultHeightMap 1", 1},
        {"Pitch.DefaultHeightMap 0 1 5", 2},  // the last number counts
        {"Pitch.DefaultHeightMap 0x7fffffffffffffff", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Pitch::create(console_with(c.script), {}).map, c.map) << c.script;

    const Pitch q = Pitch::create(console_with("Pitch.GoalHeight 12 30\nPitch.HeightMapHeight 9\n"
                                               "Pitch.ScaleGoals 1.5\nHeightGraph.HeightGraphMaxHeight 3"),
                                  {ramp()});
    EXPECT_EQ(q.goal_height, 30.0);
    EXPECT_EQ(q.height_map_height, 9.0);
    EXPECT_EQ(q.scale_goals, 1.5);
    EXPECT_EQ(q.max_height, 3.0);
    EXPECT_EQ(q.maps.size(), 1u);
}

TEST(Pitch, HeightAtSamplesAndExtrapolates) {
    const Pitch flat = Pitch::create(Console::create(), {});
    for (double x : {-1e6, -97.5, 0.0, 33.3, 97.5, 500.0})
        for (double z : {-1e6, -52.5, 0.0, 52.5, 1e6}) EXPECT_EQ(flat.height_at({x, 7.0, z}), 20.0) << x << " " << z;

    Pitch p = Pitch::create(Console::create(), {ramp()});
    // height = s * 15 + 5
    struct Case {
        Vec3 at;
        double height;
    };
    const Case cases[] = {
        {{-97.5, 0, -52.5}, 5.0},              // sample (0, 0) exactly
        {{97.5, 0, -52.5}, 20.0 * 15 + 5},     // u = 20: i = 18, fu = 2 -> 18 + 2
        {{0, 0, 0}, 20.0 * 15 + 5},            // sample (10, 5): 10 + 10
        {{-97.5, 0, 52.5}, 20.0 * 15 + 5},     // v = 10: j = 8, fv = 2 -> 16 + 2 x 2
        {{-107.25, 0, -52.5}, -1.0 * 15 + 5},  // u = -1: continues the first cell's slope
        {{-92.625, 0, -47.25}, 1.5 * 15 + 5},  // u = 0.5, v = 0.5: 0.5 + 2 x 0.5
        {{5.0, 0, -52.5}, (10.0 + 10.0 / 19.5) * 15 + 5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(p.height_at(c.at), c.height) << c.at.x << " " << c.at.z;

    // The goal scale stretches the map; a wide pitch has fixed extents.
    p.scale_goals = 2.0;
    EXPECT_EQ(p.height_at({-195.0, 0, -105.0}), 5.0);
    p.wide = true;
    EXPECT_EQ(p.height_at({-146.25, 0, -78.75}), 5.0);
    EXPECT_EQ(p.height_at({146.25, 0, -78.75}), 305.0);
}

TEST(Pitch, FloorLowersTowardTheGoals) {
    const double k = std::cos(0.7853981633974483);  // d = 35
    Pitch high = Pitch::create(Console::create(), {constant(2.0)});  // ground 35
    Pitch low = Pitch::create(Console::create(), {constant(0.5)});   // ground 12.5
    EXPECT_EQ(high.floor_at({0, 0, 0}), 35.0);                       // d = 82.5 > 70
    EXPECT_EQ(high.floor_at({82.5, 0, 3}), 20.0);                    // d = 0
    EXPECT_EQ(high.floor_at({-300, 0, 3}), 20.0);
    EXPECT_EQ(low.floor_at({-82.5, 0, 0}), 20.0);
    EXPECT_DOUBLE_EQ(high.floor_at({47.5, 0, 0}), 20.0 + (15.0 + 5.0) * k);  // lowered
    EXPECT_EQ(low.floor_at({-47.5, 0, 0}), 12.5);                              // lower ground kept
    EXPECT_EQ(high.floor_at({12.5, 0, 0}), 35.0);                              // d = 70 exactly: kept
    high.wide = true;
    EXPECT_EQ(high.floor_at({90, 0, 0}), 35.0);
    // The goal line moves with the scale.
    high.wide = false;
    high.scale_goals = 2.0;
    EXPECT_EQ(high.floor_at({82.5, 0, 0}), 35.0);
    EXPECT_EQ(high.floor_at({180.0, 0, 0}), 20.0);
}

TEST(Pitch, BandFollowsTheGraph) {
    const Console c = Console::create();
    const Pitch flat = Pitch::create(c, {});
    HeightGraph g = HeightGraph::create(c);
    EXPECT_EQ(g.table[0], -0.5);
    EXPECT_EQ(g.max_vel, 0.08);
    EXPECT_EQ(g.damp_vel, 0.1);
    for (int i = 0; i < 256; ++i) {
        const double u = i * 0.00390625;
        const double q = (std::sin(6.28318 * u) * std::sin(8.796452 * u) + 1) * 0.5;
        EXPECT_NEAR(g.table[i], 2 * q * q - 1, 1e-15) << i;
        EXPECT_LE(std::fabs(g.table[i]), 1.0);
    }
    // Flat ground 20, ceiling 25: the band is (blend + 1) x 2.5.
    EXPECT_EQ(flat.band_at(g, {0, 0, 0}), 1.25);
    g.phase = 1.0;  // n = 256 reads sample 0 with frac 0
    EXPECT_EQ(flat.band_at(g, {0, 0, 0}), 1.25);
    g.phase = 0.999;  // t = 255.744: samples 255 and 0
    const double frac = 0.999 * 256 - 255;
    EXPECT_NEAR(frac, 0.744, 1e-12);
    EXPECT_EQ(flat.band_at(g, {0, 0, 0}), (frac * g.table[0] + (1 - frac) * g.table[255] + 1) * 2.5);
    g.phase = 0.5;
    EXPECT_EQ(flat.band_at(g, {0, 0, 0}), (g.table[128] + 1) * 2.5);
    // Past the zone end the band closes to nothing.
    EXPECT_EQ(flat.band_at(g, {90, 0, 0}), 0.0);
    // No ceiling, no band.
    Pitch none = flat;
    none.max_height = 0;
    EXPECT_EQ(none.band_at(g, {10, 0, -20}), 0.0);

    const HeightGraph zero = HeightGraph::create(console_with("HeightGraph.Sin 0 0"));
    for (double v : zero.table) EXPECT_EQ(v, -0.5);
    const HeightGraph only_a = HeightGraph::create(console_with("HeightGraph.Sin 0"));
    EXPECT_EQ(only_a.table, zero.table);  // sin(0 u) = 0 whatever b is
    // A bound the tick could not clamp with reads as no scrolling at all.
    EXPECT_EQ(HeightGraph::create(console_with("HeightGraph.ChartMaxVel -0.5")).max_vel, 0.0);
    EXPECT_EQ(HeightGraph::create(console_with("HeightGraph.ChartMaxVel nan")).max_vel, 0.0);
    EXPECT_EQ(HeightGraph::create(console_with("HeightGraph.ChartMaxVel 0.25")).max_vel, 0.25);
    const HeightGraph no_numbers = HeightGraph::create(console_with("HeightGraph.ChartMaxVel"));
    EXPECT_EQ(no_numbers.table, g.table);
}

TEST(Pitch, ReplaceMapsKeepsTheIndexInRange) {
    Pitch p = Pitch::create(console_with("Pitch.DefaultHeightMap 2"), {});
    EXPECT_EQ(p.map, 2u);
    EXPECT_FALSE(p.replace_maps({}));
    EXPECT_EQ(p.maps.size(), 3u);
    EXPECT_TRUE(p.replace_maps({ramp(), ramp()}));
    EXPECT_EQ(p.map, 1u);
    EXPECT_EQ(p.maps.size(), 2u);
}

TEST(Pitch, DegenerateTuningDoesNotCrash) {
    // A goal scale of 0 (or not a number) makes the extents 0: the cell
    // coordinates are not numbers, and the clamped cell's corner is read.
    struct Case {
        const char* script;
        Vec3 at;
        double height;  // sample x 15 + 5
    };
    const Case cases[] = {
        {"Pitch.ScaleGoals 0", {0, 0, 0}, 5.0},                   // 0 / 0: cell (0, 0)
        {"Pitch.ScaleGoals 0", {1, 0, -1}, 18.0 * 15 + 5},        // +inf, -inf: cell (18, 0)
        {"Pitch.ScaleGoals 0", {-1, 0, 1}, 16.0 * 15 + 5},        // -inf, +inf: cell (0, 8)
        {"Pitch.ScaleGoals nan", {30, 0, 10}, 5.0},
        {"Pitch.ScaleGoals inf", {30, 0, 10}, 5.0},               // inf / inf
        {"Pitch.ScaleGoals 1", {97.5, 0, -52.5}, 20.0 * 15 + 5},  // finite: extrapolated as before
    };
    for (const Case& c : cases) {
        const Pitch p = Pitch::create(console_with(c.script), {ramp()});
        EXPECT_EQ(p.height_at(c.at), c.height) << c.script << " " << c.at.x;
    }
    Pitch p = Pitch::create(console_with("Pitch.ScaleGoals 0"), {ramp()});
    HeightGraph g = HeightGraph::create(Console::create());
    for (double x : {-1.0, 0.0, 1.0}) {
        EXPECT_EQ(p.floor_at({x, 0, x}), 20.0);
        EXPECT_EQ(p.band_at(g, {x, 0, x}), 0.0);
    }
    const double nan = std::nan("");
    g.phase = nan;
    EXPECT_TRUE(std::isnan(Pitch::create(Console::create(), {}).band_at(g, {0, 0, 0})));
    g.phase = 1e300;
    (void)p.band_at(g, {0, 0, 0});
    (void)p.height_at({nan, nan, nan});
}

}  // namespace
