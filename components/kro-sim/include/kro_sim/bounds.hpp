#pragma once
// Two-dimensional boundary shapes (x and z) that keep flyers and throws
// inside the stadium: half-planes and ellipses, each in a group.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kro_sim/console.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_sim {

enum class BoundKind : std::uint8_t { Line, Ellipse };

struct PitchBound {
    std::optional<std::uint8_t> id;  // 0..9 for shapes from console lines
    BoundKind kind = BoundKind::Line;
    bool inverted = false;  // ellipses: the free side is outside
    double a = 0.0;         // a point of the line, or the ellipse's centre (x, z)
    double b = 0.0;
    double c = 0.0;         // the line's unit normal toward the free side, or
    double d = 0.0;         // the ellipse's full extents along x and z
    std::uint32_t group = 0;

    friend bool operator==(const PitchBound&, const PitchBound&) = default;

    // Signed distance of (x, z): negative on the free side; and the unit
    // direction toward the free side.
    struct Distance {
        double dist = 0.0;
        double nx = 0.0;
        double nz = 0.0;
    };
    Distance distance(double x, double z) const;

    // The seven built-in shapes.
    static std::vector<PitchBound> defaults(double length, double width);
    // The built-in shapes edited by the console's recorded Pitch.Collision sets.
    static std::vector<PitchBound> list_from_console(const Console& console, double length, double width);

    // Whether a shape of the group applies to a walk-back with the selector.
    static bool applies_to_walk_back(std::uint32_t group, std::int32_t selector);
    // Whether a shape of the group applies to a slide of side index m.
    static bool applies_to_slide(std::uint32_t group, std::size_t side, std::int32_t selector);

    // Moves the end point start + displacement back along the displacement,
    // one unit a pass, until it is at least 2 inside every applicable shape
    // or the passes run out.
    static Vec3 walk_back(const std::vector<PitchBound>& list, const Vec3& start, const Vec3& displacement,
                          std::int32_t selector);

    // A flyer's step from prev to next with velocity vel, with the part that
    // runs into a boundary removed; returns the position and the velocity.
    static std::pair<Vec3, Vec3> slide(const std::vector<PitchBound>& list, std::int32_t selector, std::size_t side,
                                       const Vec3& prev, const Vec3& next, const Vec3& vel);
};

}  // namespace kro_sim
