/*
 * Holds the shapes that bound the pitch in x and z and keeps points inside them. The list starts
 * from built-in defaults, which console records then clear, replace or add to in record order.
 * Both movement checks go through distance, which is positive beyond a shape and negative on the
 * permitted side, with a normal pointing back to that side. walk_back shortens a planned
 * displacement, while slide bends the motion of a single step along the edge.
 */
#include "kro_sim/bounds.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "kro_sim/saturate.hpp"

namespace kro_sim {
namespace {

// Each component divided by the length; a zero vector stays as it is.
std::pair<double, double> normalise(double x, double z) {
    const double sq = x * x + z * z;
    if (sq == 0.0) return {x, z};
    const double len = std::sqrt(sq);
    return {x / len, z / len};
}

// A walk-back moves the end point one unit a pass for as many passes as the
// displacement is long; a throw never needs more than this many, and the
// bound keeps an absurd displacement from looping for ever.
constexpr double MAX_WALK_BACK_PASSES = 65536.0;

// The smallest full extent of an ellipse from a console line, as long as the
// shortest normal a line may have.
constexpr double MIN_ELLIPSE_EXTENT = 0.1;

}  // namespace

// On a line through x 86.5 with normal (1, 0), a point at x 80 is 6.5 beyond it and one at x 90
// gives -3.5. On an ellipse of full extents 200 by 100 at the origin, the point (110, 0) gives 10
// and the normal (-1, 0).
PitchBound::Distance PitchBound::distance(double x, double z) const {
    if (kind == BoundKind::Line) return {-((x - a) * c + (z - b) * d), c, d};
    const double hx = c / 2.0;
    const double hz = d / 2.0;
    const double qx = (x - a) / hx;
    const double qz = (z - b) / hz;
    const double r2 = qx * qx + qz * qz;
    double ux = 1.0, uz = 0.0;
    const double r = std::sqrt(r2);
    // The direction is taken from the point only at or outside the edge, so the centre never leads
    // to a division by zero.
    if (r2 >= 1.0) {
        ux = qx / r;
        uz = qz / r;
    }
    const double ex = hx * ux - (x - a);
    const double ez = hz * uz - (z - b);
    double dist = std::sqrt(ex * ex + ez * ez);
    if (r < 1.0) dist = -dist;
    // Swapping the half extents gives the ellipse's true normal, which differs from the direction
    // to the centre unless the ellipse is a circle. It is then turned inward.
    auto [nx, nz] = normalise(ux * hz, uz * hx);
    nx = -nx;
    nz = -nz;
    if (inverted) return {-dist, -nx, -nz};
    return {dist, nx, nz};
}

// None of these has an id, so a console shape cannot replace one; only a clear record removes
// them.
std::vector<PitchBound> PitchBound::defaults(double length, double width) {
    return {
        {std::nullopt, BoundKind::Line, false, 86.5, 0.0, 1.0, 0.0, 2},
        {std::nullopt, BoundKind::Line, false, -86.5, 0.0, -1.0, 0.0, 3},
        {std::nullopt, BoundKind::Line, false, 93.5, 0.0, -1.0, 0.0, 2},
        {std::nullopt, BoundKind::Line, false, -93.5, 0.0, 1.0, 0.0, 3},
        {std::nullopt, BoundKind::Line, false, 92.5, 0.0, -1.0, 0.0, 1},
        {std::nullopt, BoundKind::Line, false, -92.5, 0.0, 1.0, 0.0, 1},
        {std::nullopt, BoundKind::Ellipse, false, 0.0, 0.0, length, width, 0},
    };
}

std::vector<PitchBound> PitchBound::list_from_console(const Console& console, double length, double width) {
    std::vector<PitchBound> list = defaults(length, width);
    for (const ConsoleRecord& rec : console.records) {
        const std::string_view name = ENTRY_DEFS[rec.entry].name;
        if (name == "Pitch.Collision.Clear") {
            list.clear();
            continue;
        }
        const bool line = name == "Pitch.Collision.Line";
        const bool ellipse = name == "Pitch.Collision.Ellipse";
        const bool ellipse2 = name == "Pitch.Collision.Ellipse2";
        if (!line && !ellipse && !ellipse2) continue;
        if (rec.values.size() < 5) continue;
        double v[6] = {};
        for (std::size_t k = 0; k < 6 && k < rec.values.size(); ++k) v[k] = rec.values[k].as_number().value_or(0.0);
        const std::int64_t id = sat_i64(v[0]);
        if (id < 0 || id > 9) continue;
        // A shape with an infinite or not-a-number coordinate, or an ellipse
        // without area, would give every flyer it holds a not-a-number
        // position: such sets are skipped like a line without a normal.
        if (!std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(v[3]) || !std::isfinite(v[4])) continue;
        if (!line && (std::fabs(v[3]) < MIN_ELLIPSE_EXTENT || std::fabs(v[4]) < MIN_ELLIPSE_EXTENT)) continue;
        PitchBound shape;
        shape.id = static_cast<std::uint8_t>(id);
        shape.group = rec.values.size() >= 6 ? sat_u32(v[5]) : 0;
        // The value order differs by shape: a line gives its normal first and then a point on it,
        // an ellipse its centre first and then its full extents.
        if (line) {
            if (v[1] * v[1] + v[2] * v[2] < 0.01) continue;
            const auto [nx, nz] = normalise(v[1], v[2]);
            shape.kind = BoundKind::Line;
            shape.c = nx;
            shape.d = nz;
            shape.a = v[3];
            shape.b = v[4];
        } else {
            shape.kind = BoundKind::Ellipse;
            shape.inverted = ellipse2;
            shape.a = v[1];
            shape.b = v[2];
            shape.c = v[3];
            shape.d = v[4];
        }
        // A later record with the same id takes the place of the earlier one. It goes to the
        // front, so slide meets the newest shape first.
        std::erase_if(list, [&](const PitchBound& s) { return s.id == shape.id; });
        list.insert(list.begin(), shape);
    }
    return list;
}

// Groups 2 and 3 belong to one side each and this test knows no side, so they count here only
// under selector -1.
bool PitchBound::applies_to_walk_back(std::uint32_t group, std::int32_t selector) {
    return selector == -1 || group == 0 || (group == 1 && selector == 0);
}

bool PitchBound::applies_to_slide(std::uint32_t group, std::size_t side, std::int32_t selector) {
    if (selector == -1 || group == 0) return true;
    if (selector == 0) return group == 1;
    if (selector == 1 && side == 0) return group == 2;
    if (selector == 1 && side == 1) return group == 3;
    return false;
}

// Backs the end point towards the start until it is at least 2 units inside every shape that
// applies. The height is stepped back too. A fully blocked displacement of 3.5 takes four passes
// and ends half a unit behind the start.
Vec3 PitchBound::walk_back(const std::vector<PitchBound>& list, const Vec3& start, const Vec3& displacement,
                           std::int32_t selector) {
    const Vec3& m = displacement;
    if (m.x * m.x + m.y * m.y + m.z * m.z <= 0.01) return start;
    Vec3 t{start.x + m.x, start.y + m.y, start.z + m.z};
    const double len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    const Vec3 step{m.x / len, m.y / len, m.z / len};
    for (double i = 0.0; i <= len && i < MAX_WALK_BACK_PASSES; i += 1.0) {
        const bool blocked = std::any_of(list.begin(), list.end(), [&](const PitchBound& s) {
            return applies_to_walk_back(s.group, selector) && s.distance(t.x, t.z).dist > -2.0;
        });
        // Once free the point stays where it is for every later pass.
        if (!blocked) break;
        t.x -= step.x;
        t.y -= step.y;
        t.z -= step.z;
    }
    return t;
}

// Movement and velocity are passed on corrected from shape to shape, so list order can change the
// result. The height of the next position is kept; only the vertical speed is damped.
std::pair<Vec3, Vec3> PitchBound::slide(const std::vector<PitchBound>& list, std::int32_t selector, std::size_t side,
                                        const Vec3& prev, const Vec3& next, const Vec3& vel) {
    double dx = next.x - prev.x;
    double dz = next.z - prev.z;
    Vec3 v = vel;
    for (const PitchBound& s : list) {
        if (!applies_to_slide(s.group, side, selector)) continue;
        const Distance at = s.distance(next.x, next.z);
        double w = (at.dist + 10.0) / 10.0;
        // The weight grows over the last 10 units before the edge: 0 at -10, 0.25 at -5 and 1 at
        // the edge. Squaring a negative value would make it positive and brake flyers far inside.
        if (w > 0.0) w = w * w;
        w = std::min(w, 1.0);
        if (w <= 0.0) continue;
        const double k = dx * at.nx + dz * at.nz;
        // Motion along the edge or back inside is never slowed.
        if (k >= 0.0) continue;
        const double j = v.x * at.nx + v.z * at.nz;
        if (j < 0.0) {
            v.y *= 0.5;
            v.x -= w * j * at.nx;
            v.z -= w * j * at.nz;
        }
        dx -= w * k * at.nx;
        dz -= w * k * at.nz;
        // Measured again after the damping; whatever still lies beyond the edge is pushed back
        // along the normal by its full depth.
        const Distance back = s.distance(prev.x + dx, prev.z + dz);
        if (back.dist > 0.0) {
            dx += back.dist * back.nx;
            dz += back.dist * back.nz;
        }
    }
    return {{prev.x + dx, next.y, prev.z + dz}, v};
}

}  // namespace kro_sim
