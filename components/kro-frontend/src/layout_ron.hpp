/*
 * Reads bounded floats and two-value tuples such as (1.5, -2) from a RON reader; errors are left
 * in the reader, so callers check r.ok() before they rely on a returned value.
 */
#pragma once
// Pieces of the layout and crop records read with the RON reader.

#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "kro_frontend/layout_limits.hpp"
#include "kro_ron/reader.hpp"

namespace kro_frontend::ron_records {

inline constexpr float MAX_COORDINATE = MAX_LAYOUT_COORDINATE;
inline constexpr float MAX_FACTOR = MAX_LAYOUT_FACTOR;

inline float read_bounded_f32(kro_ron::Reader& r, float limit) {
    const float v = r.read_f32();
    // Written as !(x <= limit) because a NaN fails that comparison too; x > limit would let it
    // through.
    if (r.ok() && !(std::fabs(v) <= limit))
        r.fail(fmt::format("Expected a finite number from -{} to {} but found {}", limit, limit, v));
    return v;
}

// "(a, b)": exactly two values in parentheses.
template <class F>
void read_pair(kro_ron::Reader& r, F&& read_member) {
    if (!r.begin_tuple()) return;
    for (int i = 0; i < 2; ++i) {
        if (!r.next_element()) {
            // A reader that has already failed keeps its own error; the length message is for a
            // tuple that ended early.
            if (r.ok())
                r.fail(fmt::format("Expected an array of length 2 but found {} instead",
                                   i == 0 ? "zero elements" : "one element"));
            return;
        }
        read_member(i);
    }
    r.end_tuple();
}

inline std::array<float, 2> read_pair_f32(kro_ron::Reader& r) {
    // Zeroed first, so values not reached after an error read as 0.
    std::array<float, 2> v{};
    read_pair(r, [&](int i) { v[static_cast<std::size_t>(i)] = read_bounded_f32(r, MAX_COORDINATE); });
    return v;
}

inline std::array<std::uint16_t, 2> read_pair_u16(kro_ron::Reader& r) {
    std::array<std::uint16_t, 2> v{};
    read_pair(r, [&](int i) { v[static_cast<std::size_t>(i)] = r.read_int<std::uint16_t>(); });
    return v;
}

}  // namespace kro_frontend::ron_records
