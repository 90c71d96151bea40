#include "number_lanes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "state_text.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define KRO_LANES_X86 1
#endif

// The same steps as `detail::shortest_double` (scale-and-round with the
// table of scaled powers of ten, one candidate a digit shorter), then the
// 17 digits split in parallel lanes, four values per register. AVX2 has no
// 64 x 64 -> 128 multiply: the products come from four 32 x 32 -> 64 ones.
// The texts are then laid out one by one from the digits.

namespace kro_sim::text {

#ifdef KRO_LANES_X86

namespace {

#define KRO_LANES_TARGET gnu::target("avx2")

using V = __m256i;

[[KRO_LANES_TARGET]] inline V set(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }

// The high 64 bits of a * b.
[[KRO_LANES_TARGET]] inline V high(V a, V b) {
    const V m32 = set(0xffffffffull);
    const V ah = _mm256_srli_epi64(a, 32), bh = _mm256_srli_epi64(b, 32);
    const V p00 = _mm256_mul_epu32(a, b);
    const V p01 = _mm256_mul_epu32(a, bh);
    const V p10 = _mm256_mul_epu32(ah, b);
    const V p11 = _mm256_mul_epu32(ah, bh);
    const V mid = _mm256_add_epi64(_mm256_add_epi64(_mm256_srli_epi64(p00, 32), _mm256_and_si256(p01, m32)),
                                   _mm256_and_si256(p10, m32));
    return _mm256_add_epi64(_mm256_add_epi64(p11, _mm256_srli_epi64(mid, 32)),
                            _mm256_add_epi64(_mm256_srli_epi64(p01, 32), _mm256_srli_epi64(p10, 32)));
}

// The low 64 bits of a * b.
[[KRO_LANES_TARGET]] inline V low(V a, V b) {
    const V cross = _mm256_add_epi64(_mm256_mul_epu32(a, _mm256_srli_epi64(b, 32)),
                                     _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b));
    return _mm256_add_epi64(_mm256_mul_epu32(a, b), _mm256_slli_epi64(cross, 32));
}

// x >> s with the sign copied in.
template <int S>
[[KRO_LANES_TARGET]] inline V shift_signed(V x) {
    const V m = set(1ull << (63 - S));
    return _mm256_sub_epi64(_mm256_xor_si256(_mm256_srli_epi64(x, S), m), m);
}

// a <= b, for values below 2^63.
[[KRO_LANES_TARGET]] inline V at_most(V a, V b) { return _mm256_xor_si256(_mm256_cmpgt_epi64(a, b), set(~0ull)); }

// cp * g / 2^127 rounded to odd.
[[KRO_LANES_TARGET]] inline V round_to_odd(V g1, V g0, V cp) {
    const V mask63 = set(0x7fffffffffffffffull);
    const V x1 = high(g0, cp);
    const V y1 = high(g1, cp), y0 = low(g1, cp);
    const V z = _mm256_add_epi64(_mm256_srli_epi64(y0, 1), x1);
    const V vbp = _mm256_add_epi64(y1, _mm256_srli_epi64(z, 63));
    const V sticky = _mm256_srli_epi64(_mm256_add_epi64(_mm256_and_si256(z, mask63), mask63), 63);
    return _mm256_or_si256(vbp, sticky);
}

// The eight ASCII digits of each lane's v < 10^8, the first in the lowest
// byte: halves, quarters and digits split in 32- and 16-bit elements.
[[KRO_LANES_TARGET]] inline V eight_digits(V v) {
    const V q = _mm256_srli_epi64(_mm256_mul_epu32(v, set(3518437209ull)), 45);  // v / 10000
    const V r = _mm256_sub_epi64(v, _mm256_mul_epu32(q, set(10000)));
    V y = _mm256_or_si256(q, _mm256_slli_epi64(r, 32));
    V z = _mm256_srli_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(10486)), 20);  // / 100
    y = _mm256_or_si256(z, _mm256_slli_epi32(_mm256_sub_epi32(y, _mm256_mullo_epi32(z, _mm256_set1_epi32(100))), 16));
    z = _mm256_srli_epi16(_mm256_mullo_epi16(y, _mm256_set1_epi16(103)), 10);  // / 10
    y = _mm256_or_si256(z, _mm256_slli_epi16(_mm256_sub_epi16(y, _mm256_mullo_epi16(z, _mm256_set1_epi16(10))), 8));
    return _mm256_add_epi64(y, set(0x3030303030303030ull));
}

// Four lanes of `digit_lanes` from v, into out at lane `at`.
[[KRO_LANES_TARGET]] inline void lanes4(const double* v, DigitLanes& out, int at) {
    constexpr std::uint64_t C_MIN = 1ull << 52;
    const V bits = _mm256_and_si256(_mm256_castpd_si256(_mm256_loadu_pd(v)), set(0x7fffffffffffffffull));  // |v|
    const V c = _mm256_or_si256(_mm256_and_si256(bits, set(C_MIN - 1)), set(C_MIN));
    const V q = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), set(1075));
    const V power_of_two = _mm256_cmpeq_epi64(c, set(C_MIN));  // the gap below is half the one above
    // q * 661971961083 from 32-bit halves of the constant (q is small).
    const V ql = _mm256_add_epi64(_mm256_mul_epi32(q, set(546997499)),
                                  _mm256_slli_epi64(_mm256_mul_epi32(q, set(154)), 32));
    const V k = shift_signed<41>(_mm256_sub_epi64(ql, _mm256_and_si256(power_of_two, set(274743187321ull))));
    const V minus_k = _mm256_sub_epi64(_mm256_setzero_si256(), k);  // 0 to 76
    const V log2 = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(minus_k, set(2591574989ull)),
                                                      _mm256_slli_epi64(_mm256_mul_epu32(minus_k, set(212)), 32)),
                                     38);  // floor(-k log2 10)
    const V h = _mm256_add_epi64(_mm256_add_epi64(q, log2), set(2));
    const V at2 = _mm256_slli_epi64(minus_k, 1);
    const auto* table = reinterpret_cast<const long long*>(detail::SCALED_TENS.data());
    const V g1 = _mm256_i64gather_epi64(table, at2, 8);
    const V g0 = _mm256_i64gather_epi64(table + 1, at2, 8);
    const V out_bit = _mm256_and_si256(c, set(1));
    const V cb = _mm256_slli_epi64(c, 2);
    const V cbr = _mm256_add_epi64(cb, set(2));
    const V cbl = _mm256_sub_epi64(cb, _mm256_blendv_epi8(set(2), set(1), power_of_two));
    const V vb = round_to_odd(g1, g0, _mm256_sllv_epi64(cb, h));
    const V vbl = round_to_odd(g1, g0, _mm256_sllv_epi64(cbl, h));
    const V vbr = round_to_odd(g1, g0, _mm256_sllv_epi64(cbr, h));

    const V s = _mm256_srli_epi64(vb, 2);
    const V t = _mm256_add_epi64(s, set(1));
    const V s10 = _mm256_srli_epi64(high(s, set(0xcccccccccccccccdull)), 3);
    const V sp10 = _mm256_add_epi64(_mm256_slli_epi64(s10, 3), _mm256_slli_epi64(s10, 1));
    const V tp10 = _mm256_add_epi64(sp10, set(10));
    const V lo = _mm256_add_epi64(vbl, out_bit);
    const V upin = at_most(lo, _mm256_slli_epi64(sp10, 2));
    const V wpin = at_most(_mm256_add_epi64(_mm256_slli_epi64(tp10, 2), out_bit), vbr);
    const V uin = at_most(lo, _mm256_slli_epi64(s, 2));
    const V win = at_most(_mm256_add_epi64(_mm256_slli_epi64(t, 2), out_bit), vbr);
    const V cmp = _mm256_sub_epi64(vb, _mm256_slli_epi64(_mm256_add_epi64(s, t), 1));
    const V s_even = _mm256_cmpeq_epi64(_mm256_and_si256(s, set(1)), _mm256_setzero_si256());
    const V closer_s = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), cmp),
                                       _mm256_and_si256(_mm256_cmpeq_epi64(cmp, _mm256_setzero_si256()), s_even));
    const V one_in = _mm256_xor_si256(uin, win);
    const V pick_s = _mm256_or_si256(_mm256_and_si256(one_in, uin), _mm256_andnot_si256(one_in, closer_s));
    const V same_length = _mm256_blendv_epi8(t, s, pick_s);
    const V shorter = _mm256_xor_si256(upin, wpin);
    const V short_one = _mm256_sub_epi64(s10, _mm256_xor_si256(upin, set(~0ull)));  // s10 + 1 unless upin
    const V sig = _mm256_blendv_epi8(same_length, short_one, shorter);
    const V exponent = _mm256_sub_epi64(k, shorter);

    // sig / 10^8 is sig * ceil(2^90 / 10^8) / 2^90 for sig < 2^57 (the
    // error stays below 2^-33 < 10^-8); top < 10^9 < 2^30: top / 10^8 is
    // top * ceil(2^58 / 10^8) / 2^58 (the error stays below 2^-28).
    const V top = _mm256_srli_epi64(high(sig, set(0xabcc77118461cefdull)), 26);
    const V bottom = _mm256_sub_epi64(sig, _mm256_mul_epu32(top, set(100000000)));
    const V first = _mm256_srli_epi64(_mm256_mul_epu32(top, set(2882303762ull)), 58);
    const V middle = _mm256_sub_epi64(top, _mm256_mul_epu32(first, set(100000000)));
    _mm256_store_si256(reinterpret_cast<V*>(out.significand + at), sig);
    _mm256_store_si256(reinterpret_cast<V*>(out.exponent + at), exponent);
    _mm256_store_si256(reinterpret_cast<V*>(out.first + at), _mm256_add_epi64(first, set('0')));
    _mm256_store_si256(reinterpret_cast<V*>(out.middle + at), eight_digits(middle));
    _mm256_store_si256(reinterpret_cast<V*>(out.last + at), eight_digits(bottom));
}

[[KRO_LANES_TARGET]] void lanes_avx2(const double (&v)[DIGIT_LANES], DigitLanes& out) {
    lanes4(v, out, 0);
    lanes4(v + 4, out, 4);
}

}  // namespace

bool has_digit_lanes() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

void digit_lanes(const double (&v)[DIGIT_LANES], DigitLanes& out) { lanes_avx2(v, out); }

#else

bool has_digit_lanes() { return false; }
void digit_lanes(const double (&)[DIGIT_LANES], DigitLanes&) {}

#endif

namespace {

// Lane j's text at o, or 0 where this form cannot give it (a whole number
// whose digits stop before the decimal point). Below 1e16 the plain form
// is the one with at most three zeros after the point.
std::size_t lane_text(char* const o, const DigitLanes& d, int j, bool negative) {
    constexpr std::uint64_t ZEROS = 0x3030303030303030ull;
    const int nd = detail::digit_count(d.significand[j]);
    const int point = nd + static_cast<int>(d.exponent[j]);  // digits before the decimal point
    // The trailing '0' digits are zero bytes at the top of the last 16.
    const std::uint64_t zlast = d.last[j] ^ ZEROS, zmiddle = d.middle[j] ^ ZEROS;
    const int tz = (zlast != 0 ? std::countl_zero(zlast) : 64 + std::countl_zero(zmiddle)) >> 3;
    const detail::Digits17 digits{static_cast<char>(d.first[j]),
                                  d.middle[j] | (static_cast<unsigned __int128>(d.last[j]) << 64)};
    return detail::text_of_digits(o, digits, nd, nd - tz, point, negative, point >= -3);
}

// The same for the plain forms with the point among or after the digits,
// or "0." and up to three zeros before them, from the digits laid out in
// memory (no shifts of the digits' words); the others as `lane_text`.
std::size_t lane_text_plain(char* o, const DigitLanes& d, int j, bool negative) {
    constexpr std::uint64_t ZEROS = 0x3030303030303030ull;
    const int nd = detail::digit_count(d.significand[j]);
    const int point = nd + static_cast<int>(d.exponent[j]);
    if (point < -3 || point > nd) [[unlikely]]
        return lane_text(o, d, j, negative);
    const std::uint64_t zlast = d.last[j] ^ ZEROS, zmiddle = d.middle[j] ^ ZEROS;
    const int n = nd - ((zlast != 0 ? std::countl_zero(zlast) : 64 + std::countl_zero(zmiddle)) >> 3);
    // The 17 digits, then '0's.
    char digits[17 + 32];
    digits[0] = static_cast<char>(d.first[j]);
    std::memcpy(digits + 1, &d.middle[j], 8);
    std::memcpy(digits + 9, &d.last[j], 8);
    std::memcpy(digits + 17, "00000000000000000000000000000000", 32);
    const char* s = digits + 17 - nd;
    char* const o0 = o;
    *o = '-';
    o += negative ? 1 : 0;
    if (point <= 0) {
        std::memcpy(o, "0.000", 5);
        std::memcpy(o + 2 - point, s, 32);
        return static_cast<std::size_t>(o - o0 + 2 - point + n);
    }
    // The digits, then the point and the digits after it written over
    // them; a whole number gets ".0" from the '0's past its digits.
    std::memcpy(o, s, 32);
    o[point] = '.';
    std::memcpy(o + point + 1, s + point, 16);
    return static_cast<std::size_t>(o - o0 + std::max(n, point + 1) + 1);
}

}  // namespace

void format_plain_lanes(const double (&v)[DIGIT_LANES], char* const (&out)[DIGIT_LANES],
                        std::size_t (&len)[DIGIT_LANES]) {
    if (!has_digit_lanes()) {
        for (int j = 0; j < DIGIT_LANES; ++j) len[j] = format_number_fast(out[j], v[j]);
        return;
    }
    DigitLanes d;
    digit_lanes(v, d);
    for (int j = 0; j < DIGIT_LANES; ++j) {
        len[j] = lane_text_plain(out[j], d, j, std::signbit(v[j]));
        if (len[j] == 0) [[unlikely]]
            len[j] = format_number_fast(out[j], v[j]);
    }
}

}  // namespace kro_sim::text
