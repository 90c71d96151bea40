#include "kro_render/normals.hpp"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace kro_render::normals {

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void add_to(Vec3& sum, const Vec3& v) {
    sum[0] += v[0];
    sum[1] += v[1];
    sum[2] += v[2];
}

// v scaled to unit length, or zero when it cannot be.
Vec3 normalised(const Vec3& v) {
    const float r = 1.0f / std::sqrt(dot(v, v));
    if (std::isfinite(r) && r > 0.0f) return {v[0] * r, v[1] * r, v[2] * r};
    return {0.0f, 0.0f, 0.0f};
}

bool is_zero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// A position by its exact bits: 0.0 and -0.0 differ.
struct PositionKey {
    std::array<std::uint32_t, 3> bits;
    bool operator==(const PositionKey&) const = default;
};

struct PositionHash {
    std::size_t operator()(const PositionKey& k) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

PositionKey key_of(const Vec3& p) {
    PositionKey k;
    std::memcpy(k.bits.data(), p.data(), sizeof(k.bits));
    return k;
}

}  // namespace

std::vector<Vec3> make_normals(std::span<const Vec3> positions, std::size_t count,
                               std::span<const std::uint32_t> indices) {
    std::vector<Vec3> out(count, Vec3{0.0f, 0.0f, 0.0f});
    if (count > positions.size()) count = positions.size();
    for (std::uint32_t i : indices)
        if (i >= count) return out;

    const std::size_t triangles = indices.size() / 3;
    std::vector<Vec3> face(triangles);
    std::vector<std::vector<std::uint32_t>> corners(count);
    std::unordered_map<PositionKey, std::vector<std::uint32_t>, PositionHash> groups;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        Vec3 n = cross(sub(positions[b], positions[a]), sub(positions[c], positions[a]));
        if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) n = {0.0f, 0.0f, 0.0f};
        face[t] = n;
        const auto tri = static_cast<std::uint32_t>(t);
        for (std::uint32_t v : {a, b, c}) {
            corners[v].push_back(tri);
            auto& group = groups[key_of(positions[v])];
            if (group.empty() || group.back() != tri) group.push_back(tri);
        }
    }

    for (std::size_t v = 0; v < count; ++v) {
        Vec3 s{0.0f, 0.0f, 0.0f};
        for (std::uint32_t t : corners[v]) add_to(s, face[t]);
        const Vec3 n0 = normalised(s);
        if (is_zero(n0)) continue;
        Vec3 sum{0.0f, 0.0f, 0.0f};
        const auto found = groups.find(key_of(positions[v]));
        if (found != groups.end()) {
            for (std::uint32_t t : found->second) {
                // NaN fails the comparison, so such a triangle never joins.
                if (dot(normalised(face[t]), n0) >= SMOOTHING_LIMIT) add_to(sum, face[t]);
            }
        }
        const Vec3 n = normalised(sum);
        out[v] = is_zero(n) ? n0 : n;
    }
    return out;
}

}  // namespace kro_render::normals
