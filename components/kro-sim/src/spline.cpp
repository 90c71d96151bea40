/*
 * Builds a race path from spline data and samples it at a fractional point index. Both create
 * overloads end in the span one, which refuses an empty track, so the samplers can count on at
 * least one point. pos_at and frame_at split the index into a whole point and a fraction, fetch
 * neighbours through point, which handles indices outside the track, and blend them. Stored
 * positions are unscaled; scale is applied on sampling.
 */
#include "kro_sim/spline.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kro_sim/fmath.hpp"
#include "kro_sim/saturate.hpp"

namespace kro_sim {
namespace {

struct Split {
    std::int64_t i = 0;
    double frac = 0.0;
};

// 2.25 gives 2 and 0.25. A negative x truncates towards zero and its fraction is not positive, so
// the samplers then return the point itself, unblended.
Split split(double x) { return {sat_i64(x), x - std::trunc(x)}; }

// Holds at the largest value, where adding one would be signed overflow.
std::int64_t next_index(std::int64_t i) { return i == std::numeric_limits<std::int64_t>::max() ? i : i + 1; }

// Tests the first and last entries of the second row of frame_at's matrix. A turn about y leaves
// both at 0 and is level; a quarter turn about z makes the first 1.
bool is_level(const PathPoint& p, double tol) {
    const double x = p.rot[0], y = p.rot[1], z = p.rot[2], w = p.rot[3];
    return std::fabs((y + y) * x + w * (z + z)) <= tol && std::fabs(y * (z + z) - (x + x) * w) <= tol;
}

}  // namespace

std::string RacePathError::to_string() const {
    switch (kind) {
        case Kind::NoPoints: return "race path has no points";
        case Kind::NoTrack: return "race path file has no track";
    }
    return "race path error";
}

std::expected<RacePath, RacePathError> RacePath::create(const kro_formats::SplineFile& file, double scale) {
    if (file.splines.empty()) return std::unexpected(RacePathError{RacePathError::Kind::NoTrack});
    const auto& points = file.splines.front().points;
    std::vector<std::array<float, 8>> track;
    track.reserve(points.size());
    for (const auto& p : points) {
        std::array<float, 8> v;
        // The file holds raw 32-bit words; their bits are reinterpreted as floats, not converted
        // by value.
        for (std::size_t k = 0; k < 8; ++k) v[k] = std::bit_cast<float>(p.words[k]);
        track.push_back(v);
    }
    return create(track, scale);
}

std::expected<RacePath, RacePathError> RacePath::create(std::span<const std::array<float, 8>> track, double scale) {
    if (track.empty()) return std::unexpected(RacePathError{RacePathError::Kind::NoPoints});
    RacePath path;
    path.points.reserve(track.size());
    for (const auto& v : track) {
        PathPoint p;
        for (std::size_t k = 0; k < 4; ++k) p.rot[k] = static_cast<double>(v[k]);
        // Floats 0 to 3 are the rotation and 4 to 6 the position; the eighth is not kept.
        for (std::size_t k = 0; k < 3; ++k) p.pos[k] = static_cast<double>(v[4 + k]);
        path.points.push_back(p);
    }
    path.scale = scale;
    path.closed = true;
    return path;
}

const PathPoint& RacePath::point(std::int64_t i) const {
    if (points.empty()) std::abort();  // no path without points is ever built
    const auto n = static_cast<std::int64_t>(points.size());
    // With 10 points, -1 gives point 9; anything below -10 is held at point 0.
    if (i < 0) return points[static_cast<std::size_t>(std::max<std::int64_t>(i + n, 0))];
    if (i < n) return points[static_cast<std::size_t>(i)];
    if (i == n) return points[0];
    if (closed) return points[static_cast<std::size_t>(i % n)];
    return points.back();  // an open path holds its last point
}

std::array<double, 3> RacePath::pos_at(double x) const {
    const Split s = split(x);
    std::array<double, 3> p = point(s.i).pos;
    if (s.frac > 0.0) {
        const auto& q = point(next_index(s.i)).pos;
        for (std::size_t k = 0; k < 3; ++k) p[k] = p[k] + (q[k] - p[k]) * s.frac;
    }
    for (auto& c : p) c = c * scale;
    return p;
}

Mat3 RacePath::frame_at(double x) const {
    const Split s = split(x);
    std::array<double, 4> q = point(s.i).rot;
    if (s.frac > 0.0) q = quat_slerp(q, point(next_index(s.i)).rot, s.frac);
    const double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    const double x2 = qx + qx, y2 = qy + qy, z2 = qz + qz;
    const double xx = qx * x2, xy = qx * y2, xz = qx * z2;
    const double yy = qy * y2, yz = qy * z2, zz = qz * z2;
    const double wx = x2 * qw, wy = y2 * qw, wz = z2 * qw;
    return {{
        {1.0 - (yy + zz), xy - wz, xz + wy},
        {wz + xy, 1.0 - (zz + xx), yz - wx},
        {xz - wy, wx + yz, 1.0 - (yy + xx)},
    }};
}

std::pair<std::array<double, 3>, std::array<double, 3>> RacePath::pos_pair(double x) const {
    const auto p = pos_at(x);
    auto q = pos_at(1.0 + x);
    double k = 1.0;
    const double n = static_cast<double>(points.size());
    // Repeated points would give a pair without direction, so the second sample moves on by 0.1
    // until it differs. If it never does within the path's length, the two come back equal and the
    // caller must cope.
    while (q == p && k < n) {
        k = k + 0.1;
        q = pos_at(x + k);
    }
    return {p, q};
}

// Looks for a stretch of consecutive level points at least offset long and returns the index
// offset points into it. With points 3 to 8 level, point 9 not and offset 4, the length 6 suffices
// and the result is 7.
double RacePath::level_start(double offset, double tol) const {
    bool running = false;
    std::size_t first = 0, length = 0;
    std::size_t best_first = 0, best_length = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool level = is_level(points[i], tol);
        if (!running) {
            if (level) {
                running = true;
                first = i;
                length = 1;
            }
            continue;
        }
        if (level) {
            ++length;
            continue;
        }
        // A non-level point ends the stretch.
        if (static_cast<double>(length) >= offset) return offset + static_cast<double>(first);
        running = false;
        if (length > best_length) {
            best_first = first;
            best_length = length;
        }
        if (i + 1 == points.size()) return offset + static_cast<double>(first);
    }
    if (best_length > 0) return offset + static_cast<double>(best_first);
    // A path that is level throughout also ends here, as no point closes its stretch.
    return offset;
}

std::array<double, 4> quat_slerp(const std::array<double, 4>& a, const std::array<double, 4>& b, double t) {
    const double d = ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
    const double m = std::fabs(d);
    double w0, w1;
    // Up to this limit the sine of the angle is at least about 0.6, so the divisions are well
    // conditioned. Nearer rotations take linear weights, as the sine would approach zero.
    if (m <= 0.7999999) {
        const double theta = fmath::acos(m);
        const double s = fmath::sin(theta);
        w0 = fmath::sin((1.0 - t) * theta) / s;
        w1 = fmath::sin(t * theta) / s;
    } else {
        w0 = 1.0 - t;
        w1 = t;
    }
    // q and -q are the same rotation; flipping b's weight takes the shorter way round, matching
    // the angle taken from the absolute dot product.
    if (d < 0.0) w1 = -w1;
    std::array<double, 4> r;
    for (std::size_t k = 0; k < 4; ++k) r[k] = b[k] * w1 + a[k] * w0;
    return r;
}

}  // namespace kro_sim
