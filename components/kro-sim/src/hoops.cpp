#include "kro_sim/hoops.hpp"

namespace kro_sim {

std::array<Hoop, 6> goal_hoops(double s, double h) {
    const double x = 97.5 * s;
    // The second end is the first turned half a circle about the centre.
    return {{
        {x, h + 3.75, -7.5, 0},
        {x, h + 7.5, 0.0, 0},
        {x, h, 7.5, 0},
        {-x, h + 3.75, 7.5, 1},
        {-x, h + 7.5, 0.0, 1},
        {-x, h, -7.5, 1},
    }};
}

}  // namespace kro_sim
