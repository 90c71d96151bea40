#include "kro_sim/bounds.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using kro_sim::BoundKind;
using kro_sim::Console;
using kro_sim::PitchBound;
using kro_sim::Vec3;
using List = std::vector<PitchBound>;

List from_script(std::string_view script) {
    Console c = Console::create();
    EXPECT_TRUE(c.run_script(script).empty()) << script;
    return PitchBound::list_from_console(c, 225.0, 85.0);
}

TEST(PitchBounds, DefaultsAndConsoleEdits) {
    const List defaults = PitchBound::defaults(225.0, 85.0);
    ASSERT_EQ(defaults.size(), 7u);
    EXPECT_EQ(defaults.back(), (PitchBound{std::nullopt, BoundKind::Ellipse, false, 0, 0, 225, 85, 0}));
    EXPECT_EQ(defaults[4], (PitchBound{std::nullopt, BoundKind::Line, false, 92.5, 0, -1, 0, 1}));
    EXPECT_EQ(from_script("Rammet.drag 1"), defaults);

    const PitchBound line3{3, BoundKind::Line, false, 0, 40, 0, 1, 0};
    List l = from_script("Pitch.Collision.Line 3 0 1 0 40 0");
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l.front(), line3);

    // Same id replaces; the other shapes keep their order.
    l = from_script("Pitch.Collision.Line 3 0 1 0 40 0\nPitch.Collision.Line 4 0 -2 0 -40 1\n"
                    "Pitch.Collision.Line 3 3 4 1 2 7");
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[0], (PitchBound{3, BoundKind::Line, false, 1, 2, 0.6, 0.8, 7}));  // normal normalised
    EXPECT_EQ(l[1], (PitchBound{4, BoundKind::Line, false, 0, -40, 0, -1, 1}));
    EXPECT_EQ(std::vector(l.begin() + 2, l.end()), defaults);

    struct Skipped {
        const char* script;
    };
    const Skipped skipped[] = {
        {"Pitch.Collision.Line 3 0.01 0.01 0 40"},  // normal too short
        {"Pitch.Collision.Line 3 0 1 0"},           // four values
        {"Pitch.Collision.Ellipse 10 0 0 5 5 0"},   // id outside 0..9
        {"Pitch.Collision.Ellipse -1 0 0 5 5 0"},
        {"Pitch.Collision.Ellipse2 3 0 0"},
        {"Pitch.Collision.Ellipse 3 0 0 0 85"},     // no area
        {"Pitch.Collision.Ellipse 3 0 0 225 0.05"},
        {"Pitch.Collision.Ellipse2 3 0 0 0 0"},
        {"Pitch.Collision.Ellipse 3 0 0 inf 85"},   // not finite
        {"Pitch.Collision.Ellipse 3 nan 0 225 85"},
        {"Pitch.Collision.Line 3 inf 0 0 0"},
        {"Pitch.Collision.Line 3 1 0 -inf 0"},
    };
    for (const Skipped& s : skipped) EXPECT_EQ(from_script(s.script), defaults) << s.script;

    l = from_script("Pitch.Collision.Ellipse 1 0 0 5 5 0\nPitch.Collision.Clear\n"
                    "Pitch.Collision.Ellipse2 9 1 2 30 40\nPitch.Collision.Ellipse 10 0 0 5 5");
    EXPECT_EQ(l, (List{{9, BoundKind::Ellipse, true, 1, 2, 30, 40, 0}}));

    // Groups saturate into u32; a value that is not a number counts as 0.
    EXPECT_EQ(from_script("Pitch.Collision.Ellipse 2 0 0 5 5 -3").front().group, 0u);
    EXPECT_EQ(from_script("Pitch.Collision.Ellipse 2 0 0 5 5 99999999999").front().group, 4294967295u);
    // A text value (here in a record of no kinds) never reaches these sets,
    // whose kinds are all numbers; a bad word fails the line instead.
    Console bad = Console::create();
    EXPECT_EQ(bad.run_script("Pitch.Collision.Ellipse 2 0 0 5 5 x").size(), 1u);
    EXPECT_EQ(PitchBound::list_from_console(bad, 225.0, 85.0), defaults);
}

TEST(PitchBounds, SignedDistances) {
    const PitchBound ellipse{std::nullopt, BoundKind::Ellipse, false, 0, 0, 225, 85, 0};
    struct Case {
        PitchBound shape;
        double x, z;
        double dist, nx, nz;
    };
    PitchBound inverted = ellipse;
    inverted.inverted = true;
    const Case cases[] = {
        {ellipse, 92.5, 0, -20, -1, 0},
        {ellipse, 115.5, 0, 3, -1, 0},
        {ellipse, -110, 0, -222.5, -1, 0},  // inside: measured to the +x end
        {ellipse, 0, 45.5, 3, 0, -1},
        {inverted, 115.5, 0, -3, 1, 0},
        {{std::nullopt, BoundKind::Line, false, 92.5, 0, -1, 0, 1}, 95, 7, 2.5, -1, 0},
        {{std::nullopt, BoundKind::Line, false, 0, 40, 0, 1, 0}, 3, 30, 10, 0, 1},
    };
    for (const Case& c : cases) {
        const auto d = c.shape.distance(c.x, c.z);
        EXPECT_DOUBLE_EQ(d.dist, c.dist) << c.x << " " << c.z;
        EXPECT_EQ(d.nx, c.nx) << c.x << " " << c.z;
        EXPECT_EQ(d.nz, c.nz) << c.x << " " << c.z;
    }
}

TEST(PitchBounds, SelectorRules) {
    struct Case {
        std::size_t side;
        std::int32_t selector;
        std::uint32_t groups;  // bit g: group g applies
    };
    const Case slide[] = {
        {0, -1, 0x1f}, {0, 0, 0b11}, {0, 1, 0b101}, {0, 2, 0b1}, {0, -2, 0b1},
        {1, -1, 0x1f}, {1, 0, 0b11}, {1, 1, 0b1001}, {1, 7, 0b1},
        {2, -1, 0x1f}, {2, 0, 0b11}, {2, 1, 0b1}, {5, 3, 0b1},
    };
    for (const Case& c : slide)
        for (std::uint32_t g = 0; g < 5; ++g)
            EXPECT_EQ(PitchBound::applies_to_slide(g, c.side, c.selector), ((c.groups >> g) & 1) != 0)
                << c.side << " " << c.selector << " " << g;
    const Case walk[] = {{0, -1, 0x1f}, {0, 0, 0b11}, {0, 1, 0b1}, {0, 2, 0b1}};
    for (const Case& c : walk)
        for (std::uint32_t g = 0; g < 5; ++g)
            EXPECT_EQ(PitchBound::applies_to_walk_back(g, c.selector), ((c.groups >> g) & 1) != 0)
                << c.selector << " " << g;
}

TEST(PitchBounds, WalkBack) {
    const List defaults = PitchBound::defaults(225.0, 85.0);
    // Steps back from 300; the ellipse frees it at 110, the group-1 line at 90.
    EXPECT_EQ(PitchBound::walk_back(defaults, {0, 5, 0}, {300, 0, 0}, 0), (Vec3{90, 5, 0}));
    // Only the ellipse: free at 110.
    EXPECT_EQ(PitchBound::walk_back(defaults, {0, 5, 0}, {300, 0, 0}, 2), (Vec3{110, 5, 0}));
    // Every group: the lines at +-86.5 block the whole middle, so every one
    // of the 301 passes steps back.
    EXPECT_EQ(PitchBound::walk_back(defaults, {0, 0, 0}, {300, 0, 0}, -1), (Vec3{-1, 0, 0}));
    // Short displacements are not walked.
    EXPECT_EQ(PitchBound::walk_back(defaults, {200, 1, 0}, {0.05, 0.05, 0.05}, 0), (Vec3{200, 1, 0}));
    // A free end point stays.
    EXPECT_EQ(PitchBound::walk_back(defaults, {0, 0, 0}, {0, 3, 10}, 0), (Vec3{0, 3, 10}));
    // The vertical part steps back too.
    // The vertical part steps back too. From z = 45 four unit steps bring
    // the point inside the ellipse, where it is measured to the end of the x
    // axis and so lies far inside.
    const double len = std::sqrt(30.0 * 30.0 + 45.0 * 45.0);
    const Vec3 diag = PitchBound::walk_back(defaults, {0, 0, 0}, {0, 30, 45}, 2);
    EXPECT_NEAR(diag.z, 45.0 - 4 * 45.0 / len, 1e-12);
    EXPECT_NEAR(diag.y, 30.0 - 4 * 30.0 / len, 1e-12);
}

TEST(PitchBounds, WalkBackIsBounded) {
    const List defaults = PitchBound::defaults(225.0, 85.0);
    const double inf = std::numeric_limits<double>::infinity();
    const Vec3 far = PitchBound::walk_back(defaults, {0, 0, 0}, {1e300, 0, 0}, 0);
    EXPECT_EQ(far.x, 1e300);  // each pass's unit step is lost in the magnitude
    const Vec3 nowhere = PitchBound::walk_back(defaults, {0, 0, 0}, {inf, 0, 0}, 0);
    EXPECT_TRUE(std::isnan(nowhere.x) || std::isinf(nowhere.x));
    const Vec3 nan = PitchBound::walk_back(defaults, {0, 0, 0}, {std::nan(""), 0, 0}, 0);
    EXPECT_TRUE(std::isnan(nan.x));
    // Degenerate shapes from a script are dropped, so a flyer's slide stays
    // a number.
    for (const char* script : {"Pitch.Collision.Ellipse 0 0 0 0 0", "Pitch.Collision.Ellipse 0 0 0 0 85",
                               "Pitch.Collision.Line 0 inf 0 0 0", "Pitch.Collision.Ellipse 0 nan 0 225 85"}) {
        const List list = from_script(script);
        const auto [p, v] = PitchBound::slide(list, 0, 0, {10, 1, 3}, {11, 1, 3.5}, {24, 0, 12});
        EXPECT_EQ(p, (Vec3{11, 1, 3.5})) << script;
        EXPECT_EQ(v, (Vec3{24, 0, 12})) << script;
        EXPECT_EQ(PitchBound::walk_back(list, {0, 0, 0}, {50, 0, 0}, 0), (Vec3{50, 0, 0})) << script;
    }
}

TEST(PitchBounds, Slide) {
    const List defaults = PitchBound::defaults(225.0, 85.0);
    // 20 inside the ellipse, moving outward: untouched.
    auto [p, v] = PitchBound::slide(defaults, 5, 0, {90, 1, 0}, {92.5, 2, 0}, {60, 24, 0});
    EXPECT_EQ(p, (Vec3{92.5, 2, 0}));
    EXPECT_EQ(v, (Vec3{60, 24, 0}));
    // 3 outside, moving outward: the outward step is removed, the flyer is
    // pushed back onto the boundary, the outward velocity and half the
    // vertical velocity go.
    std::tie(p, v) = PitchBound::slide(defaults, 5, 0, {114.5, 5, 0}, {115.5, 6, 0}, {24, 4, 72});
    EXPECT_EQ(p, (Vec3{112.5, 6, 0}));
    EXPECT_EQ(v, (Vec3{0, 2, 72}));
    // Moving inward outside the ellipse: not slowed, not pushed.
    std::tie(p, v) = PitchBound::slide(defaults, 5, 0, {116.5, 5, 0}, {115.5, 6, 0}, {-24, 4, 0});
    EXPECT_EQ(p, (Vec3{115.5, 6, 0}));
    EXPECT_EQ(v, (Vec3{-24, 4, 0}));
    // Near a line (5 inside): the inward velocity is kept, the outward step
    // is scaled by w = ((-5 + 10) / 10)^2.
    std::tie(p, v) = PitchBound::slide(defaults, 0, 0, {86.5, 0, 0}, {87.5, 0, 0}, {-1, 8, 0});
    EXPECT_DOUBLE_EQ(p.x, 86.5 + 1 - 0.25);
    EXPECT_EQ(v, (Vec3{-1, 8, 0}));
}

}  // namespace
