#pragma once
// The Rammet's attack flight: the launch, the homing direction, one flight
// step, the front-hit test, and the stand-off point a closing player is sent
// to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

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

// A side's Rammet attack.
struct Move {
    std::size_t summoner = 0;
    std::int32_t tick = 0;
    bool flying = false;
    std::pair<Vec3, Vec3> from{};
    double ramp = 0.0;             // weight of the lateral offset, decaying
    std::int32_t since = 0;        // ticks of flight, counted up to 24
    std::int32_t guided = 0;       // guidance ticks left
    std::int32_t guided_total = 0;
    std::pair<Vec3, Vec3> launch{};  // position and velocity when guidance began
    bool human = false;
    bool ai_homing = false;

    // Launches the Rammet at a target (position, velocity) or, without one,
    // along the summoner's flight; returns its position and velocity.
    std::pair<Vec3, Vec3> launch_flight(const Vec3& rammet_pos, const Vec3& summoner_vel, const Vec3& summoner_fwd,
                                        const std::optional<std::pair<Vec3, Vec3>>& target, bool challenge);
    // The computer's steering direction and whether it steers.
    std::pair<Vec3, bool> homing_dir(const Vec3& rammet_pos, const Vec3& rammet_vel, const RammetTarget& target);
    // One tick of flight; returns the Rammet's new position and velocity.
    std::pair<Vec3, Vec3> step(const RammetFlightTuning& tuning, const Vec3& rammet_pos, const Vec3& rammet_vel,
                               const RammetTarget& target, const Vec3& steer, bool steered);

    friend bool operator==(const Move&, const Move&) = default;
};

// Whether the Rammet met the victim head on (directions over ~126.9° apart).
bool hit_from_front(const Vec3& rammet_vel, const Vec3& victim_fwd);

// The point on the line from b towards a where a player at a stops to close
// on b: a fifth of the distance beyond 5 nearer (at most 2), never within 5.
Vec3 stand_off(const Vec3& a, const Vec3& b);

}  // namespace kro_sim
