#pragma once
// The six goal hoops, three at each end of the pitch.

#include <array>
#include <cstddef>

namespace kro_sim {

struct Hoop {
    double x = 0.0;
    double y = 0.0;  // up
    double z = 0.0;
    std::size_t team = 0;  // the team whose hoop it is (it defends it)
    friend bool operator==(const Hoop&, const Hoop&) = default;
};

// The hoops for goal scale s and goal height h, in hoop-index order.
std::array<Hoop, 6> goal_hoops(double s, double h);

}  // namespace kro_sim
