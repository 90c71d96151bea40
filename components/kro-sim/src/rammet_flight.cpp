/*
 * Computes the Rammet's flight without touching the World: callers pass positions and velocities
 * in and get the new pair back. A Move carries the state between ticks. launch_flight resets its
 * counters, homing_dir may then choose a steering direction, and step combines pull, steering,
 * drag, a height correction and a fading guide curve. Velocities are per second and a tick is 1/24
 * second, hence the many divisions by 24.
 */
#include "kro_sim/rammet_flight.hpp"

#include <cmath>

#include "kro_sim/fmath.hpp"
#include "kro_sim/formotion.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

constexpr double MAX_STEP = 2.0833333333333335;  // 50 units a second

// n kept within one tick's top speed of p.
Vec3 speed_limited(const Vec3& p, const Vec3& n) {
    const Vec3 e = sub(n, p);
    // Shortens the step but keeps its direction: a step of 3 units becomes about 2.08.
    if (len_zyx(e) > MAX_STEP) return add(p, mul(unit_zyx(e), MAX_STEP));
    return n;
}

}  // namespace

std::pair<Vec3, Vec3> Move::launch_flight(const Vec3& rammet_pos, const Vec3& summoner_vel, const Vec3& summoner_fwd,
                                          const std::optional<std::pair<Vec3, Vec3>>& target, bool challenge) {
    flying = true;
    tick = 0;
    since = 0;
    if (target) {
        const auto& [tp, tv] = *target;
        const Vec3 u = unit_zyx(sub(tp, rammet_pos));
        // The guide curve helps for 48 ticks (2 seconds), or 96 in a challenge. Without a target,
        // guided stays 0 and step skips the curve.
        guided = guided_total = challenge ? 96 : 48;
        // The first move is a third of a unit towards the target, but the returned velocity is
        // twice the target's horizontal one.
        return {add(rammet_pos, mul(u, 0.3333333333333333)), {2.0 * tv.x, 0.0, 2.0 * tv.z}};
    }
    guided = 0;
    const Vec3 w = add(summoner_vel, mul(summoner_fwd, 8.0));
    // Moves ahead by a sixth of a second: from a summoner at rest with a unit forward vector, 8 /
    // 6, or about 1.33 units.
    return {add(rammet_pos, mul(w, 0.16666666666666666)), w};
}

std::pair<Vec3, bool> Move::homing_dir(const Vec3& rammet_pos, const Vec3& rammet_vel, const RammetTarget& target) {
    const Vec3& rp = rammet_pos;
    const Vec3& tp = target.pos;
    if (ai_homing) {
        const double speed = len_zyx(rammet_vel) / 24.0;
        // Ticks needed to cover the distance at the present speed. At 24 units a second and 20
        // units away that is 20 ticks, so a target moving at 12 units a second is led by 10 units.
        // A near-zero speed gives no lead.
        const double t = speed > 1e-9 ? len_zyx(sub(tp, rp)) / speed : 0.0;
        const double px = tp.x + t * (target.vel.x / 24.0);
        const double pz = tp.z + t * (target.vel.z / 24.0);
        const double dx = (px - rp.x) - rammet_vel.x / 24.0;
        const double dz = (pz - rp.z) - rammet_vel.z / 24.0;
        bool flag = true;
        // Homing stops once the Rammet is over 5 units behind the target along target.sign, and
        // resumes below when over 5 ahead. Between the two limits the current mode holds, which
        // prevents flicker.
        if ((rp.x - tp.x) * target.sign < -5.0) {
            ai_homing = false;
            flag = false;
        }
        Vec3 d{dx, 0.0, dz};
        const double sq = dx * dx + dz * dz;
        if (sq > 0.0) d = mul(d, 1.0 / std::sqrt(sq));
        return {d, flag};
    }
    const double dz = tp.z - rp.z;
    double zs = 0.0;
    // From 5 to 8 units of sideways distance zs stays 0, so the Rammet flies straight along
    // target.sign.
    if (std::fabs(dz) < 5.0)
        zs = dz > 0.0 ? -1.0 : 1.0;  // away from the target's line
    else if (std::fabs(dz) > 8.0)
        zs = dz > 0.0 ? 1.0 : -1.0;  // towards it
    bool flag = false;
    if ((rp.x - tp.x) * target.sign > 5.0) {
        ai_homing = true;
        flag = true;
    }
    return {unit_zyx({target.sign, 0.0, zs}), flag};
}

std::pair<Vec3, Vec3> Move::step(const RammetFlightTuning& tuning, const Vec3& rammet_pos, const Vec3& rammet_vel,
                                 const RammetTarget& target, const Vec3& steer, bool steered) {
    const Vec3& p = rammet_pos;
    const Vec3& v = rammet_vel;
    const Vec3& tp = target.pos;

    // Lateral offset, its weight decaying once it drops below 1 or the
    // Rammet is level with the target along x.
    double o = tuning.max_dist * 0.75;
    // Puts the offset on the side where the Rammet already is.
    if (p.z < tp.z && o > 0.0) o = -o;
    const double r = std::fmin(ramp, 1.0);
    if (ramp < 1.0 || std::fabs(p.x - tp.x) < 4.0) ramp = std::fmax(ramp - 0.1, 0.0);

    const double dx = tp.x - p.x;
    const double dz = (r * o + tp.z) - p.z;
    const double l_sq = dz * dz + dx * dx;
    const double l = std::sqrt(l_sq);
    Vec3 h{dx, 0.0, dz};
    if (l_sq > 0.0) h = mul(h, 1.0 / l);

    // The pull grows with the square of the distance: 0.04 * 25 = 1 at 5 units, reaching the cap
    // of 5 at about 11.2.
    const double s = ((l * 0.2) * 0.2) * l;
    Vec3 a = mul(h, s);
    if (len_zyx(a) > 5.0) a = mul(unit_zyx(a), 5.0);

    const double acc = tuning.acc_control;
    // Unsteered flight drops the pull towards the target and doubles the steering instead.
    if (steered)
        a = add(a, mul(steer, acc));
    else
        a = mul(steer, acc + acc);

    double dr = tuning.drag;
    if (since <= 23) {
        // Drag starts at three times its normal value, is double after 12 steps and reaches normal
        // after 24.
        dr = dr * ((24.0 - static_cast<double>(since)) / 24.0 * 2.0 + 1.0);
        since += 1;
    }

    const Vec3 w = add(a, v);
    const double f = (1.0 - dr) / 24.0;
    Vec3 n = add(mul(w, f), p);

    const double hy = (target.aim_y + (-0.9)) - n.y;
    // The floor of 1 avoids dividing by zero and stops overshoot. With 4 units to climb and 3
    // across, d is 5 and the Rammet rises 0.8.
    const double d = std::fmax(len_zyx({tp.x - n.x, hy, tp.z - n.z}), 1.0);
    n.y = hy / d + n.y;

    n = speed_limited(p, n);

    if (guided > 0) {
        // Captured on the first guided step, so the curve begins where the Rammet really is.
        if (guided == guided_total) launch = {p, v};
        guided -= 1;
        const std::int32_t k = guided_total - guided;
        const double progress = static_cast<double>(k) / static_cast<double>(guided_total);
        const Vec3 e{tp.x, tp.y + 5.0, tp.z + 0.0};
        Vec3 q;
        // For 30 ticks the curve climbs to a point 5 units above the target; the rest comes down
        // to 5 units beyond it along target.sign. With 48 guided ticks the second part lasts 18.
        if (k < 30) {
            q = vec(bezier_segment(arr(launch.first), arr(launch.second), arr(e), arr(target.vel), 1.25,
                                   static_cast<double>(k) / 30.0)
                        .first);
        } else {
            std::int32_t m = guided_total - 30;
            if (m < 2) m = 1;
            const Vec3 b{tp.x + target.sign * 5.0, tp.y, tp.z};
            q = vec(bezier_segment(arr(e), arr(target.vel), arr(b), arr(target.vel), static_cast<double>(m) / 24.0,
                                   static_cast<double>(k - 30) / static_cast<double>(m))
                        .first);
        }
        // Free flight gets weight g, which rises from about 0.14 to 1 as guidance ends. Halfway it
        // is exp(-1), about 0.37, so the curve still counts for 63 percent.
        const double g = fmath::exp(std::fabs(1.0 - progress) * (-2.0));
        n = add(mul(n, g), mul(q, 1.0 - g));
        // Limited again because the blend with the curve can move the point further than one tick
        // allows.
        n = speed_limited(p, n);
    }
    // Velocity comes from the distance really moved, so it reflects the speed limit and the height
    // correction.
    return {n, mul(sub(n, p), 24.0)};
}

bool hit_from_front(const Vec3& rammet_vel, const Vec3& victim_fwd) {
    const auto flat = [](const Vec3& v) {
        double x = v.x, z = v.z;
        const double sq = x * x + z * z;
        if (sq > 0.0) {
            const double inv = 1.0 / std::sqrt(sq);
            x = x * inv;
            z = z * inv;
        }
        return std::pair{x, z};
    };
    const auto [ax, az] = flat(rammet_vel);
    const auto [bx, bz] = flat(victim_fwd);
    // True when the flat directions are more than about 127 degrees apart. A vector with no
    // horizontal length gives a product of 0, hence false.
    return ax * bx + az * bz < -0.6;
}

// Returns a point on the line from b through a, closer to b by at most 2 units but no nearer than
// 5. A distance of 10 becomes 9, 20 becomes 18 and 3 becomes 5. If both points coincide there is
// no direction, and b itself is returned.
Vec3 stand_off(const Vec3& a, const Vec3& b) {
    const Vec3 d = sub(a, b);
    const double sq = (d.x * d.x + d.y * d.y) + d.z * d.z;
    const double l = std::sqrt(sq);
    const Vec3 u = sq > 0.0 ? mul(d, 1.0 / l) : d;
    const double s = std::fmax(l - std::fmin((l + (-5.0)) * 0.2, 2.0), 5.0);
    return add(b, mul(u, s));
}

}  // namespace kro_sim
