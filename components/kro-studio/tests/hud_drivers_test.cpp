/*
 * Checks how a driver's keys, pairs of an input and an amount that together form a curve, are
 * edited and sorted, and how the driver's present effect is written out as text. Keys may be out
 * of order when a call begins, so insertion and sorting are tested together. The readout test
 * looks values up in a small scene and changes one driver step by step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kro_studio/hud_drivers.hpp"

namespace kro_studio {
namespace {

using Keys = std::vector<kro_hud::Pair>;

TEST(DriverKeys, KeyAtAddsOnePointThatKeepsTheCurve) {
    kro_hud::Driver d = kro_hud::Driver::new_driver();
    key_at(d, 0.35f);
    EXPECT_EQ(d.keys, (Keys{{0, 0}, {0.35f, 0}, {1, 0}}));
    key_at(d, 0.35f);
    EXPECT_EQ(d.keys.size(), 3u) << "a second key at the same value is not added";

    // These keys start in descending order. Halfway between (0, 0) and (1, 10) the curve gives 5,
    // and the added key must hold that amount for the curve to keep its shape.
    d.keys = {{1, 10}, {0, 0}};
    const float before = d.sample(0.5f);
    key_at(d, 0.5f);
    EXPECT_EQ(d.keys, (Keys{{0, 0}, {0.5f, before}, {1, 10}}));
    EXPECT_FLOAT_EQ(before, 5.0f);

    d.keys = {{1, 1}, {0, 0}};
    key_at(d, 0.0005f);
    EXPECT_EQ(d.keys, (Keys{{0, 0}, {1, 1}})) << "near a key: nothing added, still sorted";
}

TEST(DriverKeys, SortIsStableInTheTotalOrderOfFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    kro_hud::Driver d;
    // The amounts 1 to 6 serve as tags, because NaN never compares equal and -0 equals 0, so
    // comparing the inputs could not prove the order. Expected is -NaN, -1, -0, 0, 0, NaN. Tags 2
    // and 5 share the input 0.0 and must stay in that order.
    d.keys = {{nan, 1}, {0.0f, 2}, {-0.0f, 3}, {-nan, 4}, {0.0f, 5}, {-1.0f, 6}};
    sort_keys(d);
    std::vector<float> amounts;
    for (const auto& k : d.keys) amounts.push_back(k[1]);
    EXPECT_EQ(amounts, (std::vector<float>{4, 6, 3, 2, 5, 1}));
    d.keys = {{2, 1}};
    sort_keys(d);
    EXPECT_EQ(d.keys, (Keys{{2, 1}}));
}

TEST(DriverKeys, ReadoutAndNewDrivers) {
    kro_hud::Scene s;
    kro_hud::Param power;
    power.name = "power.left";
    power.value = kro_hud::Value::scalar(0.35f);
    s.params = {power};
    const kro_hud::ParamValues values(s);
    kro_hud::Driver d = kro_hud::Driver::new_driver();
    d.value = "power.left";
    d.keys = {{0, 0}, {1, 1}};
    EXPECT_EQ(driver_readout(d, values), "now power.left = 0.350: +0.350");
    d.keys.clear();
    EXPECT_EQ(driver_readout(d, values), "now power.left = 0.350: +0.000");
    // A name the scene lacks reads as 0 instead of failing.
    d.value = "gone";
    EXPECT_EQ(driver_readout(d, values), "now gone = 0.000: +0.000");

    const std::vector<std::string> numbers = {"score", "clock"};
    EXPECT_EQ(added_driver(numbers).value, "score");
    const kro_hud::Driver none = added_driver({});
    EXPECT_EQ(none.value, "");
    EXPECT_EQ(none.property, kro_hud::Property::X);
    EXPECT_EQ(none.keys, (Keys{{0, 0}, {1, 0}}));
    EXPECT_EQ(driver_readout(none, values), "now  = 0.000: +0.000");
}

}  // namespace
}  // namespace kro_studio
