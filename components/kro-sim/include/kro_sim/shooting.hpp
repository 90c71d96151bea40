#pragma once
// Which of the defending side's hoops a computer-controlled shot goes to.

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "kro_sim/rand.hpp"

namespace kro_sim {

struct ShotHoop {
    std::size_t index = 0;  // into the world's hoops
    std::array<double, 3> pos{};
};

// Ranks the candidates by how far they lie from the reference point's
// direction, seen from the shooter, and draws a rank by the shooting skill:
// the farthest with s², the middle with 2s(1 - s), the nearest otherwise.
// No candidates or no reference: none, and no draw.
std::optional<std::size_t> choose_shot_hoop(Rand& rand, float shooting_skill, const std::array<double, 3>& shooter,
                                            const std::optional<std::array<double, 3>>& reference,
                                            std::span<const ShotHoop> candidates);

}  // namespace kro_sim
