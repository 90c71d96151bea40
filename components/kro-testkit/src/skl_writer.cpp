/*
 * Writes a skeleton as a header, a table of bones and then the bone names, and supplies the
 * matrices that plans are filled with. The matrices are row by row for row vectors, so the
 * translation sits in elements 12 to 14. Raw values in the plan take precedence over computed
 * ones, which lets a caller store a wrong count or offset.
 */
#include "kro_testkit/skl_writer.hpp"

#include <cmath>
#include <numbers>

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

Matrix4f identity4() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix4f translation4(float x, float y, float z) {
    Matrix4f m = identity4();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// A turn of 90 degrees gives c = 0 and s = 1, so the point (1, 0, 0) goes to (0, 0, -1) before x,
// y, z are added.
Matrix4f rotation_y4(float degrees, float x, float y, float z) {
    const double r = degrees * std::numbers::pi / 180.0;
    const float c = static_cast<float>(std::cos(r));
    const float s = static_cast<float>(std::sin(r));
    // p' = p M: x' = x c + z s, z' = -x s + z c.
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, y, z, 1};
}

std::vector<std::uint8_t> build_skl(const SklPlan& plan) {
    ByteWriter w;
    w.raw("skl1");
    w.u32(plan.count.value_or(static_cast<std::uint32_t>(plan.bones.size())));
    w.u32(plan.table_offset);
    while (w.size() < plan.table_offset) w.u8(0);
    // A raw value wins over an index, and a bone with neither gets 0.
    auto link = [&](std::optional<std::uint32_t> raw, std::optional<std::uint32_t> index) {
        if (raw) return *raw;
        return index ? skl_bone_offset(plan, *index) : 0u;
    };
    // Names come after the whole table, so each name field is written as 0 and its position kept
    // for the second loop.
    std::vector<std::size_t> name_fields;
    for (const auto& bone : plan.bones) {
        w.u32(bone.first_word);
        w.u32(link(bone.raw_parent, bone.parent));
        w.u32(link(bone.raw_link2, bone.link2));
        w.u32(link(bone.raw_link3, bone.link3));
        for (float v : bone.local) w.f32(v);
        name_fields.push_back(w.size());
        w.u32(0);
        w.u32(bone.morph_count);
    }
    for (std::size_t i = 0; i < plan.bones.size(); ++i) {
        const auto& bone = plan.bones[i];
        if (bone.raw_name_offset) {
            w.patch_u32(name_fields[i], *bone.raw_name_offset);
            continue;
        }
        w.patch_u32(name_fields[i], static_cast<std::uint32_t>(w.size()));
        w.cstr(bone.name);
    }
    return std::move(w.bytes);
}

}  // namespace kro_testkit
