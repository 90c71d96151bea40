// The formation phase of the tick and the world's formation set-up.

#include <memory>

#include "kro_formats/formotion.hpp"
#include "kro_sim/formotion.hpp"
#include "kro_sim/team_hooks.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

void World::set_formotions(const kro_formats::FormotionDb& db,
                           const std::array<const kro_formats::FormotionDb*, 2>& team_dbs) {
    auto table = std::make_shared<const FormotionTable>(FormotionTable::build(db));
    std::array<FormationSide, 2> sides;
    for (std::size_t s = 0; s < 2; ++s) {
        std::optional<std::shared_ptr<const FormotionTable>> team_table;
        if (team_dbs[s]) team_table = std::make_shared<const FormotionTable>(FormotionTable::build(*team_dbs[s]));
        sides[s] = FormationSide::create(table, std::move(team_table), s);
    }
    formotions.reset();
    formotions = std::move(sides);
}

void World::formation_phase(const std::array<std::size_t, 2>& order) {
    std::array<FormationSide, 2> sides = std::move(*formotions);
    formotions.reset();
    std::vector<Kinematics> kin;
    kin.reserve(players.size());
    for (const Player& p : players) kin.push_back({arr(p.pos), arr(p.vel), !p.cmd});

    for (const std::size_t s : order) {
        const Team& t = teams[s];
        formation_assign(sides[s], t.chasers, t.active, t.active == t.keeper);
    }
    const double g = goal_scale;
    const double r2 = (84.0 * g) * (84.0 * g);
    for (const std::size_t s : order) {
        FormationSide& side = sides[s];
        side.mode = static_cast<std::int32_t>(challenge_kind.value_or(0));
        std::int32_t bits = 0;
        if (side.holder) {
            const Player& h = players.at(*side.holder);
            const double a = s == 1 ? 1.0 : -1.0;
            const double b = -a;
            const double dx = h.pos.x - 150.0 * g * a;
            if (dx * dx + h.pos.z * h.pos.z < r2) bits |= 32;
            const double ox = h.pos.x - 150.0 * g * b;
            if (h.role == Role::Keeper && ox * ox + h.pos.z * h.pos.z < r2) bits |= 64;
        }
        formation_choose(side, rand, sides[1 - s], kin, bits);
    }
    for (auto& m : moves) m.reset();
    for (const std::size_t s : order)
        for (auto& [player, move] : formation_step(sides[s], kin)) moves.at(player) = move;
    formotions = std::move(sides);
}

}  // namespace kro_sim
