/*
 * Builds the matrices, skeletons, key tracks and bone sets that tests would otherwise need files
 * for. The matrix helpers supply the local transforms that make_skl chains into model-space bind
 * matrices, while the track and bone-set helpers stand alone.
 */
#pragma once
// Small skeletons and clips built in code.

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "kro_anim/lib.hpp"

namespace kro_anim::test {

inline std::array<float, 16> identity_f() {
    std::array<float, 16> m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// Translation goes into elements 12 to 14, matching the row-vector order used in make_skl.
inline std::array<float, 16> translated(float x, float y, float z) {
    auto m = identity_f();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// A parsed skeleton whose bind matrices follow the parent chain.
inline kro_formats::Skl make_skl(const std::vector<std::optional<std::uint32_t>>& parents,
                                 std::vector<std::array<float, 16>> locals = {}) {
    kro_formats::Skl skl;
    // Missing locals become identity; surplus ones are dropped.
    locals.resize(parents.size(), identity_f());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        kro_formats::SklBone b;
        b.parent = parents[i];
        b.name = "bone" + std::to_string(i);
        b.local = locals[i];
        skl.bones.push_back(b);
    }
    // Bind matrices in model space, resolved in as many passes as needed.
    std::vector<std::optional<Mat4>> bind(parents.size());
    // A parent may come after its child. Each pass settles at least one more bone unless parents
    // form a loop, so one pass per bone is enough.
    for (std::size_t pass = 0; pass < parents.size(); ++pass)
        for (std::size_t i = 0; i < parents.size(); ++i) {
            if (bind[i]) continue;
            Mat4 m{};
            for (std::size_t k = 0; k < 16; ++k) m[k] = locals[i][k];
            // The local matrix comes first, then the parent's. Parent indices are not
            // range-checked, so callers must pass valid ones.
            if (!parents[i]) bind[i] = m;
            else if (bind[*parents[i]]) bind[i] = kro_formats::mat4_mul(m, *bind[*parents[i]]);
        }
    // Bones in a parent loop never resolve and get identity.
    for (auto& m : bind) skl.rest_world.push_back(m.value_or(identity4()));
    return skl;
}

// Takes bone, times, values, while KeyTrack stores them in the reverse order.
inline KeyTrack track(std::uint8_t bone, std::vector<std::uint32_t> times, std::vector<std::array<double, 3>> values) {
    return KeyTrack{std::move(values), std::move(times), bone};
}

inline void set_bone(std::vector<std::uint32_t>& set, std::size_t bone) {
    // Grows by whole zeroed words and never shrinks. Bone 40 needs two words and sets bit 8 of the
    // second.
    if (set.size() <= bone / 32) set.resize(bone / 32 + 1, 0);
    set[bone / 32] |= 1u << (bone % 32);
}

}  // namespace kro_anim::test
