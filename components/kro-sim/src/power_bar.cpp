/*
 * Keeps the two teams' power bars, starts the seeker race when they fill up together, and carries
 * out the move that spends a full pot on a goal. Power flows in through add_power, which updates
 * the bars and, on the one call that brings both main bars to a sum of 1, announces it and builds
 * the race. Once seeker_game is set, ordinary additions are ignored. The race consumes the path
 * stored in the world, so each start needs one to be present.
 */
#include "kro_sim/power_bar.hpp"

#include <algorithm>
#include <cmath>

#include "kro_sim/world.hpp"

namespace kro_sim {
namespace {

double clamp_to(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

bool pot_may_fill(const PowerBar& bar, std::size_t team, std::size_t pot) {
    // The first three pots share one unlock flag for both teams, while the last has a flag per
    // team.
    return pot < 3 ? bar.unlocked[pot] : bar.uber[team];
}

// Replaces any previous race with one built from the stored path; false
// when the world holds no race path.
bool start_race(World& w) {
    if (!w.race_path) return false;
    // The path is moved out and the optional cleared, so a second start fails until a new path is
    // stored.
    RacePath path = std::move(*w.race_path);
    w.race_path.reset();
    const std::array<bool, 2> ai = {!w.teams[0].human, !w.teams[1].human};
    Race race = Race::create(std::move(path), w.seeker_tuning, ai);
    race.seekers[0].level = 1.0;
    race.seekers[1].level = 1.0;
    w.race = std::move(race);
    return true;
}

}  // namespace

namespace powerbar {

bool add(PowerBar& bar, std::size_t team, double amount) {
    if (bar.seeker_game) return false;
    const std::size_t other = 1 - team;
    const double old_sum = bar.main[team] + bar.main[other];
    bar.main[team] = clamp_to(bar.main[team] + amount, 0.0, 1.0);
    bar.total[team] = clamp_to(bar.total[team] + amount, 0.0, 1.0);
    for (std::size_t k = 0; k < 4; ++k) {
        double& fill = bar.sub[team][k];
        // A pot that may not fill is set back to 0 on each addition, not just left as it is.
        fill = pot_may_fill(bar, team, k) ? clamp_to(fill + amount, 0.0, bar.pots[team][k]) : 0.0;
    }
    if (bar.main[team] + bar.main[other] >= 1.0) {
        // The team that adds gets only the room left. With 0.7 against 0.25, adding 0.2 makes the
        // sum 1.15, so its main bar ends at 0.75 while total keeps 0.9.
        bar.main[team] = 1.0 - bar.main[other];
        // Reports the crossing only if the sum was below 1 before, so bars that were already full
        // don't trigger it again.
        if (old_sum < 1.0) {
            bar.seeker_game = true;
            return true;
        }
    }
    return false;
}

void drain(PowerBar& bar, std::size_t team, double amount) {
    bar.total[team] = std::max(bar.total[team] - amount, 0.0);
    bar.main[team] = std::max(bar.main[team] - amount, 0.0);
}

}  // namespace powerbar

void add_power(World& w, std::size_t team, double amount) {
    PowerBar& bar = w.power_bar;
    if (w.challenge_kind) {
        // In a challenge main and total have no limits and no race is started. The pots are still
        // clamped, without regard to their unlock flags.
        bar.main[team] += amount;
        bar.total[team] += amount;
        for (std::size_t k = 0; k < 4; ++k)
            bar.sub[team][k] = clamp_to(bar.sub[team][k] + amount, 0.0, bar.pots[team][k]);
        return;
    }
    if (!powerbar::add(bar, team, amount)) return;
    // The event carries no values. The array has one element because C++ has no zero-length
    // arrays, and the span's length of 0 hides it.
    const std::uint64_t none[1] = {};
    w.push_event(14, 0, 0, std::span<const std::uint64_t>(none, 0));
    // Without a race nothing could end the match any more.
    if (!start_race(w)) w.over = true;
}

void start_seeker_game(World& w) {
    // With no stored path this changes nothing, whereas add_power ends the match in that case.
    if (!start_race(w)) return;
    w.power_bar.seeker_game = true;
}

void prime_power_bars(World& w) {
    add_power(w, 0, 0.5);
    // From empty bars outside a challenge, this second half brings the sum to exactly 1.0 and so
    // starts the race at once.
    add_power(w, 1, 0.5);
}

bool uber_move(World& w, std::size_t team) {
    // Every refusal comes before the first change, so a false result leaves the world as it was.
    if (!w.holder) return false;
    const std::size_t holder = *w.holder;
    if (w.players.at(holder).team != team) return false;
    if (w.challenge_kind || w.power_bar.seeker_game || w.race) return false;
    // Must stay ahead of the accesses to teams and pots, which use team as an unchecked index.
    if (team > 1) return false;
    Team& t = w.teams[team];
    if (t.special_tackle || !w.power_bar.uber[team]) return false;
    const double cap = w.power_bar.pots[team][POT_UBER];
    // Written with negations so that a not-a-number cap or fill is refused too.
    if (!(cap > 0.0) || !(w.power_bar.sub[team][POT_UBER] >= cap)) return false;
    const auto candidates = opponent_hoops(w.hoops, team);
    const double d = t.dir_override ? *t.dir_override : (team == 0 ? -1.0 : 1.0);
    const std::optional<std::size_t> hoop = pick_hoop(w.players[holder].pos, {d, 0.0, 0.0}, candidates);
    if (!hoop) return false;
    w.power_bar.sub[team][POT_UBER] = 0.0;
    powerbar::drain(w.power_bar, 1 - team, t.uber_penalty);
    const std::uint64_t values[] = {team, holder, *hoop};
    w.push_event(9, 0, 0, values);
    t.lock = {0, std::nullopt};
    t.receiver.reset();
    t.shot = ShotPlan{};
    t.special_moves += 1;
    w.holder.reset();
    const Hoop& h = w.hoops[*hoop];
    // The ball is put into the hoop, at rest and without a holder, before the goal is scored.
    w.ball_pos = {h.x, h.y, h.z};
    w.ball_vel = {};
    w.score_goal(team, *hoop);
    return true;
}

std::optional<std::size_t> pick_hoop(const Vec3& pos, const Vec3& dir,
                                     std::span<const std::pair<std::size_t, Vec3>> candidates) {
    double dx = dir.x;
    double dz = dir.z;
    const double dl = std::sqrt(dx * dx + dz * dz);
    if (dl != 0.0) {
        dx = dx / dl;
        dz = dz / dl;
    }
    std::optional<std::size_t> best;
    double best_dot = 0.0;
    for (const auto& [index, hoop] : candidates) {
        double hx = hoop.x - pos.x;
        double hz = hoop.z - pos.z;
        const double hl = std::sqrt(hx * hx + hz * hz);
        if (hl != 0.0) {
            hx = hx / hl;
            hz = hz / hl;
        } else {
            hx = 0.0;
            hz = 0.0;
        }
        const double d = hx * dx + hz * dz;
        // The first candidate is accepted whatever its angle, so a hoop behind is still chosen if
        // it is the only one. Later ones must be strictly better, so ties keep the earlier hoop.
        // Height is ignored: with direction (-1, 0), an offset of (-3, -4) scores 0.6.
        if (!best || d > best_dot) {
            best = index;
            best_dot = d;
        }
    }
    return best;
}

std::vector<std::pair<std::size_t, Vec3>> opponent_hoops(std::span<const Hoop> hoops, std::size_t team) {
    std::vector<std::pair<std::size_t, Vec3>> out;
    for (std::size_t i = 0; i < hoops.size(); ++i)
        if (hoops[i].team != team) out.emplace_back(i, Vec3{hoops[i].x, hoops[i].y, hoops[i].z});
    return out;
}

}  // namespace kro_sim
