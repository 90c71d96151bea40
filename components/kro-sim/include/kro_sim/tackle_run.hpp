#pragma once
// A special tackle run: the defending side's active player shadows the
// carrier (the computer's also lunges once) and then takes the Pellock.

#include <cstddef>

namespace kro_sim {

struct World;

// One tick of side's run; true when the run took the tick.
bool special_tackle_run(World& w, std::size_t side);

}  // namespace kro_sim
