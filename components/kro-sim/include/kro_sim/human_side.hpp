#pragma once
// The human side: pad input taken into the world, and the pad-to-throw
// decision of the side's ball carrier.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "kro_sim/race.hpp"
#include "kro_sim/team.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_sim {

struct World;

namespace throw_order {
struct AimShot {
    Vec3 dir;
    double power = 0.0;
    friend bool operator==(const AimShot&, const AimShot&) = default;
};
struct AimPass {
    Vec3 dir;
    double seconds = 0.0;
    friend bool operator==(const AimPass&, const AimPass&) = default;
};
struct ReleaseShot {
    bool flat = false;
    friend bool operator==(const ReleaseShot&, const ReleaseShot&) = default;
};
struct ReleasePass {
    bool volley = false;
    double power = 0.0;
    friend bool operator==(const ReleasePass&, const ReleasePass&) = default;
};
struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
};
}  // namespace throw_order
using ThrowOrder = std::variant<throw_order::AimShot, throw_order::AimPass, throw_order::ReleaseShot,
                                throw_order::ReleasePass, throw_order::Nothing>;

// Winds up, aims and releases a throw from the pad; updates the throw.
ThrowOrder human_throw(plan::Throw& t, const Input& in, const Vec3& facing, bool prefer_shot);

// The largest stick component a pad can give once rotated by the camera.
inline constexpr double STICK_LIMIT = 1.4142135623730951;

// Pad values as the world takes them, from the local pad or a peer: every
// stick component finite (else 0) and within ±STICK_LIMIT.
Input sanitised(const Input& in);
// A Seeker's pad with its stick finite (else 0) and within -1..1.
SeekerPad sanitised(const SeekerPad& pad);

// Writes a side's pad of this tick into the world (side 0 or 1).
void set_side_input(World& w, std::size_t side, const Input& in, std::int32_t boost_hold);
// Writes a Seeker's pad while a race runs; nothing without a race.
void set_seeker_pad(World& w, std::size_t side, const SeekerPad& pad);

}  // namespace kro_sim
