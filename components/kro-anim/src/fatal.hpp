#pragma once
// Programming errors stop the program with one line on standard error.

#include <cstdio>
#include <cstdlib>

namespace kro_anim::detail {

[[noreturn]] inline void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace kro_anim::detail
