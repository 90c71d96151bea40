/*
 * Resolves tackles on the ball holder, with 24 ticks to a second. tackle_step runs the countdowns
 * and asks tackle_decision for a move: a strike or shove up close, a lunge from farther off. A
 * lunge then runs over later tackle_step calls and ends in a hit or a miss. Both kinds of hit go
 * through tackle_hit, which takes the ball from the victim and sends it into flight. Stun,
 * recharge and lunge time are kept per team, not per player.
 */
#include <algorithm>
#include <cmath>

#include "kro_sim/fmath.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

// Only the Lunge outcome changes t; the others just read it.
TackleDecision tackle_decision(TeamTackle& t, const TackleInput& in) {
    if (t.stun > 0 || t.lunge > 0.0) return tackle::Busy{};
    const double d = dist(in.holder_pos, in.pos);
    if (d < 2.5) {
        if (in.dodging) return tackle::Shove{10};
        return tackle::Strike{10, add(in.holder_pos, mul(in.holder_vel, 10.0 / 24.0))};
    }
    const Vec3 u = unit(sub(in.pos, in.holder_pos));
    const double closing = dot(u, in.holder_vel);
    // Time to get within 1.5 of the holder at speed 10, plus the holder's own speed when it
    // approaches: from 6.5 away with a still holder, 5 / 10 = 0.5 s.
    const double t_hit = std::max((d - 1.5) / (closing > 0.0 ? closing + 10.0 : 10.0), 0.3);
    Vec3 rel = sub(add(in.holder_pos, mul(in.holder_vel, t_hit)), in.pos);
    const Vec3 flat_stick{in.stick.x, 0.0, in.stick.z};
    const Vec3 dir = len_sq(in.stick) < 0.25 ? unit(Vec3{in.fwd.x, 0.0, in.fwd.z}) : unit(flat_stick);
    // lunge_cone is the full angle in degrees, so 60 gives the cosine of 30, about 0.866.
    const double c = fmath::cos(in.lunge_cone * 3.141592653589793 / 360.0);
    const double along = dot(unit(rel), dir);
    if (c >= along) {
        const double k = std::clamp((c - along) * 3.0, 0.0, 1.0);
        // Outside the cone the lunge follows dir and shrinks to as little as 30% of its length: c
        // 0.866 and along 0.666 give k = 0.6 and a factor of 0.58.
        rel = mul(mul(dir, len(rel)), 0.3 * k + 1.0 - k);
    }
    t.lunge_disp = rel;
    t.acc = div(rel, t_hit);
    t.lunge = t_hit + 0.1;
    return tackle::Lunge{};
}

void tackle_hit(World& w, std::size_t tackler, std::size_t victim, const Vec3& aim, std::int32_t ticks, bool lunged) {
    const std::int32_t u = std::max(ticks, 1);
    Player& A = w.players.at(tackler);
    command(w, tackler, aim, div(mul(sub(aim, A.pos), 24.0), static_cast<double>(u)), static_cast<std::uint32_t>(u));
    A.queue.clear();
    Player& V = w.players.at(victim);
    const Vec3 old_vel = V.vel;
    // From tick 100 with 10 ticks, the first command ends at 109 and the queued one at 110,
    // together with the ball's flight.
    const std::uint32_t c = w.tick + (ticks >= 3 ? static_cast<std::uint32_t>(ticks - 1) : 1u);
    Command hold{w.tick, c, V.pos, V.vel, aim, {}};
    V.cmd = hold;
    V.queue.assign(1, Command{c, c + 1, aim, {}, aim, old_vel});
    w.holder.reset();
    Flight f;
    f.kind = flight::Tackle{victim, tackler};
    f.from = w.ball_pos;
    f.to = aim;
    f.start_tick = w.tick;
    f.end_tick = w.tick + static_cast<std::uint32_t>(ticks);
    f.flat = false;
    w.flight = f;
    Team& vt = w.teams[V.team];
    const double hx = V.pos.x - A.pos.x, hz = V.pos.z - A.pos.z;
    const double hl = std::sqrt(hx * hx + hz * hz);
    // Players almost on top of each other give no usable direction, so the push goes square to the
    // victim's velocity.
    if (hl < std::sqrt(0.1)) {
        vt.tackle.knock_back = mul(unit(Vec3{V.vel.z, 0.0, -V.vel.x}), 12.0);
    } else {
        vt.tackle.knock_back = mul(Vec3{hx / hl, 0.0, hz / hl}, 12.0);
    }
    vt.tackle.knock_back.y = 0.0;
    vt.tackle.stun = 25;
    const std::uint64_t values[] = {f.end_tick, tackler, victim};
    w.push_event(17, lunged ? 1 : 0, 0, values);
}

void tackle_step(World& w, std::size_t team, std::size_t player, const Vec3& stick, bool lunge_now) {
    Team& t = w.teams[team];
    Player& P = w.players.at(player);
    // While a command runs, the countdowns below stand still.
    if (P.cmd) return;
    bool ready = true;
    if (t.tackle.stun != 0) {
        t.tackle.stun -= 1;
        ready = t.tackle.stun <= 0;
    }
    t.tackle.recharge -= 1;
    const bool may = t.tackle.recharge < 0;
    const Team& other = w.teams[1 - team];
    std::optional<std::size_t> h;
    if (w.holder && w.players.at(*w.holder).team != team) h = w.holder;
    bool reach = false;
    if (h) {
        const Player& H = w.players.at(*h);
        reach = ready && dist(H.pos, P.pos) < 2.5;
        if (P.role == Role::Chaser && may && lunge_now) {
            TackleInput in{P.pos, P.fwd, stick, H.pos, H.vel, t.lunge_cone, other.tackle.dodging};
            const TackleDecision d = tackle_decision(t.tackle, in);
            // h is a copy, so it stays valid when tackle_hit resets w.holder.
            if (const auto* s = std::get_if<tackle::Strike>(&d)) {
                tackle_hit(w, player, *h, s->aim, s->ticks, false);
                return;
            }
            if (const auto* s = std::get_if<tackle::Shove>(&d)) {
                const double n = static_cast<double>(s->ticks);
                command(w, player, add(P.pos, mul(P.vel, n * 0.5 / 24.0)), mul(P.vel, 0.25),
                        static_cast<std::uint32_t>(std::max(s->ticks, 1)));
                const std::uint64_t v[] = {player};
                w.push_event(18, 0, 0, v);
            } else if (std::holds_alternative<tackle::Lunge>(d)) {
                const std::uint64_t v[] = {player};
                w.push_event(15, 0, 0, v);
            }
        }
    }
    bool far = true;
    if (other.active) far = dist(w.players.at(*other.active).pos, P.pos) > 1.5;
    if (t.tackle.lunge <= 0.0) return;
    const double dec = t.tackle.lunge - 1.0 / 24.0;
    t.tackle.lunge = std::max(dec, 0.0);
    // The lunge ends early within 1.5 of the other team's active player, who need not be the
    // holder.
    if (far && t.tackle.lunge > 0.0) return;
    if (h && reach && !other.tackle.dodging) {
        const Player& H = w.players.at(*h);
        // At least 1/3 s, so a lunge hit takes 8 ticks or more.
        const double secs = std::max(dec, 1.0 / 3.0);
        t.tackle.lunge = 0.0;
        t.tackle.acc = {};
        tackle_hit(w, player, *h, add(H.pos, mul(H.vel, secs)), sat_i32(secs * 24.0 + 1e-9), true);
    } else {
        t.tackle.stun = 12;
        t.tackle.lunge = 0.0;
        t.tackle.acc = {};
        const std::uint64_t v[] = {player};
        w.push_event(16, 0, 0, v);
    }
}

}  // namespace kro_sim
