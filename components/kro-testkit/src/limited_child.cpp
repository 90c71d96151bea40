/*
 * Caps the calling process's own address space and CPU time, runs the work and exits with its
 * result, so callers run it in a child process.
 */
#include "kro_testkit/limited_child.hpp"

#include <algorithm>
#include <cstdlib>

#include <sys/resource.h>

#include "kro_testkit/sanitizer.hpp"

namespace kro_testkit {

void run_limited(const ChildLimits& limits, const std::function<int()>& work) {
    if (limits.address_space != 0 && !ADDRESS_SANITIZER) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = limits.address_space;
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    }
    if (limits.cpu_seconds != 0) {
        rlimit cpu{};
        cpu.rlim_cur = cpu.rlim_max = limits.cpu_seconds;
        if (setrlimit(RLIMIT_CPU, &cpu) != 0) std::_Exit(4);
    }
    // Clamping stops a result of 256 from wrapping to exit status 0.
    std::_Exit(std::clamp(work(), 0, 255));
}

}  // namespace kro_testkit
