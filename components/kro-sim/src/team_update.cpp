// The team update of one side and its kick-off step. It writes intentions
// only: commands, queues, the side's call and one-tick placements.

#include <algorithm>
#include <limits>

#include "kro_sim/team_hooks.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

// Runs one side's tick in a fixed order: history, a pending hit, tackle timers, then one of
// kick-off, human or computer control, and last the keeper and beaters.
void World::update_team(std::size_t team) {
    Team& t = teams.at(team);
    const std::size_t other = 1 - team;
    // Cleared before the early return, so a side without present players leaves no old call
    // behind.
    t.call.reset();
    if (std::none_of(players.begin(), players.end(),
                     [&](const Player& p) { return p.team == team && p.present; }))
        return;

    if (const auto a = teams[other].active) {
        // A ring of 24 samples: the head moves first and so names the newest entry, and 23 is
        // followed by 0.
        t.history.head = (t.history.head + 1) % 24;
        t.history.entries[t.history.head] = {players.at(*a).pos, players[*a].vel};
    }

    // Taking the hit out of the team makes it act once.
    if (const std::optional<PlayerHit> hit = std::exchange(t.hit, std::nullopt)) {
        const auto& [victim, impulse] = *hit;
        Player& p = players.at(victim);
        if (holder == victim) {
            // The price is the one set for the side whose rammet struck; a bar at 5 with a penalty
            // of 8 stops at 0.
            const double penalty = rammet_tuning.penalty[other];
            power_bar.total[team] = std::max(power_bar.total[team] - penalty, 0.0);
            power_bar.main[team] = std::max(power_bar.main[team] - penalty, 0.0);
            holder.reset();
            Flight f;
            f.flat = false;
            // The ball flies off at half the sum of impulse and the holder's velocity: 10 and 2
            // along x give 6. It has no set end tick.
            f.kind = flight::Loose{mul(add(impulse, p.vel), 0.5)};
            f.start_tick = tick;
            f.end_tick = std::numeric_limits<std::uint32_t>::max();
            f.from = ball_pos;
            f.to = ball_pos;
            flight = f;
            for (Team& side : teams) {
                side.state.reset();
                side.shot = ShotPlan{};
            }
            const std::uint64_t v[] = {victim};
            push_event(25, 0, 0, v);
        }
        command(victim, add(add(p.pos, p.vel), impulse), {}, 48);
        // nearest_chaser passes over this player until the 48 ticks are up, the same span as the
        // command.
        p.knocked = tick + 48u;
        Rammet& r = rammets[other];
        // The rammet bounces: in one tick it goes back by 1/24 of its velocity and leaves with
        // that velocity reversed.
        r.cmd = Command{tick, tick + 1u, r.pos, r.vel, {r.pos.x - r.vel.x / 24.0, r.pos.y - r.vel.y / 24.0,
                                                        r.pos.z - r.vel.z / 24.0},
                        {-r.vel.x, -r.vel.y, -r.vel.z}};
    }

    t.tackle.dodging = false;
    t.tackle.dodge_cool = std::max(t.tackle.dodge_cool - 1, 0);

    // Possession ends the kick-off branch, even if kick_off is still set.
    if (kick_off && !possession) {
        kick_off_step(team);
    } else if (t.human && !race) {
        human_step(*this, team);
    } else {
        if (holder && players.at(*holder).team == team) {
            carrier_step(*this, team, *holder);
        } else {
            t.state.reset();
            t.shot.left = 0;
        }
        defence_step(*this, team);
        active_chaser_step(*this, team);
    }

    // A present keeper guards unless it holds the ball itself.
    const Player& keeper = players.at(t.keeper);
    if (keeper.present && holder != t.keeper) t.keeper_cmd = guard_point(*this, team, t.keeper);
    else t.keeper_cmd.reset();

    if ((challenge_kind && *challenge_kind != 4) || !formotions) return;
    beaters_step(*this, team);
}

// Needs kick_off to be set. Both sides call this on shared state, so a decision made by one is
// acted on by the other in its own next call. Once engaged, a side does nothing more here.
void World::kick_off_step(std::size_t side) {
    KickOff k = *kick_off;
    Team& t = teams.at(side);
    const std::size_t other = 1 - side;
    if (!t.active || k.engaged[side]) return;
    const std::size_t a = *t.active;
    const std::uint32_t elapsed = tick - k.start;

    bool claim = false;
    if (t.human) {
        const Vec3& stick = t.input.stick;
        const bool forward = len(stick) > 0.5 && dot(stick, players.at(a).fwd) > 0.0;
        if (t.input.action_pressed) {
            // Holding the stick forward claims only once, when the push is new; the action button
            // claims whatever the stick does.
            k.pushed[side] = forward;
            claim = !k.kick && elapsed >= 45;
        } else if (forward) {
            claim = !k.kick && elapsed >= 45 && !k.pushed[side];
            k.pushed[side] = true;
        } else {
            k.pushed[side] = false;
        }
        if (claim) {
            // Claiming too soon loses: 47 ticks after the start the other side gets the kick, at
            // 55 the claimant does. From 60 on, the claimant wins only against another human.
            if (elapsed < 50) k.kick = other;
            else if (elapsed < 60) k.kick = side;
            else k.kick = teams[other].human ? side : other;
        }
    } else if (!k.kick && elapsed >= 60) {
        k.kick = side;
    }
    if (!k.kick) {
        kick_off = k;
        return;
    }

    const double h0 = pitch.height_at({0.0, 0.0, 0.0});
    const double dir = t.attack_dir();
    Player& p = players.at(a);
    if (*k.kick == side) {
        // The player and the ball share the arrival tick e, so they meet at the centre. It is
        // never under 15 ticks away: a claim at 60 moves it from 70 to 75.
        const std::uint32_t e = std::max(k.toss, tick + 15u);
        command(a, {0.0, h0, 0.0}, {5.0 * dir, 0.0, 0.0}, std::max(e - tick, 1u));
        p.queue.clear();
        if (flight) {
            flight->kind = flight::Toss{a};
            flight->end_tick = e;
        }
        k.engaged[side] = true;
        const std::uint64_t v[] = {side, a};
        push_event(12, 0, 0, v);
    } else {
        if (elapsed < 50) {
            // After an early claim the loser rises to 2 above the winner's active player until the
            // toss tick, then drops away in a queued 12-tick leg.
            Vec3 target{0.0, 2.0, 0.0};
            if (const auto c = teams[*k.kick].active) {
                target = players.at(*c).pos;
                target.y = target.y + 2.0;
            }
            const std::int32_t until = std::max(static_cast<std::int32_t>(k.toss - tick), 1);
            command(a, target, {8.0 * dir, 0.0, 0.0}, static_cast<std::uint32_t>(until));
            p.queue.assign(1, Command{k.toss, k.toss + 12u, target, {}, {target.x, h0, target.z + 1.0},
                                      {-3.0 * dir, 0.0, 0.0}});
        } else {
            // After a later claim the loser passes 2 below the centre, at least 7 ticks after the
            // toss tick.
            const std::uint32_t e = std::max(k.toss + 7u, tick + 20u);
            const Vec3 low{0.0, h0 - 2.0, 0.0};
            command(a, low, {8.0 * dir, 0.0, 0.0}, std::max(e - tick, 1u));
            p.queue.assign(1, Command{e, e + 12u, low, {}, {3.0 * dir, h0, 1.0}, {}});
        }
        k.engaged[side] = true;
    }
    kick_off = k;
}

}  // namespace kro_sim
