#pragma once
// SKL skeletons: bones with their parent links, names, rest transforms
// relative to the parent and face-morph counts, plus every bone's rest
// transform in model space. Matrices are row-major in the row-vector
// convention (translation in row 3; a child's model-space matrix is its
// local matrix times its parent's).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// A 4 x 4 matrix, row-major: element [r][c] at 4r + c.
using Mat4 = std::array<double, 16>;

// a x b, each element summed left to right without fused multiply-add.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// The inverse of m by cofactors (the layout does not matter: the inverse of
// the transpose is the transpose of the inverse); nothing when the
// determinant is 0, not finite, or smaller in size than min_det.
std::optional<Mat4> mat4_inverse(const Mat4& m, double min_det = 0.0);

struct SklBone {
    std::optional<std::uint32_t> parent;  // bone indices
    std::optional<std::uint32_t> link2;
    std::optional<std::uint32_t> link3;
    std::string name;
    std::array<float, 16> local{};  // rest transform relative to the parent
    std::uint32_t first_word = 0;
    std::uint32_t morph_count = 0;
};

struct Skl {
    std::vector<SklBone> bones;
    std::vector<Mat4> rest_world;  // one per bone: its rest transform in model space

    static Result<Skl> parse(Bytes bytes);
};

namespace skl {

inline constexpr std::uint32_t BONE_SIZE = 88;

// First morph target of every bone: running sum of min(morph_count, 255),
// saturating at 65535.
std::vector<std::uint16_t> bone_offsets(std::span<const SklBone> bones);

}  // namespace skl

}  // namespace kro_formats
