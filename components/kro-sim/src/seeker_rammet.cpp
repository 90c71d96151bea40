// The Seekers' lap of the race path before the race, the Rammets' patrol
// formotions and the carrying out of Rammet commands.

#include <algorithm>
#include <cmath>

#include "kro_sim/formotion.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

// Moves the Seekers along race_path and steers the two Rammets, a tick at a time. seeker_path_step
// keeps a side's place as a parameter in seeker_params and derives position, velocity and heading
// from it. rammet_patrol settles a Rammet's state, runs its formotion slot and leaves the next
// move in r.cmd; rammet_commands turns that command into position and velocity and clears it at
// its end. r.cmd is thus the hand-over between the two.
void World::seeker_path_step(std::size_t side) {
    const RacePath& path = *race_path;
    const double n = static_cast<double>(path.points.size());
    double p = seeker_params.at(side) + 1.0;
    if (path.closed) {
        // Far outside the loop (never in play) the remainder is taken at
        // once, so the wrap below stays a step or two.
        if (!std::isfinite(p)) p = 0.0;
        else if (std::fabs(p) >= 4.0 * n) p = std::fmod(p, n);
        while (p >= n) p = p - n;
        while (p < -n) p = p + n;
    } else {
        if (p < 0.0) p = 0.0;
        if (p >= n) p = n - 1.0;
    }
    // Stored before the presence test, so the lap goes on while the Seeker is absent. On a closed
    // path of 100 points, 99 steps to 100 and wraps to 0; pos_at(-1) then reads point 99, which
    // keeps the velocity right across the seam.
    seeker_params[side] = p;
    const Vec3 a = vec(path.pos_at(p));
    const Vec3 b = vec(path.pos_at(p + 2.0));
    const Vec3 c = vec(path.pos_at(p - 1.0));
    Player& s = players.at(teams[side].seeker);
    if (!s.present) return;
    s.pos = a;
    s.vel = mul(sub(a, c), 24.0);
    const Vec3 ab = sub(b, a);
    const double l = len(ab);
    // Coincident points give no direction, so the old heading stays.
    if (l > 1e-9) s.fwd = {ab.x / l, ab.y / l, ab.z / l};
}

void World::rammet_patrol() {
    const FormotionTable& table = *(*formotions)[0].table;
    const Vec3 centre{0.0, 10.0, 0.0};
    for (std::size_t k = 0; k < 2; ++k) {
        Rammet& r = rammets[k];
        if (!r.present || r.state == RammetState::Summoned || r.state == RammetState::Flying) continue;
        const RammetState old = r.state;
        RammetState state = RammetState::Idle;
        if (challenge_kind) {
            state = static_cast<RammetState>(rammet_start_state);
        } else if (possession == 1 - k && holder) {
            const Player& h = players.at(*holder);
            const Team& t = teams[k];
            const bool ready = rammet_start_state == 1 && t.tackle.recharge < 0 &&
                               power_bar.sub[k][1] >= power_bar.pots[k][1] && !t.rammet && h.team != k &&
                               h.role != Role::Keeper;
            // A Rammet that is already Ready stays so while the other side holds the ball, even if
            // the conditions lapse; outside a challenge it drops to Idle once that possession
            // ends.
            state = ready ? RammetState::Ready : old;
        }
        r.state = state;
        Slot& slot = r.runner.slot;
        const bool fresh = state != old || !slot.active || !slot.formotion || slot.done;
        // An unchanged patrol waits for its pending command, while a fresh one goes on and may
        // replace it.
        if (!fresh && r.cmd) continue;

        Vec3 ref_pos = ball_pos;
        Vec3 ref_vel = ball_vel;
        if (const auto a = teams[k].active; a && players.at(*a).present) {
            ref_pos = players[*a].pos;
            ref_vel = players[*a].vel;
        }
        const bool ready = state == RammetState::Ready;
        if (fresh) {
            FormotionRef f = pick_rammet_formotion(rand, table, ready ? 16 : 15, 1u << k);
            if (!f) continue;
            slot.frame = ready ? Frame::create(arr(ref_pos), arr(ref_vel), 25.0)
                               : Frame::create(arr(centre), {0.0, 0.0, 0.0}, 10.0);
            slot.a = {40.0, 30.0, 40.0};
            slot.b = {1.0, 1.0, 1.0};
            slot.active = true;
            r.runner.cap = 100.0;
            r.runner.turn = {1.0, 0.0};
            slot.start_formotion(1.0, 0.0, f, Kinematics{arr(r.pos), arr(r.vel), !r.cmd}, 1.0);
        }
        if (!slot.formotion) continue;
        const Lead trail = ready ? Lead{arr(ref_pos), arr(ref_vel)} : Lead{arr(centre), {0.0, 0.0, 0.0}};
        const std::optional<SlotMove> m = slot.step(r.runner.turn[0], r.runner.turn[1], trail,
                                                    Kinematics{arr(r.pos), arr(r.vel), !r.cmd}, r.runner.cap);
        // Spans a single tick, so rammet_commands lands on its end point at the first step and
        // clears it.
        if (m) r.cmd = Command{tick, tick + 1u, r.pos, r.vel, vec(m->pos), vec(m->vel)};
    }
}

void World::rammet_commands() {
    for (Rammet& r : rammets) {
        if (!r.cmd) continue;
        const Command& c = *r.cmd;
        std::uint32_t d = c.end - c.start;
        // A zero-length command counts as one tick, which avoids a division by zero below.
        if (d == 0) d = 1;
        // Counts the current tick: from 10 to 14, tick 10 gives 1/4 of the curve and tick 13 gives
        // 4/4, the tick on which the command ends.
        const std::uint32_t el = tick - c.start + 1u;
        const double dd = static_cast<double>(d);
        const auto [pos, vel] = bezier_segment(arr(c.from), arr(c.from_vel), arr(c.to), arr(c.to_vel), dd / 24.0,
                                               std::min(static_cast<double>(el) / dd, 1.0));
        r.pos = vec(pos);
        r.vel = vec(vel);
        if (tick + 1u >= c.end) {
            // c refers into r.cmd, so nothing may read it after this.
            r.cmd.reset();
            if (r.idle_after) {
                r.idle_after = false;
                r.state = RammetState::Idle;
            }
        }
    }
}

}  // namespace kro_sim
