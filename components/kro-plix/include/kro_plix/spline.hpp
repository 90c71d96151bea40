#pragma once
// Matrix helpers shared by splines, frame blending and the match scene.

#include <array>

namespace kro_plix {

using Mat4 = std::array<float, 16>;  // m0..m15 in stored order
using Quat = std::array<float, 4>;   // x, y, z, w

// The identity with m12, m13, m14 = x, y, z.
Mat4 mat4_from_translation(float x, float y, float z);
// The unit quaternion of the rotation in m0..m10.
Quat quat_from_matrix(const Mat4& m);

}  // namespace kro_plix
