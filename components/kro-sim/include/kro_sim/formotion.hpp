#pragma once
// Formotions (scripted formation motions): the per-state tables the choosers
// draw from, the smoothed anchor a follower is laid out around, the slots
// and runners that run one formotion tick by tick, and the cubic segment,
// direction slerp and capped steering step the simulation shares.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_formats/formotion.hpp"
#include "kro_sim/rand.hpp"

namespace kro_sim {

using Vec3d = std::array<double, 3>;

// Formotion flag bits.
inline constexpr std::uint32_t FORMOTION_LANE_1 = 1;
inline constexpr std::uint32_t FORMOTION_LANE_2 = 2;
inline constexpr std::uint32_t FORMOTION_LANE_4 = 4;
inline constexpr std::uint32_t FORMOTION_PREFERRED = 8;
inline constexpr std::uint32_t FORMOTION_NO_FORMATION = 16;
inline constexpr std::uint32_t FORMOTION_SITUATION_32 = 32;
inline constexpr std::uint32_t FORMOTION_SITUATION_64 = 64;
inline constexpr std::uint32_t FORMOTION_DEFENCE_VARIANT = 128;

// Waypoint flag: the heading is valid.
inline constexpr std::uint32_t WAYPOINT_HEADING = 1;

// Formotion states; the table has one list for each of 0..16.
inline constexpr std::size_t FORMOTION_STATE_COUNT = 17;
inline constexpr std::size_t STATE_AI_DEFEND = 9;
inline constexpr std::size_t STATE_IDLE = 18;  // has no list
extern const std::array<std::string_view, FORMOTION_STATE_COUNT> FORMOTION_STATE_NAMES;

// One timed point of a formotion, in the file's axes (+z forward).
struct Waypoint {
    float time = 0.0f;  // fraction of the formotion's duration
    std::array<float, 3> pos{};
    std::array<float, 3> vel{};
    std::array<float, 3> heading{};
    std::uint32_t flags = 0;
    friend bool operator==(const Waypoint&, const Waypoint&) = default;
};

struct Formotion {
    std::string name;
    std::uint32_t flags = 0;
    std::int32_t timesteps = 0;  // duration in ticks at time scale 1
    std::optional<std::string> ppartner;
    std::int32_t defend = 0;
    std::int32_t lpair = 0;
    std::vector<Waypoint> waypoints;
    friend bool operator==(const Formotion&, const Formotion&) = default;
};

using FormotionRef = std::shared_ptr<const Formotion>;

// One state of a formotion database: its name and the names it offers.
struct FormotionStateList {
    std::string name;
    std::vector<std::string> formotions;
};

struct FormotionTable {
    // Index = state number; built tables hold 17 lists. A state past the
    // end counts as an empty list.
    std::vector<std::vector<FormotionRef>> lists;

    // From a database's formotions and states, both in file order.
    static FormotionTable build(std::span<const Formotion> formotions, std::span<const FormotionStateList> states);
    // From a parsed formotion database (flag words taken bit for bit).
    static FormotionTable build(const kro_formats::FormotionDb& db);

    // The list of a state, empty past the end.
    std::span<const FormotionRef> list(std::size_t state) const;
};

// A smoothed, speed-capped anchor that follows a lead point.
struct Frame {
    double cap = 0.0;  // units per second
    std::array<Vec3d, 21> pos{};  // 0 the anchor now, 1..20 smoothed copies
    std::array<Vec3d, 21> vel{};

    static Frame create(const Vec3d& pos, const Vec3d& vel, double cap);
    void push(const Vec3d& p, const Vec3d& v);
    friend bool operator==(const Frame&, const Frame&) = default;
};

// A mover handed to a slot.
struct Kinematics {
    Vec3d pos{};
    Vec3d vel{};
    bool free = false;  // may be given a move
};

// One step's result: the follower's move and the path point of this tick.
struct SlotMove {
    std::optional<Vec3d> heading;  // unit, world axes
    Vec3d pos{};
    Vec3d vel{};
    Vec3d target{};
    Vec3d target_vel{};
};

// The lead point of a slot: a position and a velocity.
using Lead = std::pair<Vec3d, Vec3d>;

// One follower running one formotion as a chain of cubic segments.
struct Slot {
    bool active = false;
    std::uint32_t side = 0;  // lane bits of a team formation slot
    std::size_t player = 0;
    std::size_t reference = 0;
    bool done = false;
    FormotionRef formotion;
    std::size_t waypoint = 0;  // ends the current segment; counts past the last
    std::int32_t tick = 0;
    std::int32_t seg_start = 0;
    std::int32_t seg_end = 0;
    std::int32_t n = 0;
    Vec3d a{};  // scale per local axis
    Vec3d b{};  // extra scale per unit of forward distance
    std::pair<Vec3d, Vec3d> start{};  // local, relative to the anchor
    std::pair<Vec3d, Vec3d> end{};
    std::optional<Frame> frame;
    Vec3d trail{};

    // Starts the formotion laid out in orientation (c, s). Without a frame
    // nothing changes; a formotion without waypoints is dropped after the
    // counters and start are reset.
    void start_formotion(double c, double s, FormotionRef f, const Kinematics& me, double time_scale);
    // One tick; no move without a frame or when the follower is not free.
    std::optional<SlotMove> step(double c, double s, const std::optional<Lead>& lead, const Kinematics& me,
                                 double speed);

    // The waypoint in the slot's local axes, scaled by `a` and `b`.
    std::pair<Vec3d, Vec3d> map_waypoint(const Waypoint& w) const;

    // Formotions compare by identity.
    friend bool operator==(const Slot&, const Slot&) = default;
};

// A slot with its own speed limit and layout orientation.
struct Runner {
    Slot slot;
    double cap = 0.0;
    std::array<double, 2> turn{};  // (c, s)
    friend bool operator==(const Runner&, const Runner&) = default;
};

// A draw as an index below n: trunc(r × n / 32767) kept in 0..n-1.
std::size_t uniform_index(Rand& rand, std::size_t n);

// f64 ticks to i32 toward zero; NaN and out-of-range values give i32 min.
std::int32_t tick_conversion(double v);

FormotionRef pick_rammet_formotion(Rand& rand, const FormotionTable& table, std::size_t state, std::uint32_t mask);
FormotionRef pick_beater_formotion(Rand& rand, const FormotionTable& table, std::size_t state, std::uint32_t mask,
                                   std::int32_t defend);
FormotionRef pick_defence_formotion(Rand& rand, const FormotionTable* team_table, const FormotionTable& match_table,
                                    std::int32_t defend, bool variant);

// Position and velocity on the cubic from (p0, v0) to (p3, v3) lasting
// `duration` seconds, at fraction t.
std::pair<Vec3d, Vec3d> bezier_segment(const Vec3d& p0, const Vec3d& v0, const Vec3d& p3, const Vec3d& v3,
                                       double duration, double t);
// The unit direction a fraction t of the way from unit a to unit b.
Vec3d slerp_dir(const Vec3d& a, const Vec3d& b, double t);
// One tick toward a moving target within a speed and an acceleration limit;
// returns the new position and velocity.
std::pair<Vec3d, Vec3d> steer_toward(const Vec3d& mp, const Vec3d& mv, const Vec3d& tp, const Vec3d& tv,
                                     double speed_limit, double acc_limit);

}  // namespace kro_sim
