#pragma once
// Small helpers on three-component f64 vectors. Each operation is one IEEE
// operation per component, in component order; lengths are summed as
// (x² + y²) + z² unless a caller sums them itself.

#include <array>
#include <cmath>

namespace kro_sim::v3 {

using V3 = std::array<double, 3>;

inline V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 mul(const V3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline double dot(const V3& a, const V3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
inline double len_sq(const V3& a) { return dot(a, a); }
inline double len(const V3& a) { return std::sqrt(len_sq(a)); }

// a × (1 / |a|) when |a|² > 0, else a unchanged.
inline V3 normalised(const V3& a) {
    const double sq = len_sq(a);
    if (!(sq > 0.0)) return a;
    return mul(a, 1.0 / std::sqrt(sq));
}

}  // namespace kro_sim::v3
