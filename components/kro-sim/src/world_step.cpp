#include <algorithm>
#include <cmath>

#include "kro_sim/human_side.hpp"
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
    // Pads written into the world directly (a peer's included) are bounded
    // as the setters bound them; legitimate values pass unchanged.
    for (Team& t : teams) t.input = sanitised(t.input);
    if (race)
        for (Seeker& k : race->seekers) k.pad = sanitised(k.pad);
    last_shot.reset();
    shot_power = 0.0;
    if (ball_in_play) pickup_phase();
    kick_off_window(*this);
    if (race) race->step_glimlet(seeker_tuning);
    const std::array<std::size_t, 2> order = side_order(*this);
    for (const std::size_t s : order) {
        update_team(s);
        // The race's Seeker step while a race runs, else the path's.
        if (race) race->step_seeker(s, rand.state, seeker_tuning);
        else if (race_path && !race_path->points.empty()) seeker_path_step(s);
    }
    if (race) race->bump();
    scroll_height_graph(height_graph);
    if (formotions) formation_phase(order);
    if (formotions && (!challenge_kind || *challenge_kind == 4)) rammet_patrol();
    move_players();
    rammet_commands();
    if (race) race_aftermath(*this);
    ball_phase();
    tick += 1;
}

}  // namespace kro_sim
