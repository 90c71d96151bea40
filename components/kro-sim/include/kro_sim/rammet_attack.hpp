#pragma once
// A side's Rammet attack: the summon to one of its Beaters, the launch, and
// the flight until it strikes.

#include <cstddef>

namespace kro_sim {

struct World;

// Begins side's attack (nothing without a present Beater); human when the
// side's pad steers the flight.
void start_rammet_attack(World& w, std::size_t side, bool human);
// One tick of side's attack; nothing when none is under way.
void steer_rammet_attack(World& w, std::size_t side);

}  // namespace kro_sim
