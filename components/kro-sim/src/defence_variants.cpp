/*
 * Works out where a defender should go from plain position and velocity views, without touching
 * the world. One function picks a hoop and a point in front of it to guard, the other gives a
 * blocker's stick and two flags about the attacker's place. Neither keeps state between calls.
 */
#include <algorithm>
#include <cmath>

#include "kro_sim/team_ai.hpp"

namespace kro_sim {

std::pair<std::size_t, Vec3> choose_guard_hoop(std::span<const GuardHoop> hoops, const GuardView& view,
                                               std::int32_t mode, double own_dir, double other_dir, double hoop_x) {
    double hx = view.held ? view.holder_vel.x : view.vel.x;
    double hz = view.held ? view.holder_vel.z : view.vel.z;
    // A flat speed under 0.01 has no useful heading, so other_dir along x stands in.
    if (hz * hz + hx * hx < 0.0001) {
        hx = other_dir;
        hz = 0.0;
    }
    if (hx * hx + hz * hz > 0.0) {
        const double k = 1.0 / std::sqrt(hz * hz + hx * hx);
        hx = hx * k;
        hz = hz * k;
    }
    const bool by_distance = mode == 1 || (view.held && mode == 2);
    std::optional<std::pair<std::size_t, double>> best;
    for (const GuardHoop& h : hoops) {
        const double dx = h.pos.x - view.pos.x;
        const double dz = h.pos.z - view.pos.z;
        const double d2 = dz * dz + dx * dx;
        // The lowest score wins: squared distance, or the negated cosine between heading and hoop
        // direction. For heading (1, 0), offset (4, 3) scores -0.8 and beats (3, 4) at -0.6. Ties
        // keep the earlier hoop.
        double score = d2;
        if (!by_distance && !(d2 < 1.0)) {
            const double k = 1.0 / std::sqrt(d2);
            score = -((dx * k) * hx + (dz * k) * hz);
        }
        if (!best || score < best->second) best = std::pair{h.index, score};
    }
    const std::size_t chosen = best ? best->first : 0;
    Vec3 H{};
    for (const GuardHoop& h : hoops) {
        if (h.index == chosen) {
            H = h.pos;
            break;
        }
    }
    const double Dx = H.x - view.pos.x, Dy = H.y - view.pos.y, Dz = H.z - view.pos.z;
    const double e2 = Dz * Dz + (Dy * Dy + Dx * Dx);
    Vec3 v{own_dir, 0.0, 0.0};
    if (!(e2 < 1.0)) {
        const double k = 1.0 / std::sqrt(e2);
        v = {Dx * k, Dy * k, Dz * k};
    }
    double y = H.y - 5.0 * v.y;
    // A loose ball's height is predicted where it crosses the plane 5 units inside the hoop. From
    // x 25 at speed 20 towards a hoop at 50, t is 1; height 10 rising at 8 gives 12, used if
    // within 3 of the hoop's height.
    if (!view.held && std::fabs(view.vel.x) > 0.1) {
        const double xp = H.x > 0.0 ? H.x - 5.0 : H.x + 5.0;
        const double t = (xp - view.pos.x) / view.vel.x;
        if (0.0 < t && t < 5.0) {
            const double yt = (-6.0 * t) * t + (view.pos.y + view.vel.y * t);
            if (std::fabs(yt - H.y) < 3.0) y = yt;
        }
    }
    const double L = std::fabs(hoop_x) - 1.0;
    const double x = std::min(std::max(H.x - 5.0 * v.x, -L), L);  // no clamp: L may be negative
    const double z = H.z - 5.0 * v.z;
    return {chosen, Vec3{x, y, z}};
}

BlockSteer block_steer(const BlockView& view, double accuracy, double start_side) {
    // Accuracy blends two sets of limits: 0.5 gives lim 3, gain 1.3 and push 4.
    const double a = accuracy;
    const double m = 1.0 - a;
    const double lim = (m + m) + 4.0 * a;
    const double gain = 0.6 * m + (a + a);
    const double push = 3.0 * m + 5.0 * a;
    const double dz = view.attacker_pos.z - view.blocker_pos.z;
    const double dx = view.attacker_pos.x - view.blocker_pos.x;
    const double side = std::min(std::max(gain * dz, -lim), lim);
    double x = push * view.dir + (view.attacker_past_vel.x - view.blocker_vel.x);
    double z = (view.attacker_past_vel.z - view.blocker_vel.z) + side;
    // Once the attacker is on the side opposite start_side, the resulting sideways speed is held
    // to 10: velocity 8 with a wanted change of 5 leaves 2, which the clamp below cuts to 1.
    if (start_side * dz < 0.0 && std::fabs(view.blocker_vel.z + z) > 10.0)
        z = std::copysign(10.0, view.blocker_vel.z + z) - view.blocker_vel.z;
    x = std::clamp(x, -1.0, 1.0);
    z = std::clamp(z, -1.0, 1.0);
    if (z * z + x * x > 1.0) {
        const double k = 1.0 / std::sqrt(z * z + x * x);
        x = x * k;
        z = z * k;
    }
    BlockSteer out;
    out.stick = {x, 0.0, z};
    out.close = std::sqrt(dz * dz + dx * dx) < 2.0;
    // True when the attacker is more than 1.7 units behind the blocker along view.dir.
    out.ahead = dx * view.dir < -1.7;
    return out;
}

}  // namespace kro_sim
