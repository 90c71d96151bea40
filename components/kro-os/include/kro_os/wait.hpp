#pragma once
// Bounded waits on a descriptor that a signal does not lengthen: every wait
// reckons the time left from one deadline, however often it is interrupted.

#include <chrono>
#include <expected>

namespace kro_os {

using WaitClock = std::chrono::steady_clock;

// Waits until fd is ready for the events (POLLIN, POLLOUT) or the deadline
// passes. A signal that interrupts the wait does not start it again from the
// full time: the wait goes on for what is left until the deadline. True when
// ready (an error or hang-up on fd counts: the next call on it tells), false
// once the deadline has passed; the system's error number when the wait
// itself fails. Any thread.
std::expected<bool, int> wait_ready(int fd, short events, WaitClock::time_point deadline);

}  // namespace kro_os
