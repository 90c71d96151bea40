/*
 * Blends the clips playing on the controller's tracks into one pose. Coverage gathers which bones
 * the clips drive, and the sample jobs list the first clip of each queue in track order. The
 * evaluation seeds scratch values from the pose where blending needs a base, applies the jobs in
 * that order and writes back only the driven bones. Translations and scales are divided by the
 * pose's size on the way in and multiplied by it on the way out.
 */
#include <algorithm>
#include <cmath>

#include "fatal.hpp"
#include "kro_anim/control.hpp"

namespace kro_anim {

namespace {

void or_into(BoneSet& dst, const std::vector<std::uint32_t>& src) {
    if (dst.size() < src.size()) dst.resize(src.size(), 0);
    for (std::size_t i = 0; i < src.size(); ++i) dst[i] |= src[i];
}

// dst |= a & ~b
void or_new_bits(BoneSet& dst, const BoneSet& a, const BoneSet& b) {
    if (dst.size() < a.size()) dst.resize(a.size(), 0);
    // Words that b lacks count as zero, so bones past its end are taken as new.
    for (std::size_t i = 0; i < a.size(); ++i) dst[i] |= a[i] & ~(i < b.size() ? b[i] : 0u);
}

bool has_bone(const BoneSet& set, std::size_t b) {
    // Bone 37 is bit 5 of word 1; a bone past the end of the set is simply absent.
    const std::size_t w = b / 32;
    return w < set.size() && ((set[w] >> (b % 32)) & 1u) != 0;
}

bool any_bit(const BoneSet& set) {
    return std::any_of(set.begin(), set.end(), [](std::uint32_t w) { return w != 0; });
}

void merge_bounds(std::optional<std::array<float, 6>>& acc, const std::array<float, 6>& box) {
    // The first box is copied whole; growing from a zero box would wrongly pull the origin into
    // the bounds.
    if (!acc) {
        acc = box;
        return;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (box[k] < (*acc)[k]) (*acc)[k] = box[k];
        if (box[k + 3] > (*acc)[k + 3]) (*acc)[k + 3] = box[k + 3];
    }
}

// Truncation toward zero, saturating; not a number gives 0.
std::int32_t frame_of(float t) {
    if (std::isnan(t)) return 0;
    // The limits are tested before the cast, because converting a float outside the integer's
    // range is undefined.
    if (t > 2147483520.0f) return 2147483647;
    if (t < -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(t);
}

Vec3f divided(const Vec3f& v, const Vec3f& size) { return {v[0] / size[0], v[1] / size[1], v[2] / size[2]}; }
Vec3f times(const Vec3f& v, const Vec3f& size) { return {v[0] * size[0], v[1] * size[1], v[2] * size[2]}; }

}  // namespace

Coverage AnimController::coverage() const {
    Coverage c;
    for (const std::size_t t : track_order) {
        if (t >= tracks.size()) detail::fatal("track order names no track");
        const Track& track = tracks[t];
        BoneSet rot, trans, scale;
        bool taking_part = false;
        for (const auto& q : track.queues) {
            if (q.items.empty()) continue;
            taking_part = true;
            const Clip* clip = q.items.front().clip.get();
            if (!clip) continue;
            or_into(rot, clip->bone_sets[0]);
            or_into(trans, clip->bone_sets[1]);
            or_into(scale, clip->bone_sets[2]);
            merge_bounds(c.bounds, clip->bounds);
        }
        if (!taking_part) continue;
        // The mask 0xE covers blend, add and masked. Such a track needs the pose's own value for
        // bones no earlier track drives, so this must precede the merge below. If a replacing
        // track drives bone 3 and a later blending one drives 3 and 4, only 4 joins the base set.
        if ((track.mode & 0xEu) != 0) {
            or_new_bits(c.base_rotation, rot, c.rotation);
            or_new_bits(c.base_translation, trans, c.translation);
            or_new_bits(c.base_scale, scale, c.scale);
        }
        or_into(c.rotation, rot);
        or_into(c.translation, trans);
        or_into(c.scale, scale);
    }
    or_into(c.any, c.rotation);
    or_into(c.any, c.translation);
    or_into(c.any, c.scale);
    return c;
}

std::vector<SampleJob> AnimController::sample_jobs() const {
    std::vector<SampleJob> jobs;
    for (const std::size_t t : track_order) {
        if (t >= tracks.size()) detail::fatal("track order names no track");
        for (const auto& q : tracks[t].queues)
            if (!q.items.empty()) jobs.push_back(SampleJob{t, q.time, q.items.front().clip});
    }
    return jobs;
}

void AnimController::evaluate_pose(Pose& pose) {
    const Coverage cov = coverage();
    pose.bounds = cov.bounds;
    const std::vector<SampleJob> jobs = sample_jobs();

    for (const auto& job : jobs) {
        if (!job.clip) continue;
        const Track& track = tracks[job.track];
        Pose::apply_scalars(*job.clip, job.time, track.mode, track.weight, pose);
    }

    const std::size_t n = pose.translation.size();
    if (pose.scale.size() < n) detail::fatal("pose scale list shorter than its translations");
    // Resizing keeps values from earlier calls; they stay out of the pose for bones that no clip
    // drives, since the write-back tests coverage.
    scratch.rotation.resize(n, Vec3f{});
    scratch.translation.resize(n, Vec3f{});
    scratch.scale.resize(n, Vec3f{});
    scratch.written.resize(n, 0);

    if (any_bit(cov.base_rotation) || any_bit(cov.base_translation) || any_bit(cov.base_scale)) {
        for (std::size_t b = 0; b < n; ++b) {
            if (has_bone(cov.base_rotation, b)) {
                const bool has = b < pose.base_rotation.size() && pose.base_rotation[b];
                // A bone without a base rotation starts from zero angles.
                scratch.rotation[b] = has ? *pose.base_rotation[b] : Vec3f{};
            }
            if (has_bone(cov.base_translation, b)) scratch.translation[b] = divided(pose.translation[b], pose.size);
            if (has_bone(cov.base_scale, b)) scratch.scale[b] = divided(pose.scale[b], pose.size);
        }
    }

    std::vector<std::uint8_t> visible(n, 1);
    bool any_visibility = false;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const SampleJob& job = jobs[j];
        const Track& track = tracks[job.track];
        std::uint32_t mode = track.mode;
        // The first job has nothing evaluated beneath it, so it replaces whatever its track's
        // mode. This comes before the clip test so that the written flags are cleared even when
        // that job has no clip.
        if (j == 0) {
            std::fill(scratch.written.begin(), scratch.written.end(), 0);
            mode = blend::REPLACE;
        }
        if (!job.clip) continue;
        Pose::apply_clip(*job.clip, job.time, mode, track.bone_weights ? &*track.bone_weights : nullptr, track.weight,
                         scratch);
        if (!job.clip->visibility.empty()) any_visibility = true;
        for (const auto& channel : job.clip->visibility) {
            if (channel.bone >= n) continue;
            const std::int32_t f = frame_of(job.time);
            // A bone starts visible and flips at each frame reached: with frames 10 and 20 it
            // shows at 9, hides from 10 to 19 and shows again from 20. The early break relies on
            // rising frames.
            std::uint8_t state = 1;
            for (const std::uint16_t frame : channel.frames) {
                if (f < frame) break;
                state ^= 1;
            }
            // Assigned rather than combined, so the last job with a channel for the bone decides.
            visible[channel.bone] = state;
        }
    }

    for (std::size_t b = 0; b < n; ++b) {
        if (!has_bone(cov.any, b)) continue;
        if (has_bone(cov.scale, b)) {
            scratch.scale[b] = times(scratch.scale[b], pose.size);
            pose.scale[b] = scratch.scale[b];
        }
        if (has_bone(cov.rotation, b) && b < pose.rotation.size()) pose.rotation[b] = scratch.rotation[b];
        if (has_bone(cov.translation, b)) pose.translation[b] = times(scratch.translation[b], pose.size);
    }

    // Without any visibility channel the pose keeps its former flags; with one, bones that have no
    // channel become visible.
    if (any_visibility) pose.visible = std::move(visible);
}

}  // namespace kro_anim
