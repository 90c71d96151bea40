/*
 * Turns skeletons and animation sets into skinning matrices. Skeleton::create fixes the bone
 * order, rest transforms and inverse bind matrices that later calls rely on. From there
 * Clip::sample_local builds local matrices from rest values and clip tracks, world_matrices chains
 * them down the hierarchy and skin_matrices takes out the bind pose. Clip::decode makes a clip
 * from one record, and callers that decode a whole set pass one budget along. Matrices serve row
 * vectors, so translation sits in elements 12 to 14.
 */
#include "kro_anim/lib.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "fatal.hpp"

namespace kro_anim {

using detail::fatal;
using kro_formats::AnimSet;
using kro_formats::Fas;
using kro_formats::FasBudget;
using kro_formats::FasClip;
using kro_formats::FasTrack;
using kro_formats::Result;
using kro_formats::Sfa;
namespace fas = kro_formats::fas;

namespace {
// Caps lengths that a signed frame number cannot hold: 0x80000000 becomes 2147483647, where a
// plain cast would turn negative.
std::int32_t saturate_i32(std::uint32_t v) {
    return v > 0x7FFFFFFFu ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(v);
}
}  // namespace

Mat4 identity4() {
    Mat4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// Takes radians and turns about x, then y, then z for row vectors. With only x set to a, row 1
// becomes (0, cos a, sin a).
Mat3 euler_rotation(double x, double y, double z) {
    const double cx = std::cos(x), sx = std::sin(x);
    const double cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    return Mat3{
        cy * cz, cy * sz, -sy,
        sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy,
        cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy,
    };
}

Mat4 compose_local(const Vec3d& scale, const Mat3& rotation, const Vec3d& translation) {
    Mat4 m{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < 3; ++j) m[4 * k + j] = scale[k] * rotation[3 * k + j];
    m[12] = translation[0];
    m[13] = translation[1];
    m[14] = translation[2];
    m[15] = 1.0;
    return m;
}

Mat4 affine_inverse(const Mat4& m) {
    const double a00 = m[0], a01 = m[1], a02 = m[2];
    const double a10 = m[4], a11 = m[5], a12 = m[6];
    const double a20 = m[8], a21 = m[9], a22 = m[10];
    const double c00 = a11 * a22 - a12 * a21;
    const double c01 = a10 * a22 - a12 * a20;
    const double c02 = a10 * a21 - a11 * a20;
    const double det = a00 * c00 - a01 * c01 + a02 * c02;
    // A matrix flattened to zero volume has no inverse; the factor 0 then gives a zero 3x3 part
    // and zero translation instead of infinities.
    const double inv = std::fabs(det) > 1e-300 ? 1.0 / det : 0.0;
    const Mat3 ai{
        c00 * inv, -(a01 * a22 - a02 * a21) * inv, (a01 * a12 - a02 * a11) * inv,
        -c01 * inv, (a00 * a22 - a02 * a20) * inv, -(a00 * a12 - a02 * a10) * inv,
        c02 * inv, -(a00 * a21 - a01 * a20) * inv, (a00 * a11 - a01 * a10) * inv,
    };
    Mat4 out{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) out[4 * i + j] = ai[3 * i + j];
    // The translation has to be undone in the inverted axes, hence -t times the inverse 3x3. A
    // scale of 2 with translation 6 on x gives 0.5 and -3.
    for (std::size_t j = 0; j < 3; ++j)
        out[12 + j] = -(m[12] * ai[j] + m[13] * ai[3 + j] + m[14] * ai[6 + j]);
    out[15] = 1.0;
    return out;
}

namespace {

// Splits each row into its length and direction, so scale times rotation gives the row back.
// Lengths are not negative, so a mirrored matrix keeps its mirroring in the rotation rows.
RestTransform decompose(const std::array<float, 16>& local) {
    RestTransform r;
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec3d v{local[4 * k], local[4 * k + 1], local[4 * k + 2]};
        const double dot = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const double len = std::sqrt(dot);
        r.scale[k] = len;
        // A zero row stays zero, since dividing by its length would yield NaN.
        for (std::size_t j = 0; j < 3; ++j) r.rotation[3 * k + j] = dot > 0.0 ? v[j] / len : v[j];
    }
    r.translation = {local[12], local[13], local[14]};
    return r;
}

}  // namespace

Skeleton Skeleton::create(kro_formats::Skl skl) {
    Skeleton s;
    s.bones = std::move(skl.bones);
    s.bind = std::move(skl.rest_world);
    const std::size_t n = s.bones.size();

    // Repeated passes place a bone once its parent is placed, so parents precede children in
    // order. With parents 2, none and 1 for bones 0 to 2, the first pass places 1 and 2, the
    // second 0.
    std::vector<bool> placed(n, false);
    s.order.reserve(n);
    while (s.order.size() < n) {
        const std::size_t before = s.order.size();
        for (std::size_t b = 0; b < n; ++b) {
            if (placed[b]) continue;
            const auto& parent = s.bones[b].parent;
            if (!parent || (*parent < n && placed[*parent])) {
                placed[b] = true;
                s.order.push_back(b);
            }
        }
        // A pass that places nothing can make no further progress. Besides a cycle, a parent index
        // outside the skeleton ends here too.
        if (s.order.size() == before) fatal("skeleton hierarchy has a cycle");
    }

    s.rest.reserve(n);
    for (const auto& bone : s.bones) s.rest.push_back(decompose(bone.local));
    s.inverse_bind.reserve(s.bind.size());
    for (const auto& m : s.bind) s.inverse_bind.push_back(affine_inverse(m));
    return s;
}

std::vector<Mat4> Skeleton::world_matrices(std::span<const Mat4> local) const {
    if (local.size() < bones.size()) fatal("fewer local matrices than bones");
    std::vector<Mat4> world(local.size(), identity4());
    for (const std::size_t b : order) {
        const auto& parent = bones[b].parent;
        if (parent) {
            if (*parent >= bones.size()) fatal("bone parent out of range");
            // The parent's entry is already final because of order; following plain bone numbers
            // could read an identity placeholder instead.
            world[b] = kro_formats::mat4_mul(local[b], world[*parent]);
        } else {
            world[b] = local[b];
        }
    }
    return world;
}

std::vector<Mat4> Skeleton::skin_matrices(std::span<const Mat4> world) const {
    const std::size_t n = std::min(world.size(), inverse_bind.size());
    std::vector<Mat4> skin;
    skin.reserve(n);
    // The inverse bind comes first: it takes a vertex from the bind pose into bone space, and the
    // world matrix carries it out to the current pose.
    for (std::size_t i = 0; i < n; ++i) skin.push_back(kro_formats::mat4_mul(inverse_bind[i], world[i]));
    return skin;
}

std::vector<Mat4> Skeleton::skinning_pose(const Clip* clip, double time) const {
    const auto local = Clip::sample_local(*this, clip, time);
    return skin_matrices(world_matrices(local));
}

// Starts from the rest pose and replaces only what a track yields, so a null clip gives the rest
// pose. If two tracks name one bone, the later one wins.
std::vector<Mat4> Clip::sample_local(const Skeleton& skeleton, const Clip* clip, double time) {
    const std::size_t n = skeleton.bones.size();
    std::vector<Mat3> rot(n);
    std::vector<Vec3d> trans(n);
    for (std::size_t b = 0; b < n; ++b) {
        rot[b] = skeleton.rest[b].rotation;
        trans[b] = skeleton.rest[b].translation;
    }
    if (clip) {
        for (const auto& track : clip->rotations) {
            if (track.bone >= n) continue;
            if (const auto v = FasTrack::sample(track, time, clip->end)) rot[track.bone] = euler_rotation((*v)[0], (*v)[1], (*v)[2]);
        }
        for (const auto& track : clip->translations) {
            if (track.bone >= n) continue;
            if (const auto v = FasTrack::sample(track, time, clip->end)) trans[track.bone] = *v;
        }
    }
    std::vector<Mat4> local;
    local.reserve(n);
    for (std::size_t b = 0; b < n; ++b) local.push_back(compose_local(skeleton.rest[b].scale, rot[b], trans[b]));
    return local;
}

Result<Clip> Clip::decode(const AnimSet& set, std::size_t index, const Sfa* stream, FasBudget* budget) {
    if (index >= set.clips.size()) fatal("clip index out of range");
    FasBudget own(set, stream);
    if (budget == nullptr) budget = &own;
    const FasClip& record = set.clips[index];
    Clip clip;
    for (std::size_t g = 0; g < clip.bone_sets.size() && g < record.groups.size(); ++g)
        if (record.groups[g]) clip.bone_sets[g] = record.groups[g]->values;
    clip.name = record.name ? *record.name : fmt::format("anim{}", index);

    auto rotations = Fas::decode_channels(set, record, fas::SLOT_ROTATION, stream, budget);
    if (!rotations) return std::unexpected(rotations.error());
    clip.rotations = std::move(*rotations);
    auto translations = Fas::decode_channels(set, record, fas::SLOT_TRANSLATION, stream, budget);
    if (!translations) return std::unexpected(translations.error());
    clip.translations = std::move(*translations);
    auto scales = Fas::decode_channels(set, record, fas::SLOT_SCALE, stream, budget);
    if (!scales) return std::unexpected(scales.error());
    clip.scales = std::move(*scales);

    auto scalars = Fas::decode_scalar_tracks(set, record, stream, budget);
    if (!scalars) return std::unexpected(scalars.error());
    clip.scalars = std::move(*scalars);

    auto lists = Fas::read_key_lists(set, record, budget);
    if (!lists) return std::unexpected(lists.error());
    clip.visibility.reserve(lists->size());
    for (auto& list : *lists) clip.visibility.push_back(VisibilityChannel{std::move(list.values), list.key});

    if (record.extent) clip.bounds = *record.extent;
    clip.end = record.frame_count;
    clip.rate = record.rate;
    return clip;
}

// The fallback budget is created once outside the loop, so the clips share it; passing null on
// would give each clip a fresh one. The first error discards the clips already decoded.
Result<std::vector<Clip>> decode_clips(const AnimSet& set, const Sfa* stream, FasBudget* budget) {
    std::vector<Clip> clips;
    clips.reserve(set.clips.size());
    FasBudget own(set, stream);
    if (budget == nullptr) budget = &own;
    for (std::size_t i = 0; i < set.clips.size(); ++i) {
        auto clip = Clip::decode(set, i, stream, budget);
        if (!clip) return std::unexpected(clip.error());
        clips.push_back(std::move(*clip));
    }
    return clips;
}

// Takes the largest bone count of a single group, not a sum: groups of 3 and 7 give 7, and a set
// without groups gives 0.
std::uint32_t bones_animated(const AnimSet& set) {
    std::uint32_t most = 0;
    for (const auto& clip : set.clips)
        for (const auto& group : clip.groups)
            if (group) most = std::max(most, group->bone_count);
    return most;
}

// Entries are laid out first and then filled by index, so entry i belongs to record i. An unnamed
// record leaves its entry without a name, although the decoded clip gets a generated one.
Result<ClipLibrary> ClipLibrary::build(const AnimSet& set, const Sfa* stream) {
    ClipLibrary lib;
    lib.entries.reserve(set.clips.size());
    // The set's records carry a length, not a first frame: clips start at 0.
    for (const auto& record : set.clips)
        lib.entries.push_back(ClipEntry{record.name, nullptr, 0, saturate_i32(record.frame_count), record.rate});
    FasBudget budget(set, stream);
    for (std::size_t i = 0; i < set.clips.size(); ++i) {
        auto clip = Clip::decode(set, i, stream, &budget);
        if (!clip) return std::unexpected(clip.error());
        lib.entries[i].clip = std::make_shared<const Clip>(std::move(*clip));
    }
    return lib;
}

}  // namespace kro_anim
