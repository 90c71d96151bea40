#pragma once
// Generator states for tests that check how many draws a call takes.

#include <cstdint>

#include "kro_sim/rand.hpp"

namespace kro_sim::testing {

// A state whose next draw is the given value (0..32767).
inline Rand rand_drawing(std::uint32_t value) {
    for (std::uint32_t s = 0;; ++s) {
        Rand r{s};
        if (r.next() == value) return Rand{s};
    }
}

// The generator advanced by n draws.
inline Rand after(Rand r, int n) {
    for (int i = 0; i < n; ++i) r.next();
    return r;
}

}  // namespace kro_sim::testing
