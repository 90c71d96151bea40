#pragma once
// The records of the Seekers' race: the Glimlet, the two Seekers with their
// pads and distances, the computer Seekers' memory and the race's events.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kro_sim/formotion.hpp"
#include "kro_sim/record.hpp"
#include "kro_sim/spline.hpp"

namespace kro_sim {

struct SeekerTuning;
struct CatchRules;

enum class SeekerMode : std::uint8_t { Pick = 0, Chase, GoForGrab, Grab, Recover, Attack, KeepNear, Lead, Idle };
std::string_view name_of(SeekerMode m);

#define KRO_DISTANCES_FIELDS(F) \
    F(double, glimlet, = 0.0)   \
    F(double, opponent, = 0.0)  \
    F(double, lead, = 0.0)      \
    F(double, lead_change, = 0.0) \
    F(double, own, = 0.0)       \
    F(double, opp, = 0.0)
struct Distances {
    KRO_RECORD(Distances, KRO_DISTANCES_FIELDS)
};

using Stick2 = std::array<double, 2>;

#define KRO_SEEKER_PAD_FIELDS(F)   \
    F(Stick2, stick, {})           \
    F(bool, boost_held, = false)   \
    F(bool, boost_pressed, = false) \
    F(bool, grab_held, = false)
struct SeekerPad {
    KRO_RECORD(SeekerPad, KRO_SEEKER_PAD_FIELDS)
};

#define KRO_SEEKER_FIELDS(F)               \
    F(bool, ai, = false)                   \
    F(double, param, = 0.0)                \
    F(Vec3d, pos, {})                      \
    F(Vec3d, vel, {})                      \
    F(Vec3d, heading, {})                  \
    F(double, offset, = 0.0)               \
    F(Vec3d, up, {})                       \
    F(std::int32_t, intro, = 0)            \
    F(SeekerMode, mode, = SeekerMode::Pick) \
    F(Distances, dist, {})                 \
    F(bool, opp_nearer, = false)           \
    F(double, level, = 0.0)                \
    F(double, shown, = 0.0)                \
    F(bool, boosting, = false)             \
    F(bool, wants_boost, = false)          \
    F(bool, more_boost, = false)           \
    F(double, speed, = 0.0)                \
    F(double, target, = 0.0)               \
    F(bool, boost_wait, = false)           \
    F(double, boost_wait_t, = 0.0)         \
    F(bool, grab_allowed, = false)         \
    F(bool, bumped, = false)               \
    F(bool, hit, = false)                  \
    F(double, hit_t, = 0.0)                \
    F(double, defense_t, = 0.0)            \
    F(double, ignore_t, = 0.0)             \
    F(Stick2, stick, {})                   \
    F(std::int32_t, tackle, = 0)           \
    F(bool, tackle_landed, = false)        \
    F(SeekerPad, pad, {})                  \
    F(double, turn, = 0.0)                 \
    F(std::int32_t, grab, = 0)             \
    F(bool, stance, = false)
struct Seeker {
    KRO_RECORD(Seeker, KRO_SEEKER_FIELDS)
};

#define KRO_GLIMLET_FIELDS(F) \
    F(double, param, = 0.0)   \
    F(Vec3d, pos, {})         \
    F(Vec3d, vel, {})         \
    F(Vec3d, facing, {})      \
    F(double, pace, = 0.0)
struct Glimlet {
    KRO_RECORD(Glimlet, KRO_GLIMLET_FIELDS)

    // On the path at the start of its first level stretch.
    static Glimlet create(const RacePath& path, const CatchRules& rules);
};

#define KRO_BRAIN_FIELDS(F)              \
    F(std::int32_t, timer, = 0)          \
    F(double, keep_distance, = 0.0)      \
    F(bool, keep_flag, = false)          \
    F(double, always, = 0.0)             \
    F(double, last_stick, = 0.0)         \
    F(std::int32_t, stick_hold, = 0)     \
    F(std::int32_t, grab_ticks, = 0)
struct Brain {
    KRO_RECORD(Brain, KRO_BRAIN_FIELDS)
};

struct RaceEvent {
    enum class Kind : std::uint8_t { GrabBegun = 0, GrabMissed, Caught, TackleBegun, Tackled, Bumped, Stance };
    Kind kind = Kind::Bumped;
    std::size_t seeker = 0;  // not used by Bumped
    bool flag = false;       // GrabBegun: may succeed; Stance: in stance
    friend bool operator==(const RaceEvent&, const RaceEvent&) = default;
};

struct Race {
    std::optional<std::size_t> winner;
    RacePath path;
    std::vector<RaceEvent> events;  // this tick's, moved out by the world
    std::array<Brain, 2> brains{};
    std::array<Seeker, 2> seekers{};
    Glimlet glimlet;
    double clock = 0.0;
    std::int32_t glimlet_ticks = 0;

    // Both Seekers behind the Glimlet in their intro; ai[i] when Seeker i is
    // computer-driven.
    static Race create(RacePath path, const SeekerTuning& t, std::array<bool, 2> ai);
    // The Glimlet's pace and flight; nothing once there is a winner.
    void step_glimlet(const SeekerTuning& t);
    // One Seeker's tick (side 0 or 1), drawing from the generator state.
    void step_seeker(std::size_t side, std::uint32_t& rand, const SeekerTuning& t);
    // The contact test between the Seekers, pushing touching ones apart.
    void bump();
    // One catch attempt; true when the Seeker caught the Glimlet.
    bool try_catch(std::size_t side, const SeekerTuning& t);
    // Starts a tackle unless one runs.
    void start_tackle(std::size_t side);
};

// Seconds as ticks: × 24 truncated; not-a-number or out of range gives the
// smallest i32.
std::int32_t race_ticks(double seconds);

}  // namespace kro_sim
