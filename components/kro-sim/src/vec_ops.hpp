#pragma once
// Component-wise helpers on the world's Vec3, one IEEE operation per
// component in component order; lengths sum (x² + y²) + z².

#include <array>
#include <cmath>

#include "kro_sim/vec3.hpp"

namespace kro_sim::vops {

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 mul(const Vec3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline double len(const Vec3& a) { return std::sqrt(dot(a, a)); }
// a × (1 / |a|) when a · a > 0, else a.
inline Vec3 normalise(const Vec3& a) {
    const double sq = dot(a, a);
    if (!(sq > 0.0)) return a;
    return mul(a, 1.0 / std::sqrt(sq));
}
inline std::array<double, 3> arr(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Vec3 vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

}  // namespace kro_sim::vops
