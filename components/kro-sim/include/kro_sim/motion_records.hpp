/*
 * Chooses at preprocessing time where these type names come from, and falls back to its own
 * structs unless both headers are found. Every translation unit must take the same branch, since
 * two differing definitions of one type break the one-definition rule. The fallback structs carry
 * data without the modules' member functions; a Runner wraps a Slot, which shares its Formotion by
 * pointer and holds its Frame by value.
 */
#pragma once
// The formation-motion and race-path records the world holds. Builds that
// carry the formotion and spline modules take them from there; otherwise
// the plain records are declared here with the same fields.

#if __has_include("kro_sim/formotion.hpp") && __has_include("kro_sim/spline.hpp")
#include "kro_sim/formotion.hpp"
#include "kro_sim/spline.hpp"
#else
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kro_sim {

using Vec3d = std::array<double, 3>;

struct Waypoint {
    // Fraction of the formotion's duration: 0.5 with 120 timesteps means tick 60 at time scale 1.
    float time = 0.0f;
    std::array<float, 3> pos{};
    std::array<float, 3> vel{};
    // Valid only when bit 1 of flags is set.
    std::array<float, 3> heading{};
    std::uint32_t flags = 0;
    friend bool operator==(const Waypoint&, const Waypoint&) = default;
};

struct Formotion {
    std::string name;
    std::uint32_t flags = 0;
    std::int32_t timesteps = 0;
    std::optional<std::string> ppartner;
    std::int32_t defend = 0;
    std::int32_t lpair = 0;
    std::vector<Waypoint> waypoints;
    friend bool operator==(const Formotion&, const Formotion&) = default;
};

using FormotionRef = std::shared_ptr<const Formotion>;

struct FormotionTable {
    // Indexed by state number; a state past the end counts as an empty list.
    std::vector<std::vector<FormotionRef>> lists;
};

struct Frame {
    double cap = 0.0;
    // Element 0 is the current anchor, 1 to 20 its smoothed copies.
    std::array<Vec3d, 21> pos{};
    std::array<Vec3d, 21> vel{};
};

struct Kinematics {
    Vec3d pos{};
    Vec3d vel{};
    bool free = false;
};

struct SlotMove {
    std::optional<Vec3d> heading;
    Vec3d pos{};
    Vec3d vel{};
    Vec3d target{};
    Vec3d target_vel{};
};

struct Slot {
    bool active = false;
    std::uint32_t side = 0;
    std::size_t player = 0;
    std::size_t reference = 0;
    bool done = false;
    FormotionRef formotion;
    // Can count past the last waypoint, so compare it with the waypoint count before indexing.
    std::size_t waypoint = 0;
    std::int32_t tick = 0;
    std::int32_t seg_start = 0;
    std::int32_t seg_end = 0;
    std::int32_t n = 0;
    Vec3d a{};
    Vec3d b{};
    std::pair<Vec3d, Vec3d> start{};
    std::pair<Vec3d, Vec3d> end{};
    std::optional<Frame> frame;
    Vec3d trail{};
};

struct Runner {
    Slot slot;
    double cap = 0.0;
    std::array<double, 2> turn{};
};

struct PathPoint {
    std::array<double, 4> rot{};
    std::array<double, 3> pos{};
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

struct RacePath {
    std::vector<PathPoint> points;
    double scale = 1.0;
    bool closed = true;
};

}  // namespace kro_sim
#endif
