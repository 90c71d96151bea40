#pragma once
// The names of a training challenge's phases, as its logs print them.

#include <string_view>

#include "kro_sim/challenge.hpp"

namespace kro_game {

// "Waiting", "Countdown", "Running", "Done", "TimedOut".
std::string_view phase_name(kro_sim::ChallengeState state);

}  // namespace kro_game
