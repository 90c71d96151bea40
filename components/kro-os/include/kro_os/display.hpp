#pragma once
// The display a windowed program needs, as the environment names it: one
// message for every program that finds none or cannot open it.

#include <string>
#include <string_view>

namespace kro_os {

// Whether DISPLAY or WAYLAND_DISPLAY names a display (set and not empty).
bool display_named();

// "no display: " with DISPLAY and WAYLAND_DISPLAY as they stand: neither
// set, or those set could not be opened, with the window system's reason
// when one is given.
std::string no_display(std::string_view reason = {});

}  // namespace kro_os
