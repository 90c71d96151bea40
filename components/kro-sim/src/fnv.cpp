#include "fnv.hpp"

#include <array>

#if defined(__x86_64__)
#if !defined(__clang__)
// GCC 12's AVX-512 headers trip these warnings on their own placeholders.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define KRO_FNV_AVX512 1
#endif

// The block path. One step is h' = (h ^ b) * P. As b only touches the low
// byte, h ^ b = h + d with d = (l ^ b) - l, l the low byte of h, so after n
// bytes h_n = h_0 * P^n + sum d_i * P^(n - i): given every d_i the rest is
// a polynomial that can be evaluated in parallel. The d_i need the low
// bytes l_i, which follow their own chain l' = 179 * (l ^ b) mod 256 (179
// is P's low byte). Bit k of 179 * x is x_k XOR a function of x's lower
// bits, so bit plane k of the l_i is a prefix XOR over 64 positions at
// once once the planes below it are known: eight prefix XORs and a small
// adder circuit per 64 bytes replace 64 dependent multiplies. The 512-byte
// path sums each superblock's d_i against a table of their weights
// P^(512 - i) cut into signed 16-bit limbs (multiply-adds of 16-bit pairs,
// no widening to 64 bits) and steps from one superblock to the next with
// P^512.

namespace kro_sim::fnv {

namespace {

constexpr std::uint64_t power(std::uint64_t e) {
    std::uint64_t r = 1;
    for (std::uint64_t i = 0; i < e; ++i) r *= PRIME;
    return r;
}

constexpr std::uint64_t Q = power(64);

// POWERS[p] = P^(64 - p): the weight of position p's d within a block.
constexpr std::array<std::uint64_t, 64> POWERS = [] {
    std::array<std::uint64_t, 64> a{};
    for (std::size_t p = 0; p < 64; ++p) a[p] = power(64 - p);
    return a;
}();

#ifdef KRO_FNV_AVX512

#define KRO_FNV_TARGET gnu::target("pclmul,avx512f,avx512bw,avx512dq")

// Bit i of the result is the XOR of bits 0..i: a carry-less product with
// all ones.
[[gnu::target("pclmul")]] inline std::uint64_t prefix_xor(std::uint64_t e) {
    const __m128i r = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(e)), _mm_set1_epi64x(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(r));
}

inline std::uint64_t majority(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return (a & b) | (c & (a | b)); }

// The low-byte planes of one 64-byte block: L[k] bit i is bit k of the low
// byte of the state before byte i. in[k] is all ones when bit k of the low
// byte before the block is set, and becomes the same for the byte after
// it; each plane only waits for its own bit of the block before.
[[gnu::target("pclmul")]] inline void low_planes(const std::uint64_t (&B)[8], std::uint64_t (&in)[8], std::uint64_t (&L)[8]) {
    std::uint64_t X[8];
    std::uint64_t ca = 0, cb = 0, cc = 0;  // carries of x + 2x, + 16x, + 32x
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const std::uint64_t t1 = k >= 1 ? X[k - 1] : 0;
        const std::uint64_t t2 = k >= 4 ? X[k - 4] : 0;
        const std::uint64_t t3 = k >= 5 ? X[k - 5] : 0;
        const std::uint64_t t4 = k >= 7 ? X[k - 7] : 0;
        const std::uint64_t c = t1 ^ ca ^ t2 ^ cb ^ t3 ^ cc ^ t4;  // bit k of 179x, less x_k
        const std::uint64_t incl = prefix_xor(B[k] ^ c);
        L[k] = (incl << 1) ^ in[k];
        X[k] = L[k] ^ B[k];
        in[k] ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(incl) >> 63);
        const std::uint64_t s1 = X[k] ^ t1 ^ ca;
        const std::uint64_t s2 = s1 ^ t2 ^ cb;
        const std::uint64_t nca = majority(X[k], t1, ca);
        const std::uint64_t ncb = majority(s1, t2, cb);
        const std::uint64_t ncc = majority(s2, t3, cc);
        ca = nca;
        cb = ncb;
        cc = ncc;
    }
}

// Horner step of one 64-byte block: acc[m] lane i takes position 8m + i's
// d = (l ^ b) - l after multiplying by P^64.
[[KRO_FNV_TARGET]] inline void add_block(__m512i (&acc)[8], __m512i l, __m512i v) {
    const __m512i q = _mm512_set1_epi64(static_cast<long long>(Q));
    const __m512i x = _mm512_xor_si512(l, v);
    // d widened to 16 bits and then to 64.
    const __m512i d0 = _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(x)),
                                        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(l)));
    const __m512i d1 = _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(x, 1)),
                                        _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(l, 1)));
    const __m512i d[8] = {
        _mm512_cvtepi16_epi64(_mm512_castsi512_si128(d0)),
        _mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d0, 1)),
        _mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d0, 2)),
        _mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d0, 3)),
        _mm512_cvtepi16_epi64(_mm512_castsi512_si128(d1)),
        _mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d1, 1)),
        _mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d1, 2)),
        _mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d1, 3)),
    };
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) acc[m] = _mm512_add_epi64(_mm512_mullo_epi64(acc[m], q), d[m]);
}

// The accumulators' lanes weighted by their positions' powers, summed with
// wrap-around.
[[KRO_FNV_TARGET]] inline std::uint64_t weighted_sum(const __m512i (&acc)[8]) {
    alignas(64) std::uint64_t lanes[8];
    std::uint64_t sum = 0;
    for (int m = 0; m < 8; ++m) {
        _mm512_store_si512(lanes, _mm512_mullo_epi64(acc[m], _mm512_loadu_si512(POWERS.data() + 8 * m)));
        for (const std::uint64_t v : lanes) sum += v;
    }
    return sum;
}

[[KRO_FNV_TARGET]] std::uint64_t blocks_avx512(std::uint64_t h, const unsigned char* p, std::size_t blocks) {
    std::uint64_t in[8];
    for (int k = 0; k < 8; ++k) in[k] = 0 - ((h >> k) & 1u);
    __m512i acc[8];
    for (auto& a : acc) a = _mm512_setzero_si512();
    std::uint64_t pn = 1;
    for (std::size_t blk = 0; blk < blocks; ++blk, p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        std::uint64_t B[8], L[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) B[k] = _mm512_test_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(1 << k)));
        low_planes(B, in, L);
        __m512i l = _mm512_setzero_si512();
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) l = _mm512_mask_add_epi8(l, L[k], l, _mm512_set1_epi8(static_cast<char>(1 << k)));
        add_block(acc, l, v);
        pn *= Q;
    }
    return h * pn + weighted_sum(acc);
}

#define KRO_FNV_WIDE_TARGET gnu::target("pclmul,avx512f,avx512bw,avx512dq,avx512vbmi,avx512vnni,gfni,vpclmulqdq")

constexpr std::uint64_t Q512 = power(512);

// The weight P^(512 - p) of position p of a superblock as four signed
// 16-bit limbs (sum of limb m * 2^(16m) wraps to it), laid out as the
// accumulate step reads them: block j, limb m, even or odd positions, then
// the 32 positions of that parity.
alignas(64) constexpr std::array<std::int16_t, 8 * 4 * 2 * 32> LIMBS = [] {
    std::array<std::uint64_t, 512> w{};
    std::uint64_t pw = 1;
    for (std::size_t p = 512; p-- > 0;) {
        pw *= PRIME;
        w[p] = pw;
    }
    std::array<std::int16_t, 8 * 4 * 2 * 32> a{};
    for (std::size_t p = 0; p < 512; ++p) {
        std::uint64_t r = w[p];
        for (std::size_t m = 0; m < 4; ++m) {
            const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(r & 0xffff));
            a[((p / 64 * 4 + m) * 2 + p % 2) * 32 + p % 64 / 2] = s;
            r = (r - static_cast<std::uint64_t>(static_cast<std::int64_t>(s))) >> 16;
        }
    }
    return a;
}();

// 8x8 transpose of the qwords of r[0..7] (r[j] lane k <-> r[k] lane j).
[[KRO_FNV_WIDE_TARGET]] inline void transpose_qwords(__m512i (&r)[8]) {
#pragma GCC unroll 3
    for (int s = 4; s >= 1; s /= 2) {
        alignas(64) long long lo[8], hi[8];
        for (int c = 0; c < 8; ++c) {
            lo[c] = (c & s) == 0 ? c : 8 + (c - s);
            hi[c] = (c & s) == 0 ? c + s : 8 + c;
        }
        const __m512i ilo = _mm512_load_si512(lo), ihi = _mm512_load_si512(hi);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            if (i & s) continue;
            const __m512i a = r[i], b = r[i + s];
            r[i] = _mm512_permutex2var_epi64(a, ilo, b);
            r[i + s] = _mm512_permutex2var_epi64(a, ihi, b);
        }
    }
}

// Within each qword, bytes as rows of an 8x8 bit matrix, transposed: byte k
// of the result holds bit k of the eight bytes, the first byte in bit 0.
[[KRO_FNV_WIDE_TARGET]] inline __m512i transpose_bits(__m512i v) {
    const __m512i reverse = _mm512_set_epi8(
        56, 57, 58, 59, 60, 61, 62, 63, 48, 49, 50, 51, 52, 53, 54, 55, 40, 41, 42, 43, 44, 45, 46, 47, 32, 33, 34, 35,
        36, 37, 38, 39, 24, 25, 26, 27, 28, 29, 30, 31, 16, 17, 18, 19, 20, 21, 22, 23, 8, 9, 10, 11, 12, 13, 14, 15,
        0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i bits = _mm512_set1_epi64(0x8040201008040201ll);
    return _mm512_gf2p8affine_epi64_epi8(bits, _mm512_permutexvar_epi8(reverse, v), 0);
}

// Byte 8k + q of the result is byte 8q + k of v: within each 64-byte value,
// the 8x8 matrix of bytes transposed.
[[KRO_FNV_WIDE_TARGET]] inline __m512i transpose_bytes(__m512i v) {
    const __m512i index = _mm512_set_epi8(63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45,
                                          37, 29, 21, 13, 5, 60, 52, 44, 36, 28, 20, 12, 4, 59, 51, 43, 35, 27, 19,
                                          11, 3, 58, 50, 42, 34, 26, 18, 10, 2, 57, 49, 41, 33, 25, 17, 9, 1, 56, 48,
                                          40, 32, 24, 16, 8, 0);
    return _mm512_permutexvar_epi8(index, v);
}

// Bit i of each qword becomes the XOR of its bits 0..i.
[[KRO_FNV_WIDE_TARGET]] inline __m512i prefix_xor_lanes(__m512i e) {
    const __m512i ones = _mm512_set1_epi64(-1);
    const __m512i even = _mm512_clmulepi64_epi128(e, ones, 0x00);
    const __m512i odd = _mm512_clmulepi64_epi128(e, ones, 0x01);
    return _mm512_unpacklo_epi64(even, odd);
}

[[KRO_FNV_WIDE_TARGET]] inline __m512i xor3(__m512i a, __m512i b, __m512i c) {
    return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}
[[KRO_FNV_WIDE_TARGET]] inline __m512i majority3(__m512i a, __m512i b, __m512i c) {
    return _mm512_ternarylogic_epi64(a, b, c, 0xe8);
}

// One 512-byte superblock in flight: its planes and the state of the
// circuit across them.
struct Flight {
    __m512i t[8];
    __m512i ca, cb, cc;
};

// Loads a superblock and turns it into planes: t[k] lane j is plane k of
// the j-th 64-byte block.
[[KRO_FNV_WIDE_TARGET]] inline void load_planes(Flight& f, const unsigned char* p) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        f.t[j] = transpose_bytes(transpose_bits(_mm512_loadu_si512(p + 64 * j)));  // qword k: plane k of block j
    }
    transpose_qwords(f.t);
    f.ca = f.cb = f.cc = _mm512_setzero_si512();
}

// Plane k of the low bytes: t[k] becomes plane k of x = l ^ b, l the low
// byte before each byte, and in_k the carry into the next superblock.
template <int K>
[[KRO_FNV_WIDE_TARGET]] inline void plane(Flight& f, unsigned& in_k) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i B = f.t[K];
    const __m512i t1 = K >= 1 ? f.t[K >= 1 ? K - 1 : 0] : zero;
    const __m512i t2 = K >= 4 ? f.t[K >= 4 ? K - 4 : 0] : zero;
    const __m512i t3 = K >= 5 ? f.t[K >= 5 ? K - 5 : 0] : zero;
    const __m512i t4 = K >= 7 ? f.t[0] : zero;
    const __m512i c = xor3(xor3(t1, f.ca, t2), xor3(f.cb, t3, f.cc), t4);  // bit k of 179x, less x_k
    const __m512i incl = prefix_xor_lanes(_mm512_xor_si512(B, c));
    // The lanes' parities as mask bits, their prefix XOR over the lanes
    // below with the carry in: the lanes whose plane flips.
    unsigned par = _cvtmask8_u32(_mm512_movepi64_mask(incl));
    par ^= par << 1;
    par ^= par << 2;
    par ^= par << 4;
    const auto flip = static_cast<__mmask8>((par << 1) ^ in_k);
    in_k ^= 0xffu & (0u - ((par >> 7) & 1u));
    const __m512i base = _mm512_xor_si512(_mm512_slli_epi64(incl, 1), B);
    const __m512i X = _mm512_mask_xor_epi64(base, flip, base, _mm512_set1_epi64(-1));
    f.t[K] = X;
    const __m512i s1 = xor3(X, t1, f.ca);
    const __m512i s2 = xor3(s1, t2, f.cb);
    const __m512i nca = majority3(X, t1, f.ca);
    const __m512i ncb = majority3(s1, t2, f.cb);
    const __m512i ncc = majority3(s2, t3, f.cc);
    f.ca = nca;
    f.cb = ncb;
    f.cc = ncc;
}

// Adds a superblock's d values, weighted by their positions, to the
// accumulators after multiplying them by P^512. d = x - l fits 16 bits;
// each 32-bit lane sums 32 products of at most 2^23, exactly.
[[KRO_FNV_WIDE_TARGET]] inline void accumulate(Flight& f, const unsigned char* p, __m512i& acc) {
    transpose_qwords(f.t);  // t[j] qword k: plane k of block j's x
    const __m512i low = _mm512_set1_epi16(0xff);
    __m512i sum[8];  // limb m, even or odd positions
    for (auto& s : sum) s = _mm512_setzero_si512();
    const auto* w = reinterpret_cast<const __m512i*>(LIMBS.data());
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const __m512i x = transpose_bits(transpose_bytes(f.t[j]));
        const __m512i l = _mm512_xor_si512(x, _mm512_loadu_si512(p + 64 * j));
        const __m512i even = _mm512_sub_epi16(_mm512_and_si512(x, low), _mm512_and_si512(l, low));
        const __m512i odd = _mm512_sub_epi16(_mm512_srli_epi16(x, 8), _mm512_srli_epi16(l, 8));
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
            sum[2 * m] = _mm512_dpwssd_epi32(sum[2 * m], even, _mm512_load_si512(w + (j * 4 + m) * 2));
            sum[2 * m + 1] = _mm512_dpwssd_epi32(sum[2 * m + 1], odd, _mm512_load_si512(w + (j * 4 + m) * 2 + 1));
        }
    }
    __m512i total = _mm512_mullo_epi64(acc, _mm512_set1_epi64(static_cast<long long>(Q512)));
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) {
        const __m512i s = _mm512_add_epi32(sum[2 * m], sum[2 * m + 1]);
        const __m512i q = _mm512_add_epi64(_mm512_srai_epi64(_mm512_slli_epi64(s, 32), 32), _mm512_srai_epi64(s, 32));
        total = _mm512_add_epi64(total, _mm512_slli_epi64(q, 16 * m));
    }
    acc = total;
}

// Plane K of several superblocks in turn: each waits only for the one
// before's carry of the same plane, so their chains overlap.
template <int K, class... F>
[[KRO_FNV_WIDE_TARGET]] inline void planes(unsigned (&in)[8], F&... f) {
    (plane<K>(f, in[K]), ...);
    if constexpr (K < 7) planes<K + 1>(in, f...);
}

// As many superblocks from p as flights given, one after another.
template <class... F>
[[KRO_FNV_WIDE_TARGET]] inline void run(const unsigned char* p, unsigned (&in)[8], __m512i& acc, F&... f) {
    std::size_t i = 0;
    (load_planes(f, p + 512 * i++), ...);
    planes<0>(in, f...);
    i = 0;
    (accumulate(f, p + 512 * i++, acc), ...);
}

// 512 bytes at a time, three at once: lane j of plane k holds bit k of the
// bytes of the j-th 64-byte block, and the prefix XOR runs over the lanes
// as well.
[[KRO_FNV_WIDE_TARGET]] std::uint64_t superblocks(std::uint64_t h, const unsigned char* p, std::size_t count) {
    unsigned in[8];  // per plane: all eight lanes set where the low byte's bit k is set
    for (int k = 0; k < 8; ++k) in[k] = 0xffu & (0u - static_cast<unsigned>((h >> k) & 1u));
    __m512i acc = _mm512_setzero_si512();
    Flight a, b, c;
    std::size_t sb = 0;
    for (; sb + 3 <= count; sb += 3, p += 1536) run(p, in, acc, a, b, c);
    if (count - sb == 2)
        run(p, in, acc, a, b);
    else if (count - sb == 1)
        run(p, in, acc, a);
    std::uint64_t pn = 1;
    for (std::size_t i = 0; i < count; ++i) pn *= Q512;
    // The lanes summed with wrap-around (the compiler's reduction adds
    // signed values).
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, acc);
    std::uint64_t sum = 0;
    for (const std::uint64_t v : lanes) sum += v;
    return h * pn + sum;
}

// The AVX2 path, 512 bytes at a time: the planes of each 64-byte block as
// in `blocks_avx512`, their low bytes put back together, and the d values
// summed against the superblock's weights cut into signed 16-bit limbs
// (pairwise multiply-adds; each 32-bit lane sums 32 pairs of at most 2^23,
// exactly), then stepped with P^512.
#define KRO_FNV_AVX2_TARGET gnu::target("pclmul,avx2")

// Limb m of the weight P^(512 - p) of position p = 64j + 16q + t, at
// ((j * 4 + q) * 4 + m) * 16 + t.
alignas(32) constexpr std::array<std::int16_t, 8 * 4 * 4 * 16> LIMBS_AVX2 = [] {
    std::array<std::uint64_t, 512> w{};
    std::uint64_t pw = 1;
    for (std::size_t p = 512; p-- > 0;) {
        pw *= PRIME;
        w[p] = pw;
    }
    std::array<std::int16_t, 8 * 4 * 4 * 16> a{};
    for (std::size_t p = 0; p < 512; ++p) {
        std::uint64_t r = w[p];
        for (std::size_t m = 0; m < 4; ++m) {
            const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(r & 0xffff));
            a[(p / 16 * 4 + m) * 16 + p % 16] = s;
            r = (r - static_cast<std::uint64_t>(static_cast<std::int64_t>(s))) >> 16;
        }
    }
    return a;
}();

// `low_planes` of N blocks in a row, plane by plane: plane k of a block
// waits only for plane k of the block before (through in[k]) and the
// planes below it, so the blocks' chains overlap.
template <int N>
[[gnu::target("pclmul")]] inline void low_planes_n(const std::uint64_t (&B)[N][8], std::uint64_t (&in)[8],
                                                   std::uint64_t (&L)[N][8]) {
    std::uint64_t X[N][8];
    std::uint64_t ca[N] = {}, cb[N] = {}, cc[N] = {};
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 8
        for (int n = 0; n < N; ++n) {
            const std::uint64_t t1 = k >= 1 ? X[n][k - 1] : 0;
            const std::uint64_t t2 = k >= 4 ? X[n][k - 4] : 0;
            const std::uint64_t t3 = k >= 5 ? X[n][k - 5] : 0;
            const std::uint64_t t4 = k >= 7 ? X[n][k - 7] : 0;
            const std::uint64_t c = t1 ^ ca[n] ^ t2 ^ cb[n] ^ t3 ^ cc[n] ^ t4;
            const std::uint64_t incl = prefix_xor(B[n][k] ^ c);
            L[n][k] = (incl << 1) ^ in[k];
            X[n][k] = L[n][k] ^ B[n][k];
            in[k] ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(incl) >> 63);
            const std::uint64_t s1 = X[n][k] ^ t1 ^ ca[n];
            const std::uint64_t s2 = s1 ^ t2 ^ cb[n];
            const std::uint64_t nca = majority(X[n][k], t1, ca[n]);
            const std::uint64_t ncb = majority(s1, t2, cb[n]);
            const std::uint64_t ncc = majority(s2, t3, cc[n]);
            ca[n] = nca;
            cb[n] = ncb;
            cc[n] = ncc;
        }
    }
}

// The 32 bytes of positions 32h .. 32h + 31 from the planes: byte i holds
// bit i of each plane.
[[KRO_FNV_AVX2_TARGET]] inline __m256i bytes_of_planes(const std::uint64_t (&L)[8], int half) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                            3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    __m256i out = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const auto m = static_cast<std::uint32_t>(L[k] >> (32 * half));
        const __m256i b = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), spread);
        const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(b, select), select);
        out = _mm256_or_si256(out, _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(1 << k))));
    }
    return out;
}

constexpr int AVX2_RUN = 2;  // blocks whose planes are worked out together (2 measured best of 1, 2, 4)

[[KRO_FNV_AVX2_TARGET]] std::uint64_t superblocks_avx2(std::uint64_t h, const unsigned char* p, std::size_t count) {
    std::uint64_t in[8];
    for (int k = 0; k < 8; ++k) in[k] = 0 - ((h >> k) & 1u);
    const auto* w = reinterpret_cast<const __m256i*>(LIMBS_AVX2.data());
    std::uint64_t acc = 0;
    for (std::size_t sb = 0; sb < count; ++sb, p += 512) {
        __m256i sum[4];  // per limb
        for (auto& s : sum) s = _mm256_setzero_si256();
        for (int j0 = 0; j0 < 8; j0 += AVX2_RUN) {
            __m256i v[AVX2_RUN][2];
            std::uint64_t B[AVX2_RUN][8], L[AVX2_RUN][8];
#pragma GCC unroll 8
            for (int n = 0; n < AVX2_RUN; ++n) {
                const unsigned char* b = p + 64 * (j0 + n);
                v[n][0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
                v[n][1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32));
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k) {
                    const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(v[n][0], 7 - k)));
                    const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(v[n][1], 7 - k)));
                    B[n][k] = lo | std::uint64_t{hi} << 32;
                }
            }
            low_planes_n<AVX2_RUN>(B, in, L);
#pragma GCC unroll 8
            for (int n = 0; n < AVX2_RUN; ++n) {
                const int j = j0 + n;
#pragma GCC unroll 2
                for (int half = 0; half < 2; ++half) {
                    const __m256i l = bytes_of_planes(L[n], half);
                    const __m256i x = _mm256_xor_si256(l, v[n][half]);
                    const __m256i d[2] = {
                        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(x)),
                                         _mm256_cvtepu8_epi16(_mm256_castsi256_si128(l))),
                        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(x, 1)),
                                         _mm256_cvtepu8_epi16(_mm256_extracti128_si256(l, 1))),
                    };
#pragma GCC unroll 2
                    for (int q = 0; q < 2; ++q) {
                        const __m256i* limbs = w + (j * 4 + half * 2 + q) * 4;
#pragma GCC unroll 4
                        for (int m = 0; m < 4; ++m)
                            sum[m] = _mm256_add_epi32(sum[m], _mm256_madd_epi16(d[q], _mm256_load_si256(limbs + m)));
                    }
                }
            }
        }
        __m256i total = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
            const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(sum[m])),
                                                  _mm256_cvtepi32_epi64(_mm256_extracti128_si256(sum[m], 1)));
            total = _mm256_add_epi64(total, _mm256_slli_epi64(wide, 16 * m));
        }
        alignas(32) std::uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
        acc = acc * Q512 + (lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    }
    std::uint64_t pn = 1;
    for (std::size_t i = 0; i < count; ++i) pn *= Q512;
    return h * pn + acc;
}

bool detect_avx2() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx2"); }

bool detect_wide() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni") &&
           __builtin_cpu_supports("gfni") &&
           __builtin_cpu_supports("vpclmulqdq");
}

bool detect() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
}

#endif

}  // namespace

static bool detect_cached() {
#ifdef KRO_FNV_AVX512
    static const bool yes = detect();
    return yes;
#else
    return false;
#endif
}

static bool has_avx2_path() {
#ifdef KRO_FNV_AVX512
    static const bool yes = detect_avx2();
    return yes;
#else
    return false;
#endif
}

bool has_block_path() {
#ifdef KRO_FNV_AVX512
    static const bool yes = detect() || has_avx2_path();
    return yes;
#else
    return false;
#endif
}

std::uint64_t update_blocks(std::uint64_t h, const unsigned char* p, std::size_t n) {
#ifdef KRO_FNV_AVX512
    static const bool wide = detect_wide();
    if (wide) {
        const std::size_t count = n / 512;
        h = superblocks(h, p, count);
        p += count * 512;
        n -= count * 512;
    } else if (has_avx2_path()) {
        const std::size_t count = n / 512;
        h = superblocks_avx2(h, p, count);
        p += count * 512;
        n -= count * 512;
    }
    if (detect_cached()) {
        const std::size_t blocks = n / 64;
        h = blocks_avx512(h, p, blocks);
        p += blocks * 64;
        n -= blocks * 64;
    }
#endif
    return update_bytewise(h, p, n);
}

std::uint64_t update(std::uint64_t h, const unsigned char* p, std::size_t n) {
    if (n < 256 || !has_block_path()) return update_bytewise(h, p, n);
    return update_blocks(h, p, n);
}

}  // namespace kro_sim::fnv
