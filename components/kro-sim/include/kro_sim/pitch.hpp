#pragma once
// The pitch's heights: the ground of the current height map, the floor flyers
// keep and the cruising band of the height graph above it.

#include <array>
#include <cstddef>
#include <vector>

#include "kro_sim/console.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_sim {

// 20 samples along x by 10 across z; sample (i, j) is value 10 i + j. 1.0 is
// the goal height, 0.0 lies height_map_height below it.
using HeightMap = std::array<double, 200>;

struct HeightGraph {
    std::array<double, 5> kicks{};    // ring of the last kicks
    std::array<double, 256> table{};  // samples in [-1, 1]
    double phase = 0.0;               // in [0, 1)
    double phase_vel = 0.0;
    double max_vel = 0.0;
    double damp_vel = 0.0;
    std::size_t kick_head = 0;

    static HeightGraph create(const Console& console);
};

struct Pitch {
    std::vector<HeightMap> maps;  // never empty
    double goal_height = 20.0;
    double height_map_height = 15.0;
    double scale_goals = 1.0;
    double max_height = 0.0;  // the ceiling's height above the ground
    std::size_t map = 0;      // always below maps.size()
    bool wide = false;        // fixed extents, no lowering near the goals

    // Takes the maps over; an empty list gives three flat maps (all 1.0).
    static Pitch create(const Console& console, std::vector<HeightMap> maps);

    // Ground height of the current map at p.x, p.z.
    double height_at(const Vec3& p) const;
    // The lowest cruising height at p.
    double floor_at(const Vec3& p) const;
    // The cruising offset above floor_at(p) for the graph's phase.
    double band_at(const HeightGraph& graph, const Vec3& p) const;

    // Stores a new list of maps (keeping `map` below its count); an empty
    // list changes nothing. Returns whether the maps were replaced.
    bool replace_maps(std::vector<HeightMap> new_maps);

    // The goal-zone lowering of a height value t at p.
    double lowered(double t, const Vec3& p) const;
};

}  // namespace kro_sim
