#pragma once
// SKL skeletons for tests: bones name their links by index (written as the
// absolute offsets of the records); raw values override any link or name
// offset, so damaged files and cycles can be built.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kro_testkit {

using Matrix4f = std::array<float, 16>;

Matrix4f identity4();
// Identity rotation with the translation (x, y, z) in row 3.
Matrix4f translation4(float x, float y, float z);
// Rotation by `degrees` about the y axis (row-vector convention), then the translation.
Matrix4f rotation_y4(float degrees, float x = 0, float y = 0, float z = 0);

struct SklBonePlan {
    std::string name;  // written as its bytes
    std::optional<std::uint32_t> parent;
    Matrix4f local = identity4();
    std::uint32_t morph_count = 0;
    std::uint32_t first_word = 0;
    std::optional<std::uint32_t> link2;
    std::optional<std::uint32_t> link3;
    // Raw field values, written instead of the ones above.
    std::optional<std::uint32_t> raw_parent;
    std::optional<std::uint32_t> raw_link2;
    std::optional<std::uint32_t> raw_link3;
    std::optional<std::uint32_t> raw_name_offset;
};

struct SklPlan {
    std::vector<SklBonePlan> bones;
    std::uint32_t table_offset = 12;  // at least 12; the gap is zero-filled
    std::optional<std::uint32_t> count;  // overrides the bone count field
};

// Header, the bone table at `table_offset`, then the names.
std::vector<std::uint8_t> build_skl(const SklPlan& plan);

// Absolute offset of bone record i in a file built with `plan`.
inline std::uint32_t skl_bone_offset(const SklPlan& plan, std::uint32_t i) { return plan.table_offset + 88 * i; }

}  // namespace kro_testkit
