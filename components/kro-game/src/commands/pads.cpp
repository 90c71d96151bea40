// The pads command: the pads the game sees and what their buttons and
// sticks are called.

#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "kro_game/online/online.hpp"
#include "kro_game/window/input.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Lists the connected pads, then prints their events for a limited time, so that a user can read
// off the names and codes of buttons and sticks. pads_test starts the input, drains it in a
// polling loop and passes what it keeps to event_text, which turns one event into a line. The loop
// ends at the deadline or when a leave signal has been noted.
std::string event_text(const PadEvent& e) {
    switch (e.kind) {
        case PadEvent::Kind::ButtonPressed: return fmt::format("ButtonPressed({}, {})", button_name(e.control), e.code);
        case PadEvent::Kind::ButtonReleased:
            return fmt::format("ButtonReleased({}, {})", button_name(e.control), e.code);
        case PadEvent::Kind::AxisChanged:
            return fmt::format("AxisChanged({}, {}, {})", axis_name(e.control), e.value, e.code);
        case PadEvent::Kind::Connected: return "Connected";
        case PadEvent::Kind::Disconnected: return "Disconnected";
    }
    return "Unknown";
}

}  // namespace

bool pads_test(double seconds) {
    std::string error;
    auto input = PadInput::start(error);
    if (!input) {
        kro_os::print::err("gamepads: {}", error);
        return false;
    }
    // After the gamepad input's start, which may take these signals itself.
    leave_on_signal();
    const auto ids = input->connected_ids();
    kro_os::print::out("{} pad(s) at start", ids.size());
    for (const auto id : ids) kro_os::print::out("  {}: {}", id, input->description(id));
    kro_os::print::out("press buttons and move the sticks for {} s:", seconds);
    // A run time beyond a day is cut to a day.
    const double capped = std::isfinite(seconds) ? std::min(seconds, 86400.0) : 86400.0;
    // A negative time becomes 0, so the loop below does not run; infinity and NaN have already
    // become 86400 s, which still fits the 64-bit nanosecond count.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(capped, 0.0) * 1e9));
    while (std::chrono::steady_clock::now() < deadline) {
        if (leave_signal() != 0) {
            // The input is torn down by hand before the process is ended by the signal.
            input.reset();
            end_by_signal(leave_signal());
        }
        for (const PadEvent& e : input->drain()) {
            // Small stick movements are dropped to keep the list readable: -0.3 is skipped, -0.7
            // is printed.
            if (e.kind == PadEvent::Kind::AxisChanged && std::fabs(e.value) < 0.5) continue;
            if (e.kind == PadEvent::Kind::Connected) {
                kro_os::print::out("  {}: connected: {}", e.pad, input->description(e.pad));
            } else {
                kro_os::print::out("  {}: {}", e.pad, event_text(e));
            }
            if (e.kind == PadEvent::Kind::Disconnected) input->release(e.pad);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kro_game
