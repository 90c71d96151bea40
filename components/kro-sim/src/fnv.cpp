#include "fnv.hpp"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#define KRO_FNV_X86 1
#endif

// The block path. One step is h' = (h ^ b) * P. As b only touches the low
// byte, h ^ b = h + d with d = (l ^ b) - l, l the low byte of h, so after n
// bytes h_n = h_0 * P^n + sum d_i * P^(n - i): given every d_i the rest is
// a polynomial that can be evaluated in parallel. The d_i need the low
// bytes l_i, which follow their own chain l' = 179 * (l ^ b) mod 256 (179
// is P's low byte). Bit k of 179 * x is x_k XOR a function of x's lower
// bits, so bit plane k of the l_i is a prefix XOR over 64 positions at
// once once the planes below it are known: eight prefix XORs and a small
// adder circuit per 64 bytes replace 64 dependent multiplies. Each 512-byte
// superblock's d_i are summed against a table of their weights
// P^(512 - i) cut into signed 16-bit limbs (pairwise multiply-adds; each
// 32-bit lane sums 32 pairs of at most 2^23, exactly), and one superblock
// steps to the next with P^512. It needs AVX2 and PCLMUL.

namespace kro_sim::fnv {

namespace {

#ifdef KRO_FNV_X86

constexpr std::uint64_t power(std::uint64_t e) {
    std::uint64_t r = 1;
    for (std::uint64_t i = 0; i < e; ++i) r *= PRIME;
    return r;
}

constexpr std::uint64_t Q512 = power(512);

// Bit i of the result is the XOR of bits 0..i: a carry-less product with
// all ones.
[[gnu::target("pclmul")]] inline std::uint64_t prefix_xor(std::uint64_t e) {
    const __m128i r = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(e)), _mm_set1_epi64x(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(r));
}

inline std::uint64_t majority(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return (a & b) | (c & (a | b)); }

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

// The low-byte planes of N 64-byte blocks in a row: L[n][k] bit i is bit
// k of the low byte of the state before byte i of block n. in[k] is all
// ones when bit k of the low byte before the blocks is set, and becomes
// the same for the byte after them. Worked out plane by plane: plane k of
// a block waits only for plane k of the block before (through in[k]) and
// the planes below it, so the blocks' chains overlap.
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

// `count` superblocks from p: the planes of each 64-byte block, their low
// bytes put back together, and the d values summed against the limbs.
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

#endif

}  // namespace

bool has_block_path() {
#ifdef KRO_FNV_X86
    static const bool yes = detect_avx2();
    return yes;
#else
    return false;
#endif
}

std::uint64_t update_blocks(std::uint64_t h, const unsigned char* p, std::size_t n) {
#ifdef KRO_FNV_X86
    if (has_block_path()) {
        const std::size_t count = n / 512;
        h = superblocks_avx2(h, p, count);
        p += count * 512;
        n -= count * 512;
    }
#endif
    return update_bytewise(h, p, n);
}

std::uint64_t update(std::uint64_t h, const unsigned char* p, std::size_t n) {
    if (n < 512 || !has_block_path()) return update_bytewise(h, p, n);
    return update_blocks(h, p, n);
}

}  // namespace kro_sim::fnv
