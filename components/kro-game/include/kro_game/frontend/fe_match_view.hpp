#pragma once
// The front-end match as the host draws it: the match's world and request,
// the frame's placement values, the challenge with its pass outcomes, the
// fade and the HUD's opacity; and the small steps of the match view that
// need no GPU (challenge markers, the ring markers of a target challenge,
// the match camera's heading, the HUD's opacity).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kro_game/match/arena.hpp"
#include "kro_game/frontend/fe_match.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/overlay.hpp"
#include "kro_sim/challenge.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

// Lent by the owner for one FeHost::draw while a front-end match is on.
struct FeMatchView {
    const kro_sim::World* world = nullptr;
    const fematch::MatchSpec* request = nullptr;
    // Handed to the arena's frame placement: the blend factor between the
    // last two ticks and the match time of the frame.
    double factor = 1.0;
    double time = 0.0;
    const kro_sim::Challenge* challenge = nullptr;
    std::span<const std::uint32_t> pass_outcomes;
    float fade = 0.0f;  // FeMatch::fade
    float hud_opacity = 1.0f;
};

namespace fe {

// A challenge that shows its markers: counting down or running.
bool challenge_live(const kro_sim::Challenge* challenge);

// The arena's two rings of a ring challenge (kind 1) while it is live; none
// for any other.
std::vector<ChallengeRing> challenge_markers(const kro_sim::Challenge* challenge);

// The HUD's markers of a target challenge (kind 4) while it is live: each
// target's point and a point 3 units along the camera's right in the
// horizontal plane, projected by view_proj into the HUD's 640 x 480 space;
// a target behind the camera (clip w 0.1 or less) has none. The aimed-at
// target is drawn green, the others red.
std::vector<HudRing> target_markers(const kro_sim::Challenge* challenge, const kro_render::Mat4& view_proj,
                                    const kro_render::Vec3& right);

// normalize(cross(target - eye, up)); zero when that has no finite length.
kro_render::Vec3 camera_right(const kro_render::Camera& camera);

// The match camera's horizontal heading: the arena's own look when it has
// one, else target - eye; none when it has no finite, non-zero length.
std::optional<std::array<double, 2>> match_heading(const FrameCamera& camera,
                                                   const std::optional<kro_match::Vec3f>& own_look);

// Below 1 every corner's alpha is multiplied by max(opacity, 0).
void apply_hud_opacity(std::span<kro_render::OverlayQuad> hud, float opacity);

}  // namespace fe

}  // namespace kro_game
