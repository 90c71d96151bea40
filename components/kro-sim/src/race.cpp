/*
 * Runs the rules of the two-seeker chase after the glimlet: setup, tackles, grabs, boost and
 * collisions. Each seeker step moves it along the path, measures the distances, lets the AI or the
 * pad act, then updates the boost and limits its progress to the glimlet's. Collision results stay
 * in the bumped flags, which a later seeker step reads to land tackles and to loosen the path
 * following. Setting winner stops further steps, and what happens is reported through the shared
 * events list.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kro_sim/fmath.hpp"
#include "kro_sim/race.hpp"
#include "kro_sim/race_flight.hpp"
#include "kro_sim/race_tuning.hpp"
#include "kro_sim/rand.hpp"
#include "vec_ops.hpp"

namespace kro_sim {
namespace {

using v3::V3;
using v3::dist;

constexpr double DEG = 0.017453292519943295;

// Moves the random state on by one draw and discards the value.
void advance(std::uint32_t& state) {
    Rand r{state};
    r.next();
    state = r.state;
}


}  // namespace

std::int32_t race_ticks(double seconds) {
    const double t = seconds * 24.0;
    // Accepts exactly the values whose truncation fits, and not-a-number fails the test as well.
    // 1.5 seconds give 36 ticks and 0.99 gives 23, since the fraction is cut off.
    if (!(t > -2147483649.0 && t < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

Race Race::create(RacePath path, const SeekerTuning& t, std::array<bool, 2> ai) {
    Race race;
    race.path = std::move(path);
    // Reads the path from race, because the parameter has already been moved from.
    race.glimlet = Glimlet::create(race.path, t.catch_rules);
    const double g = race.glimlet.param;
    // Both start behind the glimlet, seeker 0 two path units further back than seeker 1.
    const double starts[2] = {g - 10.0, g - 8.0};
    for (std::size_t i = 0; i < 2; ++i) {
        Seeker s;
        s.ai = ai[i];
        s.param = starts[i];
        s.pos = race.path.pos_at(s.param);
        const Mat3 f = race.path.frame_at(s.param);
        s.heading = f[2];
        s.up = f[1];
        s.speed = 1.0;
        s.target = 1.0;
        s.intro = 76;
        s.mode = SeekerMode::Pick;
        race.seekers[i] = s;
        race.brains[i].keep_distance = t.ai_keep_distance;
    }
    // A tick's events (a few per Seeker) fit without the tick allocating.
    race.events.reserve(16);
    return race;
}

void Race::start_tackle(std::size_t side) {
    Seeker& s = seekers.at(side);
    // A tackle under way is not restarted, so its 12 steps and its landed flag stay intact.
    if (s.tackle != 0) return;
    s.tackle = 12;
    s.tackle_landed = false;
    events.push_back({RaceEvent::Kind::TackleBegun, side, false});
}

bool Race::try_catch(std::size_t side, const SeekerTuning& t) {
    Seeker& s = seekers.at(side);
    const CatchRules& c = t.catch_rules;
    const bool allowed = s.ai ? (s.grab_allowed && c.ai_can_catch && c.can_catch) : c.can_catch;
    // Three tests must all hold: progress along the path, straight-line distance and sideways
    // offset. Progress alone would accept a seeker far off to the side, and distance alone one on
    // another stretch of a path that passes close by.
    if (allowed && glimlet.param - s.param <= 3.5 && dist(glimlet.pos, s.pos) < static_cast<double>(c.max_grab_distance) &&
        std::fabs(s.offset) <= static_cast<double>(c.max_grab_lateral_offset)) {
        winner = side;
        events.push_back({RaceEvent::Kind::Caught, side, false});
        return true;
    }
    if (s.ai) {
        // Only an AI seeker pays for a miss with a recovery time. A human can begin another grab
        // on the next step.
        brains[side].timer = race_ticks(t.ai_missed_glimlet_recovery);
        s.mode = SeekerMode::Recover;
    }
    events.push_back({RaceEvent::Kind::GrabMissed, side, false});
    return false;
}

namespace {

void boost_gauge(Race& race, Seeker& s, const SeekerTuning& t) {
    const double d = std::clamp(race.glimlet.param - s.param, 1.5, 3.0);
    // The trail narrows as the glimlet gets closer: the factor is 1.0 at a distance of 3 or more
    // and 0.7 at 1.5 or less.
    const double h = (0.2 * d + 0.4) * t.trail_width * 0.5;
    const double x = std::min(std::fabs(s.offset), 1.0) * h;
    const double e = t.boost_recharge_sweet_spot_size * h;
    double r = 1.0;
    if (!(x < e)) {
        const double u = (x - e) / (h - e);
        // Falls from 1 at the rim of the sweet spot to 0 at the edge of the trail. Halfway, u =
        // 0.5 gives 1 - |cos 135°|, about 0.29, and since r is squared below the recharge drops to
        // under a tenth.
        r = 1.0 - std::fabs(fmath::cos((90.0 * u + 90.0) * DEG));
    }
    // A human needs the minimum level to begin a boost but may continue one down to 0, which stops
    // it from flickering around the threshold.
    const bool boost = s.ai ? (s.wants_boost && s.level > 0.0125)
                            : (s.pad.boost_held && (s.level >= t.minimum_boost_level || (s.boosting && s.level > 0.0)));
    if (boost) {
        s.boosting = true;
        s.level -= t.start_boost_cost;
    } else {
        s.boosting = false;
        s.level += 0.004 * r * r;
        if (s.level > s.shown) s.shown = std::min(s.shown + (s.level - s.shown) / 3.0, 1.0);
    }
    s.level = std::max(s.level, 0.0);
}

}  // namespace

void Race::step_seeker(std::size_t side, std::uint32_t& rand, const SeekerTuning& t) {
    if (side > 1) std::abort();
    if (winner) return;
    Seeker& s = seekers[side];
    Seeker& o = seekers[1 - side];
    s.opp_nearer = false;
    if (s.tackle > 0) {
        s.tackle -= 1;
        // tackle_landed limits a tackle to one hit, although the two may stay in contact for
        // several of its steps.
        if (s.bumped && !s.tackle_landed) {
            s.tackle_landed = true;
            if (o.ai) o.hit = true;
            else o.vel = v3::mul(o.vel, t.hit_by_opponent_speed_penlty);
            advance(rand);
            events.push_back({RaceEvent::Kind::Tackled, 1 - side, false});
        }
    }
    if (s.intro > 0) {
        s.intro -= 1;
        race_flight::follow_path(*this, side, 0.02, false, t);
    }
    // Not an else: on the step where intro drops to 0, both follow_path calls run.
    if (s.intro == 0) {
        // While bumped or tackling there is no minimum advance, so a seeker can be held up or
        // pushed back along the path.
        if (!s.bumped && !(s.tackle > 0)) race_flight::follow_path(*this, side, 0.00001, false, t);
        else race_flight::follow_path(*this, side, 0.0, true, t);
    }
    const double g = glimlet.param;
    // The old lead must be saved before the distances are overwritten, as lead_change is the
    // difference between the two.
    const double last_lead = s.dist.lead;
    Distances& d = s.dist;
    d.own = std::min(s.param, g);
    d.opp = std::min(o.param, g);
    d.glimlet = g - d.own;
    d.opponent = g - d.opp;
    d.lead = std::fabs(d.opponent - d.glimlet);
    d.lead_change = d.lead - last_lead;
    if (d.glimlet > d.opponent) s.opp_nearer = true;
    // The AI also flies a human's seeker until the intro is over.
    if (s.ai || s.intro > 0) {
        race_flight::seeker_ai(*this, side, rand, t);
    } else {
        if (s.pad.boost_pressed && s.tackle == 0) {
            s.tackle = 12;
            s.tackle_landed = false;
            events.push_back({RaceEvent::Kind::TackleBegun, side, false});
        }
        race_flight::steer_human(*this, side, t);
        const double gd = std::fabs(glimlet.param - s.param);
        const bool stance = gd <= t.grab_glimlet_stance_distance && dist(glimlet.pos, s.pos) <= t.grab_glimlet_stance_distance;
        // Reports only changes of stance, so staying in range doesn't repeat the event.
        if (stance != s.stance) {
            s.stance = stance;
            events.push_back({RaceEvent::Kind::Stance, side, stance});
        }
        if (s.grab > 0) {
            // A grab is tested when its countdown ends, 12 steps after it began, and not when the
            // button goes down.
            s.grab -= 1;
            if (s.grab == 0) try_catch(side, t);
        } else if (s.pad.grab_held) {
            s.grab = 12;
            events.push_back({RaceEvent::Kind::GrabBegun, side, true});
        }
    }
    if (!(s.intro > 0)) boost_gauge(*this, s, t);
    // Done last, so no seeker ends a step ahead of the glimlet, even if follow_path overshot.
    s.param = std::min(s.param, glimlet.param);
}

void Race::bump() {
    Seeker& a = seekers[0];
    Seeker& b = seekers[1];
    // Compares squares, so the limit is a distance of 2. Beyond it the 13 by 13 point test is
    // skipped.
    if (v3::len_sq(v3::sub(a.pos, b.pos)) > 4.0) {
        a.bumped = false;
        b.bumped = false;
        return;
    }
    std::array<V3, 13> pa{}, pb{};
    for (int k = 0; k < 13; ++k) {
        // Spreads 13 points along the heading, from 1.4 behind the position to 0.9 ahead of it,
        // about 0.19 apart.
        const double f = static_cast<double>(k) * 2.3 / 12.0 - 1.4;
        pa[static_cast<std::size_t>(k)] = v3::add(a.pos, v3::mul(a.heading, f));
        pb[static_cast<std::size_t>(k)] = v3::add(b.pos, v3::mul(b.heading, f));
    }
    bool touch = false;
    for (const V3& p : pa) {
        for (const V3& q : pb)
            if (dist(p, q) < 0.4) {
                touch = true;
                break;
            }
        if (touch) break;
    }
    a.bumped = touch;
    b.bumped = touch;
    if (!touch || winner) return;
    const V3 side_axis = path.frame_at(a.param + 1.0)[0];
    // The sign says on which side of a the seeker b is, so each is moved 0.155 away from the
    // other, 0.31 in total.
    const double k = v3::dot(side_axis, v3::sub(b.pos, a.pos)) >= 0.0 ? 0.155 : -0.155;
    a.pos = v3::sub(a.pos, v3::mul(side_axis, k));
    b.pos = v3::add(b.pos, v3::mul(side_axis, k));
    events.push_back({RaceEvent::Kind::Bumped, 0, false});
}

}  // namespace kro_sim
