#pragma once
// The Rammet's attack flight: the launch, the homing direction, one flight
// step, the front-hit test, and the stand-off point a closing player is sent
// to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "kro_sim/team.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_sim {

// The Rammet tuning values the flight reads.
struct RammetFlightTuning {
    double acc_control = 0.0;
    double drag = 0.0;
    double max_dist = 0.0;
};

// The point a flight step sends the Rammet at.
struct RammetTarget {
    Vec3 pos;
    Vec3 vel;
    double sign = 1.0;   // attack direction of the target's side
    double aim_y = 0.0;  // aimed at 0.9 below
};

// Move, the side's Rammet attack record, is the team's (team.hpp); its
// flight steps are defined with the flight.

// Whether the Rammet met the victim head on (directions over ~126.9° apart).
bool hit_from_front(const Vec3& rammet_vel, const Vec3& victim_fwd);

// The point on the line from b towards a where a player at a stops to close
// on b: a fifth of the distance beyond 5 nearer (at most 2), never within 5.
Vec3 stand_off(const Vec3& a, const Vec3& b);

}  // namespace kro_sim
