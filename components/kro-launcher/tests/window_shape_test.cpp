/*
 * Checks how a window rectangle becomes an eight-point outline with cut corners and when that
 * outline has to be applied again. Each case drives a fresh WindowShape through update, or calls
 * shape_points directly, and compares the points with cut_rect. An empty result from update means
 * nothing has to be applied.
 */
#include "kro_launcher/window/window_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kro_launcher {
namespace {

using Points = std::array<ShapePoint, 8>;

// Expected outline, clockwise from the top edge's left end. It takes edges, while update takes x,
// y, width and height, so {8, 31, 1360, 860} becomes 8, 31, 1368, 891.
Points cut_rect(int l, int t, int r, int b, int g) {
    return {{{l + g, t}, {r - g, t}, {r, t + g}, {r, b - g}, {r - g, b}, {l + g, b}, {l, b - g}, {l, t + g}}};
}

TEST(WindowShape, FirstApplicationCutsTheCornersAndIsMarkedFirst) {
    WindowShape shape;
    auto region = shape.update({0, 0, 1360, 860}, false, 1.0f);
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->first);
    EXPECT_EQ(region->points, cut_rect(0, 0, 1360, 860, 16));
    EXPECT_EQ(shape.state, 0);
    // Unchanged geometry and state: nothing to do, whatever the scale.
    EXPECT_FALSE(shape.update({0, 0, 1360, 860}, false, 1.0f));
    EXPECT_FALSE(shape.update({0, 0, 1360, 860}, false, 2.0f));
    // A new size is applied once, and is no longer the first.
    region = shape.update({0, 0, 1400, 900}, false, 1.0f);
    ASSERT_TRUE(region);
    EXPECT_FALSE(region->first);
    EXPECT_FALSE(shape.update({0, 0, 1400, 900}, false, 1.0f));
}

TEST(WindowShape, MaximisedIsSquareAndRestoringCutsAgain) {
    WindowShape shape;
    ASSERT_TRUE(shape.update({8, 31, 1360, 860}, false, 1.0f));
    // Only the maximised flag differs from the call before, and that alone must produce a new
    // outline.
    auto square = shape.update({8, 31, 1360, 860}, true, 1.0f);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->points, cut_rect(8, 31, 1368, 891, 0));
    EXPECT_EQ(shape.state, 1);
    auto restored = shape.update({8, 31, 1360, 860}, false, 1.0f);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->points, cut_rect(8, 31, 1368, 891, 16));
}

TEST(WindowShape, CutFollowsTheScaleAndBadScalesGiveSquareCorners) {
    // The cut is 16 times the scale, so 1.5 gives 24; a negative or NaN scale gives 0.
    struct Case {
        float scale;
        int cut;
    } cases[] = {{1.5f, 24}, {1.25f, 20}, {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        WindowShape shape;
        auto region = shape.update({0, 0, 800, 600}, false, c.scale);
        ASSERT_TRUE(region) << c.scale;
        EXPECT_EQ(region->points, cut_rect(0, 0, 800, 600, c.cut)) << c.scale;
    }
    // Halves round away from zero.
    EXPECT_EQ(shape_points({0, 0, 100, 100}, 2.5f)[0], (ShapePoint{3, 0}));
}

TEST(WindowShape, MinimisedWindowChangesNothing) {
    WindowShape shape;
    EXPECT_FALSE(shape.update({0, 0, 0, 860}, false, 1.0f));
    EXPECT_FALSE(shape.update({0, 0, 1360, -1}, false, 1.0f));
    // State 2 means no outline applied yet, so the next valid size still counts as first.
    EXPECT_EQ(shape.state, 2);
    auto region = shape.update({0, 0, 1360, 860}, false, 1.0f);
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->first);
}

TEST(WindowShape, HugeGeometrySaturates) {
    // The right end of the top edge is max - 4 + 100 - 16, which is 80 past the limit. Clamping
    // before subtracting the cut would give max - 16 instead.
    const auto points = shape_points({std::numeric_limits<std::int32_t>::max() - 4, 0, 100, 100}, 16.0f);
    EXPECT_EQ(points[1].x, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace kro_launcher
