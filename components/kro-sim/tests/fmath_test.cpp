/*
 * Pins down the numeric base of the simulation: sine, cosine, arc cosine and exponential, the
 * saturating casts and the random generator. Accuracy is measured in units in the last place
 * against the C library, over swept, dense and specially hard inputs. A separate test compares two
 * builds of the same routines bit for bit, since closeness alone would not show that they agree.
 * The sweeps draw their inputs from the generator with a fixed seed, so each run sees the same
 * values.
 */
#include "kro_sim/fmath.hpp"
#include "kro_sim/rand.hpp"
#include "kro_sim/saturate.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

// The same routines compiled at -O0 and at -O2 (see CMakeLists.txt).
#define KRO_DECLARE_FMATH(ns)   \
    namespace ns {              \
    double sin(double);         \
    double cos(double);         \
    double acos(double);        \
    double exp(double);         \
    float sinf(float);          \
    }
// These prototypes are written by hand, so they must keep to the names and types that the shared
// implementation defines in each namespace.
KRO_DECLARE_FMATH(fmath_o0)
KRO_DECLARE_FMATH(fmath_o2)

namespace {

namespace fm = kro_sim::fmath;

// Distance in units of the last place between two doubles of the same sign.
std::int64_t ulps(double a, double b) {
    // Two NaNs count as equal, while a single NaN gives the largest distance and so fails any
    // bound used here.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    if (a == b) return 0;
    auto key = [](double d) {
        const auto i = std::bit_cast<std::int64_t>(d);
        // Negative bit patterns count upwards as the value falls, so they are mirrored to make the
        // keys rise with the value: -0.0 maps to 0 and the smallest negative subnormal to -1.
        return i < 0 ? INT64_MIN - i : i;
    };
    // This subtraction is why both arguments need the same sign: keys of huge values with opposite
    // signs could overflow 64 bits.
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}
std::int64_t ulps(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    auto key = [](float f) {
        // Widening to 64 bits first means that neither the mirroring nor the later subtraction can
        // overflow.
        const auto i = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(f));
        return i < 0 ? INT32_MIN - i : i;
    };
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// Inputs from the world's own generator: a spread of magnitudes.
std::vector<double> sweep(std::size_t n, double lo_exp, double hi_exp, bool signed_values) {
    kro_sim::Rand r{12345};
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Two draws are joined into one fraction with a denominator of 2^30, because a single draw
        // is too coarse.
        const double u = (static_cast<double>(r.next()) * 32768.0 + r.next()) / 1073741824.0;
        const double m = (static_cast<double>(r.next()) * 32768.0 + r.next()) / 1073741824.0;
        // The exponent is truncated toward zero. With bounds -30 and 1023 it stays at or below
        // 1022, so the value is finite; with a negative lower bound and an upper bound of 0 it can
        // still come out as 0.
        double v = std::ldexp(1.0 + m, static_cast<int>(lo_exp + u * (hi_exp - lo_exp)));
        if (signed_values && (r.next() & 1)) v = -v;
        out.push_back(v);
    }
    return out;
}

TEST(Fmath, SinCosWithinOneUlpOfLibraryAcrossMagnitudes) {
    for (double x : sweep(200000, -30, 1023, true)) {
        ASSERT_LE(ulps(fm::sin(x), std::sin(x)), 1) << std::hexfloat << x;
        ASSERT_LE(ulps(fm::cos(x), std::cos(x)), 1) << std::hexfloat << x;
    }
    // Dense over the first turns, where the game's angles lie.
    for (int i = -200000; i <= 200000; ++i) {
        // The range is -20 to 20, a little over three turns each way.
        const double x = i * 1e-4;
        ASSERT_LE(ulps(fm::sin(x), std::sin(x)), 1) << x;
        ASSERT_LE(ulps(fm::cos(x), std::cos(x)), 1) << x;
    }
}

TEST(Fmath, ReductionNearMultiplesOfHalfPi) {
    // Doubles nearest to k pi/2 lose the most bits in reduction; the result
    // is then tiny and must still be within an ulp.
    const double hard[] = {
        std::bit_cast<double>(0x3ff921fb54442d18ULL),  // pi/2
        std::bit_cast<double>(0x400921fb54442d18ULL),  // pi
        std::bit_cast<double>(0x4012d97c7f3321d2ULL),  // 3 pi/2
        std::bit_cast<double>(0x401921fb54442d18ULL),  // 2 pi
        1e22, 1e300, 0x1p1023, std::numeric_limits<double>::max(),
    };
    // The huge inputs need many digits of 2/pi to reduce properly, and running both signs checks
    // that reduction treats them alike.
    for (double x : hard) {
        for (double s : {1.0, -1.0}) {
            EXPECT_LE(ulps(fm::sin(s * x), std::sin(s * x)), 1) << std::hexfloat << s * x;
            EXPECT_LE(ulps(fm::cos(s * x), std::cos(s * x)), 1) << std::hexfloat << s * x;
        }
    }
    // The hardest double for reduction: x 2/pi lies within 2^-61 of an odd
    // integer. Reference from exact rational arithmetic (the C library's cos
    // is several ulps off here).
    const double worst = 6381956970095103.0 * 0x1p797;
    // With a cosine near 2^-61 the sine falls short of 1 by only about 2^-123, far below half an
    // ulp, so exactly 1.0 is the correct rounding. Negating the input flips the sine and leaves
    // the cosine alone.
    EXPECT_EQ(fm::sin(worst), 1.0);
    EXPECT_EQ(fm::cos(worst), -0x1.14ae72e6ba22fp-61);
    EXPECT_EQ(fm::cos(-worst), -0x1.14ae72e6ba22fp-61);
    EXPECT_EQ(fm::sin(-worst), -1.0);
    for (int k = 1; k < 200000; ++k) {
        // Multiplying the rounded constant lands close to each quarter turn, where either the sine
        // or the cosine is near zero and relative error is hardest to keep small.
        const double x = k * 1.5707963267948966;
        ASSERT_LE(ulps(fm::sin(x), std::sin(x)), 1) << k;
        ASSERT_LE(ulps(fm::cos(x), std::cos(x)), 1) << k;
    }
}

TEST(Fmath, AcosExpWithinOneUlpOfLibrary) {
    for (int i = -1000000; i <= 1000000; ++i) {
        const double x = i * 1e-6;
        ASSERT_LE(ulps(fm::acos(x), std::acos(x)), 1) << x;
    }
    // A truncated exponent of 0 gives magnitudes from 1 up to 2. Above 1 the arc cosine is NaN on
    // both sides, which ulps counts as a match.
    for (double x : sweep(100000, -60, 0, true)) ASSERT_LE(ulps(fm::acos(x), std::acos(x)), 1) << x;
    // From -750 to 720 the range runs past both ends of the finite results, into zero below about
    // -745.1 and infinity above about 709.8.
    for (int i = -750000; i <= 720000; ++i) {
        const double x = i * 1e-3;
        ASSERT_LE(ulps(fm::exp(x), std::exp(x)), 1) << x;
    }
    for (double x : sweep(100000, -60, 9, true)) ASSERT_LE(ulps(fm::exp(x), std::exp(x)), 1) << x;
}

TEST(Fmath, SinfWithinOneUlpOfLibrary) {
    // Every 97th float: covers all exponents of both signs.
    for (std::uint32_t b = 0; b < 0x7f800000u; b += 97) {
        // The loop stops before the bit pattern of infinity, so it feeds in finite values only,
        // subnormals included, about 22 million for each sign.
        for (std::uint32_t sign : {0u, 0x80000000u}) {
            const float x = std::bit_cast<float>(b | sign);
            ASSERT_LE(ulps(fm::sinf(x), std::sin(x)), 1) << std::hexfloat << x;
        }
    }
}

TEST(Fmath, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(fm::sin(inf)));
    EXPECT_TRUE(std::isnan(fm::cos(-inf)));
    EXPECT_TRUE(std::isnan(fm::sin(nan)));
    EXPECT_TRUE(std::isnan(fm::acos(1.5)));
    EXPECT_TRUE(std::isnan(fm::acos(nan)));
    EXPECT_TRUE(std::isnan(fm::exp(nan)));
    EXPECT_TRUE(std::isnan(fm::sinf(std::numeric_limits<float>::infinity())));
    // Only the bits can show this, because -0.0 == 0.0 holds for plain comparison.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fm::sin(-0.0)), std::bit_cast<std::uint64_t>(-0.0));
    EXPECT_EQ(fm::cos(0.0), 1.0);
    EXPECT_EQ(fm::acos(1.0), 0.0);
    EXPECT_EQ(fm::acos(-1.0), std::acos(-1.0));
    EXPECT_EQ(fm::acos(0.0), 1.5707963267948966);
    EXPECT_EQ(fm::exp(0.0), 1.0);
    EXPECT_EQ(fm::exp(inf), inf);
    EXPECT_EQ(fm::exp(-inf), 0.0);
    // 710 lies just above the overflow limit and -746 just below the point where even the smallest
    // subnormal rounds to zero.
    EXPECT_EQ(fm::exp(710.0), inf);
    EXPECT_EQ(fm::exp(-746.0), 0.0);
    EXPECT_EQ(ulps(fm::exp(709.78), std::exp(709.78)), 0);
    EXPECT_LE(ulps(fm::exp(-740.0), std::exp(-740.0)), 1);  // subnormal result
    EXPECT_EQ(fm::cos(1.5707963267948966 / 2.0), std::cos(1.5707963267948966 / 2.0));
}

TEST(Fmath, OptimisationLevelsGiveIdenticalBits) {
    std::vector<double> xs = sweep(100000, -40, 1023, true);
    for (int i = -50000; i <= 50000; ++i) xs.push_back(i * 1.25e-3);
    for (double x : xs) {
        // Comparing bits instead of values also catches a different zero sign or NaN payload.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fmath_o0::sin(x)), std::bit_cast<std::uint64_t>(fmath_o2::sin(x))) << x;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fmath_o0::cos(x)), std::bit_cast<std::uint64_t>(fmath_o2::cos(x))) << x;
        // Dividing by 64 brings more of the inputs into the range where exp is finite and not
        // zero.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fmath_o0::exp(x / 64.0)), std::bit_cast<std::uint64_t>(fmath_o2::exp(x / 64.0))) << x;
        // The remainder keeps the sign of x and has magnitude below 1, which is the domain of
        // acos.
        const double a = std::fmod(x, 1.0);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fmath_o0::acos(a)), std::bit_cast<std::uint64_t>(fmath_o2::acos(a))) << a;
        const float f = static_cast<float>(x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fmath_o0::sinf(f)), std::bit_cast<std::uint32_t>(fmath_o2::sinf(f))) << f;
        // And the library's own build agrees with both.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fm::sin(x)), std::bit_cast<std::uint64_t>(fmath_o0::sin(x))) << x;
    }
}

TEST(Saturate, TruncatesAndSaturates) {
    using kro_sim::sat_i32;
    using kro_sim::sat_i64;
    using kro_sim::sat_u32;
    using kro_sim::sat_u64;
    // A plain cast of an out-of-range double is undefined in C++, so these casts fix the answer:
    // fractions drop toward zero, values past a limit take that limit, and NaN becomes 0.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(sat_i32(2.9), 2);
    EXPECT_EQ(sat_i32(-2.9), -2);
    EXPECT_EQ(sat_i32(nan), 0);
    EXPECT_EQ(sat_i32(inf), INT32_MAX);
    EXPECT_EQ(sat_i32(-inf), INT32_MIN);
    EXPECT_EQ(sat_i32(2147483647.9), INT32_MAX);
    EXPECT_EQ(sat_i32(2147483648.0), INT32_MAX);
    EXPECT_EQ(sat_i32(-2147483648.9), INT32_MIN);
    // -0.5 truncates to zero and is in range, while -7.0 is truly below it; both end at 0.
    EXPECT_EQ(sat_u32(-0.5), 0u);
    EXPECT_EQ(sat_u32(-7.0), 0u);
    EXPECT_EQ(sat_u32(4294967295.5), UINT32_MAX);
    EXPECT_EQ(sat_u32(1e300), UINT32_MAX);
    // 2^63 is about 9.22e18, so 9.3e18 is just out of range for the signed type.
    EXPECT_EQ(sat_i64(9.3e18), INT64_MAX);
    EXPECT_EQ(sat_i64(-9.3e18), INT64_MIN);
    EXPECT_EQ(sat_i64(0x1p62), std::int64_t{1} << 62);
    EXPECT_EQ(sat_u64(0x1p64), UINT64_MAX);
    EXPECT_EQ(sat_u64(0x1p63), std::uint64_t{1} << 63);
    EXPECT_EQ(sat_u64(nan), 0u);
    EXPECT_EQ(kro_sim::saturate_cast<std::int32_t>(3.99f), 3);
}

TEST(Rand, DrawsFollowTheLinearCongruence) {
    kro_sim::Rand r{0};
    // From state 0 one step gives 0 * 214013 + 2531011, and the draw comes from its upper bits:
    // 2531011 >> 16 = 38.
    EXPECT_EQ(r.next(), 38u);
    EXPECT_EQ(r.to_string(), "Rand { state: 2531011 }");
    EXPECT_EQ(r.next(), 7719u);
    kro_sim::Rand w{0xffffffffu};  // wraps at 32 bits
    w.next();
    EXPECT_EQ(w.state, 0xffffffffu * 214013u + 2531011u);
    kro_sim::Rand a{7}, b{7};
    // One method multiplies by the rounded reciprocal of 32767 and the other divides by it. The
    // two can round differently, so each is checked exactly, using a twin generator with the same
    // seed.
    EXPECT_EQ(a.next_fraction(), static_cast<double>(b.next()) * 3.051850947599719e-05);
    kro_sim::Rand c{7}, d{7};
    EXPECT_EQ(c.next_ratio(), static_cast<double>(d.next()) / 32767.0);
}

}  // namespace

namespace {

// Below a quarter turn no reduction happens and the classic kernel's short
// form applies, x + x³(S1 + x² r); the tail form with a zero tail rounds
// these inputs one ulp apart, and every peer must compute the same bits.
TEST(Fmath, SinBelowAQuarterTurnUsesTheClassicShortForm) {
    const struct {
        double x, sin;
    } cases[] = {
        {0.491, 0x1.e2d2fd474ce1ep-2}, {0.514, 0x1.f776d95387e2ap-2}, {0.537, 0x1.05eb43e2abe8cp-1},
        {0.624, 0x1.2b2789708cf7p-1},  {0.769, 0x1.640db1c4734e7p-1}, {0.774, 0x1.65e37fbe028dbp-1},
    };
    for (const auto& c : cases) {
        // Equality must be exact here, because the one-ulp bound used in the sweeps would accept
        // either form.
        EXPECT_EQ(kro_sim::fmath::sin(c.x), c.sin) << c.x;
        EXPECT_EQ(kro_sim::fmath::sin(-c.x), -c.sin) << c.x;
    }
}

}  // namespace
