#pragma once
// The match camera's fixed shots (kick-off, the swing back, the goal view)
// driven by the world's event history, and the front end's goal reaction.

#include <cstddef>
#include <cstdint>

#include "kro_match/vec.hpp"

namespace kro_sim {
struct World;
}

namespace kro_match {

struct ShotView {
    Vec3f eye{};
    Vec3f forward{0.0f, 0.0f, 1.0f};
    Vec3f up{0.0f, 1.0f, 0.0f};
    float fov = 55.0f;  // degrees
    friend bool operator==(const ShotView&, const ShotView&) = default;
};

enum class ShotKind : std::uint8_t { Follow = 0, KickOff = 1, Return = 2, GoalView = 3 };

inline constexpr std::uint32_t RETURN_TICKS = 36;

// One per match arena; main thread only.
struct Shot {
    ShotKind kind = ShotKind::Follow;
    std::uint32_t count = 0;  // ticks spent in Return
    Vec3f point{};            // what GoalView looks at
    std::size_t seen = 0;     // world events already looked at

    // Once per tick after the world has stepped; true on a kick-off event
    // or when the kick-off shot ends.
    bool update(const kro_sim::World& world);
    // The view of a frame for side 0 or 1, given the follow camera's.
    ShotView view(const kro_sim::World& world, std::size_t side, const ShotView& follow) const;
};

// The kick-off view of a side.
ShotView kick_off_view(const kro_sim::World& world, std::size_t side);
// smoothstep(min(count / 36, 1)).
float return_blend(std::uint32_t count);

enum class GoalPhase : std::uint8_t { Idle = 0, PlainGoal = 1, Waiting = 2, Reacting = 3 };

// The front end's match timer of a goal reaction; main thread only.
struct GoalReaction {
    GoalPhase phase = GoalPhase::Idle;
    std::uint32_t count = 0;
    std::size_t seen = 0;
    bool kickoff_pending = false;

    // True on the tick the reaction begins.
    bool update(const kro_sim::World& world, bool hold);
};

}  // namespace kro_match
