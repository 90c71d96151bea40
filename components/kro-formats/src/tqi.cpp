#include "kro_formats/tqi.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>
#include <numbers>

#include "tqi_tables.hpp"

namespace kro_formats {
namespace tgq::detail {
namespace {

std::uint32_t code_value(std::string_view bits) {
    std::uint32_t v = 0;
    for (char c : bits) v = (v << 1) | (c == '1' ? 1u : 0u);
    return v;
}

// Marks every `width`-bit index that starts with `bits`.
template <class Entry, std::size_t N>
void fill_prefix(std::array<Entry, N>& table, unsigned width, std::string_view bits, Entry e) {
    const unsigned len = static_cast<unsigned>(bits.size());
    const std::uint32_t first = code_value(bits) << (width - len);
    const std::uint32_t count = 1u << (width - len);
    for (std::uint32_t k = 0; k < count; ++k) table[first + k] = e;
}

std::array<AcEntry, 65536> build_ac_table() {
    std::array<AcEntry, 65536> t{};
    fill_prefix(
        t, 16, END_OF_BLOCK_CODE,
        AcEntry{AcKind::EndOfBlock, 0, 0, static_cast<std::uint8_t>(END_OF_BLOCK_CODE.size())});
    fill_prefix(t, 16, ESCAPE_CODE,
                AcEntry{AcKind::Escape, 0, 0, static_cast<std::uint8_t>(ESCAPE_CODE.size())});
    for (const RunLevelCode& c : RUN_LEVEL_CODES)
        fill_prefix(
            t, 16, c.bits,
            AcEntry{AcKind::RunLevel, c.run, c.level, static_cast<std::uint8_t>(c.bits.size())});
    return t;
}

// First code in ascending size order that matches the leading bits.
std::array<DcEntry, 256> build_dc_table(const std::array<std::string_view, 9>& codes) {
    std::array<DcEntry, 256> t{};
    for (std::size_t s = codes.size(); s-- > 0;)
        fill_prefix(
            t, 8, codes[s],
            DcEntry{static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(codes[s].size())});
    return t;
}

std::array<std::uint8_t, 64> build_zigzag() {
    std::array<std::uint8_t, 64> z{};
    int r = 0, c = 0;
    for (int i = 0; i < 64; ++i) {
        z[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r * 8 + c);
        if ((r + c) % 2 == 0) {  // moving up and right
            if (c == 7)
                ++r;
            else if (r == 0)
                ++c;
            else {
                --r;
                ++c;
            }
        } else {  // moving down and left
            if (r == 7)
                ++c;
            else if (c == 0)
                ++r;
            else {
                ++r;
                --c;
            }
        }
    }
    return z;
}

using Basis = std::array<std::array<double, 8>, 8>;  // [u][x]

Basis build_basis() {
    Basis t{};
    for (int u = 0; u < 8; ++u) {
        const double cu = u == 0 ? std::sqrt(1.0 / 8.0) : 0.5;
        for (int x = 0; x < 8; ++x)
            t[static_cast<std::size_t>(u)][static_cast<std::size_t>(x)] =
                cu * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
    }
    return t;
}

const Basis& basis() {
    static const Basis t = build_basis();
    return t;
}

}  // namespace

const std::array<AcEntry, 65536>& ac_table() {
    static const std::array<AcEntry, 65536> t = build_ac_table();
    return t;
}

const std::array<DcEntry, 256>& dc_table(bool chroma) {
    static const std::array<DcEntry, 256> luma = build_dc_table(DC_LUMA_CODES);
    static const std::array<DcEntry, 256> chrom = build_dc_table(DC_CHROMA_CODES);
    return chroma ? chrom : luma;
}

const std::array<std::uint8_t, 64>& zigzag() {
    static const std::array<std::uint8_t, 64> z = build_zigzag();
    return z;
}

}  // namespace tgq::detail

namespace {

using namespace tgq::detail;

// MPEG-1 default intra quantiser matrix, row-major.
constexpr std::array<std::int32_t, 64> INTRA_MATRIX = {
    8,  16, 19, 22, 26, 27, 29, 34,  //
    16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38,  //
    22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48,  //
    26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69,  //
    27, 29, 35, 38, 46, 56, 69, 83,
};

constexpr std::size_t HEADER_SIZE = 8;
// Fewest bits a macroblock can take: four luma blocks of a 3-bit DC and an
// end of block, two chroma blocks of a 2-bit DC and an end of block.
constexpr std::uint64_t MIN_MACROBLOCK_BITS = 4 * 5 + 2 * 4;
// Planes up to this many bytes are cheap to allocate for a picture that
// then fails.
constexpr std::uint64_t LARGE_PLANES = std::uint64_t{1} << 20;

// The stream's 32-bit little-endian words read most significant bit first;
// bits past the last whole word read as zero.
class BitReader {
public:
    explicit BitReader(Bytes stream) : stream_(stream), words_(stream.size() / 4) {}

    std::uint64_t pos = 0;
    std::uint64_t total_bits() const { return static_cast<std::uint64_t>(words_) * 32; }

    // The next n (1 to 32) bits without moving.
    std::uint32_t peek(unsigned n) const {
        const std::uint64_t j = pos / 32;
        const unsigned off = static_cast<unsigned>(pos % 32);
        std::uint64_t window;
        if (j + 1 < words_) {
            // Two whole words: the first little-endian word is the high half.
            std::uint64_t pair;
            std::memcpy(&pair, stream_.data() + j * 4, 8);
            if constexpr (std::endian::native == std::endian::big) pair = std::byteswap(pair);
            window = std::rotl(pair, 32);
        } else {
            window = (std::uint64_t{word(j)} << 32) | word(j + 1);
        }
        return static_cast<std::uint32_t>((window << off) >> (64 - n));
    }
    std::uint32_t read(unsigned n) {
        const std::uint32_t v = peek(n);
        pos += n;
        return v;
    }

private:
    std::uint32_t word(std::uint64_t j) const {
        if (j >= words_) return 0;
        const std::uint8_t* p = stream_.data() + j * 4;
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    }

    Bytes stream_;
    std::uint64_t words_;
};

// Rounds half away from zero and holds the result to 0..255. Holding first
// gives the same byte and leaves a non-negative value, whose fraction is exact.
template <class F>
std::uint8_t round_to_byte(F c) {
    const F held = std::min(std::max(c, F(0)), F(255));
    const int whole = static_cast<int>(held);
    return static_cast<std::uint8_t>(whole + (held - static_cast<F>(whole) >= F(0.5) ? 1 : 0));
}

struct BlockTarget {
    std::uint8_t* plane;
    std::size_t stride;
};

using Coefficients = std::array<double, 64>;  // row-major

// Coefficients kept from block to block: all zero between blocks, as only
// the positions a block set are cleared after it.
struct BlockScratch {
    Coefficients f{};
    std::array<std::uint8_t, 64> set{};  // positions after the DC that hold a value
    std::size_t count = 0;

    void clear() {
        f[0] = 0;
        for (std::size_t k = 0; k < count; ++k) f[set[k]] = 0;
        count = 0;
    }
};

// Reads one block's DC and coefficients into f; returns a mask of the rows of
// f that may be non-zero (bit r for row r). `magnitude` gets the sum of |f|.
Result<std::uint8_t> read_coefficients(BitReader& br, const std::array<std::int32_t, 64>& q,
                                       bool chroma, std::uint32_t& predictor, BlockScratch& block,
                                       double& magnitude) {
    Coefficients& f = block.f;
    const DcEntry dc = dc_table(chroma)[br.peek(8)];
    if (dc.len == 0) return fail(fmt::format("bad DC size code at bit {}", br.pos));
    br.pos += dc.len;
    std::uint32_t diff = 0;
    if (dc.size != 0) {
        const std::uint32_t v = br.read(dc.size);
        diff = v < (1u << (dc.size - 1)) ? v - (1u << dc.size) + 1 : v;  // modulo 2^32
    }
    predictor += diff;  // wraps
    f[0] = static_cast<double>(static_cast<std::int32_t>(predictor)) * 8.0;
    magnitude = std::fabs(f[0]);

    const auto& ac = ac_table();
    const auto& zz = zigzag();
    std::uint8_t rows = 1;
    unsigned i = 0;
    for (;;) {
        const std::uint64_t code_pos = br.pos;
        const AcEntry e = ac[br.peek(16)];
        std::int32_t level = 0;
        unsigned run = 0;
        switch (e.kind) {
            case AcKind::Invalid:
                return fail(fmt::format("bad AC code at bit {}", code_pos));
            case AcKind::EndOfBlock:
                br.pos += e.len;
                if (br.pos > br.total_bits()) return fail("picture cut short");
                return rows;
            case AcKind::Escape: {
                br.pos += e.len;
                run = br.read(6);
                const std::int32_t b = static_cast<std::int32_t>(br.read(8));
                if (b == 0)
                    level = static_cast<std::int32_t>(br.read(8));
                else if (b == 0x80)
                    level = static_cast<std::int32_t>(br.read(8)) - 256;
                else
                    level = b <= 0x7F ? b : b - 256;
                break;
            }
            case AcKind::RunLevel:
                br.pos += e.len;
                run = e.run;
                level = br.read(1) ? -std::int32_t{e.level} : std::int32_t{e.level};
                break;
        }
        i += run + 1;
        if (i > 63) return fail(fmt::format("coefficient past the block at bit {}", br.pos));
        const std::size_t p = zz[i];
        const std::int32_t c = ((level < 0 ? -level : level) * q[p]) >> 3;
        f[p] = static_cast<double>(level < 0 ? -c : c);
        block.set[block.count++] = static_cast<std::uint8_t>(p);
        magnitude += std::fabs(f[p]);
        rows = static_cast<std::uint8_t>(rows | (1u << (p / 8)));
    }
}

}  // namespace

namespace tgq::detail {

// Rows: g[r][x] = sum over u of f[r][u] t[u][x]; columns: out[y][x] = sum
// over v of t[v][y] g[v][x], terms in ascending order. Zero rows of f add
// only zero terms and are skipped.
void inverse_transform_in_order(const std::array<double, 64>& f, std::uint8_t rows,
                                std::uint8_t* out, std::size_t stride) {
    const Basis& t = basis();
    std::array<double, 64> g{};
    for (std::size_t r = 0; r < 8; ++r) {
        if (!(rows & (1u << r))) continue;
        double* gr = &g[r * 8];
        for (std::size_t u = 0; u < 8; ++u) {
            const double fu = f[r * 8 + u];
            for (std::size_t x = 0; x < 8; ++x) gr[x] += fu * t[u][x];
        }
    }
    for (std::size_t y = 0; y < 8; ++y) {
        std::array<double, 8> acc{};
        for (std::size_t v = 0; v < 8; ++v) {
            if (!(rows & (1u << v))) continue;
            const double tv = t[v][y];
            for (std::size_t x = 0; x < 8; ++x) acc[x] += tv * g[v * 8 + x];
        }
        std::uint8_t* row = out + y * stride;
        for (std::size_t x = 0; x < 8; ++x) row[x] = round_to_byte(acc[x]);
    }
}

}  // namespace tgq::detail

namespace {

// T[u][0..3] for each u; T[u][7 - x] = (-1)^u T[u][x].
struct HalfBasis {
    alignas(32) double t[8][4];
};

const HalfBasis& half_basis() {
    static const HalfBasis h = [] {
        HalfBasis b{};
        for (std::size_t u = 0; u < 8; ++u)
            for (std::size_t x = 0; x < 4; ++x) b.t[u][x] = basis()[u][x];
        return b;
    }();
    return h;
}

// Rounds four samples (held to 0..255, plus one half, down) and marks in
// `near` those within the margin of a rounding boundary.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i round4_avx2(__m256d v, __m256d low, __m256d high,
                                                                      __m256d& near) {
    const __m256d held = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    const __m256d up = _mm256_add_pd(held, _mm256_set1_pd(0.5));
    const __m256d whole = _mm256_round_pd(up, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d frac = _mm256_sub_pd(up, whole);
    near = _mm256_or_pd(near, _mm256_or_pd(_mm256_cmp_pd(frac, low, _CMP_LT_OQ), _mm256_cmp_pd(frac, high, _CMP_GT_OQ)));
    return _mm256_cvttpd_epi32(whole);
}

// The same transform split into even and odd halves (out[7 - y] and g[7 - x]
// share their terms with out[y] and g[x]), four samples at a time, so its
// sums round differently. Every sample further from a rounding boundary than
// both computations can be from the exact value rounds alike; the block is
// written and true returned only when all 64 are. `magnitude` (the sum of
// |f|) bounds both errors: each is under 2^-48 of it, the margin is 2^-40.
[[gnu::target("avx2")]] bool transform_fast_avx2(const std::array<double, 64>& f, std::uint8_t rows,
                                                 double magnitude, std::uint8_t* out,
                                                 std::size_t stride) {
    const HalfBasis& hb = half_basis();
    __m256d t[8];
    for (int u = 0; u < 8; ++u) t[u] = _mm256_load_pd(hb.t[u]);
    // g[r] as x = 0..3 (lo) and x = 7..4 (hi).
    __m256d lo[8], hi[8];
    int even[4], odd[4];
    int n_even = 0, n_odd = 0;
    for (int r = 0; r < 8; ++r) {
        if (!(rows & (1u << r))) continue;
        const double* fr = &f[static_cast<std::size_t>(r) * 8];
        __m256d e = _mm256_mul_pd(_mm256_set1_pd(fr[0]), t[0]);
        __m256d o = _mm256_mul_pd(_mm256_set1_pd(fr[1]), t[1]);
        for (int u = 2; u < 8; u += 2) {
            e = _mm256_add_pd(e, _mm256_mul_pd(_mm256_set1_pd(fr[u]), t[u]));
            o = _mm256_add_pd(o, _mm256_mul_pd(_mm256_set1_pd(fr[u + 1]), t[u + 1]));
        }
        lo[r] = _mm256_add_pd(e, o);
        hi[r] = _mm256_sub_pd(e, o);
        if (r % 2 == 0) even[n_even++] = r;
        else odd[n_odd++] = r;
    }
    const double eps = magnitude * 0x1p-40 + 0x1p-40;
    const __m256d low = _mm256_set1_pd(eps), high = _mm256_set1_pd(1.0 - eps);
    const __m256d zero = _mm256_setzero_pd();
    const Basis& tb = basis();
    __m256d near = zero;
    alignas(16) std::uint8_t bytes[64];
    for (std::size_t y = 0; y < 4; ++y) {
        __m256d e_lo = zero, e_hi = zero, o_lo = zero, o_hi = zero;
        for (int k = 0; k < n_even; ++k) {
            const __m256d tv = _mm256_set1_pd(tb[static_cast<std::size_t>(even[k])][y]);
            e_lo = _mm256_add_pd(e_lo, _mm256_mul_pd(tv, lo[even[k]]));
            e_hi = _mm256_add_pd(e_hi, _mm256_mul_pd(tv, hi[even[k]]));
        }
        for (int k = 0; k < n_odd; ++k) {
            const __m256d tv = _mm256_set1_pd(tb[static_cast<std::size_t>(odd[k])][y]);
            o_lo = _mm256_add_pd(o_lo, _mm256_mul_pd(tv, lo[odd[k]]));
            o_hi = _mm256_add_pd(o_hi, _mm256_mul_pd(tv, hi[odd[k]]));
        }
        // Row y, then row 7 - y: the left half and the mirrored right half.
        const __m128i y_lo = round4_avx2(_mm256_add_pd(e_lo, o_lo), low, high, near);
        const __m128i y_hi = _mm_shuffle_epi32(round4_avx2(_mm256_add_pd(e_hi, o_hi), low, high, near), 0x1B);
        const __m128i m_lo = round4_avx2(_mm256_sub_pd(e_lo, o_lo), low, high, near);
        const __m128i m_hi = _mm_shuffle_epi32(round4_avx2(_mm256_sub_pd(e_hi, o_hi), low, high, near), 0x1B);
        const __m128i both = _mm_packus_epi16(_mm_packs_epi32(y_lo, y_hi), _mm_packs_epi32(m_lo, m_hi));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + y * 8), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + (7 - y) * 8), _mm_unpackhi_epi64(both, both));
    }
    if (_mm256_movemask_pd(near) != 0) return false;
    for (std::size_t y = 0; y < 8; ++y) std::memcpy(out + y * stride, bytes + y * 8, 8);
    return true;
}

bool transform_fast_none(const std::array<double, 64>&, std::uint8_t, double, std::uint8_t*, std::size_t) {
    return false;
}

using FastTransform = bool (*)(const std::array<double, 64>&, std::uint8_t, double, std::uint8_t*,
                               std::size_t);

// Without AVX2 every block takes the sums in order.
FastTransform fast_transform() {
    static const FastTransform fn = __builtin_cpu_supports("avx2") ? transform_fast_avx2 : transform_fast_none;
    return fn;
}

}  // namespace

namespace tgq::detail {

void inverse_transform(const std::array<double, 64>& f, std::uint8_t rows, double magnitude,
                       std::uint8_t* out, std::size_t stride) {
    if (rows == 1 && magnitude == std::fabs(f[0])) {
        // DC only: every sample is t00 (f00 t00), as the ordered sums give it.
        const double t00 = basis()[0][0];
        const std::uint8_t b = round_to_byte(t00 * (f[0] * t00));
        for (std::size_t y = 0; y < 8; ++y) std::memset(out + y * stride, b, 8);
        return;
    }
    if (!fast_transform()(f, rows, magnitude, out, stride))
        inverse_transform_in_order(f, rows, out, stride);
}

}  // namespace tgq::detail

namespace {

Result<void> decode_block(BitReader& br, const std::array<std::int32_t, 64>& q, bool chroma,
                          std::uint32_t& predictor, BlockScratch& block, BlockTarget out) {
    double magnitude = 0;
    auto rows = read_coefficients(br, q, chroma, predictor, block, magnitude);
    if (!rows) return std::unexpected(std::move(rows.error()));
    inverse_transform(block.f, *rows, magnitude, out.plane, out.stride);
    block.clear();
    return {};
}

// The products of the conversion for every sample value, each computed as
// the per-pixel formula computes it.
struct RgbaTerms {
    std::array<float, 256> luma;     // (Y - 16) x k
    std::array<float, 256> red_v;    // (V - 128) x k
    std::array<float, 256> green_v;  // (V - 128) x k
    std::array<float, 256> green_u;  // (U - 128) x k
    std::array<float, 256> blue_u;   // (U - 128) x k
    float green = 0;

    RgbaTerms() {
        const float k_luma = std::bit_cast<float>(0x3F950A85u);
        const float k_rv = std::bit_cast<float>(0x3FCC4A9Au);
        const float k_gv = std::bit_cast<float>(0x3F36D19Eu);
        const float k_gu = std::bit_cast<float>(0x3EB03298u);
        const float k_bu = std::bit_cast<float>(0x40011A54u);
        green = std::bit_cast<float>(0xBF91B6DBu);
        for (int s = 0; s < 256; ++s) {
            const auto i = static_cast<std::size_t>(s);
            const float c = static_cast<float>(s - 128);
            luma[i] = static_cast<float>(s - 16) * k_luma;
            red_v[i] = c * k_rv;
            green_v[i] = c * k_gv;
            green_u[i] = c * k_gu;
            blue_u[i] = c * k_bu;
        }
    }
};

// Converts pixels [x0, x1) of row y into `out` (the row's first pixel): R =
// v k + L, G = (v k + u k) k + L, B = L + u k, in single precision.
void convert_pixels(const TgqPicture& pic, const RgbaTerms& t, std::uint8_t* out, std::size_t y,
                    std::size_t x0, std::size_t x1) {
    const std::size_t w = pic.width;
    const std::size_t cw = w / 2;
    const std::uint8_t* yr = pic.y.data() + y * w;
    const std::uint8_t* ur = pic.u.data() + (y / 2) * cw;
    const std::uint8_t* vr = pic.v.data() + (y / 2) * cw;
    std::uint8_t* o = out + x0 * 4;
    for (std::size_t x = x0; x < x1; ++x, o += 4) {
        const std::uint8_t u = ur[x / 2], v = vr[x / 2];
        const float l = t.luma[yr[x]];
        o[0] = round_to_byte(t.red_v[v] + l);
        o[1] = round_to_byte((t.green_v[v] + t.green_u[u]) * t.green + l);
        o[2] = round_to_byte(l + t.blue_u[u]);
        o[3] = 255;
    }
}

void convert_rows_base(const TgqPicture& pic, const RgbaTerms& t, std::uint8_t* out,
                       std::size_t y0, std::size_t y1) {
    const std::size_t w = pic.width;
    for (std::size_t y = y0; y < y1; ++y) convert_pixels(pic, t, out + y * w * 4, y, 0, w);
}

// round_to_byte of eight values.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i round_to_bytes_avx2(__m256 c) {
    c = _mm256_min_ps(_mm256_max_ps(c, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i whole = _mm256_cvttps_epi32(c);
    const __m256 frac = _mm256_sub_ps(c, _mm256_cvtepi32_ps(whole));
    // A true comparison is all ones, -1.
    return _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
}

// Eight pixels at a time through the same single-precision operations in the
// same order as convert_pixels, so with the same bytes.
[[gnu::target("avx2")]] void convert_rows_avx2(const TgqPicture& pic, const RgbaTerms& t,
                                               std::uint8_t* out, std::size_t y0, std::size_t y1) {
    const std::size_t w = pic.width;
    const std::size_t cw = w / 2;
    const __m256 k_luma = _mm256_set1_ps(std::bit_cast<float>(0x3F950A85u));
    const __m256 k_rv = _mm256_set1_ps(std::bit_cast<float>(0x3FCC4A9Au));
    const __m256 k_gv = _mm256_set1_ps(std::bit_cast<float>(0x3F36D19Eu));
    const __m256 k_gu = _mm256_set1_ps(std::bit_cast<float>(0x3EB03298u));
    const __m256 k_bu = _mm256_set1_ps(std::bit_cast<float>(0x40011A54u));
    const __m256 k_g = _mm256_set1_ps(t.green);
    const __m256i c16 = _mm256_set1_epi32(16), c128 = _mm256_set1_epi32(128);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (std::size_t y = y0; y < y1; ++y) {
        const std::uint8_t* yr = pic.y.data() + y * w;
        const std::uint8_t* ur = pic.u.data() + (y / 2) * cw;
        const std::uint8_t* vr = pic.v.data() + (y / 2) * cw;
        std::uint8_t* row = out + y * w * 4;
        std::size_t x = 0;
        for (; x + 8 <= w; x += 8) {
            std::int32_t u4, v4;
            std::memcpy(&u4, ur + x / 2, 4);
            std::memcpy(&v4, vr + x / 2, 4);
            // Each chroma sample covers two pixels.
            const __m128i ub = _mm_cvtsi32_si128(u4), vb = _mm_cvtsi32_si128(v4);
            const __m256i yi = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yr + x)));
            const __m256 u = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_unpacklo_epi8(ub, ub)), c128));
            const __m256 v = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_unpacklo_epi8(vb, vb)), c128));
            const __m256 l = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(yi, c16)), k_luma);
            const __m256i r = round_to_bytes_avx2(_mm256_add_ps(_mm256_mul_ps(v, k_rv), l));
            const __m256i g = round_to_bytes_avx2(
                _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(v, k_gv), _mm256_mul_ps(u, k_gu)), k_g), l));
            const __m256i b = round_to_bytes_avx2(_mm256_add_ps(l, _mm256_mul_ps(u, k_bu)));
            const __m256i px = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                               _mm256_or_si256(_mm256_slli_epi32(b, 16), alpha));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x * 4), px);  // R, G, B, A
        }
        convert_pixels(pic, t, row, y, x, w);
    }
}

void convert_rows(const TgqPicture& pic, const RgbaTerms& t, std::uint8_t* out, std::size_t y0,
                  std::size_t y1) {
    static const auto fn = __builtin_cpu_supports("avx2") ? convert_rows_avx2 : convert_rows_base;
    fn(pic, t, out, y0, y1);
}

const RgbaTerms& rgba_terms() {
    static const RgbaTerms t;
    return t;
}

// Whether the planes hold every sample the size addresses.
bool planes_fit(const TgqPicture& pic) {
    const std::size_t w = pic.width, h = pic.height;
    if (w == 0 || h == 0) return true;
    const std::size_t chroma_need = ((h - 1) / 2) * (w / 2) + (w - 1) / 2 + 1;
    return pic.y.size() >= w * h && pic.u.size() >= chroma_need && pic.v.size() >= chroma_need;
}

}  // namespace

namespace tgq {

Result<TgqPicture> decode_picture(Bytes data) {
    if (data.size() < HEADER_SIZE) return fail("picture header cut short");
    const std::uint16_t w = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const std::uint16_t h = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    const std::int32_t quant = data[4];
    if (w == 0 || h == 0 || w % 16 != 0 || h % 16 != 0)
        return fail(fmt::format("picture size {}x{}", w, h));

    BitReader br(data.subspan(HEADER_SIZE));
    const std::size_t mb_cols = w / 16, mb_rows = h / 16;
    // Every block ends in an end of block that must lie inside the data, so a
    // stream shorter than the fewest bits of all macroblocks cannot decode.
    // Where the planes would be large, refuse it before allocating them; a
    // smaller picture decodes until its first failure, which names the bit.
    const std::uint64_t plane_bytes = std::uint64_t{w} * h * 3 / 2;
    if (plane_bytes > LARGE_PLANES &&
        static_cast<std::uint64_t>(mb_cols) * mb_rows * MIN_MACROBLOCK_BITS > br.total_bits())
        return fail("picture cut short");

    std::array<std::int32_t, 64> q{};
    const std::int32_t qs = (215 - 2 * quant) * 5;
    for (std::size_t p = 0; p < 64; ++p) q[p] = (INTRA_MATRIX[p] * qs + 8) >> 4;

    TgqPicture pic;
    pic.width = w;
    pic.height = h;
    const std::size_t cw = w / 2;
    pic.y.assign(std::size_t{w} * h, 0);
    pic.u.assign(cw * (h / 2), 0);
    pic.v.assign(cw * (h / 2), 0);

    std::uint32_t pred_y = 0, pred_u = 0, pred_v = 0;
    BlockScratch block;
    for (std::size_t my = 0; my < mb_rows; ++my) {
        for (std::size_t mx = 0; mx < mb_cols; ++mx) {
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t x0 = mx * 16 + (k & 1) * 8, y0 = my * 16 + (k >> 1) * 8;
                auto r = decode_block(br, q, false, pred_y, block, {pic.y.data() + y0 * w + x0, w});
                if (!r) return std::unexpected(std::move(r.error()));
            }
            const std::size_t c0 = my * 8 * cw + mx * 8;
            if (auto r = decode_block(br, q, true, pred_u, block, {pic.u.data() + c0, cw}); !r)
                return std::unexpected(std::move(r.error()));
            if (auto r = decode_block(br, q, true, pred_v, block, {pic.v.data() + c0, cw}); !r)
                return std::unexpected(std::move(r.error()));
        }
    }
    pic.bits_used = br.pos;
    return pic;
}

namespace detail {

std::vector<std::uint8_t> to_rgba_bands(const TgqPicture& pic, unsigned bands) {
    if (!planes_fit(pic)) return {};
    const std::size_t w = pic.width, h = pic.height;
    if (w == 0 || h == 0) return {};
    std::vector<std::uint8_t> out(w * h * 4);  // every byte is written, alpha with the colours
    const std::size_t n = std::clamp<std::size_t>(bands, 1, h);
    const std::size_t band = (h + n - 1) / n;
    // The bands one after another on the calling thread.
    for (std::size_t y0 = 0; y0 < h; y0 += band)
        convert_rows(pic, rgba_terms(), out.data(), y0, std::min(h, y0 + band));
    return out;
}

}  // namespace detail
}  // namespace tgq

std::vector<std::uint8_t> TgqPicture::to_rgba() const { return tgq::detail::to_rgba_bands(*this, 1); }

}  // namespace kro_formats
