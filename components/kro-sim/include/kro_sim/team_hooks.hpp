#pragma once
// The steps of the team update and of the tick that live in their own
// modules: the ball carrier, the defence, the active chaser, the human side,
// the Beaters, the power bar and the team formations. Each is one free
// function; the team update and the tick call them at their places.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kro_sim/formation.hpp"
#include "kro_sim/formotion.hpp"
#include "kro_sim/rand.hpp"
#include "kro_sim/team.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_sim {

struct World;

// The ball carrier's tick: state machine, evasions, pass and throw
// decisions; `holder` is a player of `team`.
void carrier_step(World& w, std::size_t team, std::size_t holder);
// Possession and defence: calls off the side's Rammet attack and clears its
// defence unless the other side is in possession; else the defence choice.
void defence_step(World& w, std::size_t team);
// The active chaser: chosen, and his action for the tick decided.
void active_chaser_step(World& w, std::size_t team);
// The human-controlled side's tick from its pad.
void human_step(World& w, std::size_t team);
// The Keeper's guard position and its time in ticks.
std::pair<Vec3, std::int32_t> guard_point(World& w, std::size_t team, std::size_t player);
// The Beaters' modes, runners and the block test.
void beaters_step(World& w, std::size_t team);
// Adds power to a side's bar.
void add_power(World& w, std::size_t team, double amount);

// The formation phase's operations on one formation side.
void formation_assign(FormationSide& side, const Indices3& chasers, std::optional<std::size_t> active, bool keeper);
void formation_choose(FormationSide& side, Rand& rand, const FormationSide& other, std::span<const Kinematics> kin,
                      std::int32_t bits);
SlotMoves formation_step(FormationSide& side, std::span<const Kinematics> kin);

}  // namespace kro_sim
