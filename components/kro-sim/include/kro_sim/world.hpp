#pragma once
// The match world: the whole deterministic state of one match, built once
// from the tuning console and the stadium's data and advanced one tick of
// 1/24 s at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kro_sim/bounds.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/formation.hpp"
#include "kro_sim/formotion.hpp"
#include "kro_sim/hoops.hpp"
#include "kro_sim/pitch.hpp"
#include "kro_sim/race.hpp"
#include "kro_sim/race_tuning.hpp"
#include "kro_sim/rand.hpp"
#include "kro_sim/record.hpp"
#include "kro_sim/spline.hpp"
#include "kro_sim/team.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_formats {
struct FormotionDb;
struct HeightMap;
struct MatchDescription;
}  // namespace kro_formats

namespace kro_sim {

enum class RammetState : std::uint8_t { Idle = 0, Ready = 1, Summoned = 2, Flying = 3 };
std::string_view name_of(RammetState s);

using Bools2 = std::array<bool, 2>;

#define KRO_KICK_OFF_FIELDS(F)                  \
    F(std::uint32_t, start, = 0)                \
    F(std::uint32_t, toss, = 0)                 \
    F(std::optional<std::size_t>, kick, {})     \
    F(Bools2, engaged, {})                      \
    F(Bools2, pushed, {})                       \
    F(bool, window, = false)
struct KickOff {
    KRO_RECORD(KickOff, KRO_KICK_OFF_FIELDS)
};

// How the Pellock flies while nobody holds it.
namespace flight {
#define KRO_FLIGHT_PASS_FIELDS(F) F(std::size_t, receiver, = 0)
struct Pass {
    KRO_RECORD(Pass, KRO_FLIGHT_PASS_FIELDS)
};
#define KRO_FLIGHT_SHOT_FIELDS(F) F(std::size_t, hoop, = 0) F(std::size_t, team, = 0)
struct Shot {
    KRO_RECORD(Shot, KRO_FLIGHT_SHOT_FIELDS)
};
#define KRO_FLIGHT_TAKE_FIELDS(F) F(std::size_t, player, = 0)
struct Take {
    KRO_RECORD(Take, KRO_FLIGHT_TAKE_FIELDS)
};
#define KRO_FLIGHT_DROP_FIELDS(F) F(std::size_t, team, = 0) F(Vec3, vel, {})
struct Drop {
    KRO_RECORD(Drop, KRO_FLIGHT_DROP_FIELDS)
};
#define KRO_FLIGHT_TACKLE_FIELDS(F) F(std::size_t, victim, = 0) F(std::size_t, tackler, = 0)
struct Tackle {
    KRO_RECORD(Tackle, KRO_FLIGHT_TACKLE_FIELDS)
};
#define KRO_FLIGHT_LOOSE_FIELDS(F) F(Vec3, vel, {})
struct Loose {
    KRO_RECORD(Loose, KRO_FLIGHT_LOOSE_FIELDS)
};
#define KRO_FLIGHT_TOSS_FIELDS(F) F(std::optional<std::size_t>, player, {})
struct Toss {
    KRO_RECORD(Toss, KRO_FLIGHT_TOSS_FIELDS)
};
}  // namespace flight
using FlightKind = std::variant<flight::Pass, flight::Shot, flight::Take, flight::Drop, flight::Tackle, flight::Loose,
                                flight::Toss>;

#define KRO_FLIGHT_FIELDS(F)                \
    F(bool, flat, = false)                  \
    F(FlightKind, kind, {})                 \
    F(std::uint32_t, start_tick, = 0)       \
    F(std::uint32_t, end_tick, = 0)         \
    F(Vec3, from, {})                       \
    F(Vec3, to, {})
struct Flight {
    KRO_RECORD(Flight, KRO_FLIGHT_FIELDS)
};

#define KRO_RAMMET_FIELDS(F)                   \
    F(Vec3, pos, {})                           \
    F(Vec3, vel, {})                           \
    F(RammetState, state, = RammetState::Idle) \
    F(Runner, runner, {})                      \
    F(std::optional<Command>, cmd, {})         \
    F(bool, idle_after, = false)               \
    F(bool, present, = true)
struct Rammet {
    KRO_RECORD(Rammet, KRO_RAMMET_FIELDS)

    // At (0, 10, 10 × sign), idle and present.
    static Rammet create(double sign);
};

using Pots = std::array<std::array<double, 4>, 2>;
using Doubles2 = std::array<double, 2>;
using Bools4 = std::array<bool, 4>;
#define KRO_POWER_BAR_FIELDS(F)     \
    F(Doubles2, main, {})           \
    F(Doubles2, total, {})          \
    F(Pots, sub, {})                \
    F(Pots, pots, {})               \
    F(Bools4, unlocked, {})         \
    F(Bools2, uber, {})             \
    F(bool, seeker_game, = false)
struct PowerBar {
    KRO_RECORD(PowerBar, KRO_POWER_BAR_FIELDS)
};

// The per-side Rammet penalty and the world-level Rammet, Beater and team
// operation values.
struct RammetTuning {
    std::array<double, 2> penalty{};
    double acc_control = 0.0;
    double drag = 0.0;
    double max_dist = 0.0;
    double block_dist = 0.0;
    double chase_weight = 0.0;
    double special_move_weight = 0.0;
    double rammet_weight = 0.0;
    std::int32_t summon_period = 0;  // ticks

    static RammetTuning create(const Console& console);
    friend bool operator==(const RammetTuning&, const RammetTuning&) = default;
};

struct Handling {
    double acceleration = 0.0;
    double max_speed = 0.0;
    double blend_heading_joy = 0.0;
    double blend_heading_vel = 0.0;
    friend bool operator==(const Handling&, const Handling&) = default;
};

// One thing that happened in a tick. The values after `tick` are the kind's
// player, side, hoop and Beater indices and tick values as integers and a
// power as the bits of an f64, in the kind's order.
struct Event {
    std::uint8_t kind = 0;
    std::uint8_t sub = 0;
    std::uint8_t flag = 0;
    std::uint32_t tick = 0;
    std::array<std::uint64_t, 4> values{};
    std::uint8_t count = 0;  // values in use

    double value_f64(std::size_t i) const;
    friend bool operator==(const Event&, const Event&) = default;
};

inline constexpr std::size_t PLAYER_COUNT = 14;

struct World {
    std::array<Team, 2> teams{};
    std::vector<Player> players;
    std::vector<bool> pickup_armed;
    std::vector<std::optional<SlotMove>> moves;
    std::vector<std::optional<VecPair>> overrides;
    std::optional<std::size_t> holder;
    std::optional<std::size_t> possession;
    std::optional<std::size_t> last_shot;
    double shot_power = 0.0;
    Vec3 ball_pos;
    Vec3 ball_vel;
    std::optional<Flight> flight;
    std::optional<KickOff> kick_off;
    std::array<Rammet, 2> rammets{};
    std::optional<std::array<FormationSide, 2>> formotions;
    std::optional<Race> race;
    std::optional<RacePath> race_path;
    std::array<double, 2> seeker_params{};
    std::optional<std::uint32_t> challenge_kind;
    std::optional<Vec3> challenge_point;
    PowerBar power_bar;
    std::array<Hoop, 6> hoops{};
    Pitch pitch;
    HeightGraph height_graph;
    std::vector<PitchBound> bounds;
    SeekerTuning seeker_tuning;
    RammetTuning rammet_tuning;
    std::array<double, 3> defence_select{};
    std::array<double, 3> defence_accuracy{};
    double goal_cs_celeb = 0.0;
    double goal_cs_crowd = 0.0;
    double pass_help_max_distance = 0.0;
    double pass_help_lead = 0.0;
    double max_speed = 0.0;
    double momentum = 0.0;
    Handling handling;
    double scale_joy_kick = 0.0;
    double scale_ai_kick = 0.0;
    std::array<double, 2> pitch_extent{225.0, 85.0};
    double goal_scale = 1.0;
    double keeper_drift = 0.0;
    float weave_angle = 0.0f;
    double challenge_dir = 1.0;
    std::int32_t defence_count = 0;
    double block_side = 0.0;
    bool special_moves_on = true;
    std::uint8_t pass_option = 1;
    bool over = false;
    bool challenge_two = false;
    std::uint8_t rammet_start_state = 1;
    bool ball_in_play = true;
    bool hoop_flag = false;
    std::vector<Event> events;
    std::uint32_t tick = 0;
    Rand rand;

    // Construction from the console alone; draws nothing.
    static World create(const Console& console, std::uint32_t seed);

    // Match set-up, in the order the set-up calls them.
    void set_height_maps(std::vector<HeightMap> maps);
    void set_race_path(RacePath path);
    void set_formotions(const kro_formats::FormotionDb& db,
                        const std::array<const kro_formats::FormotionDb*, 2>& team_dbs);
    void set_match_description(const kro_formats::MatchDescription& desc);
    void reset_for_kickoff();

    static Pots read_pot_caps(const Console& console);
    static std::array<double, 2> read_rammet_penalty(const Console& console);

    // One tick of 1/24 s.
    void step();

    // FNV-1a 64 of the state text; allocates nothing.
    std::uint64_t state_hash() const;
    // The state text itself (for inspection).
    std::string state_text() const;

    // Makes the player the Pellock's holder, with the bookkeeping of a
    // change of possession.
    void give_ball(std::size_t player);

    // The team's flyers back on their spots: mode 0 start spots, 1 and 2 the
    // two restart layouts.
    void reposition_team(std::size_t side, std::int32_t mode);
    // Both sides reset for a challenge, the Pellock to one of them.
    void restart_challenge(std::uint32_t kind, std::int32_t mode);

    // The nearest of the side's present, available chasers to a point, with
    // his squared distance; `exclude` is skipped.
    std::optional<std::pair<std::size_t, double>> nearest_chaser(std::size_t side, const Vec3& point,
                                                                  std::optional<std::size_t> exclude) const;

    // Gives the player a timed move from where he is now, ending `ticks`
    // ticks after the present one.
    void command(std::size_t player, const Vec3& to, const Vec3& to_vel, std::uint32_t ticks);

    // The team update of one side: intentions only (commands, calls, queues).
    void update_team(std::size_t team);
    // The kick-off step of a side's team update.
    void kick_off_step(std::size_t team);

    // One tick of flight under a call; changes only its result and the
    // side's tackle (knock-back applied and cleared, lunge velocity).
    struct Flown {
        Vec3 pos;
        Vec3 vel;
        Vec3 fwd;
        friend bool operator==(const Flown&, const Flown&) = default;
    };
    static Flown fly(const Handling& handling, const Vec3& pos, const Vec3& vel, const Vec3& fwd, const Call& call,
                     TeamTackle& tackle);

    // A goal by side `team` through hoop `hoop`.
    void score_goal(std::size_t team, std::size_t hoop);

    // Phases of the tick.
    void pickup_phase();
    void ball_phase();
    void move_players();
    void seeker_path_step(std::size_t side);
    void rammet_patrol();
    void rammet_commands();
    void formation_phase(const std::array<std::size_t, 2>& order);

    // Appends an event of the kind with the values after `tick`.
    void push_event(std::uint8_t kind, std::uint8_t sub, std::uint8_t flag, std::span<const std::uint64_t> values);
};

// The three maps of a heightmap file.
std::vector<HeightMap> height_maps_from(const kro_formats::HeightMap& file);

// The FNV-1a 64 hash of a text.
std::uint64_t fnv1a64(std::string_view text);
// A number as the state text prints it.
std::string number_text(double v);
std::string number_text(float v);

}  // namespace kro_sim
