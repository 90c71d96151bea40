// The formation phase of the tick.

#include <memory>

#include "kro_formats/formotion.hpp"
#include "kro_sim/formotion.hpp"
#include "kro_sim/team_hooks.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

void World::formation_phase(const std::array<std::size_t, 2>& order) {
    std::array<FormationSide, 2> sides = std::move(*formotions);
    formotions.reset();
    // A snapshot of the flyers, on the stack: the tick allocates nothing here.
    std::array<Kinematics, PLAYER_COUNT> kin_store{};
    const std::size_t n = std::min(players.size(), kin_store.size());
    for (std::size_t i = 0; i < n; ++i) kin_store[i] = {arr(players[i].pos), arr(players[i].vel), !players[i].cmd};
    const std::span<const Kinematics> kin(kin_store.data(), n);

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
        for (const auto& [player, move] : formation_step(sides[s], kin)) moves.at(player) = move;
    formotions = std::move(sides);
}

}  // namespace kro_sim
