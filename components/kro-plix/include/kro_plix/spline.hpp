#pragma once
// Matrix helpers shared by splines, frame blending and the match scene, and
// the paths that spline actions move objects along.

#include <array>
#include <cstdint>
#include <expected>

#include "kro_plix/memory.hpp"

namespace kro_plix {

struct LayerObject;

using Mat4 = std::array<float, 16>;  // m0..m15 in stored order
using Quat = std::array<float, 4>;   // x, y, z, w

// The identity with m12, m13, m14 = x, y, z.
Mat4 mat4_from_translation(float x, float y, float z);
// The unit quaternion of the rotation in m0..m10.
Quat quat_from_matrix(const Mat4& m);

// Blends two orientations the short way round; not normalised.
Quat slerp(const Quat& a, const Quat& b, float f);

// Spline kinds by the object they move.
enum class SplineKind : std::uint8_t { Model = 0, Card = 1, Camera = 2, Sprite = 3, Puppet = 4, RelativePuppet = 5 };

// Writes the object's place on the path at t. The path's nodes lie in script
// memory from `nodes`; a looping sprite path may set `step` back to 0. On a
// fault nothing is written.
MemResult<void> evaluate_spline(LayerObject& object, std::uint8_t kind, const Memory& memory, std::uint32_t nodes,
                                std::uint32_t count, bool loop, std::uint32_t& step, std::uint32_t steps, float t);

}  // namespace kro_plix
