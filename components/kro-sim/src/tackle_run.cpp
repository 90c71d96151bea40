/*
 * Advances one side's special tackle by a tick, from the chase to the stolen ball. The run is
 * worked on as a copy and stored back unless it ends, so an early exit must reset it itself. The
 * world's possession, holder and active player are read afresh on each call.
 */
#include "kro_sim/tackle_run.hpp"

#include <cmath>

#include "kro_sim/power_bar.hpp"
#include "kro_sim/rammet_flight.hpp"
#include "kro_sim/world.hpp"

namespace kro_sim {
namespace {

// h / |h| when |h|² > 0 (summed z² + x²), else h.
Vec3 unit_flat(Vec3 h) {
    const double sq = h.z * h.z + h.x * h.x;
    if (sq > 0.0) {
        const double l = std::sqrt(sq);
        h = {h.x / l, 0.0, h.z / l};
    }
    return h;
}

}  // namespace

// Returns true while the run lives and on the tick it wins the ball; false when no run exists or
// it is dropped because possession changed, no player is active or the other side is dodging.
bool special_tackle_run(World& w, std::size_t side) {
    Team& t = w.teams.at(side);
    if (!t.special_tackle) return false;
    const std::size_t other = 1 - side;
    Team& o = w.teams[other];
    if (w.possession != other || !t.active || o.tackle.dodging) {
        t.special_tackle.reset();
        return false;
    }
    SpecialRun run = *t.special_tackle;
    const std::size_t a = *t.active;
    Player& ap = w.players.at(a);
    const Vec3 a_pos = ap.pos;
    std::optional<std::size_t> victim;
    Vec3 x = w.ball_pos;
    if (w.holder && w.players.at(*w.holder).team != side) {
        victim = w.holder;
        x = w.players[*w.holder].pos;
    }
    if (ap.cmd) {
        if (run.left > 0) run.left -= 1;
    } else if (!run.ai || run.lunged) {
        if (run.left > 0) {
            ap.cmd = Command{w.tick, w.tick + 1, ap.pos, ap.vel, stand_off(ap.pos, x), {}};
            run.left -= 1;
        }
    } else {
        // The lunge aims 6 short of the target and arrives with velocity 6 towards it.
        const Vec3 h = unit_flat({x.x - ap.pos.x, 0.0, x.z - ap.pos.z});
        ap.cmd = Command{w.tick, w.tick + 10, ap.pos, ap.vel, Vec3{x.x - 6.0 * h.x, x.y, x.z - 6.0 * h.z},
                         Vec3{6.0 * h.x, 0.0, 6.0 * h.z}};
        if (run.left > 0) run.left -= 1;
        run.lunged = true;
        run.latch = 0;
    }
    if (run.ai) {
        const double dx = w.ball_pos.x - a_pos.x, dy = w.ball_pos.y - a_pos.y, dz = w.ball_pos.z - a_pos.z;
        const double d = std::sqrt((dx * dx + dy * dy) + dz * dz);
        bool counted = false;
        // Once within 1.5 of the ball the latch keeps later ticks counting even if the gap opens
        // again; the sixth counted tick ends the countdown.
        if (d < 1.5) {
            run.latch = 5000;
            run.near += 1;
            counted = true;
        } else if (run.latch - 1 > 0) {
            run.latch -= 1;
            run.near += 1;
            counted = true;
        } else {
            run.latch = 0;
        }
        if (counted && run.near >= 6) run.left = 0;
    }
    // With the countdown done but no opponent holding the ball, as while it is in flight, the run
    // is kept and waits.
    if (run.left == 0 && victim) {
        t.special_tackle.reset();
        // The drawn number is discarded, but the draw moves the shared generator on, so removing
        // it would change later random results.
        w.rand.next();
        w.power_bar.sub[side][POT_SPECIAL_MOVE] = 0.0;
        const Player& v = w.players[*victim];
        Vec3 k{v.pos.x - ap.pos.x, 0.0, v.pos.z - ap.pos.z};
        // Nearly coincident players give no usable direction, so the victim is pushed sideways, a
        // quarter turn from its facing. Otherwise an offset of (3, 0, 4) gives a knock-back of
        // (7.2, 0, 9.6).
        if (k.z * k.z + k.x * k.x < 0.1) k = {v.fwd.z, 0.0, -v.fwd.x};
        k = unit_flat(k);
        o.tackle.knock_back = {12.0 * k.x, 0.0, 12.0 * k.z};
        o.tackle.stun = 25;
        const std::uint64_t stolen[] = {side, a, *victim};
        w.push_event(10, 0, 0, stolen);
        w.flight.reset();
        w.give_ball(a);
        const std::uint64_t holds[] = {a};
        w.push_event(2, 0, 0, holds);
        return true;
    }
    t.special_tackle = run;
    return true;
}

}  // namespace kro_sim
