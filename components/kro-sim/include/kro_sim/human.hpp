#pragma once
// The human player's pad: raw readings of four analog axes and eleven
// buttons turned into dead-zoned axis values and held / pressed flags.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kro_sim {

// Readings 0..11: axis k is reading 3k (centred, 32767 at rest), 3k + 1
// (its negative half) and 3k + 2 (its positive half); 12..22 the buttons.
inline constexpr std::size_t PAD_READINGS = 23;
inline constexpr std::size_t PAD_AXES = 4;
inline constexpr std::size_t PAD_BUTTONS = 11;
using PadReadings = std::array<std::uint16_t, PAD_READINGS>;

// Presence masks of a raw frame: every reading with a gamepad; without one
// the centred axis readings 0, 3, 6 and 9 are absent.
inline constexpr std::uint32_t PAD_PRESENT_GAMEPAD = 0xffffffffu;
inline constexpr std::uint32_t PAD_PRESENT_KEYS = 0xfffffdb6u;

// The centred reading of a stick axis value in [-1, 1]: v × 32767 + 32767
// rounded. Values outside the range are clamped and not-a-number reads as
// the centre, so every reading is in 0..65535.
std::uint16_t stick_reading(double v);

// The value of axis k (0..3) of a raw frame: the stronger of the stick and
// the half keys, with a dead zone of 0.2 rescaled to reach 1.
double axis_value(const PadReadings& values, std::uint32_t present_mask, std::size_t k);

struct HumanPad {
    std::array<double, PAD_AXES> axes{};
    std::array<bool, PAD_BUTTONS> held{};
    std::array<bool, PAD_BUTTONS> pressed{};  // held now, not at the update before

    // Recomputes the pad from one raw frame. Buttons read their value alone.
    void update(const PadReadings& values, std::uint32_t present_mask);
};

}  // namespace kro_sim
