/*
 * Translates a raw event, whose values are known by position, into named fields. The event kind
 * selects the layout, so code that pushes an event must use the order read here. Two small helpers
 * narrow the stored values to an index or a tick, and a kind outside the known range gives no
 * result.
 */
#include "kro_sim/event_fields.hpp"

namespace kro_sim {

namespace {

// Neither helper checks i, so an event must carry at least as many values as the case for its kind
// reads.
std::size_t index(const Event& e, std::size_t i) { return static_cast<std::size_t>(e.values[i]); }
std::uint32_t tick_value(const Event& e, std::size_t i) { return static_cast<std::uint32_t>(e.values[i]); }

}  // namespace

std::optional<EventFields> event_fields(const Event& e) {
    // Must come before the cast, so that the switch sees a kind within the enum's count.
    if (e.kind >= EVENT_KIND_COUNT) return std::nullopt;
    EventFields f;
    f.kind = static_cast<EventKind>(e.kind);
    switch (f.kind) {
        case EventKind::WindUp:
        case EventKind::Catch:
        case EventKind::Lunge:
        case EventKind::LungeMiss:
        case EventKind::Whiff:
        case EventKind::Swing:
        case EventKind::Fumble:
        case EventKind::Block:
            f.player = index(e, 0);
            break;
        case EventKind::Pass:  // arrival, passer, receiver
            f.at = tick_value(e, 0);
            f.player = index(e, 1);
            f.other = index(e, 2);
            f.flag = e.sub != 0;
            // Volley comes from the event's own flag, while f.flag above comes from sub.
            f.volley = e.flag != 0;
            break;
        case EventKind::ShotWindUp:  // length, player
            f.length = tick_value(e, 0);
            f.player = index(e, 1);
            break;
        case EventKind::Shot:  // arrival, shooter, hoop, power bits
            f.at = tick_value(e, 0);
            f.player = index(e, 1);
            f.hoop = index(e, 2);
            f.power = e.value_f64(3);
            break;
        case EventKind::BallWon:
            f.player = index(e, 0);
            f.code = e.sub;
            break;
        case EventKind::Goal:
            f.team = index(e, 0);
            f.hoop = index(e, 1);
            break;
        case EventKind::GoalCutscene:  // sub 3 the celebration, 1 the crowd's
            f.team = index(e, 0);
            f.flag = e.sub == 3;
            break;
        case EventKind::SpecialMove:
        case EventKind::TeamMove:  // team, player, hoop
            f.team = index(e, 0);
            f.player = index(e, 1);
            f.hoop = index(e, 2);
            break;
        case EventKind::SpecialTackle:  // team, player, victim
            f.team = index(e, 0);
            f.player = index(e, 1);
            f.other = index(e, 2);
            break;
        case EventKind::KickOff:
        case EventKind::RammetLaunch:
            f.team = index(e, 0);
            break;
        case EventKind::Toss:
        case EventKind::Summon:  // team, player
            f.team = index(e, 0);
            f.player = index(e, 1);
            break;
        case EventKind::KickOffWindow:
        case EventKind::SeekerGameStart:
            // These kinds carry nothing beyond the kind itself.
            break;
        case EventKind::Tackle:  // change tick, tackler, victim
            f.at = tick_value(e, 0);
            f.player = index(e, 1);
            f.other = index(e, 2);
            f.flag = e.sub != 0;
            break;
        case EventKind::Dodge:
            f.player = index(e, 0);
            f.code = e.sub;
            break;
        case EventKind::SeekerEvent:  // sub-kind, seeker (its team), flag
            // The code is the first value here, unlike BallWon and Dodge, which take it from sub.
            f.code = static_cast<std::uint8_t>(e.values[0]);
            f.team = index(e, 1);
            f.flag = e.values[2] != 0;
            break;
        case EventKind::RammetHit:  // team, victim
            f.team = index(e, 0);
            // The player is the one hit, whereas Tackle puts the tackler in player and the victim
            // in other.
            f.player = index(e, 1);
            f.flag = e.sub != 0;
            break;
    }
    // Fields a case does not set keep what EventFields starts with, so check kind before reading
    // them.
    return f;
}

}  // namespace kro_sim
