/*
 * Moves the racers along the path: velocities become positions, positions are projected back to a
 * path parameter, and headings are bent toward the path. Seekers go through follow_path, with
 * extra steering from the pad for humans, while the glimlet has its own step that picks a pace
 * from how close the seekers are. The path's frame supplies the side, up and forward axes, in that
 * order. Velocities are per second and a step is 1/24 of one. The parameter can briefly pass the
 * glimlet's in follow_path, and the calling seeker step limits it.
 */
#include "kro_sim/race_flight.hpp"

#include <algorithm>
#include <cmath>

#include "kro_sim/fmath.hpp"
#include "kro_sim/race_tuning.hpp"
#include "vec_ops.hpp"

namespace kro_sim {
namespace race_flight {
namespace {

constexpr double DEG = 0.017453292519943295;

// v − n (v · n).
V3 remove_component(const V3& v, const V3& n) { return v3::sub(v, v3::mul(n, v3::dot(v, n))); }

// The axis of the largest absolute component: x when it exceeds both
// others, else z when |y| < |z|, else y.
std::size_t main_axis(const V3& t) {
    const double ax = std::fabs(t[0]), ay = std::fabs(t[1]), az = std::fabs(t[2]);
    if (ax > ay && ax > az) return 0;
    if (ay < az) return 2;
    return 1;
}

struct Projection {
    V3 along;
    V3 m;
    double lat;
};

// P's place relative to the segment from A along T.
Projection project(const V3& p, const V3& a, const V3& t) {
    const V3 th = v3::normalised(t);
    const V3 d = v3::sub(p, a);
    // The two cross products make m point from P back toward the line, so lat is minus the
    // distance. With A at the origin, T along x and P = (2, 0, 3), m is (0, 0, -1), lat is -3 and
    // along is (2, 0, 0).
    const V3 c = v3::normalised(cross(d, th));
    const V3 m = v3::normalised(cross(c, th));
    const double lat = v3::dot(d, m);
    return {v3::sub(d, v3::mul(m, lat)), m, lat};
}

// Not-a-number needs its own test because std::clamp would pass it through.
double clamp_unit(double v) { return v != v ? 0.0 : std::clamp(v, -1.0, 1.0); }

}  // namespace

V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void pull_to_path(const RacePath& path, Seeker& s, bool toward_point, double look_ahead, double heading_rate,
                  double vel_rate, const V3& n) {
    const double q = s.param + look_ahead;
    // Aims either at the point ahead on the path, which also closes a sideways gap, or along the
    // path's own direction there, which only aligns.
    const V3 d = toward_point ? v3::normalised(v3::sub(path.pos_at(q), s.pos)) : path.frame_at(q)[2];
    const double k = v3::len(s.vel);
    // The pull is scaled by the speed k and the result set back to length k, so the turn doesn't
    // depend on speed. Removing n afterwards keeps the motion in the path's plane.
    s.vel = remove_component(v3::mul(v3::normalised(v3::add(s.vel, v3::mul(v3::mul(d, vel_rate), k))), k), n);
    s.heading = v3::normalised(remove_component(v3::normalised(v3::add(s.heading, v3::mul(d, heading_rate))), n));
}

void follow_path(Race& race, std::size_t side, double min_advance, bool bumped, const SeekerTuning& t) {
    const RacePath& path = race.path;
    Seeker& s = race.seekers.at(side);
    const double g = race.glimlet.param;
    const double p = s.param;
    const double n = static_cast<double>(path.points.size());
    double w = 0.5;
    V3 a = path.pos_at(p - w);
    V3 b = path.pos_at(p + w);
    V3 tv = v3::sub(b, a);
    // Two equal points give no direction to project on, so the chord is widened until they differ
    // or w reaches the point count.
    while (tv == V3{} && w < n) {
        w = w + 0.1;
        a = path.pos_at(p - w);
        b = path.pos_at(p + w);
        tv = v3::sub(b, a);
    }
    const Mat3 f = path.frame_at(p - 0.5);
    V3 pp = v3::add(s.pos, v3::div(s.vel, 24.0));
    // Drops the part along the up axis, which puts the seeker in the plane through a.
    pp = v3::sub(pp, v3::mul(f[1], v3::dot(v3::sub(pp, a), f[1])));
    s.pos = pp;
    const Projection pr = project(pp, a, tv);
    const std::size_t ax = main_axis(tv);
    // Dividing on the chord's largest axis avoids a divisor near zero. The chord begins half a
    // unit behind p, so being halfway along it means no progress, and a share of 0.7 means p +
    // 0.2.
    double next = pr.along[ax] / tv[ax] - 0.5 + p;
    if (!bumped && next - p < min_advance) {
        next = p + min_advance;
        // The position is shifted by the same stretch of path that was added to the parameter, so
        // the two stay in step.
        pp = v3::add(pp, v3::sub(path.pos_at(next), path.pos_at(p)));
        s.pos = pp;
    }
    s.param = next;
    if (next > g) {
        // Only the position is taken back to the glimlet here. s.param keeps the larger value
        // until the end of the seeker step.
        pp = v3::sub(pp, v3::sub(path.pos_at(next), path.pos_at(g)));
        s.pos = pp;
    }
    const double look = s.ai ? t.ai_frame_look_ahead : t.frame_look_ahead;
    const double d = std::clamp(g - next, 1.5, 3.0);
    const double width = (0.2 * d + 0.4) * t.trail_width * 2.0;
    const double excess = std::fabs(pr.lat) - std::fabs(width);
    if (excess > 0.0) {
        // m points toward the path, so adding the excess puts the seeker back on the edge of the
        // trail.
        pp = v3::add(pp, v3::mul(pr.m, excess));
        s.pos = pp;
        // No extra pull while the player steers further outward, but the 5 percent loss of speed
        // below applies either way.
        const bool outward = (s.stick[1] < 0.0 && s.offset < 0.0) || (s.stick[1] > 0.0 && s.offset > 0.0);
        if (!outward) pull_to_path(path, s, true, look, t.heading_helper * 2.0, t.velocity_helper * 2.0, f[1]);
        s.vel = v3::mul(s.vel, 0.95);
    }
    if (s.ai) pull_to_path(path, s, false, look, t.ai_heading_helper, t.ai_velocity_helper, f[1]);
    else pull_to_path(path, s, false, look, t.heading_helper, t.velocity_helper, f[1]);
    const V3 th = v3::normalised(tv);
    const V3 dd = v3::sub(s.pos, a);
    const V3 e = v3::normalised(cross(v3::normalised(cross(dd, th)), th));
    const double x = v3::dot(dd, e) / width;
    // The sign tells the side: e points back to the path, so offset is positive when the seeker is
    // on the f[0] side. One unit off at a width of 2 gives 0.5 or -0.5.
    s.offset = v3::dot(e, f[0]) > 0.0 ? -std::fabs(x) : std::fabs(x);
}

void steer_human(Race& race, std::size_t side, const SeekerTuning& t) {
    Seeker& s = race.seekers.at(side);
    const Mat3 f = race.path.frame_at(s.param);
    const double k = s.boosting ? 1.2 : 1.0;
    s.stick = {clamp_unit(s.pad.stick[0]), clamp_unit(s.pad.stick[1])};
    const V3 r = v3::normalised(cross(s.up, s.heading));
    V3 h = v3::normalised(v3::add(s.heading, v3::mul(r, t.yaw_speed * s.stick[1] * 0.1)));
    const double c = fmath::cos(t.max_yaw * DEG);
    // At the yaw limit or beyond, the heading is rebuilt at exactly max_yaw from the path's
    // direction, on the side it was already leaning to.
    if (v3::dot(h, f[2]) <= c) {
        const double sn = fmath::sin(t.max_yaw * DEG);
        h = v3::normalised(v3::add(v3::mul(f[2], c), v3::mul(f[0], v3::dot(h, f[0]) > 0.0 ? sn : -sn)));
    }
    s.heading = h;
    // Near the edge, steering outward keeps a fifth of its sideways push, while steering back in
    // keeps all of it.
    const double edge = (s.stick[1] < 0.0 && s.offset < -0.9) || (s.stick[1] > 0.0 && s.offset > 0.9) ? 0.2 : 1.0;
    // The second term is thrust along the heading and stays forward for the whole stick range: its
    // factor is 0.6666 at rest, 0.9996 at -1 and 0.3336 at 1.
    V3 v = v3::sub(v3::add(s.vel, v3::mul(r, s.stick[1] * t.lateral_vel * edge)),
                   v3::mul(h, (s.stick[0] * 0.333 - 0.6666) * t.input_mod * k));
    v = v3::mul(v, t.vel_damping);
    if (s.stick[1] != 0.0) {
        s.turn += t.player_turn_rate * s.stick[1];
    } else if (s.turn > 0.0) {
        // The limit at 0 stops the return from swinging over to the other side.
        s.turn = std::max(s.turn - t.player_turn_rate, 0.0);
    } else if (s.turn < 0.0) {
        s.turn = std::min(s.turn + t.player_turn_rate, 0.0);
    }
    // min/max rather than clamp: a negative bias from a script must not be
    // undefined behaviour.
    s.turn = std::min(std::max(s.turn, -t.player_heading_bias), t.player_heading_bias);
    // The stored turn adds weight to the heading, and restoring the length of v makes it change
    // direction but not speed.
    s.vel = v3::mul(v3::normalised(v3::add(v3::mul(h, std::fabs(s.turn)), v)), v3::len(v));
}

}  // namespace race_flight

Glimlet Glimlet::create(const RacePath& path, const CatchRules& rules) {
    double p = path.level_start(10.0, 0.15);
    const double n = static_cast<double>(path.points.size());
    if (!path.closed) {
        // An open path has ends, so the start is held to 0 up to n - 1. A closed one is wrapped
        // instead and may stay negative, down to -n.
        if (p < 0.0) p = 0.0;
        else if (p >= n) p = n - 1.0;
    } else {
        // A start far outside the loop (never from a real path) is wrapped
        // at once, so the steps below stay one or two.
        if (!std::isfinite(p)) p = 0.0;
        else if (std::fabs(p) >= 4.0 * n) p = std::fmod(p, n);
        while (p >= n) p -= n;
        while (p < -n) p += n;
    }
    Glimlet g;
    g.param = p;
    g.pos = path.pos_at(p);
    const double q = p + static_cast<double>(rules.spline_base_speed) + 0.005;
    // The distance to a point slightly ahead, times 24, gives a velocity per second.
    g.vel = v3::mul(v3::sub(path.pos_at(q), g.pos), 24.0);
    g.facing = v3::normalised(g.vel);
    g.pace = 0.0;
    return g;
}

void Race::step_glimlet(const SeekerTuning& t) {
    if (winner) return;
    using race_flight::V3;
    Glimlet& gl = glimlet;
    const double d0 = v3::len(v3::sub(gl.pos, seekers[0].pos));
    const double d1 = v3::len(v3::sub(gl.pos, seekers[1].pos));
    // These are half distances, so near > 10 means that the closer seeker is more than 20 away.
    const double near = std::min(d0, d1) / 2.0;
    const double far = std::max(d0, d1) / 2.0;
    const std::int32_t tk = glimlet_ticks;
    // Later assignments win. At tick 100 with near 4 and far 4.5, pace is first 0.15 and then 0.5.
    // From tick 1921 on, the early speed-ups no longer apply.
    if (tk >= 1921) {
        if (near > 1.5) gl.pace = -0.3;
    } else {
        if (near > 10.0) gl.pace = -0.4;
        else if (tk <= 1439 && far < 5.0) gl.pace = 0.15;
        if (tk <= 719 && near < 6.0) gl.pace = 0.5;
    }
    // Comes last so that a seeker left far behind overrides the choices above, even if the other
    // is close.
    if (far > 20.0) gl.pace = -0.8;

    const CatchRules& rules = t.catch_rules;
    const double k = gl.pace + 1.0;
    // k has already been taken, so the decay affects later steps: -0.8 becomes -0.72 unless a rule
    // sets it again.
    gl.pace *= 0.9;
    const V3 v = v3::mul(v3::add(v3::mul(gl.facing, k), gl.vel), 0.97);
    gl.vel = v3::mul(v3::normalised(v3::add(gl.facing, v)), v3::len(v));
    const double i = std::trunc(gl.param);
    const auto [a, b] = path.pos_pair(i);
    const Mat3 f = path.frame_at(i);
    V3 p = v3::add(gl.pos, v3::mul(gl.vel, static_cast<double>(rules.glimlet_speed_modifier) / 24.0));
    p = v3::sub(p, v3::mul(f[1], v3::dot(v3::sub(p, a), f[1])));
    gl.pos = p;
    const V3 tv = v3::sub(b, a);
    const V3 th = v3::normalised(tv);
    const V3 d = v3::sub(p, a);
    const V3 c = v3::normalised(race_flight::cross(d, th));
    // As in project, m points back to the path, and removing its share leaves the progress along
    // the chord.
    const V3 m = v3::normalised(race_flight::cross(c, th));
    const V3 along = v3::sub(d, v3::mul(m, v3::dot(d, m)));
    const double ax = std::fabs(tv[0]), ay = std::fabs(tv[1]), az = std::fabs(tv[2]);
    const std::size_t axis = (ax > ay && ax > az) ? 0 : (ay < az ? 2 : 1);
    double next = i + along[axis] / tv[axis];
    // The parameter grows by at least 0.0001 a step. The negated test also catches a not-a-number
    // from a chord of zero length.
    if (!(next - gl.param >= 0.0001)) next = gl.param + 0.0001;
    gl.param = next;
    const V3 l = path.pos_at(next + 2.5);
    const V3 dir = v3::normalised(v3::sub(l, p));
    const double s = v3::len(gl.vel);
    // Turns toward a point 2.5 units ahead without changing speed. The next line then removes the
    // up component, which can shorten the vector a little.
    const V3 nv = v3::mul(v3::normalised(v3::add(gl.vel, v3::mul(dir, 0.5 * s))), s);
    gl.vel = v3::sub(nv, v3::mul(f[1], v3::dot(nv, f[1])));
    const V3 nf = v3::normalised(v3::add(gl.facing, v3::mul(dir, 0.5)));
    gl.facing = v3::sub(nf, v3::mul(f[1], v3::dot(nf, f[1])));
    glimlet_ticks += 1;
}

}  // namespace kro_sim
