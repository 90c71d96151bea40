/*
 * Holds small helpers for the simulation's records: printable enum names, a team's direction of
 * attack, the Rammet's starting place and the event log. The name functions return views of string
 * literals, which stay valid for the whole run, and give "?" for a value outside the enum.
 */
#include <bit>

#include "kro_sim/race.hpp"
#include "kro_sim/team.hpp"
#include "kro_sim/world.hpp"

namespace kro_sim {

// The switch has no default, so a compiler can warn when a new enumerator lacks a name. The other
// name functions follow the same pattern.
std::string_view name_of(Role r) {
    switch (r) {
        case Role::Keeper: return "Keeper";
        case Role::Chaser: return "Chaser";
        case Role::Beater: return "Beater";
        case Role::Seeker: return "Seeker";
    }
    return "?";
}

std::string_view name_of(RammetState s) {
    switch (s) {
        case RammetState::Idle: return "Idle";
        case RammetState::Ready: return "Ready";
        case RammetState::Summoned: return "Summoned";
        case RammetState::Flying: return "Flying";
    }
    return "?";
}

std::string_view name_of(EvadeMove m) {
    switch (m) {
        case EvadeMove::None: return "None";
        case EvadeMove::Loop: return "Loop";
        case EvadeMove::Weave: return "Weave";
        case EvadeMove::Dodge: return "Dodge";
        case EvadeMove::Spin: return "Spin";
    }
    return "?";
}

std::string_view plan::name_of(DefendSub s) {
    switch (s) {
        case DefendSub::Chase: return "Chase";
        case DefendSub::Summon: return "Summon";
        case DefendSub::Steer: return "Steer";
    }
    return "?";
}

std::string_view name_of(SeekerMode m) {
    switch (m) {
        case SeekerMode::Pick: return "Pick";
        case SeekerMode::Chase: return "Chase";
        case SeekerMode::GoForGrab: return "GoForGrab";
        case SeekerMode::Grab: return "Grab";
        case SeekerMode::Recover: return "Recover";
        case SeekerMode::Attack: return "Attack";
        case SeekerMode::KeepNear: return "KeepNear";
        case SeekerMode::Lead: return "Lead";
        case SeekerMode::Idle: return "Idle";
    }
    return "?";
}

// An override wins; otherwise team 0 attacks towards negative x and the other towards positive.
double Team::attack_dir() const {
    if (dir_override) return *dir_override;
    return index == 0 ? -1.0 : 1.0;
}

Rammet Rammet::create(double sign) {
    Rammet r;
    r.pos = {0.0, 10.0, 10.0 * sign};
    return r;
}

// Reads back a slot that was filled with the bits of a double. A slot holding a plain integer,
// such as a side index, would give a meaningless number.
double Event::value_f64(std::size_t i) const { return std::bit_cast<double>(values[i]); }

void World::push_event(std::uint8_t kind, std::uint8_t sub, std::uint8_t flag, std::span<const std::uint64_t> vals) {
    Event e;
    e.kind = kind;
    e.sub = sub;
    e.flag = flag;
    e.tick = tick;
    // Values beyond the event's capacity are dropped, and count tells readers how many slots were
    // filled.
    e.count = static_cast<std::uint8_t>(std::min(vals.size(), e.values.size()));
    for (std::size_t i = 0; i < e.count; ++i) e.values[i] = vals[i];
    events.push_back(e);
}

}  // namespace kro_sim
