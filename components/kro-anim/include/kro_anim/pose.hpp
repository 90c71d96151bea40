#pragma once
// Poses: per-bone Euler rotations, translations, scales, visibility and
// scalar channel values between animation and drawing, and the per-clip
// blending steps of the pose evaluation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kro_anim/lib.hpp"

namespace kro_anim {

// Blend modes of tracks and layers (one bit each).
namespace blend {
inline constexpr std::uint32_t REPLACE = 1, BLEND = 2, ADD = 4, MASKED = 8;
}

// Running values of one evaluation, kept by the controller between calls.
struct PoseScratch {
    std::vector<Vec3f> rotation;  // plain Euler angles
    std::vector<Vec3f> translation;
    std::vector<Vec3f> scale;
    std::vector<std::uint8_t> written;  // one per bone
};

struct Pose {
    std::vector<std::optional<Vec3f>> rotation;  // absent: rest rotation
    std::vector<Vec3f> translation;
    std::vector<Vec3f> scale;
    std::vector<std::uint8_t> visible;         // 1 visible, 0 hidden
    std::vector<std::vector<float>> scalars;   // per bone, by slot
    std::vector<std::optional<Vec3f>> base_rotation;
    std::optional<std::array<float, 6>> bounds;
    Vec3f size{1.0f, 1.0f, 1.0f};

    static Pose create(std::vector<Vec3f> translation, std::vector<Vec3f> scale,
                       std::span<const std::size_t> scalar_counts);
    Pose clone() const { return *this; }

    // From `start` (t <= 0) to `target` (t >= 1); angles take the shorter way.
    static Pose lerp(const Pose& target, const Pose& start, float t);

    // Samples the clip's rotation, translation and scale tracks at `time`
    // frames into the scratch: a bone's first write replaces, later writes
    // combine by `mode` with weight `w` (masked blend: `bone_weights`).
    static void apply_clip(const Clip& clip, float time, std::uint32_t mode, const std::vector<float>* bone_weights,
                           float w, PoseScratch& scratch);
    // Combines the clip's scalar tracks at `time` into the pose's scalar lists.
    static void apply_scalars(const Clip& clip, float time, std::uint32_t mode, float w, Pose& pose);
};

}  // namespace kro_anim
