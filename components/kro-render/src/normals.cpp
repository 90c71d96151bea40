#include "kro_render/normals.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Positions by their exact bits (0.0 and -0.0 differ), in a strict order.
bool bits_less(const Vec3& a, const Vec3& b) {
    std::array<std::uint32_t, 3> x, y;
    std::memcpy(x.data(), a.data(), sizeof(x));
    std::memcpy(y.data(), b.data(), sizeof(y));
    return x < y;
}

bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(a.data(), b.data(), sizeof(Vec3)) == 0; }

// Lists of triangle numbers, one per owner, in flat storage: owner k's
// triangles are items[first[k]] .. items[first[k + 1] - 1], ascending.
struct Lists {
    std::vector<std::uint32_t> first, items;
    std::span<const std::uint32_t> of(std::size_t k) const {
        return std::span<const std::uint32_t>(items).subspan(first[k], first[k + 1] - first[k]);
    }
};

// owners(t, add) calls add(owner) for each owner of triangle t.
template <typename Owners>
Lists lists(std::size_t owner_count, std::size_t triangles, Owners owners) {
    Lists out;
    out.first.assign(owner_count + 1, 0);
    for (std::size_t t = 0; t < triangles; ++t) owners(t, [&](std::uint32_t k) { ++out.first[k + 1]; });
    for (std::size_t k = 0; k < owner_count; ++k) out.first[k + 1] += out.first[k];
    out.items.resize(out.first[owner_count]);
    std::vector<std::uint32_t> next(out.first.begin(), out.first.end() - 1);
    for (std::size_t t = 0; t < triangles; ++t)
        owners(t, [&](std::uint32_t k) { out.items[next[k]++] = static_cast<std::uint32_t>(t); });
    return out;
}

}  // namespace

std::vector<Vec3> make_normals(std::span<const Vec3> positions, std::size_t count,
                               std::span<const std::uint32_t> indices) {
    std::vector<Vec3> out(count, Vec3{0.0f, 0.0f, 0.0f});
    if (count > positions.size()) count = positions.size();
    for (std::uint32_t i : indices)
        if (i >= count) return out;

    const std::size_t triangles = indices.size() / 3;
    std::vector<Vec3> face(triangles), unit_face(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        Vec3 n = cross(sub(positions[b], positions[a]), sub(positions[c], positions[a]));
        if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) n = {0.0f, 0.0f, 0.0f};
        face[t] = n;
        unit_face[t] = normalised(n);
    }
    // Each vertex's group: the vertices at its exact position.
    std::vector<std::uint32_t> by_position(count), group(count);
    for (std::size_t v = 0; v < count; ++v) by_position[v] = static_cast<std::uint32_t>(v);
    std::sort(by_position.begin(), by_position.end(),
              [&](std::uint32_t x, std::uint32_t y) { return bits_less(positions[x], positions[y]); });
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && !same_bits(positions[by_position[i]], positions[by_position[i - 1]])) ++groups;
        group[by_position[i]] = groups;
    }
    if (count > 0) ++groups;
    // A vertex's triangles, once for each of its corners in them; a group's,
    // once each.
    const Lists corners = lists(count, triangles, [&](std::size_t t, auto add) {
        for (std::size_t k = 0; k < 3; ++k) add(indices[3 * t + k]);
    });
    const Lists touching = lists(groups, triangles, [&](std::size_t t, auto add) {
        const std::uint32_t ga = group[indices[3 * t]], gb = group[indices[3 * t + 1]], gc = group[indices[3 * t + 2]];
        add(ga);
        if (gb != ga) add(gb);
        if (gc != ga && gc != gb) add(gc);
    });

    for (std::size_t v = 0; v < count; ++v) {
        Vec3 s{0.0f, 0.0f, 0.0f};
        for (std::uint32_t t : corners.of(v)) add_to(s, face[t]);
        const Vec3 n0 = normalised(s);
        if (is_zero(n0)) continue;
        Vec3 sum{0.0f, 0.0f, 0.0f};
        for (std::uint32_t t : touching.of(group[v])) {
            // NaN fails the comparison, so such a triangle never joins.
            if (dot(unit_face[t], n0) >= SMOOTHING_LIMIT) add_to(sum, face[t]);
        }
        const Vec3 n = normalised(sum);
        out[v] = is_zero(n) ? n0 : n;
    }
    return out;
}

}  // namespace kro_render::normals
