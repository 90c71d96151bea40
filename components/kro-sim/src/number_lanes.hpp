#pragma once
// The shortest digits and texts of eight doubles at once, with AVX2 where
// the machine has it.

#include <cstddef>
#include <cstdint>

namespace kro_sim::text {

inline constexpr int DIGIT_LANES = 8;

// The smallest magnitude the lanes take: the table of scaled powers of ten
// reaches every normal double from here up to 2^56.
inline constexpr double LANES_MIN = 1e-60;

// Per lane: the shortest decimal of v as significand * 10^exponent, the
// significand possibly with trailing zeros, and its 17 digits (leading
// zeros kept): the first as a character, the other 16 as the bytes of two
// words (the earlier digit in the lower byte).
struct alignas(64) DigitLanes {
    std::uint64_t significand[DIGIT_LANES];
    std::int64_t exponent[DIGIT_LANES];
    std::uint64_t first[DIGIT_LANES];
    std::uint64_t middle[DIGIT_LANES];  // digits 2 to 9
    std::uint64_t last[DIGIT_LANES];    // digits 10 to 17
};

// Whether `digit_lanes` can run here.
bool has_digit_lanes();

// Each value's magnitude must lie in [LANES_MIN, 1e16); signs are ignored.
void digit_lanes(const double (&v)[DIGIT_LANES], DigitLanes& out);

// The texts `format_number` gives eight doubles whose magnitudes lie in
// [LANES_MIN, 1e16), each at out[j] (NUMBER_CHARS bytes of room, written
// anywhere), len[j] their lengths: from `digit_lanes` where it runs, else
// one number at a time.
void format_plain_lanes(const double (&v)[DIGIT_LANES], char* const (&out)[DIGIT_LANES],
                        std::size_t (&len)[DIGIT_LANES]);

}  // namespace kro_sim::text
