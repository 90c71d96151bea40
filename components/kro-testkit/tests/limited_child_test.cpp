/*
 * Checks that work run under limits ends its process with a status or signal that tells how it
 * went. Each call sits in a GoogleTest exit assertion, which runs it in a child process, so the
 * test program outlives both the exit and the limits.
 */
#include "kro_testkit/limited_child.hpp"

#include <csignal>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "kro_testkit/sanitizer.hpp"

namespace {

using kro_testkit::ChildLimits;
using kro_testkit::run_limited;

// Cut to its low eight bits, 1000 would come out as 232 and 256 as 0, a false success. The
// expected 255 shows that large counts are capped instead.
TEST(LimitedChild, ExitsWithTheWorksStatus) {
    for (int status : {0, 1, 7}) {
        EXPECT_EXIT(run_limited({.address_space = 512u << 20}, [&] { return status; }),
                    ::testing::ExitedWithCode(status), "")
            << status;
    }
    // Counts past what an exit status holds still fail.
    EXPECT_EXIT(run_limited({}, [] { return 1000; }), ::testing::ExitedWithCode(255), "");
}

TEST(LimitedChild, WorkPastTheAddressSpaceFails) {
    if (kro_testkit::ADDRESS_SANITIZER) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    // Status 1 means that the allocation was refused and 2 that the block read back wrongly, so
    // the two failures stay apart. Under the 256 MiB cap, 64 MiB must fit and 1 GiB cannot.
    const auto grab = [](std::size_t bytes) {
        try {
            std::vector<char> block(bytes, 1);
            return block[bytes - 1] == 1 ? 0 : 2;
        } catch (const std::bad_alloc&) {
            return 1;
        }
    };
    EXPECT_EXIT(run_limited({.address_space = 256u << 20}, [&] { return grab(std::size_t{64} << 20); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_limited({.address_space = 256u << 20}, [&] { return grab(std::size_t{1} << 30); }),
                ::testing::ExitedWithCode(1), "");
}

TEST(LimitedChild, RunawayWorkIsStoppedByTheCpuBackstop) {
    EXPECT_EXIT(run_limited({.cpu_seconds = 1},
                            [] {
                                // Volatile accesses must really happen, so the compiler cannot
                                // drop the loop. It has to burn processor time, as sleeping would
                                // not count towards the limit.
                                volatile unsigned spin = 0;
                                for (;;) spin = spin + 1;
                                return 0;
                            }),
                [](int status) {  // SIGXCPU at the limit, or SIGKILL when the limit is also the hard one
                    return WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL);
                },
                "");
}

}  // namespace
