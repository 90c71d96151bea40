/*
 * Decides how a defending side acts: which player is active, what kind of defence it tries, how a
 * chaser steers and where a guard stands. The functions read the shared World, and those that take
 * it as non-const also change it, through the random source, a player's command, the guard's
 * settle state or the rammet state. Teams are numbered 0 and 1, so 1 - team is the other side.
 */
#include <cmath>

#include "kro_sim/saturate.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

// Height is ignored: only x and z count. With s = 1 and goal_scale 1 the centre is at x = 150.
bool goal_circle(const World& w, double s, double radius, const Vec3& p) {
    const double cx = 150.0 * w.goal_scale * s;
    const double dx = p.x - cx;
    return dx * dx + p.z * p.z < radius * radius;
}

}  // namespace

bool in_attacked_goal(const World& w, std::size_t team, const Vec3& p) {
    return goal_circle(w, team == 0 ? -1.0 : 1.0, 84.0 * w.goal_scale, p);
}

bool in_own_goal(const World& w, std::size_t team, const Vec3& p) {
    // The other goal of the pair, with a radius 1.2 times that of the attacked one: 100.8 against
    // 84 at scale 1.
    return goal_circle(w, team == 0 ? 1.0 : -1.0, 84.0 * 1.2 * w.goal_scale, p);
}

bool in_central_ellipse(const World& w, const Vec3& p) {
    const double ex = p.x / (0.4 * w.pitch_extent[0]);
    const double ez = p.z / (0.4 * w.pitch_extent[1]);
    return ex * ex + ez * ez <= 1.0;
}

// Replaces any command the player had. The start is taken from the player's present position and
// velocity, so these must be up to date before the call.
void command(World& w, std::size_t player, const Vec3& to, const Vec3& to_vel, std::uint32_t ticks) {
    Player& p = w.players.at(player);
    Command c;
    c.start = w.tick;
    c.end = w.tick + ticks;
    c.from = p.pos;
    c.from_vel = p.vel;
    c.to = to;
    c.to_vel = to_vel;
    p.cmd = c;
}

std::uint32_t defence_choice(World& w, std::size_t team) {
    // Drawn before any test, so the random source advances even when the outcome is forced.
    const double u = w.rand.next_ratio();
    const bool challenge = w.challenge_kind.has_value();
    const bool keeper_holds = w.holder && w.players.at(*w.holder).role == Role::Keeper;
    const bool rammet_allowed = w.rammets[team].present && w.rammet_start_state != 0 && !keeper_holds &&
                                (challenge || w.power_bar.sub[team][1] >= w.power_bar.pots[team][1]);
    const double d = w.teams[team].attack_dir();
    const bool special_allowed = challenge || d * (-w.ball_pos.x) <= w.goal_scale * 97.5 * 0.33;
    const RammetTuning& t = w.rammet_tuning;
    // Scales the draw to the sum of the weights. With weights 2, 1 and 1, a draw of 0.6 gives 2.4,
    // which lies past 2 but below 3 and picks the special tackle. A choice that is not allowed
    // falls back to the chase.
    const double r = u * ((t.chase_weight + t.special_move_weight) + t.rammet_weight);
    if (t.chase_weight > r || w.power_bar.seeker_game) return DEFENCE_CHASE;
    if (t.chase_weight + t.special_move_weight > r) return special_allowed ? DEFENCE_SPECIAL_TACKLE : DEFENCE_CHASE;
    return rammet_allowed ? DEFENCE_RAMMET_ATTACK : DEFENCE_CHASE;
}

std::optional<std::pair<std::size_t, double>> nearest_chaser(const World& w, std::size_t team, const Vec3& point,
                                                             std::optional<std::size_t> exclude) {
    std::optional<std::pair<std::size_t, double>> best;
    for (const std::size_t c : w.teams[team].chasers) {
        if (exclude == c) continue;
        const Player& p = w.players.at(c);
        if (p.knocked > w.tick || !p.present) continue;
        const double d = dist(point, p.pos);
        const double sq = d * d;
        // Squared distances are compared and returned. On a tie the chaser listed first stays.
        if (!best || best->second > sq) best = std::pair{c, sq};
    }
    return best;
}

std::optional<std::size_t> choose_active(const World& w, std::size_t team) {
    const Team& t = w.teams[team];
    // The order of these tests is the priority: a running rammet, then the receiver of a pass,
    // then the present active player while the other side has possession, and last the chaser
    // nearest to the holder or ball.
    if (t.rammet && t.active) return t.active;
    if (w.flight) {
        if (const auto* pass = std::get_if<flight::Pass>(&w.flight->kind)) {
            if (w.players.at(pass->receiver).team == team) return pass->receiver;
        }
    }
    if (t.active && w.possession == 1 - team) {
        const Player& p = w.players.at(*t.active);
        if (p.present && p.knocked <= w.tick) return t.active;
    }
    const Vec3 to = w.holder ? w.players.at(*w.holder).pos : w.ball_pos;
    const auto best = nearest_chaser(w, team, to, std::nullopt);
    if (!best) return std::nullopt;
    return best->first;
}

Call chase_call(const World& w, std::size_t player, const Vec3& stick) {
    const Player& p = w.players.at(player);
    const Team& t = w.teams[p.team];
    Call c;
    c.y_target = p.role == Role::Keeper ? p.pos.y : w.pitch.height_at(p.pos) + w.pitch.band_at(w.height_graph, p.pos);
    const double d = dist(p.pos, w.ball_pos);
    if (d <= 1.0) {
        c.gain = 1.0;
    } else {
        const double h = w.ball_pos.y - (w.pitch.floor_at(p.pos) + w.pitch.band_at(w.height_graph, p.pos));
        c.gain = 0.0;
        if (h > 0.0) {
            // Falls in a straight line from 1 at distance 1 to 0 at distance 1 + 6h. With h = 1
            // and d = 4 it is (6 - 3) / 6 = 0.5. The h > 0 test also keeps the division from zero.
            const double g = (6.0 * h - (d - 1.0)) / (6.0 * h);
            if (g > 0.0) c.gain = g;
        }
    }
    c.rope = w.challenge_kind ? 10.0 : (t.human ? 5.0 : 100.0);
    c.target = VecPair{w.ball_pos, w.ball_vel};
    c.stick = stick;
    c.stun = t.tackle.stun;
    c.holds_ball = w.holder == player;
    c.ai = true;
    return c;
}

std::pair<Vec3, bool> press_stick(std::int32_t count, const Vec3& from, const Vec3& to) {
    const Vec3 d = sub(to, from);
    // True within a distance of 2.5, and otherwise on counts that are multiples of 24.
    return {unit(d), len_sq(d) < 6.25 || count % 24 == 0};
}

TimedPoint guard_point(World& w, std::size_t team, std::size_t player) {
    Team& t = w.teams[team];
    // Holds six hoops, so a team must not own more than that.
    std::array<GuardHoop, 6> own_hoops;
    std::size_t count = 0;
    for (std::size_t i = 0; i < w.hoops.size(); ++i) {
        const Hoop& h = w.hoops[i];
        if (h.team == team) own_hoops[count++] = {i, {h.x, h.y, h.z}};
    }
    const std::span<const GuardHoop> own(own_hoops.data(), count);
    if (w.possession != 1 - team) {
        Vec3 m{};
        for (const GuardHoop& h : own) m = add(m, h.pos);
        const double n = static_cast<double>(own.size());
        // Tested before the mean is formed, since n would be zero.
        if (own.empty()) return {Vec3{5.0 * t.attack_dir(), 0.0, 0.0}, 24};
        return {Vec3{m.x / n + 5.0 * t.attack_dir(), m.y / n, m.z / n}, 24};
    }
    GuardView view;
    view.pos = w.ball_pos;
    view.vel = w.ball_vel;
    view.holder_vel = w.holder ? w.players.at(*w.holder).vel : Vec3{};
    view.held = w.holder.has_value();
    const auto [c, g] = choose_guard_hoop(own, view, t.keeper_mode, t.attack_dir(), w.teams[1 - team].attack_dir(),
                                          97.5 * w.goal_scale);
    const double q = dist(g, w.players.at(player).pos) / t.keeper_speed * 20.0;
    std::int32_t wt = sat_i32(q);
    if (wt < 2) wt = 1;
    const auto ci = static_cast<std::int32_t>(c);
    t.settle.count = wt;
    t.settle.chosen = ci;
    // A newly chosen hoop counts as settled at once only if wt is 1, giving 3 ticks. With wt = 40
    // settled becomes -1, count 39 and the result 45 ticks.
    if (ci != t.settle.settled) {
        t.settle.settled = -1;
        t.settle.count = wt - 1;
        if (wt == 1) t.settle.settled = ci;
    }
    const std::int32_t ticks = t.settle.chosen == t.settle.settled ? 3 : sat_add(wt, 5);
    return {g, ticks};
}

void call_off_rammet(World& w, std::size_t team) {
    Team& t = w.teams[team];
    if (!t.rammet) return;
    t.rammet.reset();
    w.rammets[team].state = RammetState::Idle;
    // Empties the bar that defence_choice checks before allowing another rammet outside a
    // challenge.
    w.power_bar.sub[team][1] = 0.0;
    for (std::uint8_t& m : t.beater_modes)
        if (m == 2) m = 0;
}

}  // namespace kro_sim
