#include "kro_sim/human.hpp"

#include <cmath>

namespace kro_sim {

std::uint16_t stick_reading(double v) {
    if (!(v >= -1.0)) v = v != v ? 0.0 : -1.0;
    if (v > 1.0) v = 1.0;
    const double r = std::round(v * 32767.0 + 32767.0);
    if (r <= 0.0) return 0;
    if (r >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(r);
}

double axis_value(const PadReadings& values, std::uint32_t present_mask, std::size_t k) {
    const auto present = [&](std::size_t i) { return ((present_mask >> i) & 1u) != 0; };
    const std::size_t c = 3 * k;
    const double b = present(c) ? (static_cast<double>(values[c]) + (-32767.0)) * 3.051851e-05 : 0.0;
    const double neg = present(c + 1) ? static_cast<double>(values[c + 1]) * 1.5259022e-05 : 0.0;
    const double pos = present(c + 2) ? static_cast<double>(values[c + 2]) * 1.5259022e-05 : 0.0;
    const double low = std::fmin(b, -neg);
    const double high = std::fmax(b, pos);
    const double v = high > -low ? high : low;
    if (std::fabs(v) < 0.2) return 0.0;
    return v >= 0.0 ? (v + (-0.2)) * 1.25 : (v + 0.2) * 1.25;
}

void HumanPad::update(const PadReadings& values, std::uint32_t present_mask) {
    for (std::size_t k = 0; k < PAD_AXES; ++k) axes[k] = axis_value(values, present_mask, k);
    for (std::size_t i = 0; i < PAD_BUTTONS; ++i) {
        const bool h = values[12 + i] != 0;
        pressed[i] = h && !held[i];
        held[i] = h;
    }
}

}  // namespace kro_sim
