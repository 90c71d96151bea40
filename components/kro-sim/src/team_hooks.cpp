// PLACEHOLDERS: the bodies below do nothing yet. Their modules replace them
// (ball carrier, defence, active chaser, human side and team
// formations); the callers stay as they are.

#include "kro_sim/team_hooks.hpp"

#include "kro_sim/world.hpp"

namespace kro_sim {

void carrier_step(World&, std::size_t, std::size_t) {}
void defence_step(World&, std::size_t) {}
void active_chaser_step(World&, std::size_t) {}
void human_step(World&, std::size_t) {}
// Placeholder: the Keeper holds his present position.
std::pair<Vec3, std::int32_t> guard_point(World& w, std::size_t, std::size_t player) {
    return {w.players.at(player).pos, 1};
}

void formation_assign(FormationSide&, const Indices3&, std::optional<std::size_t>, bool) {}
void formation_choose(FormationSide&, Rand&, const FormationSide&, std::span<const Kinematics>, std::int32_t) {}
std::vector<std::pair<std::size_t, SlotMove>> formation_step(FormationSide&, std::span<const Kinematics>) {
    return {};
}

}  // namespace kro_sim
