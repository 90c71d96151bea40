#include <algorithm>
#include <cmath>

#include "kro_sim/world.hpp"

namespace kro_sim {
namespace {

// The sides in the order a tick handles them: the side in possession first.
std::array<std::size_t, 2> side_order(const World& w) {
    const std::size_t first = w.possession.value_or(0);
    return {first, 1 - first};
}

void scroll_height_graph(HeightGraph& g) {
    const double m = g.max_vel;
    g.phase_vel = std::min(m, std::max(-m, g.phase_vel)) * g.damp_vel;
    const double x = g.phase_vel + g.phase;
    g.phase = x - std::floor(x);
}

void kick_off_window(World& w) {
    if (!w.kick_off || w.kick_off->window) return;
    if (w.tick - w.kick_off->start - 50u > 9u) return;
    w.kick_off->window = true;
    w.push_event(13, 0, 0, {});
}

// Flag 32: the side's holder is in the circle of the goal it attacks; flag
// 64: a Keeper holding inside his own goal's circle.
std::int32_t situation_flags(const World& w, const FormationSide& side, std::size_t s) {
    if (!side.holder) return 0;
    const Player& h = w.players.at(*side.holder);
    const double g = w.goal_scale;
    const double a = s == 1 ? 1.0 : -1.0;
    const double b = -a;
    const double r = 84.0 * g;
    const Vec3& p = h.pos;
    std::int32_t flags = 0;
    const double ex = p.x - 150.0 * g * a;
    if (ex * ex + p.z * p.z < r * r) flags |= 32;
    const double ox = p.x - 150.0 * g * b;
    if (h.role == Role::Keeper && ox * ox + p.z * p.z < r * r) flags |= 64;
    return flags;
}

void formation_phase(World& w, const std::array<std::size_t, 2>& order) {
    std::array<FormationSide, 2> sides = std::move(*w.formotions);
    w.formotions.reset();
    std::array<Kinematics, PLAYER_COUNT> kin{};
    const std::size_t n = std::min(w.players.size(), kin.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Player& p = w.players[i];
        kin[i] = Kinematics{{p.pos.x, p.pos.y, p.pos.z}, {p.vel.x, p.vel.y, p.vel.z}, !p.cmd};
    }
    // Slot assignment from each side's chasers and active player joins here.
    for (const std::size_t s : order) {
        sides[s].mode = static_cast<std::int32_t>(w.challenge_kind.value_or(0));
        const std::int32_t flags = situation_flags(w, sides[s], s);
        (void)flags;  // the formotion choice of the side joins here
    }
    for (auto& m : w.moves) m.reset();
    // Each side's slot steps fill `moves` here.
    w.formotions = std::move(sides);
}

void race_aftermath(World& w) {
    Race& race = *w.race;
    for (const RaceEvent& e : race.events) {
        const std::uint64_t values[] = {static_cast<std::uint64_t>(e.kind), e.seeker, e.flag ? 1u : 0u};
        w.push_event(20, 0, 0, values);
    }
    race.events.clear();
    for (std::size_t s = 0; s < 2; ++s) {
        Player& p = w.players.at(w.teams[s].seeker);
        const Seeker& k = race.seekers[s];
        p.pos = {k.pos[0], k.pos[1], k.pos[2]};
        p.vel = {k.vel[0], k.vel[1], k.vel[2]};
        p.fwd = {k.heading[0], k.heading[1], k.heading[2]};
    }
    if (race.winner) {
        w.teams.at(*race.winner).score += 150;
        w.over = true;
    }
}

}  // namespace

void World::step() {
    if (over) return;
    last_shot.reset();
    shot_power = 0.0;
    // Pick-ups (when the Pellock is in play) join here.
    kick_off_window(*this);
    if (race) race->step_glimlet(seeker_tuning);
    const std::array<std::size_t, 2> order = side_order(*this);
    for (const std::size_t s : order) {
        // The team update joins here, then the race's or the path's Seeker step.
        if (race) race->step_seeker(s, rand.state, seeker_tuning);
    }
    if (race) race->bump();
    scroll_height_graph(height_graph);
    if (formotions) formation_phase(*this, order);
    // The Rammet patrol, movement and the Rammet commands join here.
    if (race) race_aftermath(*this);
    // The ball phase joins here.
    tick += 1;
}

}  // namespace kro_sim
