/*
 * Builds, blends and samples poses, which hold float values per bone where the skeleton holds
 * doubles. A pose starts from rest_pose with its rotations unset, and local_matrices takes an
 * unset rotation from the skeleton's rest. apply_clip writes a clip's channels into a scratch
 * area, layering later clips over earlier ones by mode and weight, while apply_scalars writes
 * scalar tracks straight into the pose. Pose::lerp mixes two finished poses.
 */
#include "kro_anim/pose.hpp"

#include <bit>
#include <cmath>

namespace kro_anim {

namespace {
constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 6.2831855f;

Vec3d widen(const Vec3f& v) { return {v[0], v[1], v[2]}; }
Vec3f narrow(const Vec3d& v) { return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])}; }
}  // namespace

// The translation count decides the bone count. Bones start visible, and scalar_counts gives the
// length of each zero-filled scalar list.
Pose Pose::create(std::vector<Vec3f> translation, std::vector<Vec3f> scale, std::span<const std::size_t> scalar_counts) {
    Pose p;
    const std::size_t n = translation.size();
    p.rotation.assign(n, std::nullopt);
    p.translation = std::move(translation);
    p.scale = std::move(scale);
    p.visible.assign(n, 1);
    p.scalars.reserve(scalar_counts.size());
    for (const std::size_t c : scalar_counts) p.scalars.emplace_back(c, 0.0f);
    p.base_rotation.assign(n, std::nullopt);
    return p;
}

Pose Skeleton::rest_pose() const {
    std::vector<Vec3f> translation, scale;
    translation.reserve(rest.size());
    scale.reserve(rest.size());
    for (const auto& r : rest) {
        translation.push_back(narrow(r.translation));
        scale.push_back(narrow(r.scale));
    }
    const std::vector<std::size_t> counts(bones.size(), 0);
    return Pose::create(std::move(translation), std::move(scale), counts);
}

std::vector<Mat4> Skeleton::local_matrices(const Pose& pose) const {
    std::vector<Mat4> local;
    local.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Mat3 r = rest[i].rotation;
        // A pose with fewer entries than the skeleton has bones is allowed: each part falls back
        // to the rest value on its own.
        if (i < pose.rotation.size() && pose.rotation[i]) {
            const auto& a = *pose.rotation[i];
            r = euler_rotation(a[0], a[1], a[2]);
        }
        const Vec3d s = i < pose.scale.size() ? widen(pose.scale[i]) : rest[i].scale;
        const Vec3d t = i < pose.translation.size() ? widen(pose.translation[i]) : rest[i].translation;
        local.push_back(compose_local(s, r, t));
    }
    return local;
}

// b is the result at t = 1 and a at t = 0. Fields not mixed below, and rotations unset in either
// pose, stay as in b whatever t is.
Pose Pose::lerp(const Pose& b, const Pose& a, float t) {
    Pose out = b;
    if (t >= 1.0f) return out;
    const float w = t > 0.0f ? t : 0.0f;
    const std::size_t nr = std::min(out.rotation.size(), a.rotation.size());
    for (std::size_t i = 0; i < nr; ++i) {
        if (!out.rotation[i] || !a.rotation[i]) continue;
        auto& rb = *out.rotation[i];
        const auto& ra = *a.rotation[i];
        for (std::size_t k = 0; k < 3; ++k) {
            // Wraps the difference into -pi to pi so the angle turns the short way. From 3.0 to
            // -3.0 the raw -6 becomes about 0.283, and t = 0.5 gives 3.14 instead of 0.
            float r = std::fmod(rb[k] - ra[k] + PI_F, TWO_PI_F);
            if (r < 0.0f) r += TWO_PI_F;
            rb[k] = ra[k] + w * (r - PI_F);
        }
    }
    auto mix = [w](std::vector<Vec3f>& dst, const std::vector<Vec3f>& src) {
        const std::size_t n = std::min(dst.size(), src.size());
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < 3; ++k) dst[i][k] = src[i][k] + w * (dst[i][k] - src[i][k]);
    };
    mix(out.translation, a.translation);
    mix(out.scale, a.scale);
    const std::size_t ns = std::min(out.scalars.size(), a.scalars.size());
    for (std::size_t i = 0; i < ns; ++i) {
        auto& vb = out.scalars[i];
        const auto& va = a.scalars[i];
        if (vb.size() != va.size()) continue;
        for (std::size_t k = 0; k < vb.size(); ++k) vb[k] = va[k] + w * (vb[k] - va[k]);
    }
    return out;
}

void Pose::apply_clip(const Clip& clip, float time, std::uint32_t mode, const std::vector<float>* bone_weights, float w,
                      PoseScratch& scratch) {
    const std::size_t n = scratch.written.size();
    auto apply = [&](const std::vector<KeyTrack>& tracks, std::vector<Vec3f>& values) {
        for (const auto& track : tracks) {
            const std::size_t bone = track.bone;
            if (bone >= n || track.values.empty()) continue;
            const auto sampled = kro_formats::FasTrack::sample(track, static_cast<double>(time), clip.end);
            if (!sampled) continue;
            const Vec3f s = narrow(*sampled);
            Vec3f& a = values[bone];
            // The first value for a bone is taken in full, whatever the mode and weight. The mark
            // is per bone and shared by rotations, translations and scales, so the order of the
            // three calls below matters.
            if (scratch.written[bone] == 0) {
                a = s;
                scratch.written[bone] = 1;
                continue;
            }
            // Combined mode bits, or none, leave a written bone as it is.
            if (!std::has_single_bit(mode)) continue;
            switch (mode) {
                case blend::REPLACE: a = s; break;
                case blend::BLEND:
                    for (std::size_t k = 0; k < 3; ++k) a[k] = a[k] * (1.0f - w) + s[k] * w;
                    break;
                case blend::ADD:
                    for (std::size_t k = 0; k < 3; ++k) a[k] = a[k] + s[k] * w;
                    break;
                case blend::MASKED: {
                    // A bone beyond the weight list, or a missing list, uses the clip's weight w.
                    const float wb = bone_weights && bone < bone_weights->size() ? (*bone_weights)[bone] : w;
                    for (std::size_t k = 0; k < 3; ++k) a[k] = a[k] * (1.0f - wb) + s[k] * wb;
                    break;
                }
                default: break;
            }
        }
    };
    apply(clip.rotations, scratch.rotation);
    apply(clip.translations, scratch.translation);
    apply(clip.scales, scratch.scale);
}

void Pose::apply_scalars(const Clip& clip, float time, std::uint32_t mode, float w, Pose& pose) {
    const std::size_t n = pose.translation.size();
    for (const auto& track : clip.scalars) {
        if (track.bone >= n) continue;
        const auto v = kro_formats::FasTrack::scalar_at(track, time);
        if (!v) continue;
        if (pose.scalars.size() < n) pose.scalars.resize(n);
        auto& list = pose.scalars[track.bone];
        // Slots address positions in the list, so slot 3 on an empty list makes four zeros.
        if (list.size() < std::size_t{track.slot} + 1) list.resize(std::size_t{track.slot} + 1, 0.0f);
        float& x = list[track.slot];
        // Unlike in apply_clip, REPLACE is weighted here too. From x = 0.4 with value 1 and w =
        // 0.25, REPLACE gives 0.25, BLEND 0.55 and ADD 0.65.
        switch (mode) {
            case blend::REPLACE: x = w * *v; break;
            case blend::BLEND: x = w * *v + x * (1.0f - w); break;
            case blend::ADD: x = w * *v + x; break;
            default: break;
        }
    }
}

}  // namespace kro_anim
