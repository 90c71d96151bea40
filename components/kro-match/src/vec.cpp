/*
 * Turns a unit vector part of the way to another along the shortest arc. The quaternion between
 * the two is blended with the identity, and the result rotates the start vector. Inputs must have
 * length one, as the quaternion comes straight from their dot and cross products.
 */
#include "kro_match/vec.hpp"

namespace kro_match {

namespace {

struct Quat {
    float x, y, z, w;
};

Quat normalised(Quat q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float r = 1.0f / len;
    return {q.x * r, q.y * r, q.z * r, q.w * r};
}

// The shortest rotation from unit a to unit b.
Quat arc(const Vec3f& a, const Vec3f& b) {
    const float d = dot(a, b);
    if (d < -0.9999999f) {
        // Opposite directions: half a turn about any axis at right angles.
        Vec3f axis = cross({1.0f, 0.0f, 0.0f}, a);
        // When a lies along x the first cross product vanishes, so y serves instead.
        if (dot(axis, axis) < 1e-12f) axis = cross({0.0f, 1.0f, 0.0f}, a);
        const Vec3f n = normalise_or(axis, {0.0f, 0.0f, 1.0f});
        return {n[0], n[1], n[2], 0.0f};
    }
    const Vec3f c = cross(a, b);
    return normalised({c[0], c[1], c[2], 1.0f + d});
}

Vec3f rotate(const Quat& q, const Vec3f& v) {
    const Vec3f u{q.x, q.y, q.z};
    const Vec3f t = mul(cross(u, v), 2.0f);
    return add(add(v, mul(t, q.w)), cross(u, t));
}

}  // namespace

Vec3f turn_by_arc(const Vec3f& from, const Vec3f& to, float t, float linear_above) {
    const Quat q = arc(from, to);
    const float c = q.w;  // cosine between no rotation and q
    Quat r;
    if (c > linear_above) {
        r = normalised({q.x * t, q.y * t, q.z * t, (1.0f - t) + q.w * t});
    } else {
        // theta is half the turning angle: a quarter turn gives 45 degrees, and t = 0.5 then turns
        // by 45. Dividing by s needs theta away from zero, hence the linear branch.
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        const float a = std::sin((1.0f - t) * theta) / s;
        const float b = std::sin(t * theta) / s;
        r = {q.x * b, q.y * b, q.z * b, a + q.w * b};
    }
    return normalise_or(rotate(r, from), to);
}

}  // namespace kro_match
