#include "kro_style/host.hpp"

#include <gtest/gtest.h>

namespace kro_style {
namespace {

TEST(WindowSize, FittedToTheDisplayButNotBelowTheMinimum) {
    WindowOptions o{"w", 1600, 960, 640, 400, false, std::nullopt};
    struct Case {
        int usable_width, usable_height;
        std::pair<int, int> size;
    };
    const Case cases[] = {
        {1920, 1080, {1600, 960}},  // room enough: as asked
        {1280, 800, {1280, 800}},
        {1600, 700, {1600, 700}},
        {500, 300, {640, 400}},  // smaller than the minimum: the minimum
        {0, 0, {1600, 960}},     // no display size known: as asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitted_window_size(o, c.usable_width, c.usable_height), c.size) << c.usable_width;
}

}  // namespace
}  // namespace kro_style
