#pragma once
// Small vector operations of the simulation, one IEEE operation per
// component in component order. Lengths are summed as (x² + y²) + z²; the
// *_zyx forms sum z² + (y² + x²) for the steps that take that order.

#include <array>
#include <cmath>

#include "kro_sim/vec3.hpp"

namespace kro_sim {

// On the world's Vec3.
namespace vops {

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 mul(const Vec3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline Vec3 div(const Vec3& a, double k) { return {a.x / k, a.y / k, a.z / k}; }
inline double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline double len_sq(const Vec3& a) { return dot(a, a); }
inline double len(const Vec3& a) { return std::sqrt(len_sq(a)); }
inline double dist(const Vec3& a, const Vec3& b) { return len(sub(a, b)); }

// a × (1 / |a|) when |a|² > 0, else a unchanged.
inline Vec3 unit(const Vec3& a) {
    const double sq = len_sq(a);
    if (!(sq > 0.0)) return a;
    return mul(a, 1.0 / std::sqrt(sq));
}

inline double len_sq_zyx(const Vec3& a) { return a.z * a.z + (a.y * a.y + a.x * a.x); }
inline double len_zyx(const Vec3& a) { return std::sqrt(len_sq_zyx(a)); }
inline Vec3 unit_zyx(const Vec3& a) {
    const double sq = len_sq_zyx(a);
    if (!(sq > 0.0)) return a;
    return mul(a, 1.0 / std::sqrt(sq));
}

// a shortened to length n when longer.
inline Vec3 capped(const Vec3& a, double n) {
    const double l = len(a);
    if (l > n) return mul(a, n / l);
    return a;
}

inline std::array<double, 3> arr(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Vec3 vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

}  // namespace vops

// The same on three f64 in an array.
namespace v3 {

using V3 = std::array<double, 3>;

inline V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 mul(const V3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline V3 div(const V3& a, double k) { return {a[0] / k, a[1] / k, a[2] / k}; }
inline double dot(const V3& a, const V3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
inline double len_sq(const V3& a) { return dot(a, a); }
inline double len(const V3& a) { return std::sqrt(len_sq(a)); }
inline double dist(const V3& a, const V3& b) { return len(sub(a, b)); }

// a × (1 / |a|) when |a|² > 0, else a unchanged.
inline V3 normalised(const V3& a) {
    const double sq = len_sq(a);
    if (!(sq > 0.0)) return a;
    return mul(a, 1.0 / std::sqrt(sq));
}

}  // namespace v3

}  // namespace kro_sim
