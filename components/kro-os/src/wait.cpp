#include "kro_os/wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace kro_os {

std::expected<bool, int> wait_ready(int fd, short events, WaitClock::time_point deadline) {
    for (;;) {
        const auto now = WaitClock::now();
        if (now >= deadline) {
            // The deadline has passed: readiness is still asked for, without waiting.
            pollfd p{fd, events, 0};
            const int rc = ::poll(&p, 1, 0);
            if (rc < 0 && errno != EINTR) return std::unexpected(errno);
            return rc > 0;
        }
        // Whole milliseconds, rounded up, so the wait never ends short of the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int wait = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, wait);
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return std::unexpected(errno);
        // Interrupted or timed out: what is left is reckoned again from the deadline.
    }
}

}  // namespace kro_os
