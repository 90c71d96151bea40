#pragma once
// The event history as named fields: the kind codes of `Event::kind` and the
// fields each kind carries, read out of the event's packed values.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kro_sim/world.hpp"

namespace kro_sim {

enum class EventKind : std::uint8_t {
    WindUp = 0,
    Pass,
    Catch,
    ShotWindUp,
    Shot,
    BallWon,
    Goal,
    GoalCutscene,
    SpecialMove,
    TeamMove,
    SpecialTackle,
    KickOff,
    Toss,
    KickOffWindow,
    SeekerGameStart,
    Lunge,
    LungeMiss,
    Tackle,
    Whiff,
    Dodge,
    SeekerEvent,
    Summon,
    Swing,
    RammetLaunch,
    RammetHit,
    Fumble,
    Block,
};
inline constexpr std::uint8_t EVENT_KIND_COUNT = 27;

// How a ball was won (`EventFields::code` of BallWon).
inline constexpr std::uint8_t WON_BY_SAVE = 9;
inline constexpr std::uint8_t WON_BY_INTERCEPTION = 6;

// Sub-kinds of a Seeker event (`EventFields::code` of SeekerEvent).
enum class SeekerEventKind : std::uint8_t { Reach = 0, Miss, Catch, Attack, KnockedBack, Bump, Stance };

// The fields of one event; what a kind does not carry stays empty or zero.
struct EventFields {
    EventKind kind = EventKind::WindUp;
    std::optional<std::size_t> player;  // the acting player
    std::optional<std::size_t> other;   // receiver, victim
    std::optional<std::size_t> team;
    std::optional<std::size_t> hoop;
    std::uint32_t at = 0;      // Pass, Shot: arrival tick; Tackle: tick of the change
    std::uint32_t length = 0;  // ShotWindUp: wind-up ticks
    double power = 0.0;        // Shot
    // Pass: in the cone; GoalCutscene: the celebration; Tackle: at the end of
    // a lunge; RammetHit: from the front; SeekerEvent: its flag.
    bool flag = false;
    bool volley = false;     // Pass
    std::uint8_t code = 0;   // BallWon: how; Dodge: the count; SeekerEvent: sub-kind
};

// None for a kind code outside 0..26.
std::optional<EventFields> event_fields(const Event& e);

}  // namespace kro_sim
