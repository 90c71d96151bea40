// The movement phase: every present player moves by the first way that
// applies (command, placement, formation move, call, kick-off wait, guard
// run, drift), turns his facing and is kept inside the bounds.

#include <algorithm>
#include <cmath>
#include <optional>

#include "kro_sim/formotion.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {
namespace {

using namespace vops;

// One 24th, the same tick length that the divisions by 24.0 below assume; the two must change
// together.
constexpr double TICK = 0.041666666666666664;

// The unit facing a fraction 0.3 of the way towards target direction t.
Vec3 turn_to(const Vec3& fwd, const Vec3& t) {
    const Vec3 f = unit(fwd);
    return vec(slerp_dir(arr(f), arr(t), 0.3));
}

// Turns the facing towards a motion vector v, levelled to at most 30 degrees.
Vec3 face_towards(const Vec3& fwd, Vec3 v) {
    // Below a speed of 0.01 the motion gives no usable direction, so the player keeps his heading,
    // though a steep one is still levelled.
    if (dot(v, v) < 0.0001) v = fwd;
    Vec3 t = unit(v);
    // In a unit vector y is the sine of the climb, so 0.5 is 30 degrees. With v = (0, 10, 0) and
    // fwd = (0, 0, 1) the heading is borrowed from fwd and t becomes (0, 0.5, 0.866), again of
    // length 1.
    if (std::fabs(t.y) > 0.5) {
        double hx = t.x;
        double hz = t.z;
        // A nearly vertical t has too little horizontal part to scale up, so the heading comes
        // from fwd, or is +z if that is vertical too. This keeps the divisor below away from zero.
        if (hx * hx + hz * hz < 0.001) {
            hx = fwd.x;
            hz = fwd.z;
            if (hx * hx + hz * hz < 0.001) hx = 0.0, hz = 1.0;
        }
        const double r = 1.0 / std::sqrt(hx * hx + hz * hz);
        hx = hx * r;
        hz = hz * r;
        t = {hx * 0.8660254037844386, std::copysign(0.5, t.y), hz * 0.8660254037844386};
    }
    return turn_to(fwd, t);
}

// Keeper 2, Chaser 0, Beater 2 during a challenge, Seeker none.
std::optional<std::int32_t> usual_selector(Role r, bool challenge) {
    switch (r) {
        case Role::Keeper: return 2;
        case Role::Chaser: return 0;
        case Role::Beater: return challenge ? std::optional<std::int32_t>(2) : std::nullopt;
        case Role::Seeker: return std::nullopt;
    }
    return std::nullopt;
}

// One tick of an n-tick curve that arrives at rest at g.
void guard_step(Player& p, const Vec3& g, std::int32_t n) {
    // Zero and negative counts become 1, which keeps 1.0 / dn finite; the fraction is then 1 and
    // the curve is read at its end.
    if (n < 2) n = 1;
    const double dn = static_cast<double>(n);
    const auto [pos, vel] = bezier_segment(arr(p.pos), arr(p.vel), arr(g), {0.0, 0.0, 0.0}, dn / 24.0, 1.0 / dn);
    p.pos = vec(pos);
    p.vel = vec(vel);
}

}  // namespace

void World::move_players() {
    // Copied before anyone moves, so each chaser aims at the same point even after the holder has
    // moved in this loop.
    const Vec3 r = holder ? players.at(*holder).pos : ball_pos;
    const bool challenge = challenge_kind.has_value();
    const bool path_seekers = !race && race_path && !race_path->points.empty();
    for (std::size_t i = 0; i < players.size(); ++i) {
        Player& p = players[i];
        if (!p.present) continue;
        if (p.role == Role::Seeker && path_seekers) continue;
        p.prev_vel = p.vel;
        const Vec3 before = p.pos;
        Team& team = teams.at(p.team);
        const bool is_active = team.active == i;
        std::optional<std::int32_t> selector = usual_selector(p.role, challenge);

        if (p.cmd) {
            const Command& c = *p.cmd;
            std::uint32_t d = c.end - c.start;
            if (d == 0) d = 1;
            // Counts the current tick as done. For start 100 and end 112, tick 100 reads the curve
            // at 1/12 and tick 111 at 12/12, the same tick in which the test below retires the
            // command.
            const std::uint32_t el = tick - c.start + 1u;
            const double dd = static_cast<double>(d);
            const auto [pos, vel] = bezier_segment(arr(c.from), arr(c.from_vel), arr(c.to), arr(c.to_vel), dd / 24.0,
                                                   std::min(static_cast<double>(el) / dd, 1.0));
            p.pos = vec(pos);
            p.vel = vec(vel);
            if (p.role == Role::Beater) p.fwd = face_towards(p.fwd, p.vel);
            if (tick + 1u >= c.end) {
                if (p.queue.empty()) {
                    p.cmd.reset();
                } else {
                    Command next = p.queue.front();
                    p.queue.erase(p.queue.begin());
                    // The queued command starts from the place and velocity actually reached, so
                    // the path has no jump; its own start and end ticks are kept.
                    next.from = p.pos;
                    next.from_vel = p.vel;
                    p.cmd = next;
                }
            }
        } else if (overrides.at(i)) {
            p.pos = overrides[i]->first;
            p.vel = overrides[i]->second;
            overrides[i].reset();
            p.fwd = face_towards(p.fwd, p.vel);
        } else if (moves.at(i)) {
            // Copied out first, because the reset on the next line destroys the stored move. Like
            // an override, it serves one tick only.
            const SlotMove m = *moves[i];
            moves[i].reset();
            if (momentum > 0.0) {
                const auto [pos, vel] = steer_toward(arr(p.pos), arr(p.vel), m.target, m.target_vel, 30.0, momentum);
                p.pos = vec(pos);
                p.vel = vec(vel);
            } else {
                p.pos = vec(m.pos);
                p.vel = vec(m.vel);
            }
            p.fwd = m.heading ? turn_to(p.fwd, vec(*m.heading)) : face_towards(p.fwd, p.vel);
        } else if (is_active && team.call) {
            const Flown f = fly(handling, p.pos, p.vel, p.fwd, *team.call, team.tackle);
            p.pos = f.pos;
            p.vel = f.vel;
            p.fwd = f.fwd;
            if (p.role == Role::Keeper) selector = 1;
        } else if (is_active && kick_off && !possession) {
            p.vel = {};
            if (p.role == Role::Beater) selector = 2;
        } else if (is_active && team.keeper_run && team.guard_cmd) {
            guard_step(p, team.guard_cmd->first, team.guard_cmd->second);
        } else if (p.role == Role::Keeper && team.keeper_cmd) {
            guard_step(p, team.keeper_cmd->first, team.keeper_cmd->second);
        } else {
            // Default drift.
            const double x = team.dir_override ? *team.dir_override * 12.0 : (team.index == 0 ? -12.0 : 12.0);
            // Players other than chasers keep their own place as the goal and a speed of 0, so
            // this branch brings them to a stop.
            Vec3 q = p.pos;
            double v = 0.0;
            if (p.role == Role::Chaser) {
                v = max_speed * team.chaser_speed;
                if (possession == p.team) {
                    q.x = r.x + x;
                    // In possession the chasers spread over three lanes, 12 to one side of the
                    // ball along x; a chaser not in the list shares the first lane.
                    q.z = i == team.chasers[0] ? -17.0 : i == team.chasers[1] ? 0.0 : i == team.chasers[2] ? 17.0 : -17.0;
                    const Vec3 at{q.x, 0.0, q.z};
                    q.y = pitch.floor_at(at) + pitch.band_at(height_graph, at);
                } else {
                    q = r;
                }
            }
            const Vec3 d = sub(q, p.pos);
            const double l = len(d);
            const Vec3 u = l * l > 0.0 ? Vec3{d.x / l, d.y / l, d.z / l} : d;
            // The step never passes the goal. At v = 12 a full step is 0.5; with 0.2 left, s is
            // 0.2 and the velocity becomes 4.8, which matches the distance really covered.
            const double s = std::isnan(l) ? v * TICK : std::min(v * TICK, l);
            const double w = s / TICK;
            p.vel = mul(u, w);
            p.pos = add(p.pos, mul(p.vel, TICK));
        }

        // The slide needs both the place before the move and the new one. Seekers, and beaters
        // outside a challenge or kick-off wait, have no selector and skip it.
        if (selector) {
            const auto [pos, vel] = PitchBound::slide(bounds, *selector, p.team, before, p.pos, p.vel);
            p.pos = pos;
            p.vel = vel;
        }
    }
}

}  // namespace kro_sim
