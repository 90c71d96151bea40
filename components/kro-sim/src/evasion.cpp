/*
 * Steers a player away from a threat and turns a chosen dodge into flight commands. evade_choice
 * continues the move held in Evade, or picks a new one from the threat's distance and random
 * draws, and returns a stick plus an optional special kind. Mode, counter, leg and sign persist in
 * Evade between calls, so the caller must hand back the same object. special_move takes kinds 6 to
 * 9 and replaces the player's commands with timed waypoints. Draws come from a passed-in Rand, so
 * adding or reordering one changes later results.
 */
#include <array>
#include <cmath>
#include <vector>

#include "kro_sim/fmath.hpp"
#include "kro_sim/rand.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

constexpr double PI = 3.141592653589793;
// Counter limits for loop legs 0 to 4. The counter is not reset between legs, so these are
// cumulative: leg 0 gives way at 7, leg 1 at 13.
constexpr std::array<std::int32_t, 5> LEG_TICKS = {6, 12, 18, 24, 48};

double sign_of(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

Vec3 flat_unit(const Vec3& v) { return unit(Vec3{v.x, 0.0, v.z}); }

// Offsets from the player to the threat, with dist in three dimensions and hdist flat. toward_hoop
// is the flat direction to the hoop line at z = 0.
struct Terms {
    double dx, dz, dist, hdist;
    Vec3 toward_hoop;
};

Terms terms(const EvadeInput& in) {
    Terms t;
    t.dx = in.threat_pos.x - in.pos.x;
    t.dz = in.threat_pos.z - in.pos.z;
    t.dist = dist(in.threat_pos, in.pos);
    t.hdist = std::sqrt(t.dx * t.dx + t.dz * t.dz);
    t.toward_hoop = unit(Vec3{in.dir * in.hoop_x - in.pos.x, 0.0, -in.pos.z});
    return t;
}

// Resets both the running move and the one to resume; counter, leg, sign and behind keep their
// values.
void clear(Evade& e) {
    e.mode = EvadeMove::None;
    e.prev = EvadeMove::None;
}

// The loop's steering from the present leg, falling back to lower legs.
Vec3 loop_leg(Evade& e, Rand& rand, const Probs& probs, const EvadeInput& in, const Terms& t, EvadeOutput& out,
              bool& ended) {
    const double dir = in.dir;
    // A leg is dropped when the threat is under 3 units away flat and more than 0.707 units along
    // that leg's direction. Each retry lowers the leg and leg 0 returns at once, so the loop ends.
    for (;;) {
        switch (e.leg) {
            case 0:
                return {0.0, 0.0, sign_of(dir * e.sign)};
            case 1: {
                const Vec3 s{-dir, 0.0, 0.0};
                if (-t.dx * dir > 0.707 && t.hdist < 3.0) {
                    e.leg = 0;
                    continue;
                }
                return s;
            }
            case 2: {
                const Vec3 s{0.0, 0.0, sign_of(-dir * e.sign)};
                if (t.dz * s.z > 0.707 && t.hdist < 3.0) {
                    e.leg = 1;
                    continue;
                }
                return s;
            }
            case 3: {
                const Vec3 s = unit(Vec3{dir, 0.0, -dir * e.sign});
                if (s.x * t.dx + s.z * t.dz > 0.707 && t.hdist < 3.0) {
                    e.leg = 2;
                    // Flipping the sign sends leg 2 away from leg 3's sideways drift: with dir 1
                    // and sign 1, leg 3 heads to -z and leg 2 then heads to +z.
                    e.sign = -e.sign;
                    continue;
                }
                return s;
            }
            case 4: {
                const Vec3 s = flat_unit(in.fwd);
                if (s.x * t.dx + s.z * t.dz > 0.707 && t.hdist < 3.0) {
                    e.leg = 3;
                    continue;
                }
                const double d1 = rand.next_fraction();
                if (d1 > 0.1) {
                    // The result is unused; it matches the second draw made in the other branch.
                    rand.next();
                } else {
                    const double d2 = rand.next_fraction();
                    const std::int32_t was = e.counter;
                    e.counter += 1;
                    if (was == 36 && probs.dodge >= d2 && in.dodge_ready) out.special = true;
                    // Tells loop_step to skip its own increment, since the counter was already
                    // raised here.
                    ended = true;
                }
                return s;
            }
            default:
                // The last leg ends the loop; the usual increment still
                // follows, leaving Loop as the move to resume.
                clear(e);
                return {};
        }
    }
}

void loop_step(Evade& e, Rand& rand, const Probs& probs, const EvadeInput& in, const Terms& t, EvadeOutput& out,
               bool advance) {
    // Moves up at most one leg per call. The first call of a new loop passes advance as false.
    if (advance && e.leg < 5 && e.counter > LEG_TICKS[e.leg]) e.leg += 1;
    bool ended = false;
    out.stick = loop_leg(e, rand, probs, in, t, out, ended);
    if (ended) return;
    e.counter += 1;
    e.prev = EvadeMove::Loop;
}

// Steers along one half of a 24-count sine wave. Starting at 0 gives the +z half and starting at
// 12 the -z half, and the move ends after 12 counts either way. With dir 1, count 6 gives (1,
// 1.5), scaled to about (0.55, 0.83).
void weave_step(Evade& e, Rand& rand, const Probs& probs, const EvadeInput& in, EvadeOutput& out) {
    const std::int32_t c = e.counter;
    const double w = e.behind ? 0.0 : in.dir;
    Vec3 s{w, 0.0, 1.5 * fmath::sin(static_cast<double>(c) * 2.0 * PI / 24.0)};
    // With behind set and the sine near zero there is no direction to normalise, so the stick
    // stays near zero.
    if (len_sq(s) > 0.001) s = unit(s);
    out.stick = s;
    const double d1 = rand.next_fraction();
    const double d2 = rand.next_fraction();
    if (d1 <= 0.1 && probs.dodge >= d2 && in.dodge_ready && (c == 8 || c == 20)) out.special = true;
    e.counter = c + 1;
    if (c == 23 || e.counter == 12)
        clear(e);
    else
        e.prev = EvadeMove::Weave;
}

void dodge_step(Evade& e, Rand& rand, const Probs& probs, const EvadeInput& in, EvadeOutput& out) {
    out.stick = flat_unit(in.fwd);
    const double d = rand.next_fraction();
    // One draw is split into bands. With roll 0.4 and loop_ 0.3, below 0.2 gives 6, below 0.4
    // gives 7, below 0.7 gives 8 and the rest 9.
    out.kind = d < probs.roll / 2.0 ? 6 : d < probs.roll ? 7 : d < probs.roll + probs.loop_ ? 8 : 9;
    out.special = true;
    clear(e);
}

// Heads for the hoop for 12 calls: a new spin passes c as 1, later calls pass the counter plus
// one.
void spin_step(Evade& e, std::int32_t c, const Terms& t, EvadeOutput& out) {
    out.stick = t.toward_hoop;
    e.counter = c;
    if (c == 12)
        clear(e);
    else
        e.prev = EvadeMove::Spin;
}

void run_mode(Evade& e, Rand& rand, const Probs& probs, const EvadeInput& in, const Terms& t, EvadeOutput& out) {
    switch (e.mode) {
        case EvadeMove::Loop: loop_step(e, rand, probs, in, t, out, true); break;
        case EvadeMove::Weave: weave_step(e, rand, probs, in, out); break;
        case EvadeMove::Dodge: dodge_step(e, rand, probs, in, out); break;
        case EvadeMove::Spin: spin_step(e, e.counter + 1, t, out); break;
        case EvadeMove::None: break;
    }
}

}  // namespace

// Bends the stick sideways when the gap beyond 1.5 units would close in under one time unit. The
// closing speed is floored at 1, which also avoids dividing by zero. With a gap of 10, closing at
// 20 gives 0.5 and steers, while closing at 5 gives 2 and does not.
Vec3 avoid(const Vec3& stick, const EvadeInput& in) {
    const Vec3 rp = sub(in.threat_pos, in.pos);
    const double d = len(rp);
    if (!(d > 1.5)) return stick;
    const Vec3 rv = sub(in.threat_vel, in.vel);
    const double c = -dot(unit(rp), unit(rv)) * len(rv);
    if (!((d - 1.5) / std::max(c, 1.0) < 1.0)) return stick;
    Vec3 p = unit(Vec3{-rp.z, 0.0, rp.x});
    // Picks the sideways direction that runs against the threat's relative motion.
    if (p.x * rv.x + p.z * rv.z > 0.0) p = mul(p, -1.0);
    return add(mul(stick, 0.5), mul(p, 0.5));
}

EvadeOutput evade_choice(Evade& e, Rand& rand, const Probs& probs, const EvadeInput& in) {
    const Terms t = terms(in);
    EvadeOutput out;
    if (e.mode != EvadeMove::None) {
        run_mode(e, rand, probs, in, t, out);
        return out;
    }
    e.behind = false;
    e.sign = 1.0;
    double w = in.dir;
    bool spin_next = false;
    if (t.dist < 3.0) {
        const double u1 = rand.next_fraction();
        spin_next = true;
        if (u1 < probs.spin) {
            // A threat ahead, or less than 1 unit behind, starts a loop; one further behind leads
            // to a dodge or to a weave without forward motion.
            if (t.dx * in.dir > -1.0) {
                e.mode = EvadeMove::Loop;
                e.counter = 0;
                e.leg = 0;
                e.sign = t.dz > 0.0 ? -1.0 : 1.0;
                loop_step(e, rand, probs, in, t, out, false);
                return out;
            }
            if (len(in.pos) <= in.hoop_x / 2.0) {
                const double u2 = rand.next_fraction();
                if (u2 <= probs.dodge && in.dodge_ready) {
                    dodge_step(e, rand, probs, in, out);
                    return out;
                }
            }
            e.behind = true;
            w = 0.0;
            spin_next = false;
        }
    }
    if (t.dist < 15.0) {
        const double u3 = rand.next_fraction();
        if (u3 >= probs.weave) {
            e.mode = EvadeMove::Spin;
            spin_step(e, 1, t, out);
            return out;
        }
        const double s = len(in.vel);
        // Compares where the threat will be after half its velocity with three points for the
        // player: straight on, and offset to +z and -z. Weaving is chosen only if a side point
        // ends farther away than the straight one.
        const Vec3 ahead = add(in.threat_pos, mul(in.threat_vel, 0.5));
        const Vec3 S{in.pos.x + in.dir * s / 2.0, in.pos.y, in.pos.z};
        const Vec3 L{in.pos.x + w * s / 2.0, in.pos.y, in.pos.z + s / 2.0};
        const Vec3 R{in.pos.x + w * s / 2.0, in.pos.y, in.pos.z - s / 2.0};
        const double ds = dist(S, ahead), dl = dist(L, ahead), dr = dist(R, ahead);
        if (dl > ds || dr > ds) {
            e.mode = EvadeMove::Weave;
            // Count 0 weaves to +z and 12 to -z. In the zone that means towards z = 0; elsewhere
            // it means the side farther from the threat.
            if (in.in_zone)
                e.counter = in.pos.z <= 0.0 ? 0 : 12;
            else
                e.counter = dr <= dl ? 0 : 12;
            weave_step(e, rand, probs, in, out);
            return out;
        }
    }
    if (spin_next) {
        e.mode = EvadeMove::Spin;
        spin_step(e, 1, t, out);
        return out;
    }
    if (e.prev == EvadeMove::None) {
        out.stick = t.dx * in.dir > 0.0 ? avoid(Vec3{in.dir, 0.0, 0.0}, in) : t.toward_hoop;
        return out;
    }
    // A move left in prev gets one more call and is then cleared.
    e.mode = e.prev;
    run_mode(e, rand, probs, in, t, out);
    clear(e);
    return out;
}

// Does nothing while the team is stunned, already dodging or cooling down; otherwise it spends the
// team's first power bar meter.
void special_move(World& w, std::size_t team, std::size_t player, std::uint8_t kind) {
    Team& T = w.teams[team];
    if (T.tackle.stun >= 1 || T.tackle.dodging || T.tackle.dodge_cool >= 1) return;
    T.tackle.dodging = true;
    T.tackle.dodge_cool = 14;
    w.power_bar.sub[team][0] = 0.0;
    Player& P = w.players.at(player);
    const Vec3 f = P.fwd, p = P.pos;
    struct Wp {
        Vec3 pos;
        std::int32_t ticks;
        Vec3 vel;
    };
    std::array<Wp, 4> wps{};
    std::size_t n = 0;
    const auto push = [&](const Wp& wp) { wps[n++] = wp; };
    if (kind == 6 || kind == 7) {
        const double sg = kind == 6 ? 1.0 : -1.0;
        const Vec3 v = P.vel;
        // B is the velocity along the facing, flattened, and s is the climb rate that meets the
        // surface height at Q.
        const double d = (v.x * f.x + v.y * f.y) + v.z * f.z;
        const Vec3 B{f.x * d, 0.0, f.z * d};
        constexpr double K = 1.3200000524520874;
        const Vec3 Q{p.x + K * B.x, p.y, p.z + K * B.z};
        const double s = (w.pitch.height_at(Q) + w.pitch.band_at(w.height_graph, Q) - p.y) / K;
        const double fl = std::sqrt(f.x * f.x + f.z * f.z);
        Vec3 C{-f.z, 0.0, f.x};
        if (fl != 0.0) C = div(C, fl);
        const Vec3 D{0.0, 1.0, 0.0};
        const double r = 2.0 * 4.545454364834417 * sg;
        // Four points trace a circle of radius 2 while drifting forward and 2 units sideways. Kind
        // 7 mirrors the sideways part; the sign appears in both the angle and r, so the circle
        // still starts upwards.
        for (int i = 1; i <= 4; ++i) {
            const double t = static_cast<double>(i);
            const double a = sg * t * 2.0 * PI / 4.0;
            const double b = 1.5 * t / 4.0;
            const double ca = fmath::cos(a), sa = fmath::sin(a);
            const double e = 2.0 * sg * t / 4.0 + 2.0 * sa;
            const Vec3 pos = add(add(add(p, mul(B, b)), mul(C, e)), Vec3{0.0, b * s + 2.0 * (1.0 - ca), 0.0});
            const Vec3 vel = add(add(B, Vec3{0.0, s, 0.0}), mul(add(mul(C, ca), mul(D, sa)), r));
            push({pos, 7, vel});
        }
    } else if (kind == 8) {
        // Goes up in front, over the top moving backwards, down behind and back to the start: 36
        // ticks in total.
        push({add(add(p, mul(f, 5.0)), Vec3{0.0, 4.0, 0.0}), 7, {0.0, 20.0, 0.0}});
        push({add(p, Vec3{0.0, 8.0, 0.0}), 7, mul(f, -20.0)});
        push({add(sub(p, mul(f, 5.0)), Vec3{0.0, 4.0, 0.0}), 7, {0.0, -20.0, 0.0}});
        push({p, 15, mul(f, 15.0)});
    } else if (kind == 9) {
        Vec3 q = add(p, mul(f, 10.0));
        q.y = w.pitch.height_at(q) + w.pitch.band_at(w.height_graph, q);
        push({q, 15, mul(f, 25.0)});
    }
    P.cmd.reset();
    // Old queued commands would otherwise run after the dodge.
    P.queue.clear();
    std::uint32_t start = w.tick;
    for (std::size_t i = 0; i < n; ++i) {
        Command c{start, start + static_cast<std::uint32_t>(wps[i].ticks), P.pos, P.vel, wps[i].pos, wps[i].vel};
        if (i == 0)
            P.cmd = c;
        else
            P.queue.push_back(c);
        // Each command starts where the last one ends, so kind 8 ends at 7, 14, 21 and 36 ticks
        // from now.
        start = c.end;
    }
    const std::uint64_t values[] = {player};
    w.push_event(19, kind, 0, values);
}

}  // namespace kro_sim
