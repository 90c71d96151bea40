/*
 * Looks up DISPLAY and WAYLAND_DISPLAY through one helper, to tell whether a display is named or
 * to word the message for when none can be used.
 */
#include "kro_os/display.hpp"

#include <cstdlib>
#include <optional>

namespace kro_os {

namespace {

std::optional<std::string_view> variable(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string_view(v);
}

}  // namespace

bool display_named() { return variable("DISPLAY") || variable("WAYLAND_DISPLAY"); }

std::string no_display(std::string_view reason) {
    const auto x = variable("DISPLAY");
    const auto wayland = variable("WAYLAND_DISPLAY");
    std::string out = "no display: ";
    if (!x && !wayland) {
        out += "neither DISPLAY nor WAYLAND_DISPLAY is set";
    } else {
        // With DISPLAY=:0 and the reason "refused": "no display: DISPLAY=:0 could not be opened
        // (refused)".
        if (x) out.append("DISPLAY=").append(*x);
        if (x && wayland) out += " and ";
        if (wayland) out.append("WAYLAND_DISPLAY=").append(*wayland);
        out += " could not be opened";
    }
    if (!reason.empty()) out.append(" (").append(reason).append(")");
    return out;
}

}  // namespace kro_os
