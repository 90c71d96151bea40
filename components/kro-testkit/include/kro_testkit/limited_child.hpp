#pragma once
// Work run in a child process (a death test's) under limits on its address
// space and its CPU time, so that a reader that grows without bound fails
// instead of taking the machine.

#include <cstdint>
#include <functional>

namespace kro_testkit {

struct ChildLimits {
    // Address space in bytes; none when 0. Not applied under AddressSanitizer,
    // whose shadow memory does not fit under such a limit.
    std::uint64_t address_space = 0;
    // CPU seconds, a backstop far above the work's need that runaway work
    // overruns; none when 0.
    std::uint32_t cpu_seconds = 0;
};

// Sets the limits on this process, runs the work and exits with the status it
// returns (0 when all went well; the work reports what went wrong on standard
// error). A limit that cannot be set exits with 3 (address space) or 4 (CPU).
// Call it in the child: EXPECT_EXIT(run_limited(limits, work), ExitedWithCode(0), "").
[[noreturn]] void run_limited(const ChildLimits& limits, const std::function<int()>& work);

}  // namespace kro_testkit
