#pragma once
// The shared power bar that starts the Seekers' game, the four pots per
// side that pay for special actions, and the Uber move.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kro_sim/vec3.hpp"

namespace kro_sim {

struct PowerBar;
struct World;
struct Hoop;

inline constexpr std::size_t POT_DODGE = 0;
inline constexpr std::size_t POT_RAMMET = 1;
inline constexpr std::size_t POT_SPECIAL_MOVE = 2;
inline constexpr std::size_t POT_UBER = 3;

namespace powerbar {

// Adds power to a side (0 or 1); true when this addition started the
// Seekers' game.
bool add(PowerBar& bar, std::size_t team, double amount);
// Drains a side's running meter and its share of the bar; pots stay.
void drain(PowerBar& bar, std::size_t team, double amount);

}  // namespace powerbar

// The one entry through which play adds power. In a match a full bar starts
// the Seekers' race; a stadium without a race path ends the match instead,
// since without a race nothing else could end it.
void add_power(World& w, std::size_t team, double amount);
// Builds the race from the stored race path (taken out of the world) and
// marks the Seekers' game begun; nothing without a race path.
void start_seeker_game(World& w);
// Half a bar to each side: in a match the Seekers' game begins at once.
void prime_power_bars(World& w);
// The holder's side (0 or 1) scores at once with a full Uber pot; true when
// it did.
bool uber_move(World& w, std::size_t team);
// The candidate (hoop index, position) lying most nearly in the direction
// from the position; the earlier one on a tie; nothing for no candidates.
std::optional<std::size_t> pick_hoop(const Vec3& pos, const Vec3& dir,
                                     std::span<const std::pair<std::size_t, Vec3>> candidates);
// The hoops of the other team, in hoop order.
std::vector<std::pair<std::size_t, Vec3>> opponent_hoops(std::span<const Hoop> hoops, std::size_t team);

}  // namespace kro_sim
