#pragma once
// Programming errors stop the program with one line on standard error.

#include <cstdlib>

#include <kro_os/print.hpp>

namespace kro_anim::detail {

[[noreturn]] inline void fatal(const char* message) {
    kro_os::print::err("{}", message);
    std::abort();
}

}  // namespace kro_anim::detail
