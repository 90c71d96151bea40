/*
 * Drives one computer-controlled Seeker for a tick. A switch on the mode picks the next mode and,
 * where it has one, an aim point along the course; the tail then turns aim, boost, hits and the
 * opponent's stick into a speed factor and a velocity. Brain keeps timers and habits between
 * calls, while race.clock and the random state are shared. Random draws happen in a fixed order,
 * so adding, removing or reordering one changes the decisions after it.
 */
#include <algorithm>
#include <cmath>
#include <optional>

#include "kro_sim/race_flight.hpp"
#include "kro_sim/race_tuning.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/rand.hpp"
#include "vec_ops.hpp"

namespace kro_sim::race_flight {
namespace {

constexpr double TICK = 1.0 / 24.0;

// Writes the advanced state back, so the next draw continues the same sequence.
double draw(std::uint32_t& state) {
    Rand r{state};
    const double u = r.next_fraction();
    state = r.state;
    return u;
}

}  // namespace

// Expects side to be 0 or 1, as the opponent is looked up at 1 - side. Distances and boost
// comparisons are copied at the start, so changes made during the call do not affect them.
void seeker_ai(Race& race, std::size_t side, std::uint32_t& rand, const SeekerTuning& t) {
    Seeker& s = race.seekers.at(side);
    Seeker& o = race.seekers.at(1 - side);
    Brain& b = race.brains.at(side);
    const double lead = s.dist.lead;
    const double dg = s.dist.glimlet;
    const double own = s.dist.own;
    const double opp = s.dist.opp;
    const bool more = s.more_boost;
    const bool nearer = s.opp_nearer;
    const bool alone = t.ai_leave_me_alone;
    std::optional<double> aim;
    double lat = 0.0;
    bool recovering = false;
    // The base speed that s.speed multiplies: a fixed 25 between two computer players, otherwise
    // the opponent's current speed, which keeps the race close.
    double ref = (s.ai && o.ai) ? 25.0 : v3::len(o.vel);
    SeekerMode m = s.mode;
    const bool intro = s.intro > 0;

    s.target = 1.0;
    if (intro) {
        s.wants_boost = false;
        s.speed = t.ai_initial_speed;
        s.target = t.ai_initial_speed;
        s.more_boost = s.level > o.level;
        lat = side == 0 ? -0.75 : 0.75;
        s.mode = SeekerMode::Pick;
        m = SeekerMode::Pick;
        b.timer = 0;
        ref = 25.0;
    } else {
        const double a_time = t.ai_always_chase_glimlet_after_time;
        // Grows by 1/24 per call once the clock has reached the limit, and later raises the speed.
        // A negative limit turns this off and keeps early true.
        if (a_time >= 0.0 && race.clock >= a_time) b.always += TICK;
        // Between two computer players only side 0 advances the clock, so it gains 1 per tick and
        // not 2. Against a human either side may do it.
        if (side == 0 || !o.ai) race.clock += 1.0;
        const bool early = race.clock < a_time || a_time < 0.0;
        const double glim = own + dg;
        switch (s.mode) {
            case SeekerMode::Pick:
                m = more ? SeekerMode::Lead : SeekerMode::KeepNear;
                b.timer = 0;
                break;
            case SeekerMode::Chase:
                if (alone) {
                    b.timer = 0;
                    m = SeekerMode::KeepNear;
                    break;
                }
                aim = glim;
                // Until the timer runs out the Seeker just keeps its aim; new decisions are made
                // when it reaches 0. The other timed modes work the same way.
                b.timer = sat_add(b.timer, -1);
                if (b.timer > 0) break;
                if (early && lead > t.ai_max_lead && !more) {
                    b.timer = 0;
                    m = SeekerMode::KeepNear;
                    break;
                }
                // Within grab range a failed draw waits for the next refresh; the attack option is
                // not tried then.
                if (dg <= t.ai_grab_glimlet_range) {
                    if (draw(rand) <= t.ai_grab_glimlet_chance) {
                        b.timer = 0;
                        m = SeekerMode::GoForGrab;
                        break;
                    }
                } else if (early && lead <= t.ai_attack_distance) {
                    // The draw comes first in the condition, so it is used up even if the Seeker
                    // has more boost.
                    if (draw(rand) <= t.ai_opportunistic_attack && !more) {
                        b.timer = 0;
                        m = SeekerMode::Attack;
                        break;
                    }
                }
                b.timer = race_ticks(t.ai_chase_glimlet_refresh);
                m = SeekerMode::Chase;
                break;
            case SeekerMode::GoForGrab:
                aim = glim;
                b.timer = 0;
                if (alone) {
                    m = SeekerMode::KeepNear;
                    break;
                }
                // Success is settled when the grab begins, not when it ends.
                s.grab_allowed = draw(rand) <= t.ai_grab_glimlet_success_rate;
                race.events.push_back({RaceEvent::Kind::GrabBegun, side, s.grab_allowed});
                b.grab_ticks = 0;
                m = SeekerMode::Grab;
                break;
            case SeekerMode::Grab:
                // A grab due to fail aims 2.2 short of the glimlet.
                aim = s.grab_allowed ? glim : glim - 2.2;
                b.grab_ticks += 1;
                if (b.grab_ticks >= 97) {
                    // Tried from the 97th tick, just over 4 seconds in. A true result skips the
                    // whole tail, including the write to s.mode.
                    if (race.try_catch(side, t)) return;
                    // Picks up any mode that try_catch set, which the assignment after the switch
                    // would otherwise overwrite.
                    m = s.mode;
                }
                break;
            case SeekerMode::Recover:
                b.timer = sat_add(b.timer, -1);
                if (b.timer > 0) {
                    recovering = true;
                } else {
                    b.timer = 0;
                    m = SeekerMode::Chase;
                }
                break;
            case SeekerMode::Attack:
                if (alone) {
                    b.timer = 0;
                    m = SeekerMode::KeepNear;
                    break;
                }
                if (!early) {
                    b.timer = 0;
                    m = SeekerMode::Chase;
                    break;
                }
                // Uses lead as the gap to the opponent, added or subtracted according to who is
                // nearer.
                aim = nearer ? own + lead : own - lead;
                b.timer = sat_add(b.timer, -1);
                if (b.timer > 0) {
                    if (lead <= t.ai_attack_distance) {
                        race.start_tackle(side);
                        // Clearing the timer after a tackle makes the next tick decide whether to
                        // go on attacking.
                        b.timer = 0;
                    }
                    break;
                }
                if (lead <= t.ai_attack_distance) {
                    race.start_tackle(side);
                    if (draw(rand) > t.ai_aggression) {
                        b.timer = 0;
                        m = SeekerMode::KeepNear;
                        break;
                    }
                }
                b.timer = race_ticks(t.ai_attack_refresh);
                break;
            case SeekerMode::KeepNear: {
                b.timer = sat_add(b.timer, -1);
                if (b.timer > 0) {
                    const double delta = opp + b.keep_distance - own;
                    aim = own + delta;
                    // The flag, set when the opponent boosts, survives only while the Seeker is
                    // the one behind and over 0.1 from its chosen spot.
                    if (!(std::fabs(delta) > 0.1 && nearer)) b.keep_flag = false;
                    break;
                }
                aim = own + lead;
                if (!early && !alone) {
                    b.timer = 0;
                    m = SeekerMode::Chase;
                    break;
                }
                if (draw(rand) <= t.ai_aggression) {
                    b.timer = 0;
                    m = SeekerMode::Attack;
                    break;
                }
                // The distance test comes first, so no draw is used when the opponent is out of
                // reach.
                if (lead <= t.ai_attack_distance && draw(rand) <= t.ai_opportunistic_attack) {
                    b.timer = 0;
                    m = SeekerMode::Attack;
                    break;
                }
                bool chase = false;
                if (alone) {
                    b.keep_distance = -t.ai_keep_near_trail;
                    m = SeekerMode::KeepNear;
                } else {
                    if (dg <= t.ai_chase_glimlet_range && draw(rand) <= t.ai_chase_glimlet_chance) chase = true;
                    if (chase) {
                        m = SeekerMode::Chase;
                    } else {
                        // Keeps to a spot behind the opponent while it boosts or the flag holds.
                        // Otherwise the spot may lie on either side: with a lead of 10, a trail of
                        // 20 and a draw of 0.5 it is 0.5 * 30 - 20 = -5, or 5 behind.
                        if ((o.boosting && t.ai_keep_behind_when_opponent_boost) || b.keep_flag)
                            b.keep_distance = -draw(rand) * t.ai_keep_near_trail;
                        else
                            b.keep_distance =
                                draw(rand) * (t.ai_keep_near_lead + t.ai_keep_near_trail) - t.ai_keep_near_trail;
                        m = SeekerMode::KeepNear;
                    }
                }
                b.timer = race_ticks(t.ai_near_player_refresh);
                aim = own + lead;
                break;
            }
            case SeekerMode::Lead:
                b.timer = sat_add(b.timer, -1);
                if (b.timer > 0) {
                    // Aims 5 units ahead of the opponent.
                    b.keep_distance = 5.0;
                    aim = opp + 5.0;
                    break;
                }
                if (!early && !alone) {
                    b.timer = 0;
                    m = SeekerMode::Chase;
                    break;
                }
                if (dg <= t.ai_chase_glimlet_range && draw(rand) <= t.ai_chase_glimlet_chance) {
                    b.timer = 0;
                    m = SeekerMode::Chase;
                    break;
                }
                b.timer = race_ticks(t.ai_near_player_refresh);
                b.keep_distance = 5.0;
                break;
            case SeekerMode::Idle:
                break;
        }
        // The tail reads m, so a change of mode already shapes this tick's speed.
        s.mode = m;
    }

    // Tail.
    s.defense_t = std::max(s.defense_t - TICK, 0.0);
    if (!(s.defense_t > 0.0)) {
        s.defense_t = t.ai_defense_refresh;
        // Moves the shared sequence on by one; without it, later draws would differ.
        draw(rand);
    }
    // Remembers last tick's wish before clearing it. Starting a boost takes the minimum level, but
    // one under way may go on with far less.
    const bool old_wants = s.wants_boost;
    s.wants_boost = false;
    if (aim) {
        const double d = *aim - own;
        if (d > 0.1) s.target *= t.ai_aim_point_speed_boost;
        else if (d < 0.1) s.target *= t.ai_aim_point_brake;
    }
    // The reply to an opponent's boost is delayed: 0.3 seconds with more boost in hand, or the
    // tuned time when trailing with less.
    if (o.boosting) {
        b.keep_flag = true;
        if (more && !s.boost_wait) {
            s.boost_wait = true;
            s.boost_wait_t = 0.3;
        } else if (!more && nearer && !s.boost_wait) {
            s.boost_wait = true;
            s.boost_wait_t = t.ai_time_until_boost;
        } else if (!more && !nearer) {
            s.target *= t.ai_opponent_boost_leading_penalty;
        }
    }
    if (s.boost_wait) {
        s.boost_wait_t -= TICK;
        if (s.boost_wait_t <= 0.0) {
            s.boost_wait_t = 0.0;
            if (s.level >= t.ai_minimum_boost || (s.level > 0.05 && old_wants)) {
                s.wants_boost = true;
                s.target *= t.ai_opponent_boost_trailing_penalty;
            }
            // While the opponent is nearer the wait stays expired but set, so the boost is asked
            // for again on the next tick.
            if (!nearer) s.boost_wait = false;
        }
    }
    // The allowance runs down only while the opponent's stick stays negative on consecutive ticks,
    // and refills otherwise. The overtake adjustment below stops when it is used up.
    if (o.stick[0] < 0.0 && b.last_stick < 0.0) s.ignore_t = std::max(s.ignore_t - TICK, 0.0);
    else s.ignore_t = t.ai_ignore_player_move_penalty;
    b.last_stick = o.stick[0];
    switch (m) {
        case SeekerMode::Chase:
        case SeekerMode::GoForGrab:
        case SeekerMode::Grab:
        case SeekerMode::Recover:
            if (b.always > 0.0) s.target *= 1.1;
            break;
        case SeekerMode::Pick:
        case SeekerMode::KeepNear:
        case SeekerMode::Lead:
        case SeekerMode::Idle:
            if (o.stick[0] > 0.0) s.target *= t.ai_player_drop_back_speed_adjust;
            else if (o.stick[0] < 0.0 && s.ignore_t > 0.0) s.target *= t.ai_player_overtake_speed_adjust;
            break;
        case SeekerMode::Attack:
            break;
    }
    if (m == SeekerMode::Chase) s.target *= t.ai_chase_glimlet_speed_bonus;
    if (s.hit_t > 0.0) {
        s.target *= t.ai_hit_speed_penalty;
        s.hit_t -= TICK;
    }
    // Handled after the penalty test, so a new hit slows the Seeker from the next tick on.
    if (s.hit) {
        s.hit = false;
        s.hit_t = t.ai_hit_penalty_time;
    }
    if (recovering) s.target *= t.ai_missed_glimlet_speed_penalty;
    if (m == SeekerMode::Lead) s.target *= 1.04;
    // A target over 1.12 needs boost. Without enough of it the target falls back to 1.0, or 0.9
    // against a boosting opponent.
    if (s.target - 1.0 > 0.12) {
        if (s.level >= t.ai_minimum_boost || (s.level > 0.0 && old_wants)) {
            s.wants_boost = !nearer || lead < 1.0;
        } else {
            s.wants_boost = false;
            s.target = o.boosting ? 0.9 : 1.0;
        }
    }
    const bool can_boost = s.level >= t.ai_minimum_boost || (s.level > 0.05 && old_wants);
    if (b.always > 60.0) {
        s.target = can_boost ? 1.15 : 1.07;
        s.wants_boost = can_boost;
    } else if (b.always > 10.0) {
        s.target = can_boost ? 1.3 : 1.1;
        s.wants_boost = can_boost;
    } else if (s.target != s.speed) {
        // Closes a fixed share of the gap per tick: from 1.0 towards 1.2 at a rate of 0.1 gives
        // 1.02.
        s.speed += (s.target - s.speed) * t.ai_speed_change_rate;
    }
    if (o.stick[0] > 0.0) {
        b.stick_hold += 1;
        // After 51 ticks in a row of positive stick, a little over 2 seconds, the Seeker moves at
        // 1.3 times the base speed.
        if (b.stick_hold >= 51) {
            s.speed = 1.0;
            ref *= 1.3;
        }
    } else {
        b.stick_hold = 0;
    }
    if (!intro && m != SeekerMode::GoForGrab && m != SeekerMode::Grab && lead <= 1.5) {
        const double p = o.offset;
        const double a = std::clamp(1.0 + p, 0.0, 2.0);
        const double c = std::clamp(1.0 - p, 0.0, 2.0);
        // Close to the opponent, takes the middle of the wider gap between it and the edge at -1
        // or 1. For an opponent at 0.5, a is 1.5 and c is 0.5, so lat is 0.5 - 0.75 = -0.25. At 0
        // the tie gives 0.5.
        lat = a > c ? p - 0.5 * a : p + 0.5 * c;
    }
    const V3 r = v3::normalised(cross(s.up, s.heading));
    const V3 d = v3::normalised(
        v3::add(v3::add(s.heading, s.vel), v3::mul(v3::mul(r, lat - s.offset), t.ai_lateral_movement_rate)));
    // The direction has unit length, so steering sideways turns the Seeker without adding speed.
    s.vel = v3::mul(v3::mul(d, ref), s.speed);
}

}  // namespace kro_sim::race_flight
