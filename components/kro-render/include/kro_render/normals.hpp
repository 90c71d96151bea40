#pragma once
// Vertex normals made for meshes that carry none: smooth across triangles
// that meet at less than 50 degrees and across seams where a position
// repeats, hard across sharper edges.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kro_render::normals {

using Vec3 = std::array<float, 3>;

// The f32 nearest to cos(50 degrees): a triangle joins a vertex's smooth
// normal when its direction is at least this close to the vertex's own.
inline constexpr float SMOOTHING_LIMIT = 0.6427876f;
// Length of a made normal in the GPU vertex, which tells the shaders that
// the mesh had none.
inline constexpr float MADE_NORMAL = 0.5f;

// One unit (or zero) normal for each of the first `count` vertices of the
// triangle list; all zeros when an index is `count` or more.
std::vector<Vec3> make_normals(std::span<const Vec3> positions, std::size_t count,
                               std::span<const std::uint32_t> indices);

}  // namespace kro_render::normals
