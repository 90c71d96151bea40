#pragma once
// A challenge: a timed exercise played in a match world. Its owner keeps it
// beside the world, starts it once and steps it once a tick after
// World::step; stepping returns the tick's events for the HUD and sound.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kro_sim/vec3.hpp"

namespace kro_sim {

struct World;

enum class ChallengeState : std::uint8_t { Ready = 0, Countdown, Running, Complete, Failed };

struct ChallengeEvent {
    enum class Kind : std::uint8_t {
        CountdownWarning = 0,  // value: 3, 2, 1, then 0 for "go"
        Warning,               // one second of the last twenty has passed
        RingGreen,             // value: ring index
        RingFail,              // value: ring index
        RingsBorn,
        TargetHit,             // value: target index
        Pass,                  // count before the attempt; outcome 1 missed, 2 poor, 3 good
        Done,
        TimedOut,
    };
    Kind kind = Kind::Done;
    std::int64_t value = 0;
    std::uint32_t count = 0;
    std::uint32_t outcome = 0;
    friend bool operator==(const ChallengeEvent&, const ChallengeEvent&) = default;
};

using Rgba = std::array<double, 4>;

struct Wander {
    Vec3 dir{1.0, 0.0, 0.0};
    double rate = 0.0;
    // Turns the direction back toward the centre once p leaves the ellipse
    // of half-axes 20 (x) and 10 (z).
    void steer(const Vec3& p);
};

// The five targets' offsets from the centre.
inline constexpr std::array<Vec3, 5> TARGET_OFFSETS = {
    {{16, 22, -8}, {106, 35, 4}, {40, 24, 22}, {-47, 20, 16}, {-98, 8, -44}}};

struct Challenge {
    std::uint32_t kind = 0;
    ChallengeState state = ChallengeState::Ready;
    std::int32_t tick = 0;
    std::uint32_t count = 0;
    bool never_end = false;
    std::size_t seen = 0;
    // Rings (kind 1).
    std::array<Vec3, 2> ring_pos{};
    std::size_t active_ring = 0;
    double beat = 0.0;
    std::array<Rgba, 2> ring_colour{};
    std::array<Rgba, 2> ring_colour_target{};
    std::array<double, 2> ring_size{1.0, 1.0};
    std::array<double, 2> ring_size_target{1.0, 1.0};
    std::array<double, 2> ring_size_step{0.1, 0.1};
    double pulse = 1.0;
    std::uint32_t greens = 0;
    std::uint32_t yellows = 0;
    std::uint32_t misses = 0;
    std::uint32_t ring_flags = 0;
    std::uint32_t fail_bits = 0;
    bool held = true;
    double step_red_down = 0.1;
    double step_green_down = 0.1;
    double step_yellow_down = 0.1;
    double step_yellow_up = 0.1;
    double step_green_up = 0.1;
    Wander wander;
    // Targets (kind 4).
    Vec3 centre;
    std::array<bool, 5> hit{};
    bool was_flying = false;
    bool hit_this_throw = false;
    std::optional<std::size_t> aim;
    std::optional<std::size_t> nearest;
    std::uint32_t target_misses = 0;
    // Kind 6.
    std::uint32_t slow_goals = 0;

    static Challenge create(std::uint32_t kind);
    void start(World& w);
    std::vector<ChallengeEvent> step(World& w);
    float elapsed_secs() const;

    // The time limit in ticks and the count that completes the kind; none
    // for a kind without them.
    static std::optional<std::int32_t> limit(std::uint32_t kind);
    static std::optional<std::uint32_t> needed(std::uint32_t kind);
};

inline constexpr Rgba RING_GREEN = {0.5, 1.0, 0.375, 0.5};
inline constexpr Rgba RING_YELLOW = {1.375, 1.0, 0.0, 0.5};
inline constexpr Rgba RING_RED = {1.9, 0.25, 0.225, 0.5};

}  // namespace kro_sim
