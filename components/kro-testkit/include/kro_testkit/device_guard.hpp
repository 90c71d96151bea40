#pragma once
// The one guard of every test that needs a GPU adapter or a display: where
// the machine has none the test skips, unless CI is set (to anything but
// empty), where a missing device fails it, so a CI machine that lost its
// device cannot pass by skipping.
//
//   KRO_REQUIRE_DEVICE(gpu.has_value(), gpu.error().to_string());
//   KRO_REQUIRE_DEVICE(!kro_testkit::says_no_adapter(run.err), run.err);

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace kro_testkit {

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

// Whether a program's error output says it found no graphics adapter (the
// renderer's "no graphics adapter: ..." line).
inline bool says_no_adapter(std::string_view err) { return err.find("no graphics adapter") != std::string_view::npos; }

}  // namespace kro_testkit

// Returns from the test when the device is missing: a failure under CI, a
// skip elsewhere; `why_` (streamable) says what is missing.
#define KRO_REQUIRE_DEVICE(present_, why_)                                                    \
    do {                                                                                      \
        if (!(present_)) {                                                                    \
            if (::kro_testkit::under_ci()) FAIL() << "CI is set and the device is missing: " \
                                                  << (why_);                                  \
            GTEST_SKIP() << (why_);                                                           \
        }                                                                                     \
    } while (false)
