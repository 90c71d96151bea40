#pragma once
// Helpers of applying the packs' screen layouts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace kro_plix {

// A key with a four-byte kind prefix: (the bytes after the first four, the
// third byte); none when the key has three bytes or fewer.
std::optional<std::pair<std::span<const std::uint8_t>, std::uint8_t>> split_kind_prefix(
    std::span<const std::uint8_t> key);

// How a layout pins an object to the visible screen's edges on one axis.
enum class PinMode : std::uint8_t { None = 0, Start = 1, End = 2, At = 3, Stretch = 4 };
struct Pin {
    PinMode mode = PinMode::None;
    float value = 0.0f;  // At: 0..1 across the widened axis
    friend bool operator==(const Pin&, const Pin&) = default;
};

// A pack layout's override of one object's placement.
struct ObjectOverride {
    bool hidden = false;
    float scale = 1.0f;
    std::array<float, 2> offset{};
    Pin pin_x, pin_y;
};

inline constexpr std::uint16_t PINNED_X = 0x1;
inline constexpr std::uint16_t PINNED_Y = 0x100;

// What drawing hands from a parent to its children.
struct LayoutFrame {
    std::array<float, 2> offset{0, 0};
    std::array<float, 2> scale{1, 1};
    std::array<float, 2> pivot{0, 0};
    std::array<float, 2> pin_scale{1, 1};
    std::array<float, 2> pin_offset{0, 0};
    std::uint16_t pinned = 0;
    friend bool operator==(const LayoutFrame&, const LayoutFrame&) = default;

    // What it does to its items' corners: scale x, scale y, offset x, offset
    // y (a corner c is drawn at c x scale + offset).
    std::array<float, 4> placement() const {
        return {scale[0] * pin_scale[0], scale[1] * pin_scale[1], pivot[0] * pin_scale[0] + pin_offset[0],
                pivot[1] * pin_scale[1] + pin_offset[1]};
    }
};

// The object's frame from its parent's, its override, its position and how
// far the visible screen reaches past 0..512 on each side.
LayoutFrame compose_layout_frame(const LayoutFrame& parent, const ObjectOverride& override_,
                                 std::array<float, 2> position, std::array<float, 2> widening);

}  // namespace kro_plix
