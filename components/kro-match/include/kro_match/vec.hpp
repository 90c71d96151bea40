#pragma once
// Small 32-bit vector helpers of the match cameras.

#include <array>
#include <cmath>
#include <optional>

namespace kro_match {

using Vec3f = std::array<float, 3>;

inline Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3f div(const Vec3f& a, float k) { return {a[0] / k, a[1] / k, a[2] / k}; }
inline Vec3f mul(const Vec3f& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length(const Vec3f& a) { return std::sqrt(dot(a, a)); }

// a / |a| when 1 / |a| is a finite number above zero.
inline std::optional<Vec3f> try_normalise(const Vec3f& a) {
    const float len = length(a);
    const float r = 1.0f / len;
    if (!(std::isfinite(r) && r > 0.0f)) return std::nullopt;
    return Vec3f{a[0] / len, a[1] / len, a[2] / len};
}
inline Vec3f normalise_or(const Vec3f& a, const Vec3f& fallback) { return try_normalise(a).value_or(fallback); }

// `from` turned by the rotation interpolated spherically, at t, from none
// to the shortest arc that carries `from` onto `to`; rotations whose cosine
// with none exceeds `linear_above` blend linearly. `to` when the result has
// no direction.
Vec3f turn_by_arc(const Vec3f& from, const Vec3f& to, float t, float linear_above);

}  // namespace kro_match
