/*
 * Plans and releases passes, times shots at the hoops and carries out a special move that scores
 * at once, all by changing the shared World and its Team records. wind_up leaves the receiver,
 * target and flight length in the team, and release_pass turns them into a Flight, so it must come
 * after. consider_shot counts a shot down by one step per call, choosing hoop and power anew each
 * time, and its last step calls shoot, which uses the choice of the step before. Random draws come
 * from one shared generator, so adding, dropping or reordering one shifts the later results.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <vector>

#include "kro_sim/fmath.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/shooting.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

// Divisors for the opponents' catch factor in wind_up, indexed by the combo chain clamped to 0 to
// 7.
constexpr std::array<double, 8> COMBO_FACTORS = {2, 3, 5, 7, 10, 15, 20, 25};

bool available(const World& w, std::size_t p) { return w.players.at(p).present; }

// The index among `hoops` most in line with the unit (x, z) direction `aim`
// from `from`; ties to the first.
std::optional<std::size_t> most_in_line(const World& w, std::span<const std::size_t> hoops, const Vec3& from,
                                        double ax, double az) {
    std::optional<std::pair<std::size_t, double>> best;
    for (const std::size_t i : hoops) {
        const Hoop& h = w.hoops[i];
        // Height is left out, so hoops that differ only in y count as equally in line and the
        // first one wins.
        const Vec3 u = unit(Vec3{h.x - from.x, 0.0, h.z - from.z});
        const double d = u.x * ax + u.z * az;
        if (!best || d > best->second) best = std::pair{i, d};
    }
    if (!best) return std::nullopt;
    return best->first;
}

// The indices of a team's hoops, in hoop order.
struct HoopList {
    // Room for six hoops per team, filled without a check; cand_store in consider_shot relies on
    // the same limit.
    std::array<std::size_t, 6> items{};
    std::size_t count = 0;
    // The span points into this object, so it must not outlive it; a temporary list is fine as an
    // argument because it lasts until the call returns.
    operator std::span<const std::size_t>() const { return {items.data(), count}; }
    const std::size_t* begin() const { return items.data(); }
    const std::size_t* end() const { return items.data() + count; }
};

HoopList hoops_of(const World& w, std::size_t team) {
    HoopList out;
    for (std::size_t i = 0; i < w.hoops.size(); ++i)
        if (w.hoops[i].team == team) out.items[out.count++] = i;
    return out;
}

}  // namespace

// Returns the shortest flight in ticks that the distance allows, while T.flight may be longer to
// give the receiver time. A later call overwrites the whole plan.
std::int32_t wind_up(World& w, std::size_t team, std::size_t thrower, double seconds, const Vec3& dir) {
    Team& T = w.teams[team];
    const Team& O = w.teams[1 - team];
    const Player& P = w.players.at(thrower);
    const double s = std::max(seconds, 0.2);
    const double speed = s * 14.0 + 6.0;
    Vec3 aim = mul(dir, speed);
    const bool keeper = P.role == Role::Keeper;
    const std::int32_t sel = keeper ? 1 : 0;
    Vec3 c = PitchBound::walk_back(w.bounds, P.pos, aim, sel);
    // Near the attacked goal, a throw that the bounds shorten by more than 2 is mirrored back into
    // the pitch. At x = -150 an aim of (-20, 0, 5) becomes (20, 0, 5), while (3, 0, 20), already
    // pointing inwards, is reversed completely to (-3, 0, -20).
    if (in_attacked_goal(w, team, P.pos) && w.challenge_kind != 1u && len(sub(add(P.pos, aim), c)) > 2.0) {
        const bool all = aim.x * P.pos.x <= 0.0;
        aim.x = -aim.x;
        if (all) {
            aim.y = -aim.y;
            aim.z = -aim.z;
        }
        c = PitchBound::walk_back(w.bounds, P.pos, aim, sel);
    }
    const auto nearest = nearest_chaser(w, team, c, thrower);
    double cone = T.pass_cone;
    if (w.holder && w.players.at(*w.holder).team != team) {
        const Player& H = w.players.at(*w.holder);
        const bool ahead = T.attack_dir() * (H.pos.x - P.pos.x) > 0.0;
        // An opposing holder close by halves the cone, and he counts from twice as far away when
        // he is on the attacking side of the thrower.
        if (dist(H.pos, P.pos) < (ahead ? 2.0 : 1.0)) cone = cone * 0.5;
    }
    if (T.plan.combo_left >= 1) {
        const double k = static_cast<double>(std::min(T.combo_chain + 1, 8));
        // Each link of a combo takes another eighth of the way down to 10. A cone of 50 becomes 45
        // at chain 0, 30 at chain 3 and 10 from chain 7 on.
        cone = std::max(cone - k * (cone - 10.0) * 0.125, 10.0);
    }
    std::optional<std::size_t> locked;
    if (nearest) {
        const Vec3 to = unit(sub(w.players.at(nearest->first).pos, P.pos));
        // Rounding can push the dot product just past 1, where acos has no value, hence the clamp.
        const double a = fmath::acos(std::clamp(dot(dir, to), -1.0, 1.0));
        // The factor is pi / 360, so cone is the full opening angle in degrees: 60 accepts up to
        // 30 degrees on either side. A keeper locks on whatever the angle.
        if (keeper || a <= cone * 0.00872665) {
            T.lock = {3, nearest->first};
            locked = nearest->first;
        }
    }
    // A lock outlasts a missed cone: the last receiver is kept for up to three further calls, each
    // using up one, before the throw goes free.
    if (!locked && T.lock.first >= 1 && T.lock.second) {
        T.lock.first -= 1;
        locked = T.lock.second;
    }
    Vec3 catch_point;
    std::size_t R = thrower;
    if (locked) {
        R = *locked;
        const Player& Rp = w.players.at(R);
        const Vec3 target = add(P.pos, capped(sub(Rp.pos, P.pos), w.pass_help_max_distance));
        // A keeper's pass is led further along the line to the receiver, any other pass along the
        // receiver's own motion.
        const Vec3 lead = capped(keeper ? sub(target, P.pos) : Rp.vel, w.pass_help_lead);
        catch_point = PitchBound::walk_back(w.bounds, target, lead, sel);
        T.in_cone = true;
    } else {
        const double u1 = static_cast<double>(w.rand.next());
        const double u2 = static_cast<double>(w.rand.next());
        double q = O.this_team_catch_mod * T.other_team_catch_mod;
        // Pulls the opponents' factor towards 0.5. A q of 1.5 becomes 1.0 at chain 0 and 0.54 at
        // chain 7; as the lowest score wins, a long combo then makes an interception likelier.
        if (T.plan.combo_left >= 1) q = (q - 0.5) / COMBO_FACTORS[std::clamp(T.combo_chain, 0, 7)] + 0.5;
        std::optional<std::pair<std::size_t, double>> best;
        auto score = [&](std::size_t p, double mod) {
            if (p == thrower || !available(w, p)) return;
            const double d = dist(w.players.at(p).pos, c);
            const double sc = mod * (d * d);
            // The strict comparison keeps the earlier player on a tie, so the thrower's own
            // chasers, scored first, win over opponents.
            if (!best || sc < best->second) best = std::pair{p, sc};
        };
        for (const std::size_t p : T.chasers) score(p, T.this_team_catch_mod);
        for (const std::size_t p : O.chasers) score(p, q);
        if (best) R = best->first;
        // For draws from 0 to 32767 the height shifts by anything from 6 * s down to 3 * s up, so
        // longer wind-ups scatter more.
        catch_point = {c.x, P.pos.y + s * 3.0 * u1 / 32767.0 - s * 6.0 * u2 / 32767.0, c.z};
        T.in_cone = false;
    }
    const double lo = w.pitch.floor_at(catch_point);
    const double top = w.pitch.height_at(catch_point) + w.pitch.max_height;
    const double hi = w.pitch.wide ? top : w.pitch.lowered(top, catch_point);
    double y = catch_point.y;
    // A NaN limit is ignored. The ceiling is applied after the floor and so wins if the two cross.
    if (!std::isnan(lo)) y = std::max(y, lo);
    if (!std::isnan(hi)) y = std::min(y, hi);
    catch_point.y = w.pitch.wide ? y : w.pitch.lowered(y, catch_point);
    T.receiver = R;
    T.target = catch_point;
    T.pass_target = locked;
    // At s = 1 the divisor is 1.75, so a distance of 17.5 takes 10 ticks. Anything under 7 becomes
    // 6.
    std::int32_t f1 = sat_i32(len(sub(T.target, P.pos)) / (s * 1.55 + 0.2));
    if (f1 < 7) f1 = 6;
    double r = len(sub(T.target, w.players.at(R).pos));
    // The receiver is allowed two ticks per unit of distance, or one when locked and at least 1
    // away: for r = 10 that is 20 ticks or 10.
    if (locked && r >= 1.0) r = r / 2.0;
    T.flight = std::max(f1, sat_i32(2.0 * r));
    return f1;
}

void release_pass(World& w, std::size_t team, std::size_t thrower, bool volley, bool combo, double power) {
    Team& T = w.teams[team];
    const std::size_t R = T.receiver.value_or(thrower);
    T.receiver.reset();
    T.lock = {0, std::nullopt};
    T.pass_target.reset();
    // With tick 100, power 0.5 and a flight of 10 the ball arrives at 115. Power is limited before
    // the conversion, and the flight counts as at least one tick.
    const std::uint32_t arrive =
        w.tick + sat_u32(std::min(std::max(power * 10.0, 0.0), 4294967295.0)) + static_cast<std::uint32_t>(std::max(T.flight, 1));
    const std::size_t rt = w.players.at(R).team;
    if (rt == team) {
        if (combo)
            T.combo_chain += 1;
        else
            add_power(w, team, T.pass_increment);
    } else {
        T.combo_chain = 0;
    }
    if (!w.challenge_kind) {
        // D is the side that will not receive the ball. Its active player stays if he is near the
        // target; otherwise the present chaser nearest to the target takes over with press and
        // lunge cleared.
        Team& D = w.teams[1 - rt];
        bool stays = false;
        if (D.active) {
            const Player& a = w.players.at(*D.active);
            // Within 10 horizontally: a disc, as the goal circles are read.
            const double dx = a.pos.x - T.target.x, dz = a.pos.z - T.target.z;
            stays = dx * dx + dz * dz < 100.0;
        }
        if (!stays) {
            std::array<std::size_t, 3> order{};
            std::size_t n = 0;
            for (const std::size_t c : D.chasers)
                if (w.players.at(c).present) order[n++] = c;
            // A stable insertion sort: ties keep the list order.
            const auto closer = [&](std::size_t a, std::size_t b) {
                const double da = dist(w.players.at(a).pos, T.target), db = dist(w.players.at(b).pos, T.target);
                // strong_order ranks NaN distances too, so the sort always has a consistent order.
                return std::strong_order(da, db) < 0;
            };
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = i; j > 0 && closer(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
            if (n > 0 && D.active != order.front()) {
                D.active = order.front();
                D.press = 0;
                D.tackle.lunge = 0.0;
                D.tackle.acc = {};
            }
        }
    }
    const Player& P = w.players.at(thrower);
    if (R != thrower) {
        const Vec3 u = unit(sub(T.target, P.pos));
        double a = T.attack_dir();
        // Turns the run round when the pass goes clearly backwards. With a = 1 and u.x = -0.8, a
        // becomes -1 and v.x is -1.4; without the flip the two parts would work against each
        // other.
        if (a * u.x <= -0.5) a = -a;
        const Vec3 v{u.x * 0.5 + a, u.y * 0.5, u.z * 0.5};
        // Scaled to length 15 before y is dropped, so the level speed is below 15 for a climbing
        // or falling pass.
        Vec3 vel = div(mul(v, 15.0), len(v));
        vel.y = 0.0;
        command(w, thrower, T.target, vel, arrive - w.tick);
    }
    const std::uint64_t values[] = {arrive, thrower, R};
    w.push_event(1, T.in_cone ? 1 : 0, volley ? 1 : 0, values);
    Flight f;
    f.kind = flight::Pass{R};
    f.from = w.players.at(thrower).pos;
    f.to = T.target;
    f.start_tick = w.tick;
    f.end_tick = arrive;
    w.flight = f;
    w.holder.reset();
}

void shoot(World& w, std::size_t team, std::size_t shooter) {
    Team& T = w.teams[team];
    T.lock = {0, std::nullopt};
    T.receiver.reset();
    const auto hoop = T.shot.hoop;
    T.shot.hoop.reset();
    // With no hoop chosen nothing is launched and the holder keeps the ball, though lock and
    // receiver are already cleared.
    if (!hoop) return;
    const Hoop& h = w.hoops.at(*hoop);
    const Vec3 to{h.x, h.y, h.z};
    const Vec3 from = w.players.at(shooter).pos;
    Flight f;
    f.kind = flight::Shot{*hoop, team};
    f.from = from;
    f.to = to;
    f.start_tick = w.tick;
    // Speed grows from 20 at power 0 by 10 per unit of power. A distance of 50 at power 0.5 takes
    // 50 / 25 * 24 = 48 ticks; very short shots still last 5.
    f.end_tick = w.tick + static_cast<std::uint32_t>(
                              std::max(sat_i32(dist(from, to) / (T.shot.power * 10.0 + 20.0) * 24.0), 5));
    w.flight = f;
    w.holder.reset();
    std::uint64_t bits = 0;
    // The event carries integers, so the power travels as its raw bits and loses no precision.
    std::memcpy(&bits, &T.shot.power, sizeof bits);
    const std::uint64_t values[] = {f.end_tick - 1, shooter, *hoop, bits};
    w.push_event(4, 0, 0, values);
}

bool special_shot(World& w, std::size_t team, std::size_t shooter) {
    Team& T = w.teams[team];
    const Player& P = w.players.at(shooter);
    const auto& pb = w.power_bar;
    // Every refusal comes before the first change, so a false return leaves the world untouched
    // and the caller can go on with a normal shot.
    if (w.challenge_kind || w.holder != shooter || pb.seeker_game || !in_attacked_goal(w, team, P.pos) ||
        !pb.unlocked[2] || !(pb.sub[team][2] >= pb.pots[team][2]))
        return false;
    const auto hoop = most_in_line(w, hoops_of(w, 1 - team), P.pos, T.attack_dir(), 0.0);
    if (!hoop) return false;
    w.power_bar.sub[team][2] = 0.0;
    const Hoop& h = w.hoops.at(*hoop);
    std::uint8_t kind = 0;
    const std::uint32_t u1 = w.rand.next();
    // Kind stays 0 unless the draw is exactly 32767 or the hoop lies more sideways than ahead;
    // only the latter case takes a second draw.
    if (u1 == 32767) {
        kind = 1;
    } else if (std::fabs((h.z - P.pos.z) / (h.x - P.pos.x)) > 1.0) {
        kind = w.rand.next() <= 16383 ? 1 : 2;
    }
    const std::uint64_t values[] = {team, shooter, *hoop};
    w.push_event(8, kind, 0, values);
    T.lock = {0, std::nullopt};
    T.receiver.reset();
    T.shot = ShotPlan{};
    T.special_moves += 1;
    // No Flight is made: the ball is freed and placed in the hoop before score_goal runs.
    w.holder.reset();
    w.ball_pos = {h.x, h.y, h.z};
    w.ball_vel = {};
    w.score_goal(team, *hoop);
    return true;
}

void aim_at(World& w, std::size_t team, std::size_t player) {
    Team& T = w.teams[team];
    // Drops the receiver of an earlier wind-up and sets the target to the player's own place; lock
    // and pass_target are kept.
    T.receiver.reset();
    T.target = w.players.at(player).pos;
    const std::uint64_t values[] = {player};
    w.push_event(0, 0, 0, values);
}

void consider_shot(World& w, std::size_t team, std::size_t carrier) {
    if (w.power_bar.seeker_game || w.challenge_kind) return;
    Team& T = w.teams[team];
    const Player& P = w.players.at(carrier);
    bool aim = false;
    if (in_attacked_goal(w, team, P.pos)) {
        if (T.shot.left == 0) {
            const auto& pb = w.power_bar;
            if (pb.sub[team][2] >= pb.pots[team][2] && pb.pots[team][2] > 0.0 && T.c1 > 48) {
                const double d = w.rand.next_fraction();
                if (!T.special_tackle && d < T.special_shoot_weight && special_shot(w, team, carrier)) return;
                // A try that fails starts the wait again, so the next one needs c1 to pass 48 once
                // more.
                T.c1 = 0;
            }
            if (T.shot.left == 0) {
                const double cx = 150.0 * w.goal_scale * (team == 0 ? -1.0 : 1.0);
                const double dx = P.pos.x - cx;
                // Further than 0.6 of the radius from the goal centre, 50.4 at scale 1, a shot
                // starts only within 20 of the middle line and on a draw below 0.1.
                if (std::sqrt(dx * dx + P.pos.z * P.pos.z) >= 0.6 * 84.0 * w.goal_scale) {
                    const double d = w.rand.next_fraction();
                    if (std::fabs(P.pos.z) >= 20.0 || d >= 0.1) return;
                }
                T.receiver.reset();
                T.target = P.pos;
                const double d = w.rand.next_fraction();
                T.shot.hoop.reset();
                T.shot.power = 0.0;
                const double sk = static_cast<double>(T.shooting_skill);
                // Skill raises the lower end of the range: skill 0 with d = 0.5 gives 13, skill
                // 0.5 gives 19, and skill 1 reaches the limit of 24.
                std::int32_t n = sat_i32(24.0 * sk + (24.0 - 24.0 * sk) * d + 1.0);
                // At least two steps are needed, because the first chooses the hoop and the second
                // shoots at it.
                if (n < 3) n = 2;
                if (n > 24) n = 24;
                T.shot.left = n;
                T.shot.total = n;
                const std::uint64_t values[] = {static_cast<std::uint64_t>(n), carrier};
                w.push_event(3, 0, 0, values);
            }
        }
        aim = true;
    } else if (w.holder == carrier) {
        const auto& pb = w.power_bar;
        if (pb.sub[team][3] >= pb.pots[team][3] && pb.pots[team][3] > 0.0 && T.c1 > 48) {
            const double d = w.rand.next_fraction();
            if (!T.special_tackle && T.uber_weight > d && uber_move(w, team)) return;
            T.c1 = 0;
        }
        // Outside the goal area the holder can carry on a countdown already running, but none is
        // started here.
        aim = true;
    }
    if (!aim || T.shot.left < 1) return;
    const std::int32_t was = T.shot.left;
    T.shot.left -= 1;
    if (was == 1) {
        shoot(w, team, carrier);
        return;
    }
    const HoopList theirs = hoops_of(w, 1 - team);
    std::array<ShotHoop, 6> cand_store{};
    std::size_t n = 0;
    for (const std::size_t i : theirs) cand_store[n++] = {i, {w.hoops[i].x, w.hoops[i].y, w.hoops[i].z}};
    const std::span<const ShotHoop> cands(cand_store.data(), n);
    const Player& K = w.players.at(w.teams[1 - team].keeper);
    const auto pick = choose_shot_hoop(w.rand, T.shooting_skill, {P.pos.x, P.pos.y, P.pos.z},
                                       std::array<double, 3>{K.pos.x, K.pos.y, K.pos.z}, cands);
    double ax = T.attack_dir(), az = 0.0;
    if (pick) {
        const Hoop& h = w.hoops.at(*pick);
        const Vec3 u = unit(Vec3{h.x - P.pos.x, 0.0, h.z - P.pos.z});
        ax = u.x;
        az = u.z;
    }
    // The share of the countdown already used: a total of 24 climbs from 1/24 to 23/24, a total of
    // 2 gives 0.5, and 1 is never reached.
    T.shot.power = static_cast<double>(T.shot.total - T.shot.left) / static_cast<double>(T.shot.total);
    w.shot_power = T.shot.power;
    // The picked hoop only gives a direction. Of hoops lying the same way from the carrier the
    // first in order is stored, and without a pick the attack direction decides.
    T.shot.hoop = most_in_line(w, theirs, P.pos, ax, az);
    w.last_shot = T.shot.hoop;
}

}  // namespace kro_sim
