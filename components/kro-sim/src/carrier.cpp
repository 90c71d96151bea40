/*
 * Steers the computer's ball carrier through one tick. carrier_step picks a handler, with an enemy
 * rammet or special tackle taking precedence over the stored state; otherwise a plan leads to
 * possession, possession to a pass, and an ended state to a new plan. Handlers leave the movement
 * wish in the team's call and return the next state. Random numbers come from the world's one
 * generator, so the order and number of draws affect everything drawn later.
 */
#include <cmath>

#include "kro_sim/fmath.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

// Fixes only the direction of the throw and announces it with an event. The ball leaves the hand
// later, when pass_step has run the wind-up.
CarrierState choose_pass(World& w, std::size_t team, std::size_t holder) {
    const Team& T = w.teams[team];
    const Player& H = w.players.at(holder);
    std::array<std::size_t, 3> cand_store{};
    std::size_t n = 0;
    for (const std::size_t c : T.chasers)
        if (c != holder) cand_store[n++] = c;
    const std::span<const std::size_t> cands(cand_store.data(), n);
    std::size_t first = 0;
    for (std::size_t i = 1; i < cands.size(); ++i)
        if (std::fabs(w.players.at(cands[i]).pos.z) < std::fabs(w.players.at(cands[first]).pos.z)) first = i;
    // Drawn even for a keeper, who ignores it, so the random sequence does not depend on the role.
    const double d1 = w.rand.next_fraction();
    Vec3 dir;
    if (!cands.empty() && (H.role == Role::Keeper || static_cast<double>(T.ai.prob_direct_pass) > d1)) {
        std::size_t pick = first;
        if (in_central_ellipse(w, H.pos)) {
            const std::uint32_t d2 = w.rand.next();
            // Draws up to 16383 give the first candidate and 16384 the second. A draw of 32767
            // gives 2, which the limit brings back to the last candidate when there are only two.
            pick = std::min(sat_usize(static_cast<double>(d2) / 16383.5), cands.size() - 1);
        }
        dir = unit(sub(w.players.at(cands[pick]).pos, H.pos));
    } else {
        // Also the throw of a side without another chaser.
        const double m = H.pos.z < 0.0 ? 0.7 : -0.7;
        dir = unit(Vec3{T.attack_dir(), 0.0, m});
    }
    const std::uint64_t values[] = {holder};
    w.push_event(0, 0, 0, values);
    return carrier::Pass{0, dir};
}

// Not a pure query when cruising: each such call writes a kick into the world's height graph and
// may speed up its phase, so it must run once per tick.
Call carrier_call(World& w, std::size_t player, const Vec3& stick, bool cruise, bool ai_kick) {
    const Player& P = w.players.at(player);
    Call c;
    if (cruise) {
        double g = w.scale_joy_kick;
        if (ai_kick) g = g * w.scale_ai_kick;
        const double vx = P.vel.x, vz = P.vel.z, px = P.prev_vel.x, pz = P.prev_vel.z;
        double a = 0.0;
        const double ex = vx - px, ez = vz - pz;
        if (ex * ex + ez * ez >= 0.1 && vx * vx + vz * vz >= 0.1) {
            a = std::sqrt(px * px + pz * pz);
            // The kick has the size of the previous horizontal speed and the sign of the turn.
            // Going from (10, 0) to (9, 4) gives 9 * 4 - 4 * -1 = 40, so it counts as +10.
            if (!(vx * ez - vz * ex > 0.0)) a = -a;
        }
        const double k = g * a;
        HeightGraph& hg = w.height_graph;
        hg.kicks[hg.kick_head] = k;
        hg.kick_head += 1;
        if (hg.kick_head >= hg.kicks.size()) hg.kick_head = 0;
        double sum = 0.0;
        for (const double v : hg.kicks) sum += v;
        // The average already includes this kick. A steady turn fills the buffer with equal kicks
        // and then stops pushing; only a kick above the recent level does.
        if (k > sum / static_cast<double>(hg.kicks.size())) hg.phase_vel += k;
        c.y_target = w.pitch.floor_at(P.pos) + w.pitch.band_at(hg, P.pos);
        c.gain = 0.2;
    } else {
        c.y_target = P.pos.y;
        c.gain = 0.0;
    }
    c.stick = stick;
    c.rope = 5.0;
    c.stun = w.teams[P.team].tackle.stun;
    c.holds_ball = true;
    c.ai = true;
    return c;
}

namespace {

struct Ctx {
    World& w;
    std::size_t team;
    std::size_t p;
    double dir;
};

// The redraw happens when the count lands exactly on zero; a count that is already negative just
// goes on falling.
void chaser_plan_part(Ctx& x) {
    Team& T = x.w.teams[x.team];
    T.plan.passes_left = sat_add(T.plan.passes_left, -1);
    if (T.plan.passes_left == 0) PassPlan::redraw(T.ai, x.w.rand, x.w.pass_option != 0, T.plan);
}

void evade_and_steer(Ctx& x) {
    World& w = x.w;
    Team& T = w.teams[x.team];
    const Team& O = w.teams[1 - x.team];
    const Player& P = w.players.at(x.p);
    EvadeInput in;
    in.dir = x.dir;
    in.pos = P.pos;
    in.vel = P.vel;
    in.fwd = P.fwd;
    // Without an active opponent the threat stays a million units away, too far to matter.
    in.threat_pos = {1000000.0, 0.0, 0.0};
    if (O.active) {
        in.threat_pos = w.players.at(*O.active).pos;
        in.threat_vel = w.players.at(*O.active).vel;
    }
    in.hoop_x = w.goal_scale * 97.5;
    in.in_zone = !in_central_ellipse(w, P.pos) || in_attacked_goal(w, x.team, P.pos);
    in.dodge_ready = w.special_moves_on && w.power_bar.sub[x.team][0] >= w.power_bar.pots[x.team][0];
    const EvadeOutput out = evade_choice(T.evade, w.rand, T.evade_probs, in);
    if (out.special) special_move(w, x.team, x.p, out.kind);
    // Tested after the evade choice, so a dodge picked this tick already rules out a shot.
    if (T.evade.mode != EvadeMove::Dodge) consider_shot(w, x.team, x.p);
    T.call = carrier_call(w, x.p, out.stick, true, true);
}

// Starts a pass once a chaser is far enough ahead in the attack direction, the hold time is over
// and no shot is under way. With direction -1, a chaser at x -30 is 20 ahead of a holder at -10.
CarrierState chaser_step(Ctx& x, std::int32_t t, bool fresh) {
    World& w = x.w;
    Team& T = w.teams[x.team];
    const Player& P = w.players.at(x.p);
    bool ahead = false;
    for (const std::size_t c : T.chasers)
        if (c != x.p && x.dir * (w.players.at(c).pos.x - P.pos.x) > static_cast<double>(T.ai.pass_in_front_dist))
            ahead = true;
    const std::int32_t t1 = t + 1;
    CarrierState state;
    if (ahead && t1 > T.plan.hold && T.shot.left == 0) {
        state = choose_pass(w, x.team, x.p);
        // A pass chosen on the first step of a possession returns before any steering, so the
        // team's call is not renewed here.
        if (fresh) return state;
    } else {
        if (fresh) {
            T.evade.counter = 0;
            T.evade.mode = EvadeMove::None;
            T.evade.prev = EvadeMove::None;
            T.evade.sign = 1.0;
        }
        state = carrier::Possession{t1, true};
    }
    evade_and_steer(x);
    return state;
}

// Flies sideways until the drift line is reached, for at most 48 ticks, then forward while the
// timer is below 25. With drift -8, a keeper who reaches z -8 at tick 30 passes at once.
CarrierState keeper_step(Ctx& x, std::int32_t t) {
    World& w = x.w;
    Team& T = w.teams[x.team];
    const Player& P = w.players.at(x.p);
    const double z = P.pos.z, d = w.keeper_drift;
    Vec3 stick;
    bool allowed;
    if (d < 0.0 && z > d) {
        stick = {0.0, 0.0, -1.0};
        allowed = t <= 48;
    } else if (d > 0.0 && z < d) {
        stick = {0.0, 0.0, 1.0};
        allowed = t <= 48;
    } else {
        stick = {x.dir, 0.0, 0.0};
        allowed = t < 25;
    }
    if (!allowed) return choose_pass(w, x.team, x.p);
    Call c;
    c.stick = stick;
    c.y_target = P.pos.y;
    c.gain = 0.0;
    c.rope = 5.0;
    c.stun = T.tackle.stun;
    c.holds_ball = true;
    c.ai = true;
    T.call = c;
    return carrier::Possession{t, false};
}

CarrierState plan_step(Ctx& x) {
    Team& T = x.w.teams[x.team];
    PassPlan::draw(T.ai, x.w.rand, x.w.pass_option != 0, T.plan);
    if (x.w.players.at(x.p).role == Role::Keeper) return keeper_step(x, 1);
    chaser_plan_part(x);
    return chaser_step(x, 0, true);
}

// A chaser's possession without the sub flag is treated as new: the plan counts down and the evade
// state is reset.
CarrierState possession_step(Ctx& x, carrier::Possession s) {
    World& w = x.w;
    if (w.players.at(x.p).role == Role::Keeper) {
        const std::int32_t old = s.timer;
        s.timer += 1;
        // Drawn once, as the timer goes from 5 to 6; earlier ticks steer by the value left in the
        // world. A fraction of 0.75 gives a drift of 8.5.
        if (old == 5) w.keeper_drift = (w.rand.next_fraction() - 0.5) * 2.0 * 17.0;
        return keeper_step(x, s.timer);
    }
    if (s.sub) return chaser_step(x, s.timer, false);
    chaser_plan_part(x);
    return chaser_step(x, 0, true);
}

std::optional<CarrierState> pass_step(Ctx& x, carrier::Pass s) {
    World& w = x.w;
    Team& T = w.teams[x.team];
    const bool keeper = w.players.at(x.p).role == Role::Keeper;
    std::optional<CarrierState> next;
    if (s.timer == 0) {
        next = carrier::Pass{1, s.dir};
    } else if (s.timer <= 24) {
        bool release = s.timer == 24;
        // After the base wind-up a keeper releases at once, while a chaser tries his luck each
        // tick. Tick 24 forces the release and draws no number here.
        if (!release && s.timer > T.ai.wind_up_base) {
            const double d = w.rand.next_fraction();
            release = keeper || static_cast<double>(T.ai.prob_throw) > d;
        }
        // Read before the count drops, so the last pass of a combo still counts as part of it.
        const bool combo = T.plan.combo_left > 0;
        wind_up(w, x.team, x.p, static_cast<double>(s.timer) / 24.0, s.dir);
        if (!release) {
            next = carrier::Pass{s.timer + 1, s.dir};
        } else {
            bool volley = false;
            if (T.plan.combo_left > 0) {
                volley = static_cast<double>(T.ai.volley_prob) > w.rand.next_fraction();
                T.plan.combo_left -= 1;
            }
            release_pass(w, x.team, x.p, volley, combo, 0.0);
        }
    } else if (s.timer <= 30) {
        next = carrier::Pass{s.timer + 1, s.dir};
    }
    // The release may have taken the ball out of his hands, and then no carrier call is made.
    if (w.holder == x.p) T.call = carrier_call(w, x.p, Vec3{x.dir, 0.0, 0.0}, !keeper, true);
    return next;
}

CarrierState weave_step(Ctx& x) {
    World& w = x.w;
    w.weave_angle += 0.1f;
    // The angle advances by 0.1 a tick, about 63 ticks for a full swing, and is wrapped to stay
    // small. It lives in the world, so both teams share it.
    if (w.weave_angle > 6.2831855f) w.weave_angle -= 6.2831855f;
    const double s = static_cast<double>(fmath::sinf(w.weave_angle));
    const Vec3 stick = unit(Vec3{x.dir, 0.0, s});
    w.teams[x.team].call = carrier_call(w, x.p, stick, true, true);
    consider_shot(w, x.team, x.p);
    return carrier::Weave{};
}

CarrierState rammet_weave_step(Ctx& x, std::int32_t n) {
    World& w = x.w;
    const auto& r = w.teams[1 - x.team].rammet;
    Vec3 stick{};
    if (r && r->flying) {
        double wz = 0.0;
        // Straight ahead for the first ticks of the flight, then a sine swing. The count rises by
        // 2 a tick; at 54 the swing is at its peak, with 1.5 sideways for each 1 forward.
        if (n >= 25) {
            const float a = (static_cast<float>(n - 24) * 6.2831855f) / 120.0f;
            wz = static_cast<double>(1.5f * fmath::sinf(a));
        }
        stick = unit(Vec3{x.dir, 0.0, wz});
        n += 2;
    }
    w.teams[x.team].call = carrier_call(w, x.p, stick, true, true);
    consider_shot(w, x.team, x.p);
    return carrier::RammetWeave{n};
}

}  // namespace

void carrier_step(World& w, std::size_t team, std::size_t player) {
    Team& T = w.teams[team];
    T.c1 += 1;
    // A carrier without a state begins without a leftover shot.
    if (!T.state) T.shot.left = 0;
    const Team& O = w.teams[1 - team];
    const bool rammet = O.rammet.has_value();
    const bool special = O.special_tackle.has_value();
    Ctx x{w, team, player, T.attack_dir()};
    std::optional<CarrierState> next;
    const std::optional<CarrierState> state = T.state;
    if (rammet) {
        std::int32_t n = 0;
        if (state)
            if (const auto* rw = std::get_if<carrier::RammetWeave>(&*state)) n = rw->n;
        next = rammet_weave_step(x, n);
    } else if (special) {
        next = weave_step(x);
    } else if (state && std::holds_alternative<carrier::Possession>(*state)) {
        next = possession_step(x, std::get<carrier::Possession>(*state));
    } else if (state && std::holds_alternative<carrier::Pass>(*state)) {
        next = pass_step(x, std::get<carrier::Pass>(*state));
    } else {
        next = plan_step(x);
    }
    // A handler may have passed, shot or otherwise lost the ball. The state belongs to the holder
    // alone, so it is dropped.
    if (w.holder != player) next.reset();
    w.teams[team].state = next;
}

}  // namespace kro_sim
