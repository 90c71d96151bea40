#pragma once
// Float-to-integer conversions of the simulation: truncation toward zero,
// saturating at the target's limits, not-a-number giving 0.

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kro_sim {

template <std::integral I, std::floating_point F>
constexpr I saturate_cast(F v) {
    if (v != v) return 0;
    // Both limits are powers of two (or one less), so the comparisons below
    // are exact in any floating type.
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    constexpr F hi_excl = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi_excl) return std::numeric_limits<I>::max();
    return static_cast<I>(v);  // in range: truncates toward zero
}

constexpr std::int32_t sat_i32(double v) { return saturate_cast<std::int32_t>(v); }
constexpr std::int64_t sat_i64(double v) { return saturate_cast<std::int64_t>(v); }
constexpr std::uint32_t sat_u32(double v) { return saturate_cast<std::uint32_t>(v); }
constexpr std::uint64_t sat_u64(double v) { return saturate_cast<std::uint64_t>(v); }
constexpr std::size_t sat_usize(double v) { return saturate_cast<std::size_t>(v); }

// a + b, saturating at the limits of i32 (counters and timers that a
// hostile tuning value may have put at a limit).
constexpr std::int32_t sat_add(std::int32_t a, std::int32_t b) {
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    if (s > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (s < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(s);
}

}  // namespace kro_sim
