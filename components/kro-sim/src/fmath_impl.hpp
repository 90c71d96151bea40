// Bit-reproducible elementary functions. Included by fmath.cpp (and, under
// other namespace names, by the optimisation-level test), so every routine
// here is written once and compiled the same way everywhere.
//
// Classic portable algorithms: exact argument reduction by pi/2 (a three-step
// Cody-Waite split for moderate arguments, a multi-word product with the bits
// of 2/pi for large ones), fixed minimax polynomials, and only IEEE additions,
// multiplications, divisions and square roots in a fixed order.

#ifndef KRO_FMATH_NS
#error "KRO_FMATH_NS must name the namespace to define the routines in"
#endif

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace KRO_FMATH_NS {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr double bits(u64 b) { return std::bit_cast<double>(b); }
constexpr u64 to_bits(double d) { return std::bit_cast<u64>(d); }
constexpr std::uint32_t high_word(double d) { return static_cast<std::uint32_t>(to_bits(d) >> 32); }
// d with its low 32 bits cleared.
constexpr double clear_low(double d) { return bits(to_bits(d) & 0xffffffff00000000ULL); }

// 2^k for k in [-1022, 1023], exact.
constexpr double pow2(int k) { return bits(static_cast<u64>(k + 1023) << 52); }

// Binary digits of 2/pi, most significant first: bit 1 of word 0 is the
// first digit after the binary point. 1216 digits cover every finite double.
constexpr u64 TWO_OVER_PI[19] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561,
    0xb7246e3a424dd2e0, 0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484,
    0xe99c7026b45f7e41, 0x3991d639835339f4, 0x9c845f8bbdf9283b, 0x1ff897ffde05980f,
    0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d, 0x7527bac7ebe5f17b,
    0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab,
};
// pi/2 in fixed point with 126 fraction bits.
constexpr u128 PIO2_FIXED = (static_cast<u128>(0x6487ed5110b4611aULL) << 64) | 0x62633145c06e0e68ULL;

constexpr double INVPIO2 = bits(0x3fe45f306dc9c883);  // 2/pi
constexpr double PIO2_1 = bits(0x3ff921fb54400000);   // first 33 bits of pi/2
constexpr double PIO2_1T = bits(0x3dd0b4611a626331);  // pi/2 - PIO2_1
constexpr double PIO2_2 = bits(0x3dd0b4611a600000);   // next 33 bits
constexpr double PIO2_2T = bits(0x3ba3198a2e037073);
constexpr double PIO2_3 = bits(0x3ba3198a2e000000);   // next 33 bits
constexpr double PIO2_3T = bits(0x397b839a252049c1);

// 64 digits of 2/pi starting at digit k (k >= 1); digits past the table are 0.
u64 two_over_pi_word(int k) {
    const int bit = k - 1;
    const int w = bit / 64;
    const int off = bit % 64;
    const u64 a = w < 19 ? TWO_OVER_PI[w] : 0;
    const u64 b = w + 1 < 19 ? TWO_OVER_PI[w + 1] : 0;
    return off == 0 ? a : (a << off) | (b >> (64 - off));
}

// Bits [pos, pos + 64) of a 256-bit number held as four limbs, low first.
u64 limbs_bits(const u64 (&v)[4], int pos) {
    const int w = pos / 64;
    const int off = pos % 64;
    const u64 a = w < 4 ? v[w] : 0;
    const u64 b = w + 1 < 4 ? v[w + 1] : 0;
    return off == 0 ? a : (a >> off) | (b << (64 - off));
}

// Large-argument reduction of a finite |x| >= 2^20 pi/2: x = n pi/2 + y0 + y1,
// with |y0 + y1| <= pi/4; returns n mod 4.
int rem_pio2_large(double x, double& y0, double& y1) {
    const u64 xb = to_bits(x) & 0x7fffffffffffffffULL;
    const int e = static_cast<int>(xb >> 52) - 1075;  // x = m 2^e
    const u64 m = (xb & 0x000fffffffffffffULL) | 0x0010000000000000ULL;
    // Digits of 2/pi before digit e - 1 only add multiples of 4.
    const int s = e - 1 > 1 ? e - 1 : 1;
    const u64 w2 = two_over_pi_word(s);        // most significant
    const u64 w1 = two_over_pi_word(s + 64);
    const u64 w0 = two_over_pi_word(s + 128);  // least significant
    // P = m * W, W the 192-bit window; x 2/pi = P / 2^sh (mod 4).
    u64 p[4];
    const u128 t0 = static_cast<u128>(m) * w0;
    const u128 t1 = static_cast<u128>(m) * w1 + static_cast<u64>(t0 >> 64);
    const u128 t2 = static_cast<u128>(m) * w2 + static_cast<u64>(t1 >> 64);
    p[0] = static_cast<u64>(t0);
    p[1] = static_cast<u64>(t1);
    p[2] = static_cast<u64>(t2);
    p[3] = static_cast<u64>(t2 >> 64);
    const int sh = s + 191 - e;
    int n = static_cast<int>(limbs_bits(p, sh) & 3);
    u128 f = (static_cast<u128>(limbs_bits(p, sh - 64)) << 64) | limbs_bits(p, sh - 128);
    bool negative = false;
    if (f >> 127) {  // fraction >= 1/2: round the quotient up
        n = (n + 1) & 3;
        f = ~f + 1;  // 2^128 - f
        negative = true;
    }
    // r = f pi/2, as a 128-bit fraction (r < 1).
    const u64 fh = static_cast<u64>(f >> 64), fl = static_cast<u64>(f);
    const u64 ph = static_cast<u64>(PIO2_FIXED >> 64), pl = static_cast<u64>(PIO2_FIXED);
    const u128 ll = static_cast<u128>(fl) * pl;
    const u128 lh = static_cast<u128>(fl) * ph;
    const u128 hl = static_cast<u128>(fh) * pl;
    const u128 hh = static_cast<u128>(fh) * ph;
    const u128 mid = (ll >> 64) + static_cast<u64>(lh) + static_cast<u64>(hl);
    const u128 top = hh + (lh >> 64) + (hl >> 64) + (mid >> 64);  // product >> 128
    // product has 254 fraction bits; r * 2^128 = product >> 126.
    const u128 r = (top << 2) | (static_cast<u128>(static_cast<u64>(mid)) >> 62);
    if (r == 0) {
        y0 = 0.0;
        y1 = 0.0;
    } else {
        const u64 rh = static_cast<u64>(r >> 64), rl = static_cast<u64>(r);
        const int lz = rh != 0 ? std::countl_zero(rh) : 64 + std::countl_zero(rl);
        const u128 norm = r << lz;  // top bit set
        const u64 hi53 = static_cast<u64>(norm >> 75);
        const u64 rest = static_cast<u64>(norm >> 11);
        // hi53 carries the value's top 53 bits, rest the next 64.
        const double hi = static_cast<double>(hi53) * pow2(-53 - lz);
        const double lo = static_cast<double>(rest) * pow2(-117 - lz);
        y0 = hi + lo;
        y1 = (hi - y0) + lo;
    }
    if (negative) {
        y0 = -y0;
        y1 = -y1;
    }
    if (x < 0) {
        y0 = -y0;
        y1 = -y1;
        n = (4 - n) & 3;
    }
    return n;
}

// x = n pi/2 + y0 + y1 with |y0 + y1| <= pi/4 (about); returns n mod 4.
// x is finite and |x| > pi/4.
int rem_pio2(double x, double& y0, double& y1) {
    const std::uint32_t ix = high_word(x) & 0x7fffffff;
    if (ix >= 0x413921fb) return rem_pio2_large(x, y0, y1);  // |x| >= 2^20 pi/2
    const double t = std::fabs(x);
    const int n = static_cast<int>(t * INVPIO2 + 0.5);
    const double fn = static_cast<double>(n);
    double r = t - fn * PIO2_1;
    double w = fn * PIO2_1T;
    const int j = static_cast<int>(ix >> 20);
    y0 = r - w;
    int i = j - static_cast<int>((high_word(y0) >> 20) & 0x7ff);
    if (i > 16) {  // cancellation: take 33 more bits of pi/2
        double u = r;
        w = fn * PIO2_2;
        r = u - w;
        w = fn * PIO2_2T - ((u - r) - w);
        y0 = r - w;
        i = j - static_cast<int>((high_word(y0) >> 20) & 0x7ff);
        if (i > 49) {
            u = r;
            w = fn * PIO2_3;
            r = u - w;
            w = fn * PIO2_3T - ((u - r) - w);
            y0 = r - w;
        }
    }
    y1 = (r - y0) - w;
    if (x < 0) {
        y0 = -y0;
        y1 = -y1;
        return (4 - (n & 3)) & 3;
    }
    return n & 3;
}

// sin(x + y) for |x + y| <= pi/4, y the tail of x; without a tail (an
// argument that needed no reduction) the shorter classic form.
double kernel_sin(double x, double y, bool tail) {
    constexpr double S1 = bits(0xbfc5555555555549);
    constexpr double S2 = bits(0x3f8111111110f8a6);
    constexpr double S3 = bits(0xbf2a01a019c161d5);
    constexpr double S4 = bits(0x3ec71de357b1fe7d);
    constexpr double S5 = bits(0xbe5ae5e68a2b9ceb);
    constexpr double S6 = bits(0x3de5d93a5acfd57c);
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (!tail) return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x + y| <= pi/4.
double kernel_cos(double x, double y) {
    constexpr double C1 = bits(0x3fa555555555554c);
    constexpr double C2 = bits(0xbf56c16c16c15177);
    constexpr double C3 = bits(0x3efa01a019cb1590);
    constexpr double C4 = bits(0xbe927e4f809c52ad);
    constexpr double C5 = bits(0x3e21ee9ebdb4b1c4);
    constexpr double C6 = bits(0xbda8fae9be8838d4);
    const double z = x * x;
    const double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double u = 1.0 - hz;
    return u + (((1.0 - u) - hz) + (z * r - x * y));
}

constexpr std::uint32_t PIO4_HIGH = 0x3fe921fb;  // high word of pi/4

}  // namespace

double sin(double x) {
    const std::uint32_t ix = high_word(x) & 0x7fffffff;
    if (ix <= PIO4_HIGH) {
        if (ix < 0x3e500000) return x;  // |x| < 2^-26
        return kernel_sin(x, 0.0, false);
    }
    if (ix >= 0x7ff00000) return x - x;  // inf or NaN
    double y0, y1;
    switch (rem_pio2(x, y0, y1)) {
        case 0: return kernel_sin(y0, y1, true);
        case 1: return kernel_cos(y0, y1);
        case 2: return -kernel_sin(y0, y1, true);
        default: return -kernel_cos(y0, y1);
    }
}

double cos(double x) {
    const std::uint32_t ix = high_word(x) & 0x7fffffff;
    if (ix <= PIO4_HIGH) {
        if (ix < 0x3e46a09e) return 1.0;  // |x| < 2^-27 sqrt(2)
        return kernel_cos(x, 0.0);
    }
    if (ix >= 0x7ff00000) return x - x;
    double y0, y1;
    switch (rem_pio2(x, y0, y1)) {
        case 0: return kernel_cos(y0, y1);
        case 1: return -kernel_sin(y0, y1, true);
        case 2: return -kernel_cos(y0, y1);
        default: return kernel_sin(y0, y1, true);
    }
}

// Single-precision sine: the double routine on the exactly widened argument,
// rounded once to single precision.
float sinf(float x) { return static_cast<float>(sin(static_cast<double>(x))); }

double acos(double x) {
    constexpr double PI = bits(0x400921fb54442d18);
    constexpr double PIO2_HI = bits(0x3ff921fb54442d18);
    constexpr double PIO2_LO = bits(0x3c91a62633145c07);
    constexpr double PS0 = bits(0x3fc5555555555555);
    constexpr double PS1 = bits(0xbfd4d61203eb6f7d);
    constexpr double PS2 = bits(0x3fc9c1550e884455);
    constexpr double PS3 = bits(0xbfa48228b5688f3b);
    constexpr double PS4 = bits(0x3f49efe07501b288);
    constexpr double PS5 = bits(0x3f023de10dfdf709);
    constexpr double QS1 = bits(0xc0033a271c8a2d4b);
    constexpr double QS2 = bits(0x40002ae59c598ac8);
    constexpr double QS3 = bits(0xbfe6066c1b8d0159);
    constexpr double QS4 = bits(0x3fb3b8c5b12e9282);
    const std::uint32_t hx = high_word(x);
    const std::uint32_t ix = hx & 0x7fffffff;
    if (ix >= 0x3ff00000) {  // |x| >= 1 or NaN
        const std::uint32_t lx = static_cast<std::uint32_t>(to_bits(x));
        if (((ix - 0x3ff00000) | lx) == 0) {  // |x| == 1
            if (static_cast<std::int32_t>(hx) > 0) return 0.0;
            return PI + 2.0 * PIO2_LO;
        }
        return (x - x) / (x - x);
    }
    if (ix < 0x3fe00000) {  // |x| < 0.5
        if (ix <= 0x3c600000) return PIO2_HI + PIO2_LO;  // |x| <= 2^-57
        const double z = x * x;
        const double p = z * (PS0 + z * (PS1 + z * (PS2 + z * (PS3 + z * (PS4 + z * PS5)))));
        const double q = 1.0 + z * (QS1 + z * (QS2 + z * (QS3 + z * QS4)));
        const double r = p / q;
        return PIO2_HI - (x - (PIO2_LO - x * r));
    }
    if (static_cast<std::int32_t>(hx) < 0) {  // x <= -0.5
        const double z = (1.0 + x) * 0.5;
        const double p = z * (PS0 + z * (PS1 + z * (PS2 + z * (PS3 + z * (PS4 + z * PS5)))));
        const double q = 1.0 + z * (QS1 + z * (QS2 + z * (QS3 + z * QS4)));
        const double s = std::sqrt(z);
        const double r = p / q;
        const double w = r * s - PIO2_LO;
        return PI - 2.0 * (s + w);
    }
    // x >= 0.5
    const double z = (1.0 - x) * 0.5;
    const double s = std::sqrt(z);
    const double df = clear_low(s);
    const double c = (z - df * df) / (s + df);
    const double p = z * (PS0 + z * (PS1 + z * (PS2 + z * (PS3 + z * (PS4 + z * PS5)))));
    const double q = 1.0 + z * (QS1 + z * (QS2 + z * (QS3 + z * QS4)));
    const double r = p / q;
    const double w = r * s + c;
    return 2.0 * (df + w);
}

double exp(double x) {
    constexpr double LN2_HI[2] = {bits(0x3fe62e42fee00000), bits(0xbfe62e42fee00000)};
    constexpr double LN2_LO[2] = {bits(0x3dea39ef35793c76), bits(0xbdea39ef35793c76)};
    constexpr double INVLN2 = bits(0x3ff71547652b82fe);
    constexpr double HALF[2] = {0.5, -0.5};
    constexpr double O_THRESHOLD = bits(0x40862e42fefa39ef);  // ln(DBL_MAX)
    constexpr double U_THRESHOLD = bits(0xc0874910d52d3051);  // below: result 0
    constexpr double P1 = bits(0x3fc555555555553e);
    constexpr double P2 = bits(0xbf66c16c16bebd93);
    constexpr double P3 = bits(0x3f11566aaf25de2c);
    constexpr double P4 = bits(0xbebbbd41c5d26bf1);
    constexpr double P5 = bits(0x3e66376972bea4d0);
    const std::uint32_t hx = high_word(x);
    const int xsb = static_cast<int>(hx >> 31);
    const std::uint32_t ix = hx & 0x7fffffff;

    if (ix >= 0x40862e42) {  // |x| >= 709.78 or NaN
        if (ix >= 0x7ff00000) {
            if (std::isnan(x)) return x + x;
            return xsb == 0 ? x : 0.0;
        }
        if (x > O_THRESHOLD) return std::numeric_limits<double>::infinity();
        if (x < U_THRESHOLD) return 0.0;
    }
    double hi = 0.0, lo = 0.0;
    int k = 0;
    if (ix > 0x3fd62e42) {  // |x| > ln2 / 2
        if (ix < 0x3ff0a2b2) {  // |x| < 1.5 ln2
            hi = x - LN2_HI[xsb];
            lo = LN2_LO[xsb];
            k = 1 - xsb - xsb;
        } else {
            k = static_cast<int>(INVLN2 * x + HALF[xsb]);
            const double t = static_cast<double>(k);
            hi = x - t * LN2_HI[0];
            lo = t * LN2_LO[0];
        }
        x = hi - lo;
    } else if (ix < 0x3e300000) {  // |x| < 2^-28
        return 1.0 + x;
    }
    const double t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0) return 1.0 - ((x * c) / (c - 2.0) - x);
    const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    if (k >= -1021) {
        if (k == 1024) return y * 2.0 * pow2(1023);
        return y * pow2(k);
    }
    return y * pow2(k + 1000) * pow2(-1000);
}

}  // namespace KRO_FMATH_NS
