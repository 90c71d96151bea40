#include "kro_sim/guard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "kro_formats/formotion.hpp"
#include "kro_os/print.hpp"

namespace kro_sim {
namespace {

bool absurd(double v, double limit) { return !std::isfinite(v) || std::fabs(v) > limit; }

// Classes of values by what they mean to the match.
// Seconds that become a timer in ticks: at most a minute either way.
constexpr EntryRange SECONDS{-60.0, 60.0};
// Ticks of a timer: at most a minute either way.
constexpr EntryRange TICKS{-1440.0, 1440.0};
// A factor on a speed: from standing still to ten times as fast.
constexpr EntryRange SPEED_FACTOR{0.0, 10.0};
// A share of the way toward a target, or a damping, per tick.
constexpr EntryRange SHARE{0.0, 1.0};
// Heights and lengths in world units (the pitch is 225 long).
constexpr EntryRange HEIGHT{-1000.0, 1000.0};
constexpr EntryRange LENGTH{0.0, 1000.0};
// A speed or an acceleration in world units per second.
constexpr EntryRange SPEED{-10000.0, 10000.0};
// A speed, width or scale something is divided by or scaled with: positive,
// and not so small that what it scales collapses to a point.
constexpr EntryRange TOP_SPEED{1.0, 10000.0};
constexpr EntryRange WIDTH{1e-3, 1000.0};
constexpr EntryRange SCALE{1e-3, 1000.0};
// A bound that must not be negative.
constexpr EntryRange NOT_NEGATIVE{0.0, TUNING_LIMIT};

// Entries whose values the match needs inside a narrower range than the
// general bound, in the order of their names.
constexpr NamedRange RANGES[] = {
    {"Handling.Acceleration", {0.0, 10000.0}},
    {"Handling.MaxSpeed", TOP_SPEED},
    {"HeightGraph.HeightGraphMaxHeight", HEIGHT},
    {"Passing.PassAI.WindUpBase", TICKS},
    {"Passing.PassHelp.Lead", LENGTH},
    {"Passing.PassHelp.MaxDistance", LENGTH},
    {"Pitch.GoalHeight", HEIGHT},
    {"Pitch.HeightMapHeight", HEIGHT},
    {"Pitch.ScaleGoals", {1e-2, 100.0}},
    {"Rammet.SummonPeriod", TICKS},
    {"SeekerGame.AI.AimPointBrake", SPEED_FACTOR},
    {"SeekerGame.AI.AimPointSpeedBoost", SPEED_FACTOR},
    {"SeekerGame.AI.AlwaysChaseGlimletAfterTime", SECONDS},
    {"SeekerGame.AI.AttackRefresh", SECONDS},
    {"SeekerGame.AI.ChaseGlimletRefresh", SECONDS},
    {"SeekerGame.AI.ChaseGlimletSpeedBonus", SPEED_FACTOR},
    {"SeekerGame.AI.DefenseRefresh", SECONDS},
    {"SeekerGame.AI.HitPenaltyTime", SECONDS},
    {"SeekerGame.AI.HitSpeedPenalty", SPEED_FACTOR},
    {"SeekerGame.AI.IgnorePlayerMovePenalty", SECONDS},
    {"SeekerGame.AI.InitialSpeed", SPEED_FACTOR},
    {"SeekerGame.AI.MissedGlimletRecovery", SECONDS},
    {"SeekerGame.AI.MissedGlimletSpeedPenalty", SPEED_FACTOR},
    {"SeekerGame.AI.NearPlayerRefresh", SECONDS},
    {"SeekerGame.AI.OpponentBoostLeadingPenalty", SPEED_FACTOR},
    {"SeekerGame.AI.OpponentBoostTrailingPenalty", SPEED_FACTOR},
    {"SeekerGame.AI.PlayerDropBackSpeedAdjust", SPEED_FACTOR},
    {"SeekerGame.AI.PlayerOvertakeSpeedAdjust", SPEED_FACTOR},
    {"SeekerGame.AI.SpeedChangeRate", SHARE},
    {"SeekerGame.AI.TimeUntilBoost", SECONDS},
    {"SeekerGame.GlimletSpeedModifier", SPEED_FACTOR},
    {"SeekerGame.HitByOpponentSpeedPenlty", SPEED_FACTOR},
    {"SeekerGame.InputMod", SPEED_FACTOR},
    {"SeekerGame.LateralVel", SPEED},
    {"SeekerGame.PlayerHeadingBias", NOT_NEGATIVE},
    {"SeekerGame.Spline.SplineBaseSpeed", SCALE},
    {"SeekerGame.TrailWidth", WIDTH},
    {"SeekerGame.VelDamping", SHARE},
};

bool bad_value(std::string_view entry, const ConsoleValue& v) {
    const auto n = v.as_number();
    if (!n) return false;
    const EntryRange r = entry_range(entry);
    return !(*n >= r.lo && *n <= r.hi);
}

std::string first_bad(std::string_view entry, const std::vector<ConsoleValue>& values) {
    for (const ConsoleValue& v : values)
        if (bad_value(entry, v)) return fmt::format("{}", *v.as_number());
    return {};
}

// x clamped into ±limit, 0 when not finite; counts the values changed.
template <typename F>
F bounded(F x, double limit, std::size_t& changed) {
    if (!std::isfinite(x)) {
        ++changed;
        return F(0);
    }
    const F lim = static_cast<F>(limit);
    if (x > lim || x < -lim) {
        ++changed;
        return std::clamp(x, -lim, lim);
    }
    return x;
}

// Flight under a call damps a flyer's speed by 1 - Acceleration / MaxSpeed
// each tick: an acceleration above the top speed would make it swing and grow
// without end. Such an acceleration gets its default back (1, never above the
// smallest top speed allowed).
void guard_acceleration(Console& console, std::vector<std::string>& notes) {
    const auto a = console.find("Handling.Acceleration");
    const auto m = console.find("Handling.MaxSpeed");
    if (!a || !m || *a >= console.entries.size() || *m >= console.entries.size()) return;
    const EntryDef& def = ENTRY_DEFS[*a];
    std::string was;
    for (std::size_t l = 0; l < 2; ++l) {
        auto& list = console.entries[*a].lists[l];
        const auto& top = console.entries[*m].lists[l];
        const auto acc = list.empty() ? std::nullopt : list.front().as_number();
        const auto max = top.empty() ? std::nullopt : top.front().as_number();
        if (!acc || !max || *acc <= *max) continue;
        if (was.empty()) was = fmt::format("{} {} is more than Handling.MaxSpeed {}", def.name, *acc, *max);
        list.front() = ConsoleValue::number(l == 0 ? def.default_first : def.default_second);
    }
    if (!was.empty()) notes.push_back(was + ": the default is kept");
}

}  // namespace

std::span<const NamedRange> narrowed_ranges() { return RANGES; }

EntryRange entry_range(std::string_view entry) {
    for (const NamedRange& r : RANGES)
        if (r.entry == entry) return r.range;
    return {};
}

std::vector<std::string> guard_console(Console& console) {
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < console.entries.size() && i < ENTRY_DEFS.size(); ++i) {
        const EntryDef& def = ENTRY_DEFS[i];
        ConsoleEntry& entry = console.entries[i];
        std::string was;
        if (def.recorded) {
            auto& recs = console.records;
            for (const ConsoleRecord& r : recs)
                if (r.entry == i && was.empty()) was = first_bad(def.name, r.values);
            for (const auto& list : entry.lists)
                if (was.empty()) was = first_bad(def.name, list);
            if (was.empty()) continue;
            std::erase_if(recs, [&](const ConsoleRecord& r) { return r.entry == i && !first_bad(def.name, r.values).empty(); });
            // The lists as the remaining sets left them.
            entry.lists = {};
            for (const ConsoleRecord& r : recs) {
                if (r.entry != i || r.values.empty()) continue;
                if (def.scope == EntryScope::Global) entry.lists = {r.values, r.values};
                else entry.lists[r.team] = r.values;
            }
            notes.push_back(fmt::format("{} {} is out of range: that set is ignored", def.name, was));
            continue;
        }
        const double defaults[2] = {def.default_first, def.default_second};
        for (std::size_t l = 0; l < 2; ++l)
            for (ConsoleValue& v : entry.lists[l])
                if (bad_value(def.name, v)) {
                    if (was.empty()) was = fmt::format("{}", *v.as_number());
                    v = ConsoleValue::number(defaults[l]);
                }
        if (!was.empty()) notes.push_back(fmt::format("{} {} is out of range: the default is kept", def.name, was));
    }
    guard_acceleration(console, notes);
    return notes;
}

std::vector<std::string> guard_height_maps(std::vector<HeightMap>& maps) {
    std::size_t changed = 0;
    for (HeightMap& m : maps)
        for (double& h : m) {
            if (!std::isfinite(h)) {
                h = 1.0;
                ++changed;
            } else if (std::fabs(h) > HEIGHT_SAMPLE_LIMIT) {
                h = std::clamp(h, -HEIGHT_SAMPLE_LIMIT, HEIGHT_SAMPLE_LIMIT);
                ++changed;
            }
        }
    if (!changed) return {};
    return {fmt::format("height maps: {} samples out of range replaced", changed)};
}

std::vector<std::string> guard_race_path(RacePath& path) {
    // A point with a value that is not finite or absurd is dropped: the path
    // runs on from its neighbours.
    const auto bad = [](const PathPoint& p) {
        for (const double q : p.rot)
            if (absurd(q, STADIUM_LIMIT)) return true;
        for (const double x : p.pos)
            if (absurd(x, STADIUM_LIMIT)) return true;
        return false;
    };
    const std::size_t dropped = std::erase_if(path.points, bad);
    std::size_t changed = 0;
    for (PathPoint& p : path.points)
        if (!((p.rot[0] * p.rot[0] + p.rot[1] * p.rot[1]) + (p.rot[2] * p.rot[2] + p.rot[3] * p.rot[3]) > 0.0)) {
            p.rot = {0.0, 0.0, 0.0, 1.0};  // no turn at all
            ++changed;
        }
    if (absurd(path.scale, STADIUM_LIMIT) || !(path.scale > 0.0)) {
        path.scale = 1.0;
        ++changed;
    }
    std::vector<std::string> notes;
    if (dropped) notes.push_back(fmt::format("race path: {} points out of range dropped", dropped));
    if (changed) notes.push_back(fmt::format("race path: {} values out of range replaced", changed));
    return notes;
}

std::vector<std::string> guard_formotions(kro_formats::FormotionDb& db) {
    std::size_t changed = 0;
    for (kro_formats::Formotion& f : db.formotions)
        for (kro_formats::Waypoint& w : f.waypoints) {
            w.time = bounded(w.time, STADIUM_LIMIT, changed);
            for (float& x : w.pos) x = bounded(x, STADIUM_LIMIT, changed);
            for (float& x : w.vel) x = bounded(x, STADIUM_LIMIT, changed);
            for (float& x : w.heading) x = bounded(x, STADIUM_LIMIT, changed);
        }
    if (!changed) return {};
    return {fmt::format("formotions: {} waypoint values out of range replaced", changed)};
}

void report(std::span<const std::string> notes) {
    for (const std::string& n : notes) kro_os::print::err("kro_sim: {}", n);
}

}  // namespace kro_sim
