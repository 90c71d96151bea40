// The formation hooks run the formation sides.

#include "kro_sim/team_hooks.hpp"

#include "kro_sim/world.hpp"

namespace kro_sim {

// The hooks hold no state; what they change lies in the side passed in.
void formation_assign(FormationSide& side, const Indices3& chasers, std::optional<std::size_t> active, bool keeper) {
    side.assign(chasers, active, keeper);
}
// The generator comes by reference, so draws made here move the caller's sequence on.
void formation_choose(FormationSide& side, Rand& rand, const FormationSide& other, std::span<const Kinematics> kin,
                      std::int32_t bits) {
    side.choose(rand, other, kin, bits);
}
SlotMoves formation_step(FormationSide& side, std::span<const Kinematics> kin) {
    return side.step(kin);
}

}  // namespace kro_sim
