#pragma once
// Small operations on the world's Vec3, one IEEE operation per component in
// component order; lengths are summed as (x² + y²) + z².

#include <cmath>
#include <cstdint>

#include "kro_sim/vec3.hpp"

namespace kro_sim::vops {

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

// a shortened to length n when longer.
inline Vec3 capped(const Vec3& a, double n) {
    const double l = len(a);
    if (l > n) return mul(a, n / l);
    return a;
}

}  // namespace kro_sim::vops
