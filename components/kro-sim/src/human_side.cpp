#include "kro_sim/human_side.hpp"

#include <algorithm>
#include <cmath>

#include "kro_sim/fmath.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/rammet_attack.hpp"
#include "kro_sim/tackle_run.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/team_hooks.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

double bounded(double v, double limit) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0; }

Vec3 bounded(const Vec3& v) { return {bounded(v.x, PAD_LIMIT), bounded(v.y, PAD_LIMIT), bounded(v.z, PAD_LIMIT)}; }

}  // namespace

ThrowOrder human_throw(plan::Throw& t, const Input& in, const Vec3& facing, bool prefer_shot) {
    const bool aim_stick = len(in.stick2) >= 0.5;
    const Vec3 aim = aim_stick ? in.stick2 : unit(facing);
    if (!aim_stick && !in.action_held && !in.shoot_held) {
        if (t.count < 6) {
            t.count += 1;
            t.after += 1;
            return throw_order::Nothing{};
        }
        t.done = true;
        if (!t.started) return throw_order::Nothing{};
        if (t.shot) return throw_order::ReleaseShot{false};
        return throw_order::ReleasePass{false, static_cast<double>(t.after) / 6.0};
    }
    const std::int32_t c = t.count;
    t.count += 1;
    t.after = 0;
    t.dir = aim;
    if (c < 24) {
        t.started = true;
        const double p = (static_cast<double>(c) - 5.0) / 18.0;
        if ((in.shoot_held && t.shot) || (prefer_shot && !in.action_held)) {
            t.shot = true;
            return throw_order::AimShot{aim, p};
        }
        t.shot = false;
        return throw_order::AimPass{aim, p};
    }
    t.done = true;
    if (!t.started) return throw_order::Nothing{};
    if (t.shot) return throw_order::ReleaseShot{true};
    return throw_order::ReleasePass{t.in_cone, 0.0};
}

Input sanitised(const Input& in) {
    Input out = in;
    out.stick = bounded(in.stick);
    out.stick2 = bounded(in.stick2);
    out.raw = bounded(in.raw);
    return out;
}

SeekerPad sanitised(const SeekerPad& pad) {
    SeekerPad out = pad;
    out.stick = {bounded(pad.stick[0], PAD_LIMIT), bounded(pad.stick[1], PAD_LIMIT)};
    return out;
}

void set_side_input(World& w, std::size_t side, const Input& in, std::int32_t boost_hold) {
    Team& t = w.teams.at(side);
    t.input = sanitised(in);
    t.boost_hold = boost_hold;
}

void set_seeker_pad(World& w, std::size_t side, const SeekerPad& pad) {
    if (!w.race) return;
    w.race->seekers.at(side).pad = sanitised(pad);
}

namespace {

// The other side's hoop best in line with dir from p, or none.
std::optional<std::size_t> best_hoop(const World& w, std::size_t team, const Vec3& p, const Vec3& dir) {
    const auto candidates = opponent_hoops(w.hoops, team);
    return pick_hoop(p, unit(dir), candidates);
}

// The horizontal unit vector of v (the zero vector when it has no length).
std::pair<double, double> flat_unit(double x, double z) {
    const double l = std::sqrt(x * x + z * z);
    if (!(l > 0.0)) return {0.0, 0.0};
    return {x / l, z / l};
}

std::uint8_t combo_byte(const World& w, const Team& t, const Input& in) {
    const bool aimed = in.action_held || len(in.stick) >= 0.5;
    if (in.combo_left_held) {
        if (in.shoot_held && !in.combo_right_held && t.combo_chain >= 1) return 6;
        return aimed ? 1 : 0;
    }
    if (in.combo_right_held) {
        if (t.combo_chain < 1) return aimed ? 1 : 0;
        if (in.shoot_held) return 6;
        return aimed ? 1 : 0;
    }
    (void)w;
    return 0;
}

void human_attack(World& w, std::size_t team, std::size_t h) {
    Team& t = w.teams[team];
    const Input in = t.input;
    bool armed = true;
    plan::Throw th;
    th.done = true;  // Carry counts as a finished throw
    bool carrying = true;
    if (t.human_state && std::holds_alternative<plan::Attack>(*t.human_state)) {
        const plan::Attack& a = std::get<plan::Attack>(*t.human_state);
        armed = a.armed;
        if (const auto* thr = std::get_if<plan::Throwing>(&a.sub)) {
            th = thr->value;
            carrying = false;
        }
    }
    if (t.active != h) {
        t.active = h;
        t.press = 0;
        t.tackle.lunge = 0.0;
        t.tackle.acc = {};
    }
    const double stick_len = len(in.stick);
    if (stick_len > 0.5 && !in.action_held) armed = true;
    auto store = [&](bool as_throw) {
        plan::Attack a;
        a.armed = armed;
        if (as_throw) a.sub = plan::Throwing{th};
        else a.sub = plan::Carry{};
        t.human_state = a;
    };
    const Player& hp = w.players.at(h);
    const bool in_goal = in_attacked_goal(w, team, hp.pos);
    if (th.done && in.special) {
        special_shot(w, team, h);
        store(!carrying);
        return;
    }
    bool steering = false;
    if (th.done) {
        if (armed && (stick_len > 0.5 || in.action_pressed || (in.shoot_held && in_goal))) {
            th = plan::Throw{};
            th.shot = in.shoot_held && in_goal;
            th.began_as_shot = th.shot;
            armed = false;
            carrying = false;
        } else {
            steering = true;
        }
    }
    if (steering) {
        if (in.dodge_pressed && w.special_moves_on && w.power_bar.sub[team][POT_DODGE] >= w.power_bar.pots[team][POT_DODGE]) {
            std::uint8_t kind = 9;
            if (in.combo_left_held && in.combo_right_held) kind = 8;
            else if (in.combo_left_held) kind = 6;
            else if (in.combo_right_held) kind = 7;
            special_move(w, team, h, kind);
        }
        Call c = carrier_call(w, h, in.stick, hp.role != Role::Keeper, false);
        c.ai = false;
        t.call = c;
        tackle_step(w, team, h, in.stick, false);
        store(!carrying);
        return;
    }
    const std::uint8_t combo = combo_byte(w, t, in);
    th.combo = combo;
    bool prefer_shot = false;
    if (in_goal) {
        const Vec3 v = len(in.stick2) >= 0.5 ? in.stick2 : hp.fwd;
        if (const auto hoop = best_hoop(w, team, hp.pos, v)) {
            const Hoop& ho = w.hoops[*hoop];
            const auto [hx, hz] = flat_unit(ho.x - hp.pos.x, ho.z - hp.pos.z);
            const auto [vx, vz] = flat_unit(v.x, v.z);
            prefer_shot = hx * vx + hz * vz >= fmath::cos(3.141592653589793 / 3.0);
        }
    }
    const bool aimed_before = th.started;
    const ThrowOrder order = human_throw(th, in, hp.fwd, prefer_shot);
    if (const auto* o = std::get_if<throw_order::AimShot>(&order)) {
        if (!aimed_before) aim_at(w, team, h);
        t.shot.hoop = best_hoop(w, team, hp.pos, o->dir);
        t.shot.power = o->power;
        w.last_shot = t.shot.hoop;
        w.shot_power = o->power;
    } else if (const auto* o = std::get_if<throw_order::AimPass>(&order)) {
        if (!aimed_before) aim_at(w, team, h);
        wind_up(w, team, h, o->seconds, unit(Vec3{o->dir.x, 0.0, o->dir.z}));
        th.in_cone = t.in_cone;
    } else if (const auto* o = std::get_if<throw_order::ReleaseShot>(&order)) {
        if (th.combo == 6 && t.shot.hoop) t.combo_chain += 1;
        shoot(w, team, h);
        if (w.flight) w.flight->flat = o->flat;
    } else if (const auto* o = std::get_if<throw_order::ReleasePass>(&order)) {
        if (t.receiver && *t.receiver != h) {
            release_pass(w, team, h, o->volley, th.combo == 1, o->power);
            if (w.flight) w.flight->flat = o->volley;
        }
    }
    if (w.holder == h) {
        const Player& p = w.players[h];
        Call c;
        c.stick = in.stick;
        c.y_target = w.pitch.height_at(p.pos) + w.pitch.band_at(w.height_graph, p.pos);
        c.gain = 0.0;
        c.rope = 5.0;
        c.stun = t.tackle.stun;
        c.holds_ball = true;
        c.ai = false;
        t.call = c;
        tackle_step(w, team, h, in.stick, false);
    }
    store(true);
}

void human_defence(World& w, std::size_t team, bool defending) {
    Team& t = w.teams[team];
    const std::size_t other = 1 - team;
    const Input in = t.input;
    plan::DefendSub sub = plan::DefendSub::Chase;
    if (in.special_pressed && defending && !t.special_tackle && t.tackle.recharge < 0) {
        bool may = false;
        if (w.challenge_two) {
            may = team == 1;
        } else {
            const bool opposing_carrier = w.holder && w.players.at(*w.holder).team == other &&
                                          w.players[*w.holder].role != Role::Keeper;
            may = !w.challenge_kind && !w.power_bar.seeker_game && opposing_carrier && !w.teams[other].tackle.dodging &&
                  w.power_bar.unlocked[POT_SPECIAL_MOVE] &&
                  w.power_bar.sub[team][POT_SPECIAL_MOVE] >= w.power_bar.pots[team][POT_SPECIAL_MOVE];
        }
        if (may) t.special_tackle = SpecialRun{48, 0, 0, false, false};
    }
    const bool ready = w.rammet_start_state == static_cast<std::uint8_t>(RammetState::Ready);
    if (w.challenge_kind) {
        if (ready && defending && in.boost_pressed && w.rammets[team].present) {
            start_rammet_attack(w, team, true);
            sub = plan::DefendSub::Summon;
        }
    } else if (ready && t.tackle.recharge < 0) {
        const bool holder_ok = !w.holder || (w.players.at(*w.holder).team == other && w.players[*w.holder].role != Role::Keeper);
        if (w.power_bar.sub[team][POT_RAMMET] >= w.power_bar.pots[team][POT_RAMMET] && !t.rammet &&
            w.rammets[team].present && in.boost_pressed && defending && holder_ok) {
            start_rammet_attack(w, team, true);
            sub = plan::DefendSub::Summon;
        }
    }
    if (defending) t.human_state = plan::Defend{sub};
    else t.human_state = plan::Loose{};
    const std::optional<std::size_t> a = choose_active(w, team);
    if (!a) return;
    if (t.active != a) {
        t.active = a;
        t.press = 0;
        t.tackle.lunge = 0.0;
        t.tackle.acc = {};
    }
    if (t.rammet) {
        steer_rammet_attack(w, team);
        return;
    }
    if (special_tackle_run(w, team)) return;
    Call c = chase_call(w, *a, in.stick);
    c.ai = false;
    t.call = c;
    tackle_step(w, team, *a, in.stick, in.action_pressed);
}

}  // namespace

void human_step(World& w, std::size_t team) {
    Team& t = w.teams.at(team);
    t.state.reset();
    if (t.input.uber_pressed && uber_move(w, team)) return;
    const std::size_t other = 1 - team;
    const bool defending = w.possession == other || w.challenge_kind == 4u;
    if (!defending) call_off_rammet(w, team);
    if (w.holder && w.players.at(*w.holder).team == team) human_attack(w, team, *w.holder);
    else human_defence(w, team, defending);
}

}  // namespace kro_sim
