// The Pellock: pick-ups by free players, its motion along each kind of
// flight, the end of a flight, and the scoring of a goal.

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "kro_sim/fmath.hpp"
#include "kro_sim/formotion.hpp"
#include "kro_sim/team_hooks.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {
namespace {

using namespace vops;

// The flight's phase code at the start of the tick.
std::uint32_t phase_code(const World& w) {
    if (w.holder) return 3;
    if (!w.flight) return 0;
    // Measures from the previous tick, held at 0 so that the unsigned subtraction cannot wrap on
    // the first tick.
    const std::uint32_t u = w.tick == 0 ? 0u : w.tick - 1u;
    const std::uint32_t s = w.flight->start_tick;
    const std::uint32_t e = w.flight->end_tick;
    return std::visit(
        [&](const auto& k) -> std::uint32_t {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, flight::Loose>) {
                return 0;
            } else if constexpr (std::is_same_v<K, flight::Pass>) {
                // For a pass from tick 100 to 110, u up to 101 gives 5, up to 107 gives 6, 108
                // gives 7 and later 3. Only code 6 lets an opponent take it, so the throw and the
                // catch are both protected. The end tests add to u rather than subtract from e,
                // which avoids unsigned wrap.
                if (u < s + 2u) return 5;
                if (u + 2u < e) return 6;
                if (u + 1u < e) return 7;
                return 3;
            } else if constexpr (std::is_same_v<K, flight::Shot>) {
                if (u < s + 1u) return 8;
                if (u + 2u < e) return 9;
                return 10;
            } else if constexpr (std::is_same_v<K, flight::Drop>) {
                return 10;
            } else {
                return 12;
            }
        },
        w.flight->kind);
}

// Pick-up time in ticks for a distance d: trunc(d / 10 × 24), at least 1.
std::uint32_t pickup_ticks(double d) {
    const double t = std::trunc(d / 10.0 * 24.0);
    // The negated comparisons also send NaN to 1 tick. A distance of 1.4 gives 3.36, so 3 ticks.
    if (!(t >= 2.0) || !(t < 2147483648.0)) return 1;
    return static_cast<std::uint32_t>(t);
}

void clear_play_state(Team& t) {
    t.state.reset();
    t.shot = ShotPlan{};
    t.lock = {0, std::nullopt};
    t.receiver.reset();
}

// Restart after a goal: the two sides get different layouts and the Keeper of the side that
// conceded receives the ball. A running Rammet attack is cancelled along with everything tied to
// it: the Rammet's state, its sub-bar and the Beaters in mode 2.
void goal_restart(World& w, std::size_t scorer) {
    const std::size_t other = 1 - scorer;
    for (std::size_t side = 0; side < 2; ++side) {
        w.reposition_team(side, side == scorer ? 2 : 1);
        clear_play_state(w.teams[side]);
    }
    const std::size_t keeper = w.teams.at(other).keeper;
    w.flight.reset();
    for (std::size_t side = 0; side < 2; ++side) {
        Team& t = w.teams[side];
        if (!t.rammet) continue;
        t.rammet.reset();
        w.rammets[side].state = RammetState::Idle;
        w.power_bar.sub[side][1] = 0.0;
        for (std::uint8_t& m : t.beater_modes)
            if (m == 2) m = 0;
    }
    w.give_ball(keeper);
    const std::uint64_t v[] = {other};
    w.push_event(11, 0, 0, v);
}

void hand_over(World& w, std::size_t player) {
    w.flight.reset();
    w.give_ball(player);
    const std::uint64_t v[] = {player};
    w.push_event(2, 0, 0, v);
}

}  // namespace

// Turns a player's entry into the pick-up radius into a Take flight, which replaces whatever
// flight was under way. The phase code is read once, before the loop, so if several players
// qualify in one tick each raises an event and the highest index keeps the flight.
void World::pickup_phase() {
    const std::uint32_t c = phase_code(*this);
    const double r = (c == 5 || c == 6 || c == 7) ? 0.75 : 1.5;
    const bool takeable = c == 0 || c == 6 || c == 9;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const Player& p = players[i];
        if (!p.present) continue;
        const double d = len(sub(p.pos, ball_pos));
        // A player is re-armed only by being outside the radius or while somebody holds the ball.
        if (holder || !(d < r)) {
            pickup_armed.at(i) = true;
            continue;
        }
        const bool armed = pickup_armed.at(i);
        // The chance is spent on entry even when the ball cannot be taken yet. A player beside the
        // thrower at release therefore cannot grab the pass when it later becomes takeable, unless
        // he leaves the radius first.
        pickup_armed[i] = false;
        if (!armed || !(p.role == Role::Keeper || p.role == Role::Chaser) || !takeable || possession == p.team)
            continue;
        Flight f;
        f.flat = false;
        f.kind = flight::Take{i};
        f.start_tick = tick;
        f.end_tick = tick + pickup_ticks(d);
        f.from = ball_pos;
        f.to = p.pos;
        flight = f;
        const std::uint64_t v[] = {i};
        push_event(5, static_cast<std::uint8_t>(c), 0, v);
    }
}

void World::ball_phase() {
    if (holder) {
        ball_pos = players.at(*holder).pos;
        ball_vel = players[*holder].vel;
        return;
    }
    if (!flight) return;
    // A copy is needed because the endings below clear or replace the member while its kind is
    // still being visited.
    const Flight f = *flight;
    const std::uint32_t s = f.start_tick;
    const std::uint32_t e = f.end_tick;
    // Positions are computed for the end of this tick, so the last step has k equal to e and l
    // equal to 1, landing exactly on the target.
    const std::uint32_t k = tick + 1u;
    std::uint32_t dt = e - s;
    if (dt == 0) dt = 1;
    const std::uint32_t el = k - s;
    const double dd = static_cast<double>(dt);
    const double l = std::min(static_cast<double>(el) / dd, 1.0);
    const Vec3& p0 = f.from;
    const Vec3& p1 = f.to;
    Vec3 n;
    const auto arc = [&](double h) {
        n.x = (p1.x - p0.x) * l + p0.x;
        n.z = (p1.z - p0.z) * l + p0.z;
        // The bulge over the straight line is zero at both ends and peaks halfway at h times the
        // seconds of flight over 4: a 48-tick pass with h of 6 rises 3 units.
        n.y = (1.0 - l) * (((dd / 24.0) * h) * l) + ((p1.y - p0.y) * l + p0.y);
    };
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, flight::Pass> || std::is_same_v<K, flight::Shot>) {
                arc(f.flat ? 3.0 : 6.0);
            } else if constexpr (std::is_same_v<K, flight::Take>) {
                // Follows the taker's present position instead of the stored end point, so the
                // ball meets him even if he moves.
                const Vec3 t = players.at(kind.player).pos;
                n = {(t.x - p0.x) * l + p0.x, (t.y - p0.y) * l + p0.y, (t.z - p0.z) * l + p0.z};
            } else if constexpr (std::is_same_v<K, flight::Drop>) {
                const double t = static_cast<double>(el) / 24.0;
                n.x = p0.x + kind.vel.x * t;
                n.y = ((-6.0 * t) * t) + (p0.y + kind.vel.y * t);
                n.z = p0.z + kind.vel.z * t;
            } else if constexpr (std::is_same_v<K, flight::Tackle>) {
                n = players.at(kind.victim).pos;
            } else if constexpr (std::is_same_v<K, flight::Loose>) {
                const double t = static_cast<double>(el) / 24.0;
                // Drag makes the horizontal travel approach one second's worth of the starting
                // velocity: about 63% of it after 1 s. The height is kept at least 1 above the
                // pitch, and a NaN on either side yields the other value.
                const double fr = 1.0 - fmath::exp(-t);
                n.x = p0.x + kind.vel.x * fr;
                n.z = p0.z + kind.vel.z * fr;
                const double y = ((-6.0 * t) * t) + (p0.y + kind.vel.y * fr);
                const double g = pitch.height_at({n.x, y, n.z}) + 1.0;
                if (std::isnan(g)) n.y = y;
                else if (std::isnan(y)) n.y = g;
                else n.y = y < g ? g : y;
            } else {  // Toss
                const std::uint32_t a = kick_off ? kick_off->start : s;
                // The toss lasts 70 ticks, which is the 2.9167 s given to the curve, and is timed
                // from the kick-off's start when there is one. Afterwards q stays at 1.
                const double q = std::min(static_cast<double>(k - a) / 70.0, 1.0);
                const auto b = bezier_segment({0.0, 1.5, 0.0}, {0.0, 6.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0},
                                              2.9166666666666665, q);
                n = {p0.x, (p0.y - 1.5) + b.first[1], p0.z};
            }
        },
        f.kind);
    // Must precede the position update, which would make the difference zero, and the endings,
    // since score_goal passes this velocity to the falling ball.
    ball_vel = mul(sub(n, ball_pos), 24.0);
    ball_pos = n;

    if (k < e) return;
    // A Loose ball has no ending and flies on past its end tick until something replaces the
    // flight; a Toss without a player does the same.
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, flight::Pass>) {
                hand_over(*this, kind.receiver);
            } else if constexpr (std::is_same_v<K, flight::Take>) {
                hand_over(*this, kind.player);
            } else if constexpr (std::is_same_v<K, flight::Tackle>) {
                hand_over(*this, kind.tackler);
            } else if constexpr (std::is_same_v<K, flight::Shot>) {
                score_goal(kind.team, kind.hoop);
            } else if constexpr (std::is_same_v<K, flight::Drop>) {
                if (challenge_kind) restart_challenge(*challenge_kind, 1);
                else goal_restart(*this, kind.team);
            } else if constexpr (std::is_same_v<K, flight::Toss>) {
                if (kind.player) {
                    kick_off.reset();
                    hand_over(*this, *kind.player);
                }
            }
        },
        f.kind);
}

// Books the goal and starts the ball's fall; the restart itself waits until that Drop flight ends
// in ball_phase.
void World::score_goal(std::size_t team, std::size_t hoop) {
    Team& t = teams.at(team);
    t.score += 10;
    const std::uint64_t v[] = {team, hoop};
    push_event(6, t.combo_chain != 0 ? 1 : 0, 0, v);
    // Scales the draw by 100/32767 to a percentage. With chances of 30 and 20, a value of 40 gives
    // sub-kind 1 and 60 gives no event.
    const double p = static_cast<double>(rand.next()) * 0.0030518509475997192;
    const std::uint64_t side[] = {team};
    if (goal_cs_celeb > p) push_event(7, 3, 0, side);
    else if (p < goal_cs_celeb + goal_cs_crowd) push_event(7, 1, 0, side);
    if (const std::int32_t c = t.combo_chain; c != 0) {
        static constexpr double MULT[] = {2.0, 3.0, 5.0, 7.0, 10.0, 15.0};
        // A chain of 3 multiplies by 5, one above 6 by 20. The chain is cleared here, after the
        // goal event has read it.
        const double m = c >= 1 && c <= 6 ? MULT[c - 1] : 20.0;
        t.combo_chain = 0;
        add_power(*this, team, m * t.pass_increment * t.combo_bar_multiplier);
    }
    Flight f;
    f.flat = false;
    f.kind = flight::Drop{team, ball_vel};
    // Starting at the next tick gives the fall a full 24 ticks, one second, from the point and
    // velocity at which the shot ended.
    f.start_tick = tick + 1u;
    f.end_tick = tick + 25u;
    f.from = ball_pos;
    f.to = ball_pos;
    flight = f;
}

}  // namespace kro_sim
