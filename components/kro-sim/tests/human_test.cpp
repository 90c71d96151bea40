/*
 * Checks the mapping from raw 16-bit pad readings to axis values and button states. Readings hold
 * three slots for each of four axes (centred stick, negative key, positive key), then the buttons
 * from slot 12, and a mask tells which axis readings are present. axis_value turns one axis into a
 * number around -1 to 1, HumanPad::update does so for a whole frame and compares buttons with the
 * previous frame, and stick_reading goes the other way, from a number to a raw reading.
 */
#include "kro_sim/human.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace {

using kro_sim::HumanPad;
using kro_sim::PAD_PRESENT_GAMEPAD;
using kro_sim::PAD_PRESENT_KEYS;
using kro_sim::PadReadings;

// A frame at rest: centred sticks, nothing pushed.
PadReadings rest() {
    PadReadings v{};
    // Only the centred slots need a value: 0 there would be a stick pushed fully negative, while 0
    // in a key slot means not pushed.
    for (std::size_t k = 0; k < 4; ++k) v[3 * k] = 32767;
    return v;
}

// A stick reading is centred on 32767, scaled, moved 0.2 towards zero and stretched by 1.25. For
// 65535 that is 32768 * 3.051851e-05 = 1.0000305, less 0.2, times 1.25 = 1.0000382. The negative
// side has one step less, so its full value is slightly smaller.
TEST(HumanPad, AxisValues) {
    struct Case {
        const char* what;
        std::uint16_t centred, neg, pos;
        std::uint32_t mask;
        double want;
    } cases[] = {
        {"centred", 32767, 0, 0, PAD_PRESENT_GAMEPAD, 0.0},
        {"stick full positive", 65535, 0, 0, PAD_PRESENT_GAMEPAD, 1.0000381696000002},
        {"stick full negative", 0, 0, 0, PAD_PRESENT_GAMEPAD, -1.0000000214625002},
        {"negative key, no stick", 32767, 65535, 0, PAD_PRESENT_KEYS, -1.0000000084625003},
        {"positive key, no stick", 32767, 0, 65535, PAD_PRESENT_KEYS, 1.0000000084625003},
        {"both keys: the negative wins", 32767, 65535, 65535, PAD_PRESENT_KEYS, -1.0000000084625003},
        {"absent stick reading ignored", 0, 0, 0, PAD_PRESENT_KEYS, 0.0},
        {"absent key readings ignored", 32767, 65535, 65535, 0x1u, 0.0},
        {"key beats a weaker stick", 40000, 65535, 0, PAD_PRESENT_GAMEPAD, -1.0000000084625003},
        {"stick beats a weaker key", 65535, 30000, 0, PAD_PRESENT_GAMEPAD, 1.0000381696000002},
        {"inside the dead zone (b = 0.19)", 32767 + 6226, 0, 0, PAD_PRESENT_GAMEPAD, 0.0},
        {"just past the dead zone", 32767 + 6554, 0, 0, PAD_PRESENT_GAMEPAD,
         (6554 * 3.051851e-05 + (-0.2)) * 1.25},
        {"just past the dead zone, negative", 32767 - 6554, 0, 0, PAD_PRESENT_GAMEPAD,
         (-6554 * 3.051851e-05 + 0.2) * 1.25},
    };
    for (const auto& c : cases) {
        for (std::size_t k = 0; k < 4; ++k) {
            PadReadings v = rest();
            v[3 * k] = c.centred;
            v[3 * k + 1] = c.neg;
            v[3 * k + 2] = c.pos;
            // The mask's low three bits describe the axis under test.
            const std::uint32_t m = c.mask == 0x1u ? (1u << (3 * k)) : c.mask;
            // The mask 0x1 is shifted to the axis under test, bit 6 for axis 2, so its stick is
            // present and both its keys are absent. Other masks go through as they are.
            EXPECT_EQ(kro_sim::axis_value(v, m, k), c.want) << c.what << ", axis " << k;
            // The other axes are at rest and must read exactly 0, which catches a slot or mask bit
            // taken from the wrong axis.
            for (std::size_t j = 0; j < 4; ++j) {
                if (j == k) continue;
                EXPECT_EQ(kro_sim::axis_value(v, m, j), 0.0) << c.what;
            }
        }
    }
    // The just-past values start at 0 at the edge of the dead zone.
    EXPECT_GT((6554 * 3.051851e-05 + (-0.2)) * 1.25, 0.0);
    // 6554 steps scale to about 0.2000183, leaving 0.0000183 * 1.25, roughly 0.000023. Without the
    // subtraction the axis would jump from 0 to 0.2 here.
    EXPECT_LT((6554 * 3.051851e-05 + (-0.2)) * 1.25, 1e-4);
}

TEST(HumanPad, UpdateAxesAndButtons) {
    HumanPad pad;
    PadReadings v = rest();
    v[0] = 65535;
    // Any non-zero reading counts as held; this test uses 1, 3 and 65535.
    v[12] = 1;          // button 0
    v[12 + 10] = 65535;  // button 10
    // A button counts although its mask bit is clear.
    pad.update(v, PAD_PRESENT_GAMEPAD & ~(1u << 12));
    EXPECT_EQ(pad.axes[0], 1.0000381696000002);
    EXPECT_EQ(pad.axes[1], 0.0);
    EXPECT_TRUE(pad.held[0] && pad.pressed[0]);
    EXPECT_TRUE(pad.held[10] && pad.pressed[10]);
    EXPECT_FALSE(pad.held[1] || pad.pressed[1]);

    // Held on the next update: no longer pressed.
    pad.update(v, PAD_PRESENT_GAMEPAD);
    EXPECT_TRUE(pad.held[0]);
    EXPECT_FALSE(pad.pressed[0]);

    // Released, then held again: pressed again.
    v[12] = 0;
    // This update with the button up is needed: pressed compares with the previous update, so
    // without it the next one would see the button merely held.
    pad.update(v, PAD_PRESENT_GAMEPAD);
    EXPECT_FALSE(pad.held[0] || pad.pressed[0]);
    EXPECT_TRUE(pad.held[10]);
    v[12] = 3;
    pad.update(v, PAD_PRESENT_GAMEPAD);
    EXPECT_TRUE(pad.held[0] && pad.pressed[0]);
}

TEST(HumanPad, StickReadingIsClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        std::uint16_t want;
    } cases[] = {
        {0.0, 32767},  {1.0, 65534},   {-1.0, 0},     {0.5, 49151},
        {-0.5, 16384}, {2.0, 65534},   {-1e30, 0},    {inf, 65534},
        {-inf, 0},     {std::numeric_limits<double>::quiet_NaN(), 32767},
    };
    // The reading is v * 32767 + 32767, rounded and kept within 0 to 65534. For 0.5 that is
    // 49150.5, which gives 49151; NaN gives the centre.
    for (const auto& c : cases) EXPECT_EQ(kro_sim::stick_reading(c.v), c.want) << c.v;
    // A full stick reads just above 1 after the mapping.
    PadReadings v = rest();
    // Slot 3 is the centred reading of axis 1. A full stick gives 65534, not 65535, so the result
    // is 1.00000002.
    v[3] = kro_sim::stick_reading(1.0);
    EXPECT_EQ(kro_sim::axis_value(v, PAD_PRESENT_GAMEPAD, 1), (32767 * 3.051851e-05 + (-0.2)) * 1.25);
}

}  // namespace
