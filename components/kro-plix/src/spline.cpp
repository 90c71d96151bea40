/*
 * Turns a progress value into a pose on a path of nodes read from memory and writes it to a layer
 * object. evaluate_spline maps t to a segment number and a fraction, reads the nodes around that
 * segment, then blends positions with catmull or linearly and rotations with slerp. The kind picks
 * the node size, the rule at the path's end and the fields or property keys that receive the
 * result. Nodes are read before the object is written, so a failed read leaves the object as it
 * was.
 */
#include "kro_plix/spline.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "kro_plix/layer.hpp"

namespace kro_plix {

Mat4 mat4_from_translation(float x, float y, float z) {
    Mat4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// Each branch divides by four times the component it takes from the square root, and the tests
// pick one that is well away from zero. The identity has trace 3, so s = 4 and q = (0, 0, 0, 1); a
// half turn about x has diagonal (1, -1, -1), takes the second branch with s = 4 and gives (1, 0,
// 0, 0).
Quat quat_from_matrix(const Mat4& m) {
    const float trace = m[0] + m[5] + m[10];
    Quat q;
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(1.0f + trace);
        q = {(m[9] - m[6]) / s, (m[2] - m[8]) / s, (m[4] - m[1]) / s, s / 4.0f};
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float s = 2.0f * std::sqrt(1.0f + m[0] - m[5] - m[10]);
        q = {s / 4.0f, (m[1] + m[4]) / s, (m[2] + m[8]) / s, (m[9] - m[6]) / s};
    } else if (m[5] > m[10]) {
        const float s = 2.0f * std::sqrt(1.0f - m[0] + m[5] - m[10]);
        q = {(m[1] + m[4]) / s, s / 4.0f, (m[6] + m[9]) / s, (m[2] - m[8]) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f - m[0] - m[5] + m[10]);
        q = {(m[2] + m[8]) / s, (m[6] + m[9]) / s, s / 4.0f, (m[4] - m[1]) / s};
    }
    // A scaled matrix gives a quaternion that is not of unit length, so the scale is divided out
    // here.
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= len;
    return q;
}

namespace {

// The rational arctangent approximation of the blend.
double approx_atan(double u) {
    const double u2 = u * u;
    return (u + 0.43157973885536194 * u2 * u) / (1.0 + 0.7644394636154175 * u2 + 0.05831937864422798 * u2 * u2);
}

// p truncated toward zero; out of range or not finite gives the i32 minimum.
std::int32_t segment_of(double p) {
    // The test must come before the cast, because converting a float outside the i32 range is
    // undefined in C++.
    if (!std::isfinite(p) || std::fabs(p) >= 2147483584.0) return INT32_MIN;
    return static_cast<std::int32_t>(p);
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

float catmull(float f, float p0, float p1, float p2, float p3) {
    const float g = 1.0f - f;
    return 0.5f * (-(g * g) * f * p0 + (2.0f - 5.0f * f * f + 3.0f * f * f * f) * p1 +
                   (4.0f * f + 1.0f - 3.0f * f * f) * f * p2 - g * f * f * p3);
}

// Node i's `n` floats, read in order; the first unreadable word fails.
MemResult<std::array<float, 9>> read_node(const Memory& memory, std::uint32_t nodes, std::int64_t i,
                                          std::uint32_t size, std::uint32_t n) {
    std::array<float, 9> out{};
    // The address is computed modulo 2^32, so index -1 lands one node before `nodes`.
    const auto base = static_cast<std::uint32_t>(nodes + static_cast<std::uint32_t>(i) * size);
    for (std::uint32_t k = 0; k < n; ++k) {
        auto w = memory.read_u32(base + 4 * k);
        if (!w) return std::unexpected(w.error());
        out[k] = std::bit_cast<float>(*w);
    }
    return out;
}

Quat quat_of(const std::array<float, 9>& n) { return {n[3], n[4], n[5], n[6]}; }

}  // namespace

// Nearly parallel inputs get plain linear weights, and the sum is not rescaled, so its length can
// dip slightly below 1. Otherwise the angle comes from |d| and is at most a quarter turn, which
// also keeps the sine divisor away from zero.
Quat slerp(const Quat& a, const Quat& b, float f) {
    const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float wa, wb;
    if (std::fabs(d) > std::bit_cast<float>(0x3F4CCCBCu)) {
        wa = 1.0f - f;
        wb = f;
    } else {
        const float z = std::sqrt(1.0f - d * d) / std::fabs(d);
        // Ratios above 1 go through the reciprocal, so approx_atan only sees arguments up to 1.
        // With d = 0, z is infinite, 1 / z is 0 and theta is a quarter turn.
        const double theta_d = z > 1.0f ? 1.5707963705062866 - approx_atan(1.0 / z) : approx_atan(z);
        const auto theta = static_cast<float>(theta_d);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - f) * theta) / s;
        wb = std::sin(f * theta) / s;
    }
    // q and -q are the same rotation; flipping b's weight takes the shorter arc and matches the
    // angle taken from |d|.
    if (d < 0.0f) wb = -wb;
    return {wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]};
}

MemResult<void> evaluate_spline(LayerObject& object, std::uint8_t kind, const Memory& memory, std::uint32_t nodes,
                                std::uint32_t count, bool loop, std::uint32_t& step, std::uint32_t steps, float t) {
    const float clamped = std::clamp(t, 0.0f, 1.0f);
    // Splits the path position into a whole segment and the fraction inside it. With t2 = 0.5, 3
    // spans and first = 1, p is 2.5, giving segment 2 and fraction 0.5.
    auto position = [&](double t2, std::uint32_t spans, double first) {
        const double p = t2 * static_cast<double>(spans) + first;
        const std::int32_t seg = segment_of(p);
        return std::pair{seg, static_cast<float>(p - static_cast<double>(seg))};
    };
    auto set = [&](std::uint16_t key, float v) { object.properties[key] = bits(v); };

    switch (kind) {
        case 0:
        case 1:
        case 4: {
            // Counting starts at node 1 because the curve also needs the node before the segment.
            const auto [seg, frac] = position(clamped, kind == 4 ? count - 3 : count - 2, 1.0);
            const std::int64_t s = seg;
            std::int64_t last = s + 2;
            // Near the end there is no node s + 2, so s + 1 serves twice. With 6 nodes and t =
            // 0.875, p = 4.5 and s = 4; node 6 does not exist, so node 5 is used again.
            if (kind != 4 && !(static_cast<std::uint64_t>(last) < count)) last = s + 1;
            std::array<std::array<float, 9>, 4> n{};
            const std::int64_t which[4] = {s - 1, s, s + 1, last};
            for (int k = 0; k < 4; ++k) {
                auto r = read_node(memory, nodes, which[k], 28, 7);
                if (!r) return std::unexpected(r.error());
                n[k] = *r;
            }
            float pos[3];
            for (int c = 0; c < 3; ++c) pos[c] = catmull(frac, n[0][c], n[1][c], n[2][c], n[3][c]);
            const Quat q = slerp(quat_of(n[1]), quat_of(n[2]), frac);
            if (kind == 0) {
                object.position = {pos[0], pos[1], pos[2], 0.0f};
                for (int c = 0; c < 4; ++c) set(static_cast<std::uint16_t>(196 + 4 * c), q[c]);
            } else if (kind == 1) {
                object.position = {pos[0], pos[1], pos[2], 0.0f};
                // Shrinking x, y and z against w and normalising again weakens the turn: 90
                // degrees becomes about 62.
                Quat r = {0.6f * q[0], 0.6f * q[1], 0.6f * q[2], q[3]};
                const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
                for (int c = 0; c < 4; ++c) set(static_cast<std::uint16_t>(200 + 4 * c), r[c] / len);
            } else {
                for (int c = 0; c < 4; ++c) set(static_cast<std::uint16_t>(204 + 4 * c), q[c]);
                for (int c = 0; c < 3; ++c) set(static_cast<std::uint16_t>(220 + 4 * c), pos[c]);
                set(232, 0.0f);
            }
            return {};
        }
        case 2:
        case 5: {
            const auto [seg, frac] = position(clamped, kind == 2 ? count : count - 1, 0.0);
            const std::int64_t a = seg;
            std::int64_t b = a + 1;
            // Kind 2 is a closed path, so its last span runs back to node 0: with 4 nodes and t =
            // 0.875, a = 3 and b = 0. Kind 5 is open and holds its last node instead.
            if (kind == 2 && static_cast<std::uint64_t>(b) == count) b = 0;
            if (kind == 5 && !(static_cast<std::uint64_t>(b) < count)) b = a;
            auto na = read_node(memory, nodes, a, 36, 9);
            if (!na) return std::unexpected(na.error());
            auto nb = read_node(memory, nodes, b, 36, 9);
            if (!nb) return std::unexpected(nb.error());
            const auto& A = *na;
            const auto& B = *nb;
            auto lerp = [f = frac](float x, float y) { return x + (y - x) * f; };
            const Quat q = slerp(quat_of(A), quat_of(B), frac);
            if (kind == 2) {
                object.position = {lerp(A[0], B[0]) * 0.01f, lerp(A[1], B[1]) * 0.01f, lerp(A[2], B[2]) * 0.01f,
                                   A[6]};
                const float x = q[0], y = q[1], z = q[2], w = q[3];
                // These are the third and second rows of the rotation matrix of q, each padded
                // with a zero. The identity stores (0, 0, 1, 0) from key 196 and (0, 1, 0, 0) from
                // key 212.
                const float v[8] = {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y, 0,
                                    2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w, 0};
                for (int c = 0; c < 8; ++c) set(static_cast<std::uint16_t>(196 + 4 * c), v[c]);
                object.properties[188] = 0;
            } else {
                for (int c = 0; c < 4; ++c) set(static_cast<std::uint16_t>(204 + 4 * c), q[c]);
                object.properties[305] = 1;
                set(232, B[6]);
                set(220, lerp(A[0], B[0]) * 0.2f);
                set(224, lerp(A[1], B[1]) * 0.2f);
                set(228, (lerp(A[2], B[2]) - 3.0f) * 0.2f);
            }
            return {};
        }
        case 3: {
            if (loop && !(step + 1 < steps)) step = 0;
            // Looping keeps only the fractional part, so 2.25 becomes 0.25 and exactly 1 starts
            // again at 0.
            const double t2 = loop ? static_cast<double>(t - std::floor(t)) : static_cast<double>(clamped);
            const auto [seg, frac] = position(t2, count - 3, 1.0);
            const std::int64_t s = seg;
            std::array<std::array<float, 9>, 4> n{};
            for (int k = 0; k < 4; ++k) {
                auto r = read_node(memory, nodes, s - 1 + k, 8, 2);
                if (!r) return std::unexpected(r.error());
                n[k] = *r;
            }
            const float x = catmull(frac, n[0][0], n[1][0], n[2][0], n[3][0]);
            const float y = catmull(frac, n[0][1], n[1][1], n[2][1], n[3][1]);
            // The central differences at nodes s and s + 1 are blended by the fraction to get the
            // heading. Their usual factor of one half is left out, since only the direction is
            // kept.
            const float d0x = n[2][0] - n[0][0], d0y = n[2][1] - n[0][1];
            const float d1x = n[3][0] - n[1][0], d1y = n[3][1] - n[1][1];
            const float hx = d0x + frac * (d1x - d0x), hy = d0y + frac * (d1y - d0y);
            const float len = std::sqrt(hx * hx + hy * hy);
            object.position[0] = x;
            object.position[1] = y;
            if (len > 0.0f) {  // a standing path keeps its heading
                object.rotation[0] = hx / len;
                object.rotation[1] = hy / len;
            }
            return {};
        }
        // An unknown kind succeeds and changes nothing.
        default: return {};
    }
}

}  // namespace kro_plix
