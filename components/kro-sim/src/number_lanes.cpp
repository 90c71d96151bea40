#include "number_lanes.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "state_text.hpp"

#if defined(__x86_64__)
#if !defined(__clang__)
// GCC 12's AVX-512 headers trip these warnings on their own placeholders.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define KRO_LANES_AVX512 1
#endif

// The same steps as `detail::shortest_double` (scale-and-round with the
// table of scaled powers of ten, one candidate a digit shorter), then the
// 17 digits split in parallel lanes, for eight values per register. There
// is no 64 x 64 -> 128 multiply in these registers: the products come from
// four 32 x 32 -> 64 ones, or from 52 x 52 -> 104 multiply-adds (IFMA).
// With byte permutations (VBMI) the texts are then laid out in the
// registers too; otherwise one by one from the digits.

namespace kro_sim::text {

#ifdef KRO_LANES_AVX512

namespace {

#define KRO_LANES_TARGET gnu::target("avx512f,avx512bw,avx512dq")

using V = __m512i;

[[KRO_LANES_TARGET]] inline V set(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }

// floor(x / d) and x - floor(x / d) * d for x < 2^57, through a double
// quotient (off by at most one) and one correction each way.
[[KRO_LANES_TARGET]] inline void divide(V x, std::uint64_t d, V& quotient, V& remainder) {
    const __m512d qd = _mm512_roundscale_pd(_mm512_mul_pd(_mm512_cvtepu64_pd(x), _mm512_set1_pd(1.0 / static_cast<double>(d))),
                                            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    V q = _mm512_cvttpd_epu64(qd);
    V r = _mm512_sub_epi64(x, _mm512_mullo_epi64(q, set(d)));
    const __mmask8 under = _mm512_cmplt_epi64_mask(r, _mm512_setzero_si512());
    q = _mm512_mask_sub_epi64(q, under, q, set(1));
    r = _mm512_mask_add_epi64(r, under, r, set(d));
    const __mmask8 over = _mm512_cmpge_epi64_mask(r, set(d));
    q = _mm512_mask_add_epi64(q, over, q, set(1));
    r = _mm512_mask_sub_epi64(r, over, r, set(d));
    quotient = q;
    remainder = r;
}

// The products of 64-bit lanes, from four 32 x 32 -> 64 multiplies each.
struct Emulated {
    // The high 64 bits of a * b.
    [[KRO_LANES_TARGET]] static inline V high(V a, V b) {
        const V m32 = set(0xffffffffull);
        const V ah = _mm512_srli_epi64(a, 32), bh = _mm512_srli_epi64(b, 32);
        const V p00 = _mm512_mul_epu32(a, b);
        const V p01 = _mm512_mul_epu32(a, bh);
        const V p10 = _mm512_mul_epu32(ah, b);
        const V p11 = _mm512_mul_epu32(ah, bh);
        const V mid = _mm512_add_epi64(_mm512_add_epi64(_mm512_srli_epi64(p00, 32), _mm512_and_si512(p01, m32)),
                                       _mm512_and_si512(p10, m32));
        return _mm512_add_epi64(_mm512_add_epi64(p11, _mm512_srli_epi64(mid, 32)),
                                _mm512_add_epi64(_mm512_srli_epi64(p01, 32), _mm512_srli_epi64(p10, 32)));
    }
    // Both halves of a * b.
    [[KRO_LANES_TARGET]] static inline void wide(V a, V b, V& hi, V& lo) {
        hi = high(a, b);
        lo = _mm512_mullo_epi64(a, b);
    }
    // x / 10^8 and its remainder for x < 2^57.
    [[KRO_LANES_TARGET]] static inline void divide_e8(V x, V& quotient, V& remainder) {
        divide(x, 100000000, quotient, remainder);
    }
};

#define KRO_FUSED_TARGET gnu::target("avx512f,avx512bw,avx512dq,avx512ifma")

// The same products from 52 x 52 -> 104 multiply-adds: with a and b split
// at bit 52, a * b = L0 + L1 2^52 + L2 2^104 with L0 < 2^52, L1 < 3 2^52.
struct Fused {
    static constexpr std::uint64_t M52 = (1ull << 52) - 1;
    // L1 and L2 (L0 only adds to the low half).
    [[KRO_FUSED_TARGET]] static inline void middle_top(V a, V b, V& l1, V& l2) {
        const V a0 = _mm512_and_si512(a, set(M52)), a1 = _mm512_srli_epi64(a, 52);
        const V b0 = _mm512_and_si512(b, set(M52)), b1 = _mm512_srli_epi64(b, 52);
        const V zero = _mm512_setzero_si512();
        l1 = _mm512_madd52hi_epu64(_mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, a1, b0), a0, b1), a0, b0);
        l2 = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(_mm512_madd52hi_epu64(zero, a1, b0), a0, b1), a1, b1);
    }
    [[KRO_FUSED_TARGET]] static inline V high(V a, V b) {
        V l1, l2;
        middle_top(a, b, l1, l2);
        return _mm512_add_epi64(_mm512_slli_epi64(l2, 40), _mm512_srli_epi64(l1, 12));
    }
    [[KRO_FUSED_TARGET]] static inline void wide(V a, V b, V& hi, V& lo) {
        V l1, l2;
        middle_top(a, b, l1, l2);
        hi = _mm512_add_epi64(_mm512_slli_epi64(l2, 40), _mm512_srli_epi64(l1, 12));
        const V l0 = _mm512_madd52lo_epu64(_mm512_setzero_si512(), _mm512_and_si512(a, set(M52)),
                                           _mm512_and_si512(b, set(M52)));
        lo = _mm512_add_epi64(l0, _mm512_slli_epi64(l1, 52));
    }
    // x / 10^8 is x * ceil(2^90 / 10^8) / 2^90 for x < 2^57 (the error
    // stays below 2^-33 < 10^-8).
    [[KRO_FUSED_TARGET]] static inline void divide_e8(V x, V& quotient, V& remainder) {
        quotient = _mm512_srli_epi64(high(x, set(0xabcc77118461cefdull)), 26);
        remainder = _mm512_sub_epi64(x, _mm512_mul_epu32(quotient, set(100000000)));
    }
};

// cp * g / 2^127 rounded to odd.
template <class Mul>
[[KRO_LANES_TARGET]] inline V round_to_odd(V g1, V g0, V cp) {
    const V mask63 = set(0x7fffffffffffffffull);
    const V x1 = Mul::high(g0, cp);
    V y0, y1;
    Mul::wide(g1, cp, y1, y0);
    const V z = _mm512_add_epi64(_mm512_srli_epi64(y0, 1), x1);
    const V vbp = _mm512_add_epi64(y1, _mm512_srli_epi64(z, 63));
    const V sticky = _mm512_srli_epi64(_mm512_add_epi64(_mm512_and_si512(z, mask63), mask63), 63);
    return _mm512_or_si512(vbp, sticky);
}

// The eight ASCII digits of each lane's v < 10^8, the first in the lowest
// byte: halves, quarters and digits split in 32- and 16-bit elements.
[[KRO_LANES_TARGET]] inline V eight_digits(V v) {
    const V q = _mm512_srli_epi64(_mm512_mul_epu32(v, set(3518437209ull)), 45);  // v / 10000
    const V r = _mm512_sub_epi64(v, _mm512_mul_epu32(q, set(10000)));
    V y = _mm512_or_si512(q, _mm512_slli_epi64(r, 32));
    V z = _mm512_srli_epi32(_mm512_mullo_epi32(y, _mm512_set1_epi32(10486)), 20);  // / 100
    y = _mm512_or_si512(z, _mm512_slli_epi32(_mm512_sub_epi32(y, _mm512_mullo_epi32(z, _mm512_set1_epi32(100))), 16));
    z = _mm512_srli_epi16(_mm512_mullo_epi16(y, _mm512_set1_epi16(103)), 10);  // / 10
    y = _mm512_or_si512(z, _mm512_slli_epi16(_mm512_sub_epi16(y, _mm512_mullo_epi16(z, _mm512_set1_epi16(10))), 8));
    return _mm512_add_epi64(y, set(0x3030303030303030ull));
}

// The shortest digits of each lane: significand (possibly with trailing
// zeros) times 10^exponent, and its 17 digits as in `DigitLanes`.
struct DigitVectors {
    V significand, exponent, first, middle, last;
};

// (Helpers of other targets than their callers' are inlined by `flatten`
// on the outermost function.)
template <class Mul>
[[KRO_LANES_TARGET]] inline DigitVectors digit_vectors(const double (&v)[DIGIT_LANES]) {
    constexpr std::uint64_t C_MIN = 1ull << 52;
    const V bits = _mm512_and_si512(_mm512_castpd_si512(_mm512_loadu_pd(v)), set(0x7fffffffffffffffull));  // |v|
    const V c = _mm512_or_si512(_mm512_and_si512(bits, set(C_MIN - 1)), set(C_MIN));
    const V q = _mm512_sub_epi64(_mm512_srli_epi64(bits, 52), set(1075));
    const __mmask8 even = _mm512_cmpneq_epi64_mask(c, set(C_MIN));
    const V ql = _mm512_mullo_epi64(q, set(661971961083ull));
    const V k = _mm512_mask_blend_epi64(even, _mm512_srai_epi64(_mm512_sub_epi64(ql, set(274743187321ull)), 41),
                                        _mm512_srai_epi64(ql, 41));
    const V minus_k = _mm512_sub_epi64(_mm512_setzero_si512(), k);
    const V h = _mm512_add_epi64(
        _mm512_add_epi64(q, _mm512_srai_epi64(_mm512_mullo_epi64(minus_k, set(913124641741ull)), 38)), set(2));
    const V at = _mm512_slli_epi64(minus_k, 1);
    const auto* table = reinterpret_cast<const long long*>(detail::SCALED_TENS.data());
    const V g1 = _mm512_i64gather_epi64(at, table, 8);
    const V g0 = _mm512_i64gather_epi64(_mm512_add_epi64(at, set(1)), table, 8);
    const V out_bit = _mm512_and_si512(c, set(1));
    const V cb = _mm512_slli_epi64(c, 2);
    const V cbr = _mm512_add_epi64(cb, set(2));
    const V cbl = _mm512_sub_epi64(cb, _mm512_mask_blend_epi64(even, set(1), set(2)));
    const V vb = round_to_odd<Mul>(g1, g0, _mm512_sllv_epi64(cb, h));
    const V vbl = round_to_odd<Mul>(g1, g0, _mm512_sllv_epi64(cbl, h));
    const V vbr = round_to_odd<Mul>(g1, g0, _mm512_sllv_epi64(cbr, h));

    const V s = _mm512_srli_epi64(vb, 2);
    const V t = _mm512_add_epi64(s, set(1));
    const V s10 = _mm512_srli_epi64(Mul::high(s, set(0xcccccccccccccccdull)), 3);
    const V sp10 = _mm512_mullo_epi64(s10, set(10));
    const V tp10 = _mm512_add_epi64(sp10, set(10));
    const V low = _mm512_add_epi64(vbl, out_bit);
    const __mmask8 upin = _mm512_cmple_epu64_mask(low, _mm512_slli_epi64(sp10, 2));
    const __mmask8 wpin = _mm512_cmple_epu64_mask(_mm512_add_epi64(_mm512_slli_epi64(tp10, 2), out_bit), vbr);
    const __mmask8 uin = _mm512_cmple_epu64_mask(low, _mm512_slli_epi64(s, 2));
    const __mmask8 win = _mm512_cmple_epu64_mask(_mm512_add_epi64(_mm512_slli_epi64(t, 2), out_bit), vbr);
    const V cmp = _mm512_sub_epi64(vb, _mm512_slli_epi64(_mm512_add_epi64(s, t), 1));
    const __mmask8 s_even = _mm512_testn_epi64_mask(s, set(1));
    const __mmask8 closer_s = static_cast<__mmask8>(_mm512_cmplt_epi64_mask(cmp, _mm512_setzero_si512()) |
                                                    (_mm512_cmpeq_epi64_mask(cmp, _mm512_setzero_si512()) & s_even));
    const auto one_in = static_cast<__mmask8>(uin ^ win);
    const auto pick_s = static_cast<__mmask8>((one_in & uin) | (~one_in & closer_s));
    const V same_length = _mm512_mask_blend_epi64(pick_s, t, s);
    const auto shorter = static_cast<__mmask8>(upin ^ wpin);
    const V short_one = _mm512_mask_add_epi64(s10, static_cast<__mmask8>(~upin), s10, set(1));
    const V sig = _mm512_mask_blend_epi64(shorter, same_length, short_one);
    const V exponent = _mm512_mask_add_epi64(k, shorter, k, set(1));

    V top, bottom, first, middle;
    Mul::divide_e8(sig, top, bottom);  // top < 10^9
    // top < 2^30: top / 10^8 is top * ceil(2^58 / 10^8) / 2^58 (the error
    // stays below 2^-28 < 10^-8).
    first = _mm512_srli_epi64(_mm512_mul_epu32(top, set(2882303762ull)), 58);
    middle = _mm512_sub_epi64(top, _mm512_mul_epu32(first, set(100000000)));
    return {sig, exponent, _mm512_add_epi64(first, set('0')), eight_digits(middle), eight_digits(bottom)};
}

[[KRO_LANES_TARGET, gnu::flatten]] void lanes_avx512(const double (&v)[DIGIT_LANES], DigitLanes& out) {
    const DigitVectors d = digit_vectors<Emulated>(v);
    _mm512_storeu_si512(out.significand, d.significand);
    _mm512_storeu_si512(out.exponent, d.exponent);
    _mm512_storeu_si512(out.first, d.first);
    _mm512_storeu_si512(out.middle, d.middle);
    _mm512_storeu_si512(out.last, d.last);
}

#define KRO_TEXTS_TARGET gnu::target("avx512f,avx512bw,avx512dq,avx512cd,avx512vbmi,avx512ifma")

// The texts of eight lanes, each laid out in 32 bytes by one byte
// permutation of its digits: returns the lanes this cannot give (whole
// numbers whose digits stop before the point), left for the caller.
[[KRO_TEXTS_TARGET, gnu::flatten]] unsigned texts_avx512(const double (&v)[DIGIT_LANES],
                                                         char* const (&out)[DIGIT_LANES],
                                                         std::size_t (&len)[DIGIT_LANES]) {
    constexpr std::uint64_t ZEROS = 0x3030303030303030ull;
    const V zero = _mm512_setzero_si512(), one = set(1);
    const DigitVectors d = digit_vectors<Fused>(v);
    // The leading '0' digits: the scaled value has 16 or 17 digits, the
    // one a digit shorter 15 or 16. The trailing ones are the zero bytes
    // at the top of the last 16 (the earlier digit is the lower byte).
    const V zm = _mm512_xor_si512(d.middle, set(ZEROS)), zl = _mm512_xor_si512(d.last, set(ZEROS));
    V lead = _mm512_maskz_mov_epi64(_mm512_cmplt_epu64_mask(d.significand, set(1000000000000000ull)), one);
    lead = _mm512_mask_add_epi64(lead, _mm512_cmplt_epu64_mask(d.significand, set(10000000000000000ull)), lead, one);
    const __mmask8 last_zero = _mm512_cmpeq_epi64_mask(zl, zero);
    const V lzl = _mm512_srli_epi64(_mm512_lzcnt_epi64(zl), 3);
    const V trailing = _mm512_mask_add_epi64(lzl, last_zero, lzl, _mm512_srli_epi64(_mm512_lzcnt_epi64(zm), 3));
    const V nd = _mm512_sub_epi64(set(17), lead);
    const V n = _mm512_sub_epi64(nd, trailing);
    const V point = _mm512_add_epi64(nd, d.exponent);  // digits before the decimal point
    const V sign = _mm512_srli_epi64(_mm512_castpd_si512(_mm512_loadu_pd(v)), 63);
    // Below 1e-4 (up to 61 zeros after the point): d.ddde-N, the digits
    // laid out as those of a plain number with one before the point.
    const __mmask8 scientific = _mm512_cmplt_epi64_mask(point, set(static_cast<std::uint64_t>(-3)));
    const auto fraction = static_cast<__mmask8>(_mm512_cmple_epi64_mask(point, zero) & ~scientific);  // "0.000ddd"
    const V two_minus_point = _mm512_sub_epi64(set(2), point);
    const __mmask8 one_digit = _mm512_cmpeq_epi64_mask(n, one);
    const V e_at = _mm512_add_epi64(sign, _mm512_mask_blend_epi64(one_digit, _mm512_add_epi64(n, one), one));
    const V e = _mm512_maskz_sub_epi64(scientific, one, point);  // the exponent's magnitude (else 0)
    const V tens = _mm512_srli_epi64(_mm512_mullo_epi64(e, set(205)), 11);
    const V ones = _mm512_sub_epi64(e, _mm512_mullo_epi64(tens, set(10)));
    const __mmask8 two_digits = _mm512_cmpge_epi64_mask(e, set(10));

    // Lengths: sign + "0." + zeros + digits, digits + "." + digits,
    // digits + ".0", or up to 'e' + "-" + one or two digits.
    V length = _mm512_mask_blend_epi64(_mm512_cmplt_epi64_mask(point, n), _mm512_add_epi64(point, set(2)),
                                       _mm512_add_epi64(n, one));
    length = _mm512_mask_add_epi64(length, fraction, two_minus_point, n);
    length = _mm512_mask_add_epi64(_mm512_add_epi64(length, sign), scientific, e_at,
                                   _mm512_mask_add_epi64(set(3), two_digits, set(3), one));
    _mm512_storeu_si512(len, length);

    // Per lane: the index shift from output byte to digit (less one, plus
    // 32 in odd lanes: where their digits sit in the pair) and the one to
    // the exponent's bytes, and as bit masks over the output bytes the ones
    // after the point, the leading zeros, the sign, the point and the
    // exponent's.
    const V odd = _mm512_set_epi64(32, 0, 32, 0, 32, 0, 32, 0);
    V shift = _mm512_add_epi64(_mm512_sub_epi64(lead, _mm512_add_epi64(sign, one)), odd);
    shift = _mm512_mask_add_epi64(shift, fraction, shift, _mm512_sub_epi64(point, one));
    const V e_shift = _mm512_sub_epi64(_mm512_add_epi64(set(17), odd), e_at);
    const V shifts = _mm512_or_si512(_mm512_and_si512(shift, set(0xff)),
                                     _mm512_slli_epi64(_mm512_and_si512(e_shift, set(0xff)), 8));
    const V dot = _mm512_add_epi64(sign, _mm512_mask_blend_epi64(fraction | scientific, point, one));
    const V zeros_end = _mm512_maskz_add_epi64(fraction, sign, two_minus_point);
    const V dot_bit = _mm512_maskz_sllv_epi64(static_cast<__mmask8>(~(scientific & one_digit)), one, dot);
    alignas(32) std::uint64_t after[DIGIT_LANES / 2], zeros[DIGIT_LANES / 2], signs[DIGIT_LANES / 2],
        dots[DIGIT_LANES / 2], exps[DIGIT_LANES / 2];
    _mm256_store_si256(reinterpret_cast<__m256i*>(after),
                       _mm512_cvtepi64_epi32(_mm512_sub_epi64(zero, _mm512_add_epi64(dot_bit, dot_bit))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(zeros),
                       _mm512_cvtepi64_epi32(_mm512_sub_epi64(_mm512_sllv_epi64(one, zeros_end), one)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(signs), _mm512_cvtepi64_epi32(sign));
    _mm256_store_si256(reinterpret_cast<__m256i*>(dots), _mm512_cvtepi64_epi32(dot_bit));
    _mm256_store_si256(reinterpret_cast<__m256i*>(exps),
                       _mm512_cvtepi64_epi32(_mm512_maskz_sllv_epi64(scientific, set(15), e_at)));
    // The masks are read back from memory: one load each, where taking
    // them out of the vectors would be two steps.
    asm volatile("" : : "r"(after), "r"(zeros), "r"(signs), "r"(dots), "r"(exps) : "memory");

    // A pair of lanes' digits, each in 32 bytes: the last 16 at 0..15, '0'
    // at 16 (the ".0" of a whole number with 17 digits), "e-" and the
    // exponent's digits at 17..20, the first digit at the byte before the
    // lane's (wrapping).
    const V exponent_digits = _mm512_add_epi64(_mm512_mask_blend_epi64(two_digits, ones, tens),
                                               _mm512_slli_epi64(ones, 8));
    const V with_first = _mm512_or_si512(
        _mm512_or_si512(set(0x303030'3030'2d65'30ull), _mm512_slli_epi64(exponent_digits, 24)),
        _mm512_slli_epi64(d.first, 56));
    const __m512i at = _mm512_set_epi8(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                       12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 31, 30, 29, 28, 27, 26, 25, 24, 23,
                                       22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                       0);
    const V lane_b = _mm512_set_epi64(0x0808080808080808ll, 0x0808080808080808ll, 0x0808080808080808ll,
                                      0x0808080808080808ll, 0, 0, 0, 0);  // the pair's second lane
#pragma GCC unroll 4
    for (int p = 0; p < DIGIT_LANES / 2; ++p) {
        const long long a = 2 * p, b = 2 * p + 1;
        const V digits = _mm512_mask_permutexvar_epi64(
            _mm512_permutex2var_epi64(d.middle, _mm512_set_epi64(0, 0, 8 + b, b, 0, 0, 8 + a, a), d.last), 0xcc,
            _mm512_set_epi64(a, b, 0, 0, b, a, 0, 0), with_first);
        const V from = _mm512_add_epi8(lane_b, _mm512_set1_epi8(static_cast<char>(16 * p)));
        const V p_shift = _mm512_permutexvar_epi8(from, shifts);
        const V p_e_shift = _mm512_permutexvar_epi8(_mm512_add_epi8(from, _mm512_set1_epi8(1)), shifts);
        V index = _mm512_add_epi8(at, p_shift);
        index = _mm512_mask_sub_epi8(index, _cvtu64_mask64(after[p]), index, _mm512_set1_epi8(1));
        index = _mm512_mask_add_epi8(index, _cvtu64_mask64(exps[p]), at, p_e_shift);
        V t = _mm512_permutexvar_epi8(index, digits);
        t = _mm512_mask_mov_epi8(t, _cvtu64_mask64(zeros[p]), _mm512_set1_epi8('0'));
        t = _mm512_mask_mov_epi8(t, _cvtu64_mask64(signs[p]), _mm512_set1_epi8('-'));
        t = _mm512_mask_mov_epi8(t, _cvtu64_mask64(dots[p]), _mm512_set1_epi8('.'));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[a]), _mm512_castsi512_si256(t));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[b]), _mm512_extracti64x4_epi64(t, 1));
    }
    return _mm512_cmpgt_epi64_mask(point, nd);
}

bool detect_texts() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512ifma");
}

bool detect() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq");
}

}  // namespace

bool has_digit_lanes() {
    static const bool yes = detect();
    return yes;
}

bool has_lane_texts() {
    static const bool yes = detect_texts();
    return yes;
}

void digit_lanes(const double (&v)[DIGIT_LANES], DigitLanes& out) { lanes_avx512(v, out); }

#else

bool has_digit_lanes() { return false; }
bool has_lane_texts() { return false; }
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

}  // namespace

void format_digit_lanes(const double (&v)[DIGIT_LANES], char* const (&out)[DIGIT_LANES],
                        std::size_t (&len)[DIGIT_LANES]) {
    if (!has_digit_lanes()) {
        for (int j = 0; j < DIGIT_LANES; ++j) len[j] = format_number_fast(out[j], v[j]);
        return;
    }
    DigitLanes d;
    digit_lanes(v, d);
    for (int j = 0; j < DIGIT_LANES; ++j) {
        len[j] = lane_text(out[j], d, j, std::signbit(v[j]));
        if (len[j] == 0) [[unlikely]]
            len[j] = format_number_fast(out[j], v[j]);
    }
}

void format_plain_lanes(const double (&v)[DIGIT_LANES], char* const (&out)[DIGIT_LANES],
                        std::size_t (&len)[DIGIT_LANES]) {
#ifdef KRO_LANES_AVX512
    if (has_lane_texts()) {
        for (unsigned rest = texts_avx512(v, out, len); rest != 0; rest &= rest - 1) {
            const int j = std::countr_zero(rest);
            len[j] = format_number_fast(out[j], v[j]);
        }
        return;
    }
#endif
    format_digit_lanes(v, out, len);
}

}  // namespace kro_sim::text
