#include "kro_anim/lib.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "fatal.hpp"

namespace kro_anim {

using detail::fatal;

Mat4 identity4() {
    Mat4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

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
    const double inv = std::fabs(det) > 1e-300 ? 1.0 / det : 0.0;
    const Mat3 ai{
        c00 * inv, -(a01 * a22 - a02 * a21) * inv, (a01 * a12 - a02 * a11) * inv,
        -c01 * inv, (a00 * a22 - a02 * a20) * inv, -(a00 * a12 - a02 * a10) * inv,
        c02 * inv, -(a00 * a21 - a01 * a20) * inv, (a00 * a11 - a01 * a10) * inv,
    };
    Mat4 out{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) out[4 * i + j] = ai[3 * i + j];
    for (std::size_t j = 0; j < 3; ++j)
        out[12 + j] = -(m[12] * ai[j] + m[13] * ai[3 + j] + m[14] * ai[6 + j]);
    out[15] = 1.0;
    return out;
}

namespace {

RestTransform decompose(const std::array<float, 16>& local) {
    RestTransform r;
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec3d v{local[4 * k], local[4 * k + 1], local[4 * k + 2]};
        const double dot = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const double len = std::sqrt(dot);
        r.scale[k] = len;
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
    for (std::size_t i = 0; i < n; ++i) skin.push_back(kro_formats::mat4_mul(inverse_bind[i], world[i]));
    return skin;
}

std::vector<Mat4> Skeleton::skinning_pose(const Clip* clip, double time) const {
    const auto local = Clip::sample_local(*this, clip, time);
    return skin_matrices(world_matrices(local));
}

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
            if (const auto v = sample_track(track, time, clip->end)) rot[track.bone] = euler_rotation((*v)[0], (*v)[1], (*v)[2]);
        }
        for (const auto& track : clip->translations) {
            if (track.bone >= n) continue;
            if (const auto v = sample_track(track, time, clip->end)) trans[track.bone] = *v;
        }
    }
    std::vector<Mat4> local;
    local.reserve(n);
    for (std::size_t b = 0; b < n; ++b) local.push_back(compose_local(skeleton.rest[b].scale, rot[b], trans[b]));
    return local;
}

namespace {

// Truncation toward zero, saturating; not a number gives 0.
std::int64_t trunc_sat(double t) {
    if (std::isnan(t)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

Vec3d blend(const std::array<double, 3>& a, const std::array<double, 3>& b, double u) {
    return {(1.0 - u) * a[0] + u * b[0], (1.0 - u) * a[1] + u * b[1], (1.0 - u) * a[2] + u * b[2]};
}

}  // namespace

std::optional<Vec3d> sample_track(const KeyTrack& track, double t, std::uint32_t end) {
    const std::size_t count = std::min(track.values.size(), track.times.size());
    if (track.values.empty()) return std::nullopt;
    if (track.values.size() == 1 || count == 0) return track.values[0];
    std::int64_t f = trunc_sat(t);
    if (f < std::numeric_limits<std::int64_t>::max()) ++f;
    for (std::size_t i = 1; i < count; ++i) {
        if (static_cast<std::int64_t>(track.times[i]) >= f) {
            const double t0 = track.times[i - 1], t1 = track.times[i];
            return blend(track.values[i - 1], track.values[i], (t - t0) / (t1 - t0));
        }
    }
    const std::size_t last = count - 1;
    if (track.times[last] == end) return track.values[last];
    const double tl = track.times[last];
    return blend(track.values[last], track.values[0], (t - tl) / (static_cast<double>(end) - tl));
}

std::optional<float> scalar_at(const ScalarTrack& track, float t) {
    if (track.streamed_values) {
        const auto& v = *track.streamed_values;
        if (v.empty()) return std::nullopt;
        const float c = std::floor(std::max(t, 0.0f));
        const std::size_t i = c >= static_cast<float>(v.size()) ? v.size() : static_cast<std::size_t>(c);
        if (i + 1 < v.size()) return v[i] + (t - static_cast<float>(i)) * (v[i + 1] - v[i]);
        return v.back();
    }
    const std::size_t count = std::min(track.values.size(), track.times.size());
    if (count == 0) return std::nullopt;
    auto value = [&](std::size_t i) { return static_cast<float>(track.values[i]) * 0.0078125f - 0.5f; };
    std::int64_t f = trunc_sat(t);
    if (f < std::numeric_limits<std::int64_t>::max()) ++f;
    if (!track.wide) f = ((f % 256) + 256) % 256;
    for (std::size_t i = 1; i < count; ++i) {
        if (static_cast<std::int64_t>(track.times[i]) >= f) {
            const float t0 = track.times[i - 1], t1 = track.times[i];
            const float u = (t - t0) / (t1 - t0);
            return (1.0f - u) * value(i - 1) + u * value(i);
        }
    }
    return value(count - 1);
}

}  // namespace kro_anim
