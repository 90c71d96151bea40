#pragma once
// The Beaters: formation runs around their side's play, blocking runs
// while the opposing Rammet attack lasts, and the block that ends it.

#include <cstddef>
#include <optional>
#include <tuple>

#include "kro_sim/vec3.hpp"

namespace kro_sim {

struct World;
struct FormotionTable;

// The Beaters' step of side's team update; nothing without formotions or
// in a challenge other than kind 4.
void beaters_step(World& w, std::size_t side);

// A Rammet at p with velocity v knocked away by a Beater at q: the Rammet's
// target point and velocity, and where the Beater goes.
std::tuple<Vec3, Vec3, Vec3> rammet_bounce(const Vec3& p, const Vec3& v, const Vec3& q);

// Restarts the runner of Beater slot 0 or 1 for its mode; may draw.
void restart_beater_runner(World& w, std::size_t side, std::size_t slot, const FormotionTable& table);
// The player the idle and attacking patterns follow.
std::optional<std::size_t> beater_lead(const World& w, std::size_t side);

}  // namespace kro_sim
