#pragma once
// The computer side's defence variants: the weight of each in the defence
// draw and how sharply each is played.

#include <array>
#include <utility>

#include "kro_sim/console.hpp"

namespace kro_sim {

// Variants 0 "directfrontal", 1 "blockside", 2 "<null>".
struct DefenceTuning {
    std::array<double, 3> select{0.35, 0.65, 0.0};
    std::array<double, 3> accuracy{1.0, 1.0, 0.5};
};

// The defaults overwritten by the console's "AI.Defense.Select" and
// "AI.Defense.Accuracy" records, later records winning.
DefenceTuning read_defence_tuning(const Console& console);

}  // namespace kro_sim
