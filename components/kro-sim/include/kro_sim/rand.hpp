#pragma once
// The world's one random generator.

#include <cstdint>
#include <string>

namespace kro_sim {

struct Rand {
    std::uint32_t state = 0;

    // One draw, 0..32767.
    std::uint32_t next() {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7fff;
    }
    // A draw as r x 3.051850947599719e-05 (the f64 nearest 1/32767).
    double next_fraction() { return static_cast<double>(next()) * 3.051850947599719e-05; }
    // A draw as r / 32767.
    double next_ratio() { return static_cast<double>(next()) / 32767.0; }

    std::string to_string() const { return "Rand { state: " + std::to_string(state) + " }"; }
    friend bool operator==(const Rand&, const Rand&) = default;
};

}  // namespace kro_sim
