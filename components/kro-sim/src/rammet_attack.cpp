/*
 * Runs one side's Rammet attack, from the call for it to the hit. start_rammet_attack picks a
 * beater and stores a Move in the team; steer_rammet_attack then advances that Move one tick per
 * call, first along a curve to the summoner, then in free flight. The flight maths lives in Move,
 * while this code picks targets, writes the Rammet's position and velocity back to the World and
 * pushes events. Team::rammet being set is what marks an attack as running.
 */
#include "kro_sim/rammet_attack.hpp"

#include <algorithm>
#include <cmath>

#include "kro_sim/formotion.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/rammet_flight.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using vops::arr;
using vops::dist;
using vops::vec;

namespace {

void push(World& w, std::uint8_t kind, std::uint8_t sub, std::initializer_list<std::uint64_t> values) {
    w.push_event(kind, sub, 0, std::span<const std::uint64_t>(values.begin(), values.size()));
}

// The player of side `side` holding the Pellock, if any.
std::optional<std::size_t> holder_of(const World& w, std::size_t side) {
    if (w.holder && w.players.at(*w.holder).team == side) return w.holder;
    return std::nullopt;
}

// Clearing Team::rammet makes later steering calls return at once. Just the beater mode 2, which
// the start sets, goes back to 0; other modes are left alone.
void end_attack(World& w, std::size_t side) {
    Team& t = w.teams[side];
    t.rammet.reset();
    w.rammets[side].state = RammetState::Idle;
    w.power_bar.sub[side][POT_RAMMET] = 0.0;
    for (std::uint8_t& m : t.beater_modes)
        if (m == 2) m = 0;
}

}  // namespace

// Does nothing if neither beater is present. With both present the nearer one summons, and a tie
// goes to the first because the comparison is strict.
void start_rammet_attack(World& w, std::size_t side, bool human) {
    Team& t = w.teams.at(side);
    const std::size_t b0 = t.beaters[0];
    const std::size_t b1 = t.beaters[1];
    const bool p0 = w.players.at(b0).present;
    const bool p1 = w.players.at(b1).present;
    if (!p0 && !p1) return;
    Rammet& r = w.rammets[side];
    std::size_t s = p0 ? b0 : b1;
    if (p0 && p1 && dist(w.players[b1].pos, r.pos) < dist(w.players[b0].pos, r.pos)) s = b1;
    r.state = RammetState::Summoned;
    r.cmd.reset();
    r.idle_after = false;
    if (s == b0) t.beater_modes[0] = 2;
    else t.beater_modes[1] = 2;
    Move m;
    m.summoner = s;
    m.tick = 0;
    m.flying = false;
    // The summon curve starts from this saved position and velocity on each tick, so it must not
    // follow the moving Rammet.
    m.from = {r.pos, r.vel};
    m.ramp = 1.0;
    m.since = 0;
    m.guided = 0;
    m.guided_total = 48;
    m.launch = {r.pos, r.vel};
    m.human = human;
    m.ai_homing = true;
    t.rammet = m;
    w.power_bar.sub[side][POT_RAMMET] = 0.0;
    push(w, 21, 0, {side, s});
}

void steer_rammet_attack(World& w, std::size_t side) {
    Team& t = w.teams.at(side);
    if (!t.rammet) return;
    // Works on a copy, so each path that changes it has to store it back in t.rammet before
    // returning.
    Move m = *t.rammet;
    const std::size_t other = 1 - side;
    Team& o = w.teams[other];
    Rammet& r = w.rammets[side];
    const std::optional<std::size_t> h = holder_of(w, other);
    if (h && t.active) {
        Player& a = w.players.at(*t.active);
        // An existing command is kept. Otherwise the active player gets one that spans a single
        // tick and is renewed on later calls.
        if (!a.cmd) {
            a.cmd = Command{w.tick, w.tick + 1, a.pos, a.vel, stand_off(a.pos, w.players.at(*h).pos), {}};
        }
    }
    if (!m.flying) {
        m.tick += 1;
        const std::int32_t k = m.tick;
        const std::size_t s = m.summoner;
        const std::int32_t n = w.rammet_tuning.summon_period;
        const Player& sp = w.players.at(s);
        if (k < n) {
            // Announces the launch ten ticks ahead. The count starts at 1, so a summon period of
            // 10 or less never sends this event.
            if (k == n - 10) push(w, 22, 0, {s});
            // The curve ends one forward vector ahead of the summoner and half a unit up,
            // recomputed per tick so that it follows a moving beater.
            const Vec3 e{sp.pos.x + sp.fwd.x, sp.pos.y + sp.fwd.y + 0.5, sp.pos.z + sp.fwd.z};
            const double d = n >= 2 ? static_cast<double>(n) : 1.0;
            const double frac = std::clamp(static_cast<double>(k) / d, 0.0, 1.0);
            // With a period of 24, tick 12 samples the curve halfway (12 / 24) and its duration is
            // 24 / 24 = 1 second.
            const auto [p, v] = bezier_segment(arr(m.from.first), arr(m.from.second), arr(e), arr(sp.vel), d / 24.0, frac);
            r.pos = vec(p);
            r.vel = vec(v);
        } else {
            std::optional<std::pair<Vec3, Vec3>> target;
            if (h) target = std::pair{w.players[*h].pos, w.players[*h].vel};
            const auto [p, v] = m.launch_flight(r.pos, sp.vel, sp.fwd, target, w.challenge_kind.has_value());
            r.pos = p;
            r.vel = v;
            r.state = RammetState::Flying;
            push(w, 23, 0, {side});
        }
        t.rammet = m;
        return;
    }
    // While the Rammet has a command of its own, the flight pauses: neither position nor Move
    // counters advance.
    if (r.cmd) return;
    RammetTarget q;
    const std::optional<std::size_t> oa = o.active;
    if (side == 0 && w.challenge_point) {
        q.pos = *w.challenge_point;
        q.vel = {};
        // Move::step takes 0.9 off aim_y again, so the Rammet levels out at the point's own
        // height.
        q.aim_y = w.challenge_point->y + 0.9;
    } else if (oa && w.players.at(*oa).present) {
        const Player& p = w.players[*oa];
        q.pos = p.pos;
        q.vel = p.vel;
        q.aim_y = w.holder == oa ? p.pos.y + 0.9 : w.ball_pos.y;
    } else {
        q.pos = w.ball_pos;
        q.vel = w.ball_vel;
        q.aim_y = w.ball_pos.y;
    }
    q.sign = o.attack_dir();
    Vec3 steer = t.input.stick;
    bool steered = true;
    // A human's stick counts as steered throughout; otherwise homing_dir supplies both the
    // direction and the flag.
    if (!m.human) std::tie(steer, steered) = m.homing_dir(r.pos, r.vel, q);
    const RammetFlightTuning ft{w.rammet_tuning.acc_control, w.rammet_tuning.drag, w.rammet_tuning.max_dist};
    const auto [p, v] = m.step(ft, r.pos, r.vel, q, steer, steered);
    r.pos = p;
    r.vel = v;
    t.rammet = m;
    if (!oa) return;
    const std::size_t victim = *oa;
    const Player& vp = w.players.at(victim);
    // Contact counts just when the active opponent holds the ball or the challenge kind is 4;
    // otherwise the Rammet flies on through.
    if (!(w.holder == oa || w.challenge_kind == 4u)) return;
    if (!(dist(r.pos, vp.pos) < 1.0)) return;
    // During a challenge no PlayerHit is stored, yet the event, the end of the attack and the hit
    // count still follow.
    if (!w.challenge_kind) o.hit = PlayerHit{victim, r.vel};
    const bool front = hit_from_front(r.vel, vp.fwd);
    push(w, 24, front ? 1 : 0, {side, victim});
    // Must come after the Move was stored above, or that store would revive the finished attack.
    end_attack(w, side);
    t.rammet_hits += 1;
}

}  // namespace kro_sim
