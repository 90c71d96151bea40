/*
 * Runs one side's defence for a tick. defence_step picks, ages and replaces T.defence while the
 * other side has possession, and turns the choice into a rammet attack or a special tackle.
 * active_chaser_step then moves one chosen player. What defence_step leaves in T.keeper_run,
 * T.rammet and T.special_tackle decides which branch that player takes, with the keeper run tested
 * first and the plain chase last.
 */
#include <cmath>

#include "kro_sim/rammet_attack.hpp"
#include "kro_sim/tackle_run.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

// A run already under way is left alone. In challenge two only team 1 may start one, and the
// recharge must be below zero; elsewhere an opposing non-keeper must also hold the ball,
// undodging, with power bar slot 2 unlocked and full.
void try_special_tackle(World& w, std::size_t team) {
    Team& T = w.teams[team];
    if (T.special_tackle) return;
    if (w.challenge_two) {
        if (team != 1 || !(T.tackle.recharge < 0)) return;
    } else {
        const Team& O = w.teams[1 - team];
        const bool held_by_other_chaser =
            w.holder && w.players.at(*w.holder).team != team && w.players.at(*w.holder).role != Role::Keeper;
        if (w.challenge_kind || w.power_bar.seeker_game || !(T.tackle.recharge < 0) || !held_by_other_chaser ||
            O.tackle.dodging || !w.power_bar.unlocked[2] || !(w.power_bar.sub[team][2] >= w.power_bar.pots[team][2]))
            return;
    }
    T.special_tackle = SpecialRun{48, 0, 0, false, true};
}

}  // namespace

void defence_step(World& w, std::size_t team) {
    Team& T = w.teams[team];
    if (w.possession != 1 - team) {
        call_off_rammet(w, team);
        T.defence.reset();
        return;
    }
    // Copied before T.defence changes, so the test further down can tell a newly chosen special
    // tackle from a continuing one.
    const std::optional<DefenceKind> before = T.defence;
    // The limit gains 96 when a defence begins and loses 24 at each forced tackle. From 0 it
    // becomes 96, so tackles are forced after 96 ticks, then after 72 more, then 48.
    if (!T.defence && w.challenge_two) w.defence_count = std::max(w.defence_count + 96, 0);
    const Team& O = w.teams[1 - team];
    if (O.active && w.challenge_two && in_own_goal(w, team, w.players.at(*O.active).pos)) {
        if (!T.defence) T.defence = DefenceKind{defence_choice(w, team), 0};
        call_off_rammet(w, team);
        T.special_tackle.reset();
        // Started once and then left, because active_chaser_step advances this count and treats 0
        // as the opening tick.
        if (!T.keeper_run) T.keeper_run = 0u;
        return;
    }
    T.keeper_run.reset();
    T.guard_cmd.reset();
    bool forced = false;
    if (T.defence) {
        const auto [old_kind, old_count] = *T.defence;
        const std::int32_t count = old_count + 1;
        if (w.challenge_two) {
            if (count >= w.defence_count) {
                w.defence_count = std::max(w.defence_count - 24, 0);
                T.defence = DefenceKind{DEFENCE_SPECIAL_TACKLE, 0};
                forced = true;
            } else {
                T.defence = DefenceKind{old_kind, count};
            }
        } else if (count >= 100 || (old_kind == DEFENCE_RAMMET_ATTACK && !T.rammet)) {
            // Outside challenge two a kind lasts until its count reaches 100, or until a rammet
            // attack no longer has T.rammet behind it.
            T.defence = DefenceKind{defence_choice(w, team), 0};
        } else {
            T.defence = DefenceKind{old_kind, count};
        }
    } else {
        T.defence = DefenceKind{defence_choice(w, team), 0};
    }
    const std::uint32_t kind = T.defence->first;
    // Tried on entry, not on later ticks of the same kind. The forced flag lets a repeat through
    // when the previous kind was already a special tackle.
    if (kind == DEFENCE_SPECIAL_TACKLE && (!before || before->first != DEFENCE_SPECIAL_TACKLE || forced)) {
        try_special_tackle(w, team);
        call_off_rammet(w, team);
    } else if (kind == DEFENCE_RAMMET_ATTACK) {
        if (!T.rammet) start_rammet_attack(w, team, false);
    } else {
        call_off_rammet(w, team);
    }
}

void active_chaser_step(World& w, std::size_t team) {
    Team& T = w.teams[team];
    std::optional<std::size_t> active;
    if (w.holder && w.players.at(*w.holder).team == team)
        active = w.holder;
    else
        active = choose_active(w, team);
    if (!active) return;
    // Press count and lunge belong to the previous player and must not carry over to the new one.
    if (T.active != active) {
        T.active = active;
        T.press = 0;
        T.tackle.lunge = 0.0;
        T.tackle.acc = {};
    }
    const std::size_t D = *active;
    if (w.holder == D) {
        tackle_step(w, team, D, T.call ? T.call->stick : Vec3{}, false);
        return;
    }
    if (T.keeper_run) {
        const std::uint32_t n = *T.keeper_run;
        T.call.reset();
        T.keeper_run = n + 1;
        if (n > 0) {
            T.guard_cmd = guard_point(w, team, D);
        } else {
            T.guard_cmd.reset();
            Vec3 m{};
            double k = 0.0;
            for (const Hoop& h : w.hoops) {
                if (h.team != team) continue;
                m = add(m, Vec3{h.x, h.y, h.z});
                k += 1.0;
            }
            if (k > 0.0) {
                m = div(m, k);
                // The first tick aims 8 units from the mean hoop position towards x = 0, so a mean
                // x of -50 gives -42. Later ticks use guard_point.
                command(w, D, Vec3{m.x <= 0.0 ? m.x + 8.0 : m.x - 8.0, m.y, m.z}, {}, 24);
            }
        }
        return;
    }
    if (T.rammet) {
        steer_rammet_attack(w, team);
        return;
    }
    if (special_tackle_run(w, team)) return;
    const Vec3 to = w.holder ? w.players.at(*w.holder).pos : w.ball_pos;
    Vec3 stick = unit(sub(to, w.players.at(D).pos));
    const Team& O = w.teams[1 - team];
    const bool formation = w.possession == 1 - team && O.active && w.players.at(*O.active).role != Role::Keeper;
    bool lunge = false;
    if (w.holder && w.players.at(*w.holder).team != team && w.players.at(*w.holder).role != Role::Keeper) {
        const Player& H = w.players.at(*w.holder);
        // Below 19 the count rises while the holder's speed is under 5 and pauses otherwise; from
        // 19 on it rises regardless.
        if (len_sq(H.vel) < 25.0 || T.press >= 19) T.press += 1;
        if (T.press >= 19) {
            const auto ps = press_stick(T.press, w.players.at(D).pos, H.pos);
            stick = ps.first;
            lunge = ps.second;
            T.approach.phase = 0;
            // The value is dropped, but the draw advances w.rand and so shifts later results.
            if (T.press == 19 && O.human) w.rand.next();
        } else if (formation && O.active && approach_step(w, team, D, *O.active)) {
            return;
        }
    } else {
        T.press = 0;
        if (formation && O.active && approach_step(w, team, D, *O.active)) return;
    }
    T.call = chase_call(w, D, stick);
    tackle_step(w, team, D, stick, lunge);
    if (T.press == 19) T.press = 20;
}

}  // namespace kro_sim
