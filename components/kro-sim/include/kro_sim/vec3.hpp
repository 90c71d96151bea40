#pragma once
// A point or vector of the match world: x along the pitch, y up, z across.

namespace kro_sim {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

}  // namespace kro_sim
