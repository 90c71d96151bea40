#pragma once
// The computer side's decisions inside a team update: the ball carrier, its
// passes and shots, the evasion of defenders, the active chaser's defence,
// tackles and the defensive approach.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <variant>

#include "kro_sim/team.hpp"
#include "kro_sim/vec3.hpp"

namespace kro_sim {

struct World;
struct Hoop;
struct Rand;

inline constexpr std::uint32_t DEFENCE_CHASE = 0;
inline constexpr std::uint32_t DEFENCE_SPECIAL_TACKLE = 1;
inline constexpr std::uint32_t DEFENCE_RAMMET_ATTACK = 2;

// ---- common geometry ----

// Whether p lies inside the side's attacked-goal circle.
bool in_attacked_goal(const World& w, std::size_t team, const Vec3& p);
// Whether p lies inside the side's own-goal circle.
bool in_own_goal(const World& w, std::size_t team, const Vec3& p);
// Whether p lies inside the central ellipse of the pitch.
bool in_central_ellipse(const World& w, const Vec3& p);
// A player's Command from his present position and velocity, starting now
// and ending `ticks` later.
void command(World& w, std::size_t player, const Vec3& to, const Vec3& to_vel, std::uint32_t ticks);

// ---- defence choice ----

// One draw: chase, special tackle or Rammet attack for a defending side.
std::uint32_t defence_choice(World& w, std::size_t team);

// ---- active chaser ----

std::optional<std::pair<std::size_t, double>> nearest_chaser(const World& w, std::size_t team, const Vec3& point,
                                                             std::optional<std::size_t> exclude);
std::optional<std::size_t> choose_active(const World& w, std::size_t team);
Call chase_call(const World& w, std::size_t player, const Vec3& stick);
std::pair<Vec3, bool> press_stick(std::int32_t count, const Vec3& from, const Vec3& to);
TimedPoint guard_point(World& w, std::size_t team, std::size_t player);
// Calls off the side's Rammet attack.
void call_off_rammet(World& w, std::size_t team);

// ---- guard and block ----

struct GuardView {
    Vec3 pos;
    Vec3 vel;
    Vec3 holder_vel;
    bool held = false;
};
struct BlockView {
    Vec3 attacker_past_vel;
    Vec3 blocker_pos;
    Vec3 blocker_vel;
    Vec3 attacker_pos;
    double dir = 0.0;
};
struct GuardHoop {
    std::size_t index = 0;
    Vec3 pos;
};
std::pair<std::size_t, Vec3> choose_guard_hoop(std::span<const GuardHoop> hoops, const GuardView& view,
                                               std::int32_t mode, double own_dir, double other_dir, double hoop_x);
struct BlockSteer {
    Vec3 stick;
    bool close = false;
    bool ahead = false;
};
BlockSteer block_steer(const BlockView& view, double accuracy, double start_side);

// ---- tackles ----

struct TackleInput {
    Vec3 pos;
    Vec3 fwd;
    Vec3 stick;
    Vec3 holder_pos;
    Vec3 holder_vel;
    double lunge_cone = 0.0;
    bool dodging = false;
};
namespace tackle {
struct Busy {
    friend bool operator==(const Busy&, const Busy&) = default;
};
struct Strike {
    std::int32_t ticks = 0;
    Vec3 aim;
    friend bool operator==(const Strike&, const Strike&) = default;
};
struct Shove {
    std::int32_t ticks = 0;
    friend bool operator==(const Shove&, const Shove&) = default;
};
struct Lunge {
    friend bool operator==(const Lunge&, const Lunge&) = default;
};
}  // namespace tackle
using TackleDecision = std::variant<tackle::Busy, tackle::Strike, tackle::Shove, tackle::Lunge>;

TackleDecision tackle_decision(TeamTackle& tackle, const TackleInput& input);
void tackle_step(World& w, std::size_t team, std::size_t player, const Vec3& stick, bool lunge_now);
void tackle_hit(World& w, std::size_t tackler, std::size_t victim, const Vec3& aim, std::int32_t ticks, bool lunged);

// ---- passes and shots ----

std::int32_t wind_up(World& w, std::size_t team, std::size_t thrower, double seconds, const Vec3& dir);
void release_pass(World& w, std::size_t team, std::size_t thrower, bool volley, bool combo, double power);
void consider_shot(World& w, std::size_t team, std::size_t carrier);
void shoot(World& w, std::size_t team, std::size_t shooter);
// The special shot: scores at once; true when it was made.
bool special_shot(World& w, std::size_t team, std::size_t shooter);
void aim_at(World& w, std::size_t team, std::size_t player);

// ---- evasion ----

struct EvadeInput {
    double dir = 0.0;
    Vec3 pos;
    Vec3 vel;
    Vec3 fwd;
    Vec3 threat_pos;
    Vec3 threat_vel;
    double hoop_x = 0.0;
    bool in_zone = false;
    bool dodge_ready = false;
};
struct EvadeOutput {
    Vec3 stick;
    bool special = false;
    std::uint8_t kind = 9;
};
EvadeOutput evade_choice(Evade& evade, Rand& rand, const Probs& probs, const EvadeInput& input);
Vec3 avoid(const Vec3& stick, const EvadeInput& input);
void special_move(World& w, std::size_t team, std::size_t player, std::uint8_t kind);

// ---- ball carrier ----

CarrierState choose_pass(World& w, std::size_t team, std::size_t holder);
Call carrier_call(World& w, std::size_t player, const Vec3& stick, bool cruise, bool ai_kick);
// One tick of a computer side's carrier P.
void carrier_step(World& w, std::size_t team, std::size_t player);

}  // namespace kro_sim

namespace kro_sim {

// The defence bookkeeping of a computer side after its carrier step.
void defence_step(World& w, std::size_t team);
// The active chaser and his action for a computer side.
void active_chaser_step(World& w, std::size_t team);

// The defensive approach on the opposing carrier A by the active player D;
// true when it decided D's tick.
bool approach_step(World& w, std::size_t team, std::size_t active, std::size_t attacker);
void block_step(World& w, std::size_t team, std::size_t active, std::size_t attacker, Approach& approach);

}  // namespace kro_sim
