// One tick of a flyer steered by his side's call.

#include <algorithm>
#include <cmath>

#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

// Returns the new position, velocity and facing instead of storing them; the changes it makes are
// to tackle's knock_back and acc.
World::Flown World::fly(const Handling& h, const Vec3& pos, const Vec3& vel, const Vec3& fwd, const Call& call,
                        TeamTackle& tackle) {
    const double ha = h.acceleration;
    Vec3 v = vel;
    // Knock-back from a tackle, applied once.
    const Vec3 k = tackle.knock_back;
    if (dot(k, k) > 0.1) {
        v = add(v, k);
        tackle.knock_back = {};
    }

    // Start point and facing: the target's rope drags a player who fell behind.
    Vec3 start = pos;
    Vec3 facing = fwd;
    if (call.target) {
        const Vec3& q = call.target->first;
        const Vec3 dq = sub(q, pos);
        const double d = len(dq);
        const Vec3 n = dot(dq, dq) > 0.0 ? mul(dq, 1.0 / d) : dq;
        if (d < 1.5 && tackle.stun == 0) {
            // Holds an unstunned player exactly 1.5 units from the target.
            start = add(q, mul(n, -1.5));
        } else if (d > call.rope) {
            // Pulls in a fifth of the excess, at most 2 units: 5 over the rope moves him 1, 15
            // over moves him 2.
            const double s = std::min((d - call.rope) * 0.2, 2.0);
            start = sub(q, mul(n, d - s));
            const Vec3 sum = add(fwd, unit(sub(start, pos)));
            facing = dot(sum, sum) > 0.0 ? unit(sum) : fwd;
        }
    }

    // The stick, clamped to unit length.
    Vec3 st = call.stick;
    if (len(st) > 1.0) st = unit(st);
    const double l = len(st);
    const Vec3 u = l > 0.1 ? unit(st) : Vec3{};

    double a = ha;
    if (call.target && !call.holds_ball) {
        const double kk = dot(u, unit(sub(call.target->first, pos)));
        // Steering straight at the target gives 1.6 times the acceleration. Steering straight away
        // cuts it to 0.4, but not for the AI.
        if (kk > 0.0 || !call.ai) a = (kk * 0.6 + 1.0) * ha;
    }
    // Stun 3 leaves 0.4 of the acceleration, and 5 or more leaves none.
    if (tackle.stun != 0) a = std::max(a * (static_cast<double>(tackle.stun) * -0.2 + 1.0), 0.0);

    // Drag makes speed settle at max_speed minus ha under full stick: 18 for a maximum of 20 and
    // ha of 2.
    const double f = 1.0 - ha / h.max_speed;
    const Vec3 w{(v.x + st.x * a) * f, (v.y + st.y * a) * f, (v.z + st.z * a) * f};

    Vec3 m = w;
    if (tackle.lunge > 0.0) {
        const Vec3 lu = unit(tackle.lunge_disp);
        const double ll = len(tackle.lunge_disp);
        const Vec3 aa = mul(add(tackle.acc, st), f);
        const double p = dot(aa, lu);
        // The part along the lunge is raised to at least the lunge's length; the sideways part is
        // kept.
        const Vec3 along = std::isnan(ll) ? mul(lu, p) : mul(lu, std::max(p, ll));
        tackle.acc = add(sub(aa, mul(lu, p)), along);
        m = tackle.acc;
    }

    const double mm = dot(m, m);
    if (mm > 2500.0) {
        const double c = 50.0 / std::sqrt(mm);
        m.x = m.x * c;
        m.z = m.z * c;
    }

    // Velocities cover 24 ticks, so one tick moves a 24th.
    const Vec3 np = add(start, Vec3{m.x / 24.0, w.y / 24.0, m.z / 24.0});

    Vec3 g = add(facing, mul(st, std::min(a, 1.0) * h.blend_heading_joy));
    if (w.x * w.x + w.z * w.z > 1.0) g = add(g, mul(unit(w), h.blend_heading_vel));
    if (l > 0.66) g.y = g.y + unit(sub(np, start)).y * 0.66;
    g.y = (g.y * 0.9 - facing.y) * 0.33 + facing.y;
    g = unit(g);
    if (dot(g, g) <= 0.1) g = facing;

    double y = m.y;
    if (call.gain > 0.0) {
        const double hs = std::sqrt(m.x * m.x + m.z * m.z);
        // Climb towards y_target is capped at the flat speed, so the path rises at 45 degrees at
        // most; descent has no such cap.
        const double climb = call.gain * (np.y - call.y_target) * -24.0;
        y = std::isnan(hs) ? climb : std::min(climb, hs);
    }
    if (tackle.lunge > 0.0 && call.target) {
        const Vec3& q = call.target->first;
        const double r = len(sub(mul(sub(np, pos), 24.0), call.target->second));
        double t = 1.0;
        // Time to close to 1.5 units, floored at one tick, so the height difference is made up on
        // arrival.
        if (r > 0.1) t = std::max(std::max(len(sub(pos, q)) - 1.5, 0.0) / r, 0.041666666666666664);
        y = (-1.0 / t) * (np.y - q.y);
    }
    return {np, {m.x, y, m.z}, g};
}

}  // namespace kro_sim
