/*
 * Turns challenge and camera state into things to draw: world-space rings for one kind of
 * challenge, screen-space target rings for another. It also derives a sideways camera vector and a
 * flat heading, and fades finished HUD quads. The functions keep no state, and unusable input
 * gives an empty, zero or absent result rather than an error.
 */
#include "kro_game/frontend/fe_match_view.hpp"

#include <algorithm>
#include <cmath>

namespace kro_game::fe {

namespace {

std::array<double, 4> clip_of(const kro_render::Mat4& m, const std::array<double, 3>& p) {
    // Row vectors: clip = (x, y, z, 1) * m.
    std::array<double, 4> c{};
    // The matrix is flat with the translation in elements 12 to 15, so c[3] comes from elements 3,
    // 7, 11 and 15.
    for (std::size_t k = 0; k < 4; ++k)
        c[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + static_cast<double>(m[12 + k]);
    return c;
}

}  // namespace

// Accepts null, so the marker functions call it before they read any field of the challenge.
bool challenge_live(const kro_sim::Challenge* challenge) {
    return challenge != nullptr && (challenge->state == kro_sim::ChallengeState::Countdown ||
                                    challenge->state == kro_sim::ChallengeState::Running);
}

std::vector<ChallengeRing> challenge_markers(const kro_sim::Challenge* challenge) {
    std::vector<ChallengeRing> rings;
    if (!challenge_live(challenge) || challenge->kind != 1) return rings;
    for (std::size_t i = 0; i < 2; ++i) {
        ChallengeRing r;
        const kro_sim::Vec3& p = challenge->ring_pos[i];
        r.position = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
        r.scale = static_cast<float>(challenge->ring_size[i]);
        for (std::size_t k = 0; k < 4; ++k) r.colour[k] = static_cast<float>(challenge->ring_colour[i][k]);
        rings.push_back(r);
    }
    return rings;
}

// Each target is projected twice, at its centre and at a point 3 world units along right, and the
// screen distance between the two becomes the radius. Rings therefore shrink with distance.
std::vector<HudRing> target_markers(const kro_sim::Challenge* challenge, const kro_render::Mat4& view_proj,
                                    const kro_render::Vec3& right) {
    std::vector<HudRing> rings;
    if (!challenge_live(challenge) || challenge->kind != 4) return rings;
    for (std::size_t i = 0; i < kro_sim::TARGET_OFFSETS.size(); ++i) {
        const kro_sim::Vec3& o = kro_sim::TARGET_OFFSETS[i];
        const std::array<double, 3> a{o.x + challenge->centre.x, o.y + challenge->centre.y, o.z + challenge->centre.z};
        // The height of right is dropped, so the second point stays level with the centre. A zero
        // right vector gives radius 0.
        const std::array<double, 3> b{a[0] + 3.0 * right[0], a[1], a[2] + 3.0 * right[2]};
        const auto ca = clip_of(view_proj, a);
        const auto cb = clip_of(view_proj, b);
        // Both points must lie in front of the camera, since a w near zero or below would blow up
        // or mirror the division. The negated form also drops NaN. Skipped targets leave no gap,
        // so a position in the result is not a target index.
        if (!(ca[3] > 0.1) || !(cb[3] > 0.1)) continue;
        // Maps clip space to a 640 by 480 canvas with y pointing down. For example, clip x 2, y 1,
        // w 4 gives (1 + 0.5) * 320 = 480 and (1 - 0.25) * 240 = 180.
        const double ax = (1.0 + ca[0] / ca[3]) * 320.0, ay = (1.0 - ca[1] / ca[3]) * 240.0;
        const double bx = (1.0 + cb[0] / cb[3]) * 320.0, by = (1.0 - cb[1] / cb[3]) * 240.0;
        HudRing ring;
        ring.centre = {static_cast<float>(ax), static_cast<float>(ay)};
        ring.radius = static_cast<float>(std::hypot(bx - ax, by - ay));
        const bool aimed = challenge->aim && *challenge->aim == i;
        ring.colour = aimed ? kro_hud::Colour{0.5f, 1.0f, 0.375f, 0.5f} : kro_hud::Colour{1.9f, 0.25f, 0.225f, 0.5f};
        rings.push_back(ring);
    }
    return rings;
}

kro_render::Vec3 camera_right(const kro_render::Camera& camera) {
    const double d[3] = {static_cast<double>(camera.target[0]) - camera.eye[0],
                         static_cast<double>(camera.target[1]) - camera.eye[1],
                         static_cast<double>(camera.target[2]) - camera.eye[2]};
    const double u[3] = {camera.up[0], camera.up[1], camera.up[2]};
    // Cross product of view direction and up, in that order; swapping them would flip the sign.
    // Direction (0, 0, -1) with up (0, 1, 0) gives (1, 0, 0).
    const double c[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // The length is zero when eye and target coincide or the view runs parallel to up, and
    // dividing would give NaN.
    if (!std::isfinite(len) || len == 0.0) return {0.0f, 0.0f, 0.0f};
    return {static_cast<float>(c[0] / len), static_cast<float>(c[1] / len), static_cast<float>(c[2] / len)};
}

std::optional<std::array<double, 2>> match_heading(const FrameCamera& camera,
                                                   const std::optional<kro_match::Vec3f>& own_look) {
    double x = static_cast<double>(camera.target[0]) - camera.eye[0];
    double z = static_cast<double>(camera.target[2]) - camera.eye[2];
    // A given look direction replaces the camera's entirely; its height is ignored. A look with x
    // 3 and z 4 has inv 0.2 and yields (0.6, 0.8).
    if (own_look) {
        x = (*own_look)[0];
        z = (*own_look)[2];
    }
    const double inv = 1.0 / std::sqrt(x * x + z * z);
    // A direction with no horizontal part makes inv infinite, so there is no heading.
    if (!std::isfinite(inv)) return std::nullopt;
    x *= inv;
    z *= inv;
    if (x == 0.0 && z == 0.0) return std::nullopt;
    return std::array<double, 2>{x, z};
}

void apply_hud_opacity(std::span<kro_render::OverlayQuad> hud, float opacity) {
    // Full opacity, and also NaN, leaves the quads untouched. Below that, alpha is multiplied in
    // place, so two calls with 0.5 leave a quarter.
    if (!(opacity < 1.0f)) return;
    const float k = std::max(opacity, 0.0f);
    for (kro_render::OverlayQuad& q : hud)
        for (kro_render::OverlayVertex& c : q.corners) c.a *= k;
}

}  // namespace kro_game::fe
