#pragma once
// The match state an arena keeps per tick, and the flyer clips that the
// world's match events start: which event plays which clip on whom, and
// which side variant the other party's bearing picks.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "kro_match/flyer.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

using Vec3d = std::array<double, 3>;

// The world's moving things at one tick.
struct TickSnapshot {
    bool glimlet_shown = false;  // the Seeker game is on
    Vec3d glimlet_pos{};
    std::vector<Vec3d> player_pos;
    std::vector<Vec3d> player_facing;
    Vec3d pellock_pos{};
    std::array<Vec3d, 2> rammet_pos{};

    static TickSnapshot take(const kro_sim::World& world);
    friend bool operator==(const TickSnapshot&, const TickSnapshot&) = default;
};

using ClipStep = kro_match::ClipSpec;

// Clips for one player's Flyer: the first plays, the rest follow it.
struct ClipRequest {
    std::size_t player = 0;
    std::vector<ClipStep> steps;
    friend bool operator==(const ClipRequest&, const ClipRequest&) = default;
};

inline Vec3d vec3d(const kro_sim::Vec3& v) { return {v.x, v.y, v.z}; }

// The bearing of q from a player at p facing f, in radians: 0 straight
// ahead, positive to the right.
double bearing(const Vec3d& p, const Vec3d& f, const Vec3d& q);
// The two-way choice: the right-hand variant above 0.
inline bool right_hand(double bearing) { return bearing > 0.0; }
// The four-way sector letter: 'f', 'r', 'b' or 'l'.
char bearing_sector(double bearing);

// The requests of one event, in the order they are applied. `previous` is
// the snapshot of the tick before (where a caught Pellock came from).
std::vector<ClipRequest> event_clips(const kro_sim::Event& event, const kro_sim::World& world,
                                     const TickSnapshot& previous);

// The clip names as ["a", "b"].
std::string clip_list_text(const std::vector<ClipStep>& steps);

}  // namespace kro_game
