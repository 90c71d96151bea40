// The block search, compiled once per instruction set (see search_paths.hpp):
// the including file names the namespace in KRO_BC7_SEARCH_PATH. Everything
// here but encode_block has internal linkage, so each copy keeps its own.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "kro_bc7/bc7.hpp"
#include "tables.hpp"

#ifndef KRO_BC7_SEARCH_PATH
#error "KRO_BC7_SEARCH_PATH names the namespace of this copy of the search"
#endif

namespace kro_bc7::KRO_BC7_SEARCH_PATH {

namespace {

using namespace tables;

constexpr std::uint64_t NO_ERROR_YET = std::numeric_limits<std::uint64_t>::max();

// Best code of each 8-bit target for a channel of `bits` bits with p-bit
// 0, 1 or none (index 2).
struct QuantTables {
    std::uint8_t code[9][3][256];
    std::uint8_t value[9][3][256];  // the code widened back to 8 bits
    QuantTables() {
        for (int bits = 1; bits <= 8; ++bits)
            for (int p = 0; p < 3; ++p)
                for (int t = 0; t < 256; ++t) {
                    int best = 0, best_d = 1 << 30;
                    for (int q = 0; q < (1 << bits); ++q) {
                        const int v = expand(q, bits, p == 2 ? -1 : p);
                        const int d = std::abs(v - t);
                        if (d < best_d) {
                            best_d = d;
                            best = q;
                        }
                    }
                    code[bits][p][t] = static_cast<std::uint8_t>(best);
                    value[bits][p][t] = static_cast<std::uint8_t>(expand(best, bits, p == 2 ? -1 : p));
                }
    }
};

const QuantTables& quant_tables() {
    static const QuantTables tables;
    return tables;
}

int to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<int>(v + 0.5f);
}

// Bits from the lowest bit of byte 0 up; values of at most 8 bits.
class BitWriter {
public:
    void put(std::uint32_t value, int count) {
        const std::uint64_t v = value & ((1u << count) - 1);
        if (pos_ < 64) {
            half_[0] |= v << pos_;
            if (pos_ + count > 64) half_[1] |= v >> (64 - pos_);
        } else {
            half_[1] |= v << (pos_ - 64);
        }
        pos_ += count;
    }
    Block block() const {
        Block b;
        for (int i = 0; i < 16; ++i)
            b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(half_[i / 8] >> (8 * (i % 8)));
        return b;
    }

private:
    std::uint64_t half_[2] = {0, 0};
    int pos_ = 0;
};

struct Source {
    int px[16][4];
    float fx[16][4];
    float planes[4][16];  // fx by channel
    int weight[4];
};

// ---- Line fitting ----

// Largest-eigenvalue direction of a symmetric dims x dims matrix.
template <int dims>
void principal_axis(const float cov[4][4], float axis[4]) {
    // Start from the column with the largest diagonal entry.
    int k = 0;
    for (int c = 1; c < dims; ++c)
        if (cov[c][c] > cov[k][k]) k = c;
    float v[4] = {0, 0, 0, 0};
    for (int c = 0; c < dims; ++c) v[c] = cov[c][k];
    // Entries stay below 2^24 (16 pixels of 255 squared), so three
    // products without rescaling cannot overflow.
    float scale = 0;
    for (int c = 0; c < dims; ++c) scale = std::max(scale, std::fabs(v[c]));
    if (scale > 0) {
        const float inv = 1.0f / scale;
        for (int c = 0; c < dims; ++c) v[c] *= inv;
        for (int it = 0; it < 3; ++it) {
            float n[4] = {0, 0, 0, 0};
            for (int r = 0; r < dims; ++r)
                for (int c = 0; c < dims; ++c) n[r] += cov[r][c] * v[c];
            for (int c = 0; c < dims; ++c) v[c] = n[c];
        }
    }
    float len = 0;
    for (int c = 0; c < dims; ++c) len += v[c] * v[c];
    if (!(len > 1e-30f)) {
        for (int c = 0; c < dims; ++c) v[c] = 1.0f;
        len = static_cast<float>(dims);
    }
    const float inv = 1.0f / std::sqrt(len);
    for (int c = 0; c < 4; ++c) axis[c] = c < dims ? v[c] * inv : 0.0f;
}

// Endpoints spanning the points' extent along `axis` through their mean,
// over channels [first, first + dims).
template <int first, int dims>
void span_line(const Source& src, const int* members, int count, const float* axis, float ep[2][4]) {
    float mean[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < dims; ++c) mean[c] += src.fx[members[i]][first + c];
    for (int c = 0; c < dims; ++c) mean[c] /= static_cast<float>(count);
    float tmin = 0, tmax = 0;
    for (int i = 0; i < count; ++i) {
        float t = 0;
        for (int c = 0; c < dims; ++c) t += (src.fx[members[i]][first + c] - mean[c]) * axis[c];
        if (i == 0 || t < tmin) tmin = t;
        if (i == 0 || t > tmax) tmax = t;
    }
    for (int c = 0; c < dims; ++c) {
        ep[0][first + c] = mean[c] + tmin * axis[c];
        ep[1][first + c] = mean[c] + tmax * axis[c];
    }
}

// Endpoints spanning the points' extent along their principal axis, over
// channels [first, first + dims).
template <int first, int dims>
void fit_line(const Source& src, const int* members, int count, float ep[2][4]) {
    float mean[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < dims; ++c) mean[c] += src.fx[members[i]][first + c];
    for (int c = 0; c < dims; ++c) mean[c] /= static_cast<float>(count);
    float cov[4][4] = {};
    for (int i = 0; i < count; ++i) {
        float d[4];
        for (int c = 0; c < dims; ++c) d[c] = (src.fx[members[i]][first + c] - mean[c]) * static_cast<float>(src.weight[first + c] > 0);
        for (int r = 0; r < dims; ++r)
            for (int c = r; c < dims; ++c) cov[r][c] += d[r] * d[c];
    }
    for (int r = 0; r < dims; ++r)
        for (int c = 0; c < r; ++c) cov[r][c] = cov[c][r];
    float axis[4];
    principal_axis<dims>(cov, axis);
    span_line<first, dims>(src, members, count, axis, ep);
}

// Least-squares endpoints for fixed indices; false when the indices do not
// determine them (all equal).
template <int first, int dims>
bool refit_line(const Source& src, const int* members, int count, const std::uint8_t* idx, int index_bits,
                float ep[2][4]) {
    const std::uint8_t* w = weights(index_bits);
    float aa = 0, ab = 0, bb = 0;
    float ra[4] = {0, 0, 0, 0}, rb[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(w[idx[members[i]]]) / 64.0f;
        const float s = 1.0f - t;
        aa += s * s;
        ab += s * t;
        bb += t * t;
        for (int c = 0; c < dims; ++c) {
            ra[c] += s * src.fx[members[i]][first + c];
            rb[c] += t * src.fx[members[i]][first + c];
        }
    }
    const float det = aa * bb - ab * ab;
    if (!(std::fabs(det) > 1e-6f)) return false;
    const float inv = 1.0f / det;
    for (int c = 0; c < dims; ++c) {
        ep[0][first + c] = std::clamp((ra[c] * bb - rb[c] * ab) * inv, 0.0f, 255.0f);
        ep[1][first + c] = std::clamp((rb[c] * aa - ra[c] * ab) * inv, 0.0f, 255.0f);
    }
    return true;
}

// ---- Modes 0, 1, 2, 3, 6 and 7: one index per pixel for all channels ----

struct SubsetCode {
    int code[2][4] = {};
    int pbit[2] = {-1, -1};
    std::uint64_t error = NO_ERROR_YET;
};

struct Quantised {
    int code[2][4];
    int pbit[2];
    int value[2][4];  // 8-bit
};

Quantised quantise(const ModeInfo& m, const float ep[2][4], const int weight[4]) {
    const QuantTables& qt = quant_tables();
    Quantised q{};
    const int channels = m.alpha_bits ? 4 : 3;
    int target[2][4];
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 4; ++c) target[e][c] = to_byte(ep[e][c]);
    // Error of endpoint e with p-bit p (2: none).
    auto quant = [&](int e, int p, int code[4], int value[4]) {
        std::uint64_t err = 0;
        for (int c = 0; c < channels; ++c) {
            const int bits = c < 3 ? m.colour_bits : m.alpha_bits;
            const int t = target[e][c];
            code[c] = qt.code[bits][p][t];
            value[c] = qt.value[bits][p][t];
            const int d = value[c] - t;
            err += static_cast<std::uint64_t>(d * d * weight[c]);
        }
        if (channels == 3) {
            code[3] = 0;
            value[3] = 255;
        }
        return err;
    };
    if (m.endpoint_pbits) {
        for (int e = 0; e < 2; ++e) {
            int c0[4], v0[4], c1[4], v1[4];
            const std::uint64_t e0 = quant(e, 0, c0, v0);
            const std::uint64_t e1 = quant(e, 1, c1, v1);
            const bool one = e1 < e0;
            std::memcpy(q.code[e], one ? c1 : c0, sizeof c0);
            std::memcpy(q.value[e], one ? v1 : v0, sizeof v0);
            q.pbit[e] = one ? 1 : 0;
        }
    } else if (m.shared_pbits) {
        int c[2][2][4], v[2][2][4];
        std::uint64_t err[2];
        for (int p = 0; p < 2; ++p) err[p] = quant(0, p, c[p][0], v[p][0]) + quant(1, p, c[p][1], v[p][1]);
        const int p = err[1] < err[0] ? 1 : 0;
        std::memcpy(q.code, c[p], sizeof q.code);
        std::memcpy(q.value, v[p], sizeof q.value);
        q.pbit[0] = q.pbit[1] = p;
    } else {
        quant(0, 2, q.code[0], q.value[0]);
        quant(1, 2, q.code[1], q.value[1]);
        q.pbit[0] = q.pbit[1] = -1;
    }
    return q;
}

// The interpolation weight of index k of n1 + 1 indices: 64 k / n1 rounded
// (never a tie, as n1 is odd).
constexpr int weight_of(int k, int n1) { return (128 * k + n1) / (2 * n1); }

constexpr bool weights_follow_formula() {
    for (int k = 0; k < 4; ++k)
        if (weight_of(k, 3) != WEIGHTS2[k]) return false;
    for (int k = 0; k < 8; ++k)
        if (weight_of(k, 7) != WEIGHTS3[k]) return false;
    for (int k = 0; k < 16; ++k)
        if (weight_of(k, 15) != WEIGHTS4[k]) return false;
    return true;
}
static_assert(weights_follow_formula());

// Best index of each member for 8-bit endpoints over the given channels; the
// error. Each pixel's projection onto the endpoints' line falls between two
// indices, and the better of the two is taken. All sixteen pixels are worked
// in float (every value is an integer below 2^24, so exact), which the
// compiler turns into vector code.
template <int first, int channels>
std::uint64_t assign(const Source& src, const int* members, int count, const int value[2][4], int index_bits,
                     std::uint8_t* idx) {
    const int n1 = (1 << index_bits) - 1;
    float e0[channels], e1[channels], dir[channels], wgt[channels];
    float dd = 0;
    for (int c = 0; c < channels; ++c) {
        e0[c] = static_cast<float>(value[0][first + c]);
        e1[c] = static_cast<float>(value[1][first + c]);
        wgt[c] = static_cast<float>(src.weight[first + c]);
        dir[c] = (e1[c] - e0[c]) * wgt[c];
        dd += dir[c] * (e1[c] - e0[c]);
    }
    const float to_index = dd > 0 ? static_cast<float>(n1) / dd : 0.0f;
    const float to_weight = 64.0f / static_cast<float>(n1);
    const float top = static_cast<float>(n1);
    float errs[16];
    std::uint8_t pick[16];
    for (int i = 0; i < 16; ++i) {
        float t = 0;
        for (int c = 0; c < channels; ++c) t += (src.planes[first + c][i] - e0[c]) * dir[c];
        const float x = std::min(std::max(t * to_index, 0.0f), top);
        const int k0 = static_cast<int>(x);
        const int k1 = std::min(k0 + 1, n1);
        const float w0 = static_cast<float>(static_cast<int>(static_cast<float>(k0) * to_weight + 0.5f));
        const float w1 = static_cast<float>(static_cast<int>(static_cast<float>(k1) * to_weight + 0.5f));
        float err0 = 0, err1 = 0;
        for (int c = 0; c < channels; ++c) {
            const float p = src.planes[first + c][i];
            const float v0 = static_cast<float>(static_cast<int>(((64.0f - w0) * e0[c] + w0 * e1[c] + 32.0f) * 0.015625f));
            const float v1 = static_cast<float>(static_cast<int>(((64.0f - w1) * e0[c] + w1 * e1[c] + 32.0f) * 0.015625f));
            err0 += (v0 - p) * (v0 - p) * wgt[c];
            err1 += (v1 - p) * (v1 - p) * wgt[c];
        }
        const bool second = err1 < err0;
        errs[i] = second ? err1 : err0;
        pick[i] = static_cast<std::uint8_t>(second ? k1 : k0);
    }
    std::uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const int m = members[i];
        idx[m] = pick[m];
        total += static_cast<std::uint64_t>(errs[m]);
    }
    return total;
}

// `axis`: the members' principal axis when already known, else null.
template <int dims>
SubsetCode encode_subset(const Source& src, const ModeInfo& m, const int* members, int count, int refine,
                         const float* axis, std::uint8_t* idx_out) {
    float ep[2][4] = {{0, 0, 0, 255}, {0, 0, 0, 255}};
    if (axis)
        span_line<0, dims>(src, members, count, axis, ep);
    else
        fit_line<0, dims>(src, members, count, ep);
    SubsetCode best;
    std::uint8_t idx[16];
    for (int pass = 0; pass <= refine; ++pass) {
        const Quantised q = quantise(m, ep, src.weight);
        // Modes without alpha decode it as 255 whatever the index: their alpha error is counted apart.
        const std::uint64_t err = assign<0, dims>(src, members, count, q.value, m.index_bits, idx);
        if (err >= best.error) break;  // refitting no longer helps
        best.error = err;
        std::memcpy(best.code, q.code, sizeof q.code);
        best.pbit[0] = q.pbit[0];
        best.pbit[1] = q.pbit[1];
        for (int i = 0; i < count; ++i) idx_out[members[i]] = idx[members[i]];
        if (err == 0 || pass == refine) break;
        if (!refit_line<0, dims>(src, members, count, idx, m.index_bits, ep)) break;
    }
    return best;
}

// The best encoding so far: a packed block, or the parts of a one-index
// mode's block, packed only once it has won.
struct Candidate {
    std::uint64_t error = NO_ERROR_YET;
    Block block{};
    bool unpacked = false;
    int mode = 0;
    int partition = 0;
    SubsetCode subsets[3];
    std::uint8_t idx[16] = {};
};

void keep(Candidate& best, std::uint64_t error, const Block& block) {
    if (error < best.error) {
        best.error = error;
        best.block = block;
        best.unpacked = false;
    }
}

void keep(Candidate& best, const Candidate& other, std::uint64_t error) {
    if (error < best.error) {
        best = other;
        best.error = error;
    }
}

Block pack_unified(int mode, int partition, SubsetCode (&subsets)[3], std::uint8_t (&idx)[16]) {
    const ModeInfo& m = MODES[mode];
    // Anchors must have their top index bit clear: swap the endpoints otherwise.
    const int top = 1 << (m.index_bits - 1);
    for (int s = 0; s < m.subsets; ++s) {
        const int anchor = anchor_of(m.subsets, partition, s);
        if ((idx[anchor] & top) == 0) continue;
        std::swap(subsets[s].code[0], subsets[s].code[1]);
        std::swap(subsets[s].pbit[0], subsets[s].pbit[1]);
        for (int i = 0; i < 16; ++i)
            if (subset_of(m.subsets, partition, i) == s)
                idx[i] = static_cast<std::uint8_t>((2 * top - 1) - idx[i]);
    }
    BitWriter w;
    w.put(1u << mode, mode + 1);
    w.put(static_cast<std::uint32_t>(partition), m.partition_bits);
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(subsets[s].code[e][c]), m.colour_bits);
    if (m.alpha_bits)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(subsets[s].code[e][3]), m.alpha_bits);
    if (m.endpoint_pbits)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(subsets[s].pbit[e]), 1);
    if (m.shared_pbits)
        for (int s = 0; s < m.subsets; ++s) w.put(static_cast<std::uint32_t>(subsets[s].pbit[0]), 1);
    for (int i = 0; i < 16; ++i) {
        const int s = subset_of(m.subsets, partition, i);
        const bool anchor = anchor_of(m.subsets, partition, s) == i;
        w.put(idx[i], m.index_bits - (anchor ? 1 : 0));
    }
    return w.block();
}

// Members of each subset of a partition.
struct Split {
    int members[3][16];
    int count[3] = {0, 0, 0};
};

struct SplitTables {
    Split two[64];
    Split three[64];
    Split one;
    SplitTables() {
        for (int p = 0; p < 64; ++p)
            for (int i = 0; i < 16; ++i) {
                const int a = subset_of(2, p, i);
                two[p].members[a][two[p].count[a]++] = i;
                const int b = subset_of(3, p, i);
                three[p].members[b][three[p].count[b]++] = i;
            }
        for (int i = 0; i < 16; ++i) one.members[0][one.count[0]++] = i;
    }
};

const Split& split_of(int subsets, int partition) {
    static const SplitTables tables;
    if (subsets == 2) return tables.two[partition];
    if (subsets == 3) return tables.three[partition];
    return tables.one;
}

// Fixed alpha error of modes that decode alpha as 255.
std::uint64_t opaque_alpha_error(const Source& src) {
    std::uint64_t e = 0;
    for (const auto& p : src.px) e += static_cast<std::uint64_t>((255 - p[3]) * (255 - p[3]) * src.weight[3]);
    return e;
}

// `axes`: each subset's principal axis over the mode's channels, or null.
void encode_unified(const Source& src, int mode, int partition, int refine, const float (*axes)[4],
                    Candidate& best) {
    const ModeInfo& m = MODES[mode];
    const Split& split = split_of(m.subsets, partition);
    SubsetCode subsets[3];
    std::uint8_t idx[16] = {};
    std::uint64_t total = 0;
    for (int s = 0; s < m.subsets; ++s) {
        const float* axis = axes ? axes[s] : nullptr;
        subsets[s] = m.alpha_bits ? encode_subset<4>(src, m, split.members[s], split.count[s], refine, axis, idx)
                                  : encode_subset<3>(src, m, split.members[s], split.count[s], refine, axis, idx);
        total += subsets[s].error;
        if (total >= best.error) return;
    }
    if (total >= best.error) return;
    best.error = total;
    best.unpacked = true;
    best.mode = mode;
    best.partition = partition;
    std::copy(std::begin(subsets), std::end(subsets), std::begin(best.subsets));
    std::copy(std::begin(idx), std::end(idx), std::begin(best.idx));
}

// Four floats that add as one vector.
typedef float Float4 __attribute__((vector_size(16)));

// Sums and products of the pixels' channels, for the quick partition
// estimate: sums of the four channels, the ten products of the upper
// triangle row by row, the number of pixels, and a zero.
struct Moments {
    Float4 q[4];
    float sum(int r) const { return q[0][r]; }
    float prod(int k) const { return q[(4 + k) / 4][(4 + k) % 4]; }
    float n() const { return q[3][2]; }
    Moments& operator+=(const Moments& o) {
        for (int i = 0; i < 4; ++i) q[i] += o.q[i];
        return *this;
    }
    Moments& operator-=(const Moments& o) {
        for (int i = 0; i < 4; ++i) q[i] -= o.q[i];
        return *this;
    }
};

constexpr int PROD_ROW[4] = {0, 4, 7, 9};

struct PixelMoments {
    Moments pixel[16];
    Moments total;
};

PixelMoments pixel_moments(const Source& src) {
    PixelMoments pm{};
    for (int i = 0; i < 16; ++i) {
        float v[16] = {};
        const float* p = src.fx[i];
        for (int r = 0; r < 4; ++r) v[r] = p[r] * static_cast<float>(src.weight[r] > 0);
        for (int r = 0, k = 0; r < 4; ++r)
            for (int c = r; c < 4; ++c, ++k) v[4 + k] = v[r] * v[c];
        v[14] = 1;
        Moments& m = pm.pixel[i];
        for (int j = 0; j < 4; ++j) m.q[j] = Float4{v[4 * j], v[4 * j + 1], v[4 * j + 2], v[4 * j + 3]};
        pm.total += m;
    }
    return pm;
}

// Moments of each subset of every partition of two or three subsets,
// worked out once per block for every ranking that needs them.
struct PartitionMoments {
    Moments subset[64][3];
    PartitionMoments(const PixelMoments& pm, int subsets) {
        for (int p = 0; p < 64; ++p) {
            const Split& split = split_of(subsets, p);
            Moments rest = pm.total;
            for (int s = 1; s < subsets; ++s) {
                Moments mo{};
                for (int i = 0; i < split.count[s]; ++i) mo += pm.pixel[split.members[s][i]];
                subset[p][s] = mo;
                rest -= mo;
            }
            subset[p][0] = rest;
        }
    }
};

// Squared distance of the points from their best line: the scatter's
// trace less its largest eigenvalue.
template <int dims>
float line_error(const Moments& mo, float axis[4], float& along) {
    along = 0;
    if (mo.n() < 1.0f) {
        for (int c = 0; c < 4; ++c) axis[c] = c < dims ? 1.0f : 0.0f;
        return 0.0f;
    }
    float cov[4][4] = {};
    for (int r = 0; r < dims; ++r)
        for (int c = r; c < dims; ++c)
            cov[r][c] = cov[c][r] = mo.prod(PROD_ROW[r] + c - r) - mo.sum(r) * mo.sum(c) / mo.n();
    principal_axis<dims>(cov, axis);
    float trace = 0;
    for (int r = 0; r < dims; ++r) {
        trace += cov[r][r];
        for (int c = 0; c < dims; ++c) along += axis[r] * cov[r][c] * axis[c];
    }
    return std::max(0.0f, trace - along);
}

struct Ranking {
    int partitions[64];
    // Sum of the subsets' squared distances from their best lines, and of
    // their scatter along them.
    float floor[64];
    float along[64];
    // The principal axis of each subset of the partitions kept, over all
    // four channels (0 beyond those ranked on).
    float axes[64][3][4];
    int count = 0;
};

// The `wanted` partitions of a mode with the least estimated error over
// `dims` channels, best first: the spread of each subset about its mean
// picks a shortlist, the distance from each subset's best line orders it.
template <int dims>
Ranking rank_partitions(const PartitionMoments& pm, int subsets, int partition_bits, int wanted) {
    const int partitions = 1 << partition_bits;
    // Sort keys: the error's bits made to order as unsigned numbers, then
    // the partition, so that ties go to the lower partition.
    auto key = [](float error, int partition) {
        std::uint32_t bits;
        std::memcpy(&bits, &error, sizeof bits);
        bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
        return (std::uint64_t{bits} << 32) | static_cast<std::uint32_t>(partition);
    };
    auto spread = [](const Moments& m) {
        if (m.n() < 1.0f) return 0.0f;
        const float inv = 1.0f / m.n();
        float e = 0;
        for (int c = 0; c < dims; ++c) e += m.prod(PROD_ROW[c]) - m.sum(c) * m.sum(c) * inv;
        return e;
    };
    const auto& subset_moments = pm.subset;
    std::uint64_t coarse[64];
    for (int p = 0; p < partitions; ++p) {
        float err = 0;
        for (int s = 1; s < subsets; ++s) err += spread(subset_moments[p][s]);
        coarse[p] = key(err + spread(subset_moments[p][0]), p);
    }
    wanted = std::clamp(wanted, 1, partitions);
    const int shortlist = std::min(partitions, std::max(16, 2 * wanted));
    // Only which partitions make the shortlist matters, not their order.
    if (shortlist < partitions) std::nth_element(coarse, coarse + shortlist, coarse + partitions);
    std::uint64_t fine[64];
    float fine_error[64];
    float axes[64][3][4];
    float along[64];
    for (int k = 0; k < shortlist; ++k) {
        const int p = static_cast<int>(coarse[k] & 0xffffffffu);
        float err = 0;
        along[p] = 0;
        for (int s = 0; s < subsets; ++s) {
            float a;
            err += line_error<dims>(subset_moments[p][s], axes[p][s], a);
            along[p] += a;
        }
        fine_error[p] = err;
        fine[k] = key(err, p);
    }
    std::partial_sort(fine, fine + wanted, fine + shortlist);
    Ranking r;
    r.count = wanted;
    for (int k = 0; k < wanted; ++k) {
        const int p = static_cast<int>(fine[k] & 0xffffffffu);
        r.partitions[k] = p;
        r.floor[k] = fine_error[p];
        r.along[k] = along[p];
        std::memcpy(r.axes[k], axes[p], sizeof r.axes[k]);
    }
    return r;
}

void encode_partitioned(const Source& src, int mode, const Ranking& ranking, int keep_count, int refine,
                        Candidate& best) {
    const int count = std::clamp(keep_count, 1, ranking.count);
    // A partition whose estimated error (the distance from the lines, and
    // for points spread evenly along them, the error of rounding to the
    // nearest of the evenly spaced indices) already reaches the best is
    // passed over.
    const int n1 = (1 << MODES[mode].index_bits) - 1;
    const float step_error = 1.0f / static_cast<float>(n1 * n1);
    for (int k = 0; k < count && best.error > 0; ++k) {
        if (ranking.floor[k] + ranking.along[k] * step_error >= static_cast<float>(best.error)) continue;
        encode_unified(src, mode, ranking.partitions[k], refine, ranking.axes[k], best);
    }
}

// ---- Modes 4 and 5: colour and one separate channel ----

constexpr int ALL_PIXELS[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The pixels with one colour channel swapped with alpha, and the line
// through their colour, shared by every mode 4 and 5 try of that rotation.
struct Rotated {
    Source src;
    float colour_line[2][4] = {};
    Rotated(const Source& base, int rotation) : src(base) {
        if (rotation) {
            const int c = rotation - 1;
            for (auto& p : src.px) std::swap(p[c], p[3]);
            for (auto& p : src.fx) std::swap(p[c], p[3]);
            std::swap(src.planes[c], src.planes[3]);
            std::swap(src.weight[c], src.weight[3]);
        }
        fit_line<0, 3>(src, ALL_PIXELS, 16, colour_line);
    }
};

void encode_separate(const Rotated& rotated, int mode, int rotation, int selection, int refine, int refine_channel,
                     Candidate& best) {
    const ModeInfo& m = MODES[mode];
    const Source& src = rotated.src;
    const int colour_index = selection ? m.index2_bits : m.index_bits;
    const int alpha_index = selection ? m.index_bits : m.index2_bits;
    const int* all = ALL_PIXELS;
    const QuantTables& qt = quant_tables();

    // Colour: a line through RGB.
    float ep[2][4];
    std::memcpy(ep, rotated.colour_line, sizeof ep);
    int colour_code[2][3] = {};
    std::uint8_t colour_idx[16] = {};
    std::uint64_t colour_err = NO_ERROR_YET;
    for (int pass = 0; pass <= refine; ++pass) {
        int code[2][3];
        int value[2][4] = {};
        for (int e = 0; e < 2; ++e)
            for (int c = 0; c < 3; ++c) {
                code[e][c] = qt.code[m.colour_bits][2][to_byte(ep[e][c])];
                value[e][c] = expand(code[e][c], m.colour_bits, -1);
            }
        std::uint8_t idx[16];
        const std::uint64_t err = assign<0, 3>(src, all, 16, value, colour_index, idx);
        if (err < colour_err) {
            colour_err = err;
            std::memcpy(colour_code, code, sizeof code);
            std::memcpy(colour_idx, idx, sizeof idx);
        }
        if (err == 0 || pass == refine) break;
        if (!refit_line<0, 3>(src, all, 16, idx, colour_index, ep)) break;
    }
    if (colour_err >= best.error) return;

    // The separate channel: its range, then least-squares passes.
    float lo = 255.0f, hi = 0.0f;
    for (const auto& p : src.fx) {
        lo = std::min(lo, p[3]);
        hi = std::max(hi, p[3]);
    }
    ep[0][3] = lo;
    ep[1][3] = hi;
    int alpha_code[2] = {};
    std::uint8_t alpha_idx[16] = {};
    std::uint64_t alpha_err = NO_ERROR_YET;
    for (int pass = 0; pass <= refine_channel; ++pass) {
        int code[2];
        int value[2][4] = {};
        for (int e = 0; e < 2; ++e) {
            code[e] = qt.code[m.alpha_bits][2][to_byte(ep[e][3])];
            value[e][3] = expand(code[e], m.alpha_bits, -1);
        }
        std::uint8_t idx[16];
        const std::uint64_t err = assign<3, 1>(src, all, 16, value, alpha_index, idx);
        if (err < alpha_err) {
            alpha_err = err;
            alpha_code[0] = code[0];
            alpha_code[1] = code[1];
            std::memcpy(alpha_idx, idx, sizeof idx);
        }
        if (err == 0 || pass == refine_channel) break;
        if (!refit_line<3, 1>(src, all, 16, idx, alpha_index, ep)) break;
    }
    const std::uint64_t total = colour_err + alpha_err;
    if (total >= best.error) return;

    // Anchor pixel 0 of each index set has its top bit clear.
    if (colour_idx[0] & (1 << (colour_index - 1))) {
        std::swap(colour_code[0], colour_code[1]);
        for (auto& i : colour_idx) i = static_cast<std::uint8_t>((1 << colour_index) - 1 - i);
    }
    if (alpha_idx[0] & (1 << (alpha_index - 1))) {
        std::swap(alpha_code[0], alpha_code[1]);
        for (auto& i : alpha_idx) i = static_cast<std::uint8_t>((1 << alpha_index) - 1 - i);
    }
    BitWriter w;
    w.put(1u << mode, mode + 1);
    w.put(static_cast<std::uint32_t>(rotation), m.rotation_bits);
    w.put(static_cast<std::uint32_t>(selection), m.selection_bits);
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(colour_code[e][c]), m.colour_bits);
    for (int e = 0; e < 2; ++e) w.put(static_cast<std::uint32_t>(alpha_code[e]), m.alpha_bits);
    const std::uint8_t* primary = selection ? alpha_idx : colour_idx;
    const std::uint8_t* secondary = selection ? colour_idx : alpha_idx;
    for (int i = 0; i < 16; ++i) w.put(primary[i], m.index_bits - (i == 0 ? 1 : 0));
    for (int i = 0; i < 16; ++i) w.put(secondary[i], m.index2_bits - (i == 0 ? 1 : 0));
    keep(best, total, w.block());
}

// The error of one subset's codes with the best indices for them.
template <int dims>
std::uint64_t subset_error(const Source& src, const ModeInfo& m, const int* members, int count, const SubsetCode& sc,
                           std::uint8_t* idx) {
    int value[2][4] = {};
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 4; ++c) {
            const int bits = c < 3 ? m.colour_bits : m.alpha_bits;
            value[e][c] = bits ? expand(sc.code[e][c], bits, sc.pbit[e]) : 255;
        }
    return assign<0, dims>(src, members, count, value, m.index_bits, idx);
}

// Flips the p-bits of the winning one-index encoding, keeping each flip
// that lowers the error (the p-bits were first chosen endpoint by endpoint).
template <int dims>
void polish_subset(const Source& src, const ModeInfo& m, const int* members, int count, SubsetCode& sc,
                   std::uint8_t* idx) {
    if (!m.endpoint_pbits && !m.shared_pbits) return;
    std::uint8_t trial[16];
    std::uint64_t err = subset_error<dims>(src, m, members, count, sc, idx);
    auto attempt = [&](const SubsetCode& t) {
        const std::uint64_t e = subset_error<dims>(src, m, members, count, t, trial);
        if (e >= err) return;
        err = e;
        sc = t;
        for (int i = 0; i < count; ++i) idx[members[i]] = trial[members[i]];
    };
    if (m.endpoint_pbits) {
        for (int e = 0; e < 2 && err > 0; ++e) {
            SubsetCode t = sc;
            t.pbit[e] ^= 1;
            attempt(t);
        }
    } else if (err > 0) {
        SubsetCode t = sc;
        t.pbit[0] ^= 1;
        t.pbit[1] ^= 1;
        attempt(t);
    }
}

void polish(const Source& src, Candidate& best) {
    const ModeInfo& m = MODES[best.mode];
    const Split& split = split_of(m.subsets, best.partition);
    for (int s = 0; s < m.subsets; ++s) {
        if (m.alpha_bits)
            polish_subset<4>(src, m, split.members[s], split.count[s], best.subsets[s], best.idx);
        else
            polish_subset<3>(src, m, split.members[s], split.count[s], best.subsets[s], best.idx);
    }
}

}  // namespace

Block encode_block(const Pixels& pixels, const EncoderSettings& settings) {
    Source src;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) {
            src.px[i][c] = pixels[static_cast<std::size_t>(i * 4 + c)];
            src.planes[c][i] = static_cast<float>(src.px[i][c]);
            src.fx[i][c] = static_cast<float>(src.px[i][c]);
        }
    const int channels = std::clamp(settings.channels, 3, 4);
    for (int c = 0; c < 4; ++c) src.weight[c] = c < channels ? 1 : 0;
    const auto& refine = settings.refine_iterations;
    Candidate best;

    if (settings.mode_6) {
        encode_unified(src, 6, 0, refine[6], nullptr, best);
    }
    const bool flat_alpha =
        std::all_of(std::begin(src.px), std::end(src.px), [&](const int* p) { return p[3] == src.px[0][3]; });
    // With one alpha throughout, mode 6 (more index and endpoint bits for the
    // same colour line) all but always beats modes 4 and 5 without rotation.
    const bool separate_alpha_pays = !(flat_alpha && settings.mode_6);
    if (settings.modes_4_5 && best.error > 0) {
        for (int p = std::clamp(settings.mode45_channel0, 0, 3); p < channels; ++p) {
            const int rotation = p == 3 ? 0 : p + 1;
            if (rotation == 0 && !separate_alpha_pays) continue;
            const Rotated rotated(src, rotation);
            for (int selection = 0; selection < 2; ++selection)
                encode_separate(rotated, 4, rotation, selection, refine[4], settings.refine_iterations_channel, best);
            encode_separate(rotated, 5, rotation, 0, refine[5], settings.refine_iterations_channel, best);
        }
    }
    const bool opaque = opaque_alpha_error(src) == 0;
    if ((settings.modes_1_3_7 || settings.modes_0_2) && best.error > 0) {
        const PixelMoments pixels = pixel_moments(src);
        // Modes 0 to 3 decode alpha as 255: their error is the colour error plus this.
        const std::uint64_t alpha_loss = opaque_alpha_error(src);
        auto try_opaque_modes = [&](auto&& body) {
            if (alpha_loss >= best.error) return;
            Candidate c = best;
            c.error -= alpha_loss;
            body(c);
            keep(best, c, c.error + alpha_loss);
        };
        if (settings.modes_1_3_7) {
            const int wanted13 = std::max(settings.fast_skip_threshold_mode1, settings.fast_skip_threshold_mode3);
            // Mode 7 shares the ranking when alpha is flat (an opaque block never needs it).
            const PartitionMoments pm(pixels, 2);
            const Ranking r = rank_partitions<3>(
                pm, 2, 6, flat_alpha && !opaque ? std::max(wanted13, settings.fast_skip_threshold_mode7) : wanted13);
            try_opaque_modes([&](Candidate& c) {
                encode_partitioned(src, 1, r, settings.fast_skip_threshold_mode1, refine[1], c);
                encode_partitioned(src, 3, r, settings.fast_skip_threshold_mode3, refine[3], c);
            });
            // On an opaque block mode 3 represents every mode 7 encoding exactly.
            if (!opaque && best.error > 0) {
                // With one alpha throughout, alpha adds nothing to the estimate.
                encode_partitioned(src, 7, flat_alpha ? r : rank_partitions<4>(pm, 2, 6, settings.fast_skip_threshold_mode7),
                                   settings.fast_skip_threshold_mode7, refine[7], best);
            }
        }
        if (settings.modes_0_2) {
            // Modes 0 and 2 keep as many partitions as mode 1.
            const PartitionMoments pm(pixels, 3);
            try_opaque_modes([&](Candidate& c) {
                encode_partitioned(src, 0, rank_partitions<3>(pm, 3, 4, settings.fast_skip_threshold_mode1), settings.fast_skip_threshold_mode1,
                                   refine[0], c);
                if (!settings.skip_mode2)
                    encode_partitioned(src, 2, rank_partitions<3>(pm, 3, 6, settings.fast_skip_threshold_mode1), settings.fast_skip_threshold_mode1,
                                       refine[2], c);
            });
        }
    }
    if (best.unpacked) {
        polish(src, best);
        return pack_unified(best.mode, best.partition, best.subsets, best.idx);
    }
    return best.block;
}

}  // namespace kro_bc7::KRO_BC7_SEARCH_PATH
