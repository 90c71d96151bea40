/*
 * Defines the plain data one side carries between ticks, with few methods of its own. KRO_RECORD
 * expands each field list into members, a walk over them and an equality, so the list is the one
 * place to edit. Team gathers the smaller records by value: optionals stand for things that may
 * not be under way, such as a Rammet attack, and variants for states of which one holds at a time.
 * Flyers live outside, in a vector of Player, and Team::create has to run before a side's indices
 * mean anything.
 */
#pragma once
// A side of the match: its flyers' indices, its tuning and the state the
// team update keeps from tick to tick.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kro_sim/formotion.hpp"
#include "kro_sim/passing.hpp"
#include "kro_sim/record.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_sim {

struct Console;
struct Pitch;
struct HeightGraph;

enum class Role : std::uint8_t { Keeper = 0, Chaser = 1, Beater = 2, Seeker = 3 };
std::string_view name_of(Role r);

// A timed move on the cubic from (from, from_vel) at start to (to, to_vel) at end.
#define KRO_COMMAND_FIELDS(F)        \
    F(std::uint32_t, start, = 0)     \
    F(std::uint32_t, end, = 0)       \
    F(Vec3, from, {})                \
    F(Vec3, from_vel, {})            \
    F(Vec3, to, {})                  \
    F(Vec3, to_vel, {})
// The times are unsigned, so a difference taken the wrong way round wraps instead of going
// negative: 5 - 8 gives 4294967293. A default Command has start equal to end, a span of zero.
struct Command {
    // The expansion adds no constructor, so the record stays an aggregate and can be filled by
    // position; reordering the list then changes which value lands in which member.
    KRO_RECORD(Command, KRO_COMMAND_FIELDS)
};

#define KRO_PLAYER_FIELDS(F)                  \
    F(std::size_t, team, = 0)                 \
    F(Role, role, = Role::Keeper)             \
    F(Vec3, pos, {})                          \
    F(Vec3, vel, {})                          \
    F(Vec3, fwd, {})                          \
    F(Vec3, prev_vel, {})                     \
    F(std::optional<Command>, cmd, {})        \
    F(std::vector<Command>, queue, {})        \
    F(bool, present, = true)                  \
    F(std::uint32_t, knocked, = 0)
struct Player {
    KRO_RECORD(Player, KRO_PLAYER_FIELDS)
};

using VecPair = std::pair<Vec3, Vec3>;
using Lock = std::pair<std::int32_t, std::optional<std::size_t>>;
using TimedPoint = std::pair<Vec3, std::int32_t>;
using PlayerHit = std::pair<std::size_t, Vec3>;
using DefenceKind = std::pair<std::uint32_t, std::int32_t>;
using ApproachKey = std::pair<std::size_t, std::uint32_t>;

// The numbering does not follow the order of the fields in Probs: Loop is 1 here while loop_ comes
// last there, and roll has no entry here. Pair them by name, not by position.
enum class EvadeMove : std::uint8_t { None = 0, Loop, Weave, Dodge, Spin };
std::string_view name_of(EvadeMove m);

// The steering request of a side's active player for one tick.
#define KRO_CALL_FIELDS(F)                     \
    F(Vec3, stick, {})                         \
    F(std::optional<VecPair>, target, {})      \
    F(bool, holds_ball, = false)               \
    F(bool, ai, = false)                       \
    F(std::int32_t, stun, = 0)                 \
    F(double, y_target, = 0.0)                 \
    F(double, gain, = 0.0)                     \
    F(double, rope, = 0.0)
// An empty target differs from a pair of zero vectors, so test the optional and not the values.
// Team keeps the Call itself in an optional too, which lets a side have no request at all.
struct Call {
    KRO_RECORD(Call, KRO_CALL_FIELDS)
};

#define KRO_SETTLE_FIELDS(F)          \
    F(std::int32_t, settled, = -1)    \
    F(std::int32_t, chosen, = -1)     \
    F(std::int32_t, count, = 0)
// The -1 start keeps a fresh record apart from one that holds 0. Check the sign before using
// either number as an index, since -1 converted to std::size_t becomes the largest value of that
// type.
struct Settle {
    KRO_RECORD(Settle, KRO_SETTLE_FIELDS)
};

#define KRO_SHOT_PLAN_FIELDS(F)                 \
    F(std::int32_t, left, = 0)                  \
    F(std::int32_t, total, = 0)                 \
    F(std::optional<std::size_t>, hoop, {})     \
    F(double, power, = 0.0)
struct ShotPlan {
    KRO_RECORD(ShotPlan, KRO_SHOT_PLAN_FIELDS)
};

#define KRO_TEAM_TACKLE_FIELDS(F)          \
    F(std::int32_t, recharge, = 0)         \
    F(std::int32_t, stun, = 0)             \
    F(double, lunge, = 0.0)                \
    F(bool, dodging, = false)              \
    F(std::int32_t, dodge_cool, = 0)       \
    F(Vec3, acc, {})                       \
    F(Vec3, lunge_disp, {})                \
    F(Vec3, knock_back, {})
struct TeamTackle {
    KRO_RECORD(TeamTackle, KRO_TEAM_TACKLE_FIELDS)
};

// The walk passes each name just as the list spells it, so loop_ keeps its underscore in the state
// text, and renaming a field changes that text.
#define KRO_PROBS_FIELDS(F)     \
    F(double, spin, = 0.0)      \
    F(double, weave, = 0.0)     \
    F(double, dodge, = 0.0)     \
    F(double, roll, = 0.0)      \
    F(double, loop_, = 0.0)
struct Probs {
    KRO_RECORD(Probs, KRO_PROBS_FIELDS)
};

#define KRO_EVADE_FIELDS(F)                     \
    F(EvadeMove, mode, = EvadeMove::None)       \
    F(EvadeMove, prev, = EvadeMove::None)       \
    F(std::int32_t, counter, = 0)               \
    F(double, sign, = 0.0)                      \
    F(bool, behind, = false)                    \
    F(std::size_t, leg, = 0)
struct Evade {
    KRO_RECORD(Evade, KRO_EVADE_FIELDS)
};

// The ball carrier's state.
namespace carrier {
#define KRO_POSSESSION_FIELDS(F) F(std::int32_t, timer, = 0) F(bool, sub, = false)
// As the first alternative of CarrierState, this is what a default-built state holds, with timer 0
// and sub false. Team wraps the variant in an optional, so having no state remains a separate
// case.
struct Possession {
    KRO_RECORD(Possession, KRO_POSSESSION_FIELDS)
};
#define KRO_CARRIER_PASS_FIELDS(F) F(std::int32_t, timer, = 0) F(Vec3, dir, {})
struct Pass {
    KRO_RECORD(Pass, KRO_CARRIER_PASS_FIELDS)
};
struct Weave {
    KRO_UNIT_RECORD(Weave)
};
#define KRO_RAMMET_WEAVE_FIELDS(F) F(std::int32_t, n, = 0)
struct RammetWeave {
    KRO_RECORD(RammetWeave, KRO_RAMMET_WEAVE_FIELDS)
};
}  // namespace carrier
using CarrierState = std::variant<carrier::Possession, carrier::Pass, carrier::Weave, carrier::RammetWeave>;

// One side's pad for the tick.
#define KRO_INPUT_FIELDS(F)                  \
    F(Vec3, stick, {})                       \
    F(Vec3, stick2, {})                      \
    F(Vec3, raw, {})                         \
    F(bool, action_pressed, = false)         \
    F(bool, action_held, = false)            \
    F(bool, shoot_pressed, = false)          \
    F(bool, shoot_held, = false)             \
    F(bool, special, = false)                \
    F(bool, boost_pressed, = false)          \
    F(bool, boost_held, = false)             \
    F(bool, dodge_pressed, = false)          \
    F(bool, special_pressed, = false)        \
    F(bool, special_held, = false)           \
    F(bool, combo_left_pressed, = false)     \
    F(bool, combo_left_held, = false)        \
    F(bool, combo_right_pressed, = false)    \
    F(bool, combo_right_held, = false)       \
    F(bool, uber_pressed, = false)
// Nothing here ties a pressed flag to the held flag beside it, nor special to special_pressed and
// special_held, so whoever fills the record has to set each one.
struct Input {
    KRO_RECORD(Input, KRO_INPUT_FIELDS)
};

// The human side's plan.
namespace plan {
#define KRO_THROW_FIELDS(F)                 \
    F(bool, shot, = false)                  \
    F(bool, began_as_shot, = false)         \
    F(std::int32_t, count, = 0)             \
    F(std::int32_t, after, = 0)             \
    F(Vec3, dir, {})                        \
    F(bool, started, = false)               \
    F(bool, in_cone, = false)               \
    F(bool, done, = false)                  \
    F(std::uint8_t, combo, = 0)
struct Throw {
    KRO_RECORD(Throw, KRO_THROW_FIELDS)
};
struct Carry {
    KRO_UNIT_RECORD(Carry)
};
// The attack's throw: printed "Throw(Throw { .. })".
struct Throwing {
    Throw value;
    // Written out by hand because KRO_RECORD would use the struct's own name, Throwing. Without
    // that macro there is no for_each_field either, so code that walks records has to reach the
    // throw through value.
    static constexpr std::string_view TYPE_NAME = "Throw";
    friend bool operator==(const Throwing&, const Throwing&) = default;
};
using AttackSub = std::variant<Carry, Throwing>;
enum class DefendSub : std::uint8_t { Chase = 0, Summon, Steer };
std::string_view name_of(DefendSub s);

#define KRO_ATTACK_FIELDS(F) F(AttackSub, sub, {}) F(bool, armed, = false)
// First alternative of TeamPlan, with Carry first in its own sub: a default plan is an attack that
// carries, with armed false.
struct Attack {
    KRO_RECORD(Attack, KRO_ATTACK_FIELDS)
};
#define KRO_DEFEND_FIELDS(F) F(DefendSub, sub, = DefendSub::Chase)
struct Defend {
    KRO_RECORD(Defend, KRO_DEFEND_FIELDS)
};
struct Loose {
    KRO_UNIT_RECORD(Loose)
};
}  // namespace plan
using TeamPlan = std::variant<plan::Attack, plan::Defend, plan::Loose>;

// A side's Rammet attack.
#define KRO_MOVE_FIELDS(F)                   \
    F(std::size_t, summoner, = 0)            \
    F(std::int32_t, tick, = 0)               \
    F(bool, flying, = false)                 \
    F(VecPair, from, {})                     \
    F(double, ramp, = 0.0)                   \
    F(std::int32_t, since, = 0)              \
    F(std::int32_t, guided, = 0)             \
    F(std::int32_t, guided_total, = 0)       \
    F(VecPair, launch, {})                   \
    F(bool, human, = false)                  \
    F(bool, ai_homing, = false)
// rammet_flight.hpp includes this header, so including it here would form a circle; Move's methods
// take both types by reference, for which declarations suffice.
struct RammetFlightTuning;
struct RammetTarget;
// The flight methods take the Rammet's position and velocity by const reference, so new values
// come back only in the returned pair and the caller has to store them. The methods are not const,
// so a call may also change this record and is not a query to repeat freely.
struct Move {
    KRO_RECORD(Move, KRO_MOVE_FIELDS)

    // The flight steps (rammet_flight.hpp): the launch at a target
    // (position, velocity) or along the summoner's flight, the computer's
    // steering direction, and one tick of flight.
    std::pair<Vec3, Vec3> launch_flight(const Vec3& rammet_pos, const Vec3& summoner_vel, const Vec3& summoner_fwd,
                                        const std::optional<std::pair<Vec3, Vec3>>& target, bool challenge);
    std::pair<Vec3, bool> homing_dir(const Vec3& rammet_pos, const Vec3& rammet_vel, const RammetTarget& target);
    std::pair<Vec3, Vec3> step(const RammetFlightTuning& tuning, const Vec3& rammet_pos, const Vec3& rammet_vel,
                               const RammetTarget& target, const Vec3& steer, bool steered);
};

#define KRO_SPECIAL_RUN_FIELDS(F)        \
    F(std::int32_t, left, = 0)           \
    F(std::int32_t, near, = 0)           \
    F(std::int32_t, latch, = 0)          \
    F(bool, lunged, = false)             \
    F(bool, ai, = false)
// near is a macro in the Windows headers; if one of them came first, the preprocessor would drop
// the name from the list and the field would not compile. Approach has a field of that name too.
struct SpecialRun {
    KRO_RECORD(SpecialRun, KRO_SPECIAL_RUN_FIELDS)
};

#define KRO_APPROACH_FIELDS(F)                    \
    F(std::int32_t, phase, = 0)                   \
    F(std::size_t, kind, = 0)                     \
    F(bool, run, = false)                         \
    F(std::int32_t, near, = 0)                    \
    F(std::optional<Runner>, runner, {})          \
    F(std::optional<ApproachKey>, key, {})
// An empty key is unequal to every filled one, so a first comparison with a new key counts as a
// change. Filled keys match only if both halves do: (3, 7) and (3, 8) differ.
struct Approach {
    KRO_RECORD(Approach, KRO_APPROACH_FIELDS)
};

using HistoryEntries = std::array<VecPair, 24>;
#define KRO_HISTORY_FIELDS(F)              \
    F(HistoryEntries, entries, {})         \
    F(std::size_t, head, = 0)
// All 24 entries exist from the start and there is no count of written ones, so the record alone
// cannot tell an untouched entry from a written default pair. Indices must stay within 0 to 23, as
// the array's operator[] need not check them.
struct History {
    KRO_RECORD(History, KRO_HISTORY_FIELDS)
};

using Indices3 = std::array<std::size_t, 3>;
using Indices2 = std::array<std::size_t, 2>;
using BeaterModes = std::array<std::uint8_t, 2>;
using BeaterRunners = std::array<Runner, 2>;

// A field type may not contain a bare comma, since the preprocessor splits macro arguments there:
// std::array<std::size_t, 3> would arrive as two arguments, the second taken for the name. Such
// types therefore go through aliases like Indices3 and Lock. Defaults may contain commas, as the
// variadic tail takes them.
#define KRO_TEAM_FIELDS(F)                                   \
    F(std::size_t, index, = 0)                               \
    F(std::size_t, keeper, = 0)                              \
    F(Indices3, chasers, {})                                 \
    F(Indices2, beaters, {})                                 \
    F(std::size_t, seeker, = 0)                              \
    F(PassAi, ai, {})                                        \
    F(PassPlan, plan, {})                                    \
    F(double, pass_cone, = 0.0)                              \
    F(double, other_team_catch_mod, = 0.0)                   \
    F(double, this_team_catch_mod, = 0.0)                    \
    F(double, chaser_speed, = 0.0)                           \
    F(double, keeper_speed, = 0.0)                           \
    F(float, shooting_skill, = 0.0f)                         \
    F(std::int32_t, keeper_mode, = 0)                        \
    F(std::int32_t, combo_chain, = 0)                        \
    F(double, pass_increment, = 0.0)                         \
    F(double, combo_bar_multiplier, = 0.0)                   \
    F(Lock, lock, {})                                        \
    F(std::optional<std::size_t>, receiver, {})              \
    F(Vec3, target, {})                                      \
    F(std::int32_t, flight, = 0)                             \
    F(bool, in_cone, = false)                                \
    F(std::optional<std::size_t>, pass_target, {})           \
    F(std::optional<CarrierState>, state, {})                \
    F(ShotPlan, shot, {})                                    \
    F(Settle, settle, {})                                    \
    F(std::optional<TimedPoint>, keeper_cmd, {})             \
    F(std::optional<std::uint32_t>, keeper_run, {})          \
    F(std::optional<TimedPoint>, guard_cmd, {})              \
    F(std::optional<double>, dir_override, {})               \
    F(TeamTackle, tackle, {})                                \
    F(double, lunge_cone, = 0.0)                             \
    F(std::optional<std::size_t>, active, {})                \
    F(std::int32_t, press, = 0)                              \
    F(Evade, evade, {})                                      \
    F(Probs, evade_probs, {})                                \
    F(std::optional<Call>, call, {})                         \
    F(std::int32_t, score, = 0)                              \
    F(bool, human, = false)                                  \
    F(Input, input, {})                                      \
    F(std::optional<TeamPlan>, human_state, {})              \
    F(std::int32_t, boost_hold, = 0)                         \
    F(std::optional<Move>, rammet, {})                       \
    F(BeaterModes, beater_modes, {})                         \
    F(BeaterRunners, beater_runners, {})                     \
    F(std::int32_t, block_count, = 0)                        \
    F(VecPair, block_point, {})                              \
    F(std::optional<PlayerHit>, hit, {})                     \
    F(std::optional<DefenceKind>, defence, {})               \
    F(std::int32_t, rammet_hits, = 0)                        \
    F(std::uint32_t, special_moves, = 0)                     \
    F(double, uber_penalty, = 0.0)                           \
    F(double, special_shoot_weight, = 0.0)                   \
    F(double, uber_weight, = 0.0)                            \
    F(std::int32_t, c1, = 0)                                 \
    F(std::optional<SpecialRun>, special_tackle, {})         \
    F(Approach, approach, {})                                \
    F(History, history, {})                                  \
    F(double, tweak_ai_def, = 0.0)
// Flyers are held as indices and not pointers, which matters because create appends to the vector:
// growth can move the players and would leave earlier pointers dangling. The indices default to 0,
// which is also a real index, so a Team built without create names player 0 for every position.
struct Team {
    // Equality covers the whole list, reals included and compared exactly. A new field type needs
    // an operator== of its own, or the one defaulted here is deleted.
    KRO_RECORD(Team, KRO_TEAM_FIELDS)

    // Appends the side's seven flyers to `players` and builds the side.
    static Team create(const Pitch& pitch, const HeightGraph& graph, std::vector<Player>& players,
                       const Console& console, std::size_t side);

    // The side's attack direction along x.
    double attack_dir() const;
};

}  // namespace kro_sim
