#pragma once
// Flight along the race path: the Seekers' path integration, the pull
// toward the path, the human Seeker's steering, and the computer Seeker's
// decisions of one tick.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kro_sim/race.hpp"

namespace kro_sim {

struct SeekerTuning;

namespace race_flight {

using V3 = std::array<double, 3>;

// Integrates a Seeker along the path, keeping it in the trail; bumped
// drops the minimum advance.
void follow_path(Race& race, std::size_t side, double min_advance, bool bumped, const SeekerTuning& t);
// Turns velocity and heading toward the path ahead (a point when toward_point,
// else the path's forward axis), keeping both in the plane of normal n.
void pull_to_path(const RacePath& path, Seeker& s, bool toward_point, double look_ahead, double heading_rate,
                  double vel_rate, const V3& n);
// The human Seeker's steering from its pad.
void steer_human(Race& race, std::size_t side, const SeekerTuning& t);
// The computer Seeker's mode step, speed chain and velocity; false when the
// tick ended in a catch.
void seeker_ai(Race& race, std::size_t side, std::uint32_t& rand, const SeekerTuning& t);

V3 cross(const V3& a, const V3& b);

}  // namespace race_flight

}  // namespace kro_sim
