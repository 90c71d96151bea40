/*
 * Checks goal_hoops against a literal table at scale 1 and height 0, then checks how each argument
 * moves the hoops.
 */
#include "kro_sim/hoops.hpp"

#include <gtest/gtest.h>

namespace {

using kro_sim::goal_hoops;
using kro_sim::Hoop;

TEST(GoalHoops, LayoutTable) {
    const std::array<Hoop, 6> want = {{
        {97.5, 3.75, -7.5, 0},
        {97.5, 7.5, 0, 0},
        {97.5, 0, 7.5, 0},
        {-97.5, 3.75, 7.5, 1},
        {-97.5, 7.5, 0, 1},
        {-97.5, 0, -7.5, 1},
    }};
    EXPECT_EQ(goal_hoops(1.0, 0.0), want);

    const auto scaled = goal_hoops(1.2, 20.0);
    for (std::size_t i = 0; i < 3; ++i) {
        // Hoop i + 3 faces hoop i: x and z negated, same height.
        EXPECT_EQ(scaled[i + 3].x, -scaled[i].x);
        EXPECT_EQ(scaled[i + 3].z, -scaled[i].z);
        EXPECT_EQ(scaled[i + 3].y, scaled[i].y);
        EXPECT_EQ(scaled[i].x, 97.5 * 1.2);
    }
    // The height is added and the scale leaves y alone: 7.5 + 20 = 27.5, where scaling would give
    // 29.
    EXPECT_EQ(scaled[1].y, 27.5);
    EXPECT_EQ(scaled[0].y, 23.75);
    EXPECT_EQ(scaled[5].y, 20.0);

    for (const Hoop& h : goal_hoops(0.0, 5.0)) EXPECT_EQ(h.x, 0.0);
}

}  // namespace
