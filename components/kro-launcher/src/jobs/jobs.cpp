#include "kro_launcher/jobs/jobs.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace kro_launcher {

void spawn_failed(const std::system_error& error) {
    // The launcher cannot run its window without workers.
    fmt::print(stderr, "failed to spawn thread: {}\n", error.what());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace kro_launcher
