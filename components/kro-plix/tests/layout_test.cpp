// Layout frames and edge pins.

#include <gtest/gtest.h>

#include "kro_plix/layout.hpp"

using namespace kro_plix;

// With 64 units added on each side, the start edge moves by -64 and the end edge by 64, and a
// position of 0.5 stays put. Stretching covers both: 1.25 is (512 + 2 * 64) / 512. Without
// widening each mode gives scale 1 and offset 0, yet the axis still counts as pinned.
TEST(LayoutFrames, PinsPerMode) {
    struct Case {
        Pin pin;
        std::array<float, 2> widening;
        float scale, offset;
    };
    const Case cases[] = {
        {{PinMode::Start}, {0, 0}, 1, 0},      {{PinMode::Stretch}, {0, 0}, 1, 0},
        {{PinMode::Start}, {64, 0}, 1, -64},   {{PinMode::End}, {64, 0}, 1, 64},
        {{PinMode::At, 0.5f}, {64, 0}, 1, 0},  {{PinMode::At, 1.0f}, {64, 0}, 1, 64},
        {{PinMode::Stretch}, {64, 0}, 1.25f, -64},
    };
    for (const Case& c : cases) {
        ObjectOverride o;
        o.pin_x = c.pin;
        const LayoutFrame f = compose_layout_frame(LayoutFrame{}, o, {10, 10}, c.widening);
        EXPECT_EQ(f.pin_scale[0], c.scale) << static_cast<int>(c.pin.mode);
        EXPECT_EQ(f.pin_offset[0], c.offset) << static_cast<int>(c.pin.mode);
        EXPECT_EQ(f.pinned, PINNED_X);
    }
}

TEST(LayoutFrames, ChildrenKeepTheirParentsPinAndCompose) {
    ObjectOverride parent;
    parent.pin_x = {PinMode::End};
    parent.scale = 2.0f;
    parent.offset = {5, 6};
    const LayoutFrame p = compose_layout_frame(LayoutFrame{}, parent, {100, 50}, {64, 32});
    // Scaling about the object's own position needs a shift of position * (1 - scale): 100 * (1 -
    // 2) = -100 and 50 * (1 - 2) = -50.
    EXPECT_EQ(p.pivot, (std::array<float, 2>{-100, -50}));
    EXPECT_EQ(p.scale, (std::array<float, 2>{2, 2}));

    ObjectOverride child;
    child.pin_x = {PinMode::Start};
    child.pin_y = {PinMode::Start};
    child.offset = {1, 1};
    const LayoutFrame c = compose_layout_frame(p, child, {10, 10}, {64, 32});
    EXPECT_EQ(c.pin_offset, (std::array<float, 2>{64, -32}));  // x stays pinned to the right edge
    EXPECT_EQ(c.pinned, PINNED_X | PINNED_Y);
    // Offsets add up without the parent's scale: 5 + 1 and 6 + 1.
    EXPECT_EQ(c.offset, (std::array<float, 2>{6, 7}));
    EXPECT_EQ(c.pivot, p.pivot);  // scale 1 adds no pivot
}
