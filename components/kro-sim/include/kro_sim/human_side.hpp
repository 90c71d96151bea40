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

// A stick component no pad mapping gives: a full axis reads a little over
// 1 and a camera turn makes that up to √2 times larger, so anything beyond
// 2 can only come from a broken or hostile peer.
inline constexpr double PAD_LIMIT = 2.0;

// Pad values as the world takes them, from the local pad or a peer: a stick
// component that is not finite becomes 0, one beyond ±PAD_LIMIT is clamped
// to it; every value a pad can give passes unchanged.
Input sanitised(const Input& in);
SeekerPad sanitised(const SeekerPad& pad);

// Writes a side's pad of this tick into the world (side 0 or 1).
void set_side_input(World& w, std::size_t side, const Input& in, std::int32_t boost_hold);
// Writes a Seeker's pad while a race runs; nothing without a race.
void set_seeker_pad(World& w, std::size_t side, const SeekerPad& pad);

}  // namespace kro_sim
