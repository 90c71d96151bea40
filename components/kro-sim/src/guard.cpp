#include "kro_sim/guard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "kro_formats/formotion.hpp"

namespace kro_sim {
namespace {

bool absurd(double v, double limit) { return !std::isfinite(v) || std::fabs(v) > limit; }

// Entries whose value divides or scales a motion: zero or less would stop or
// reverse every flyer, so such a value is undone like a non-finite one.
constexpr std::string_view POSITIVE[] = {"Handling.MaxSpeed", "SeekerGame.TrailWidth"};

bool bad_value(std::string_view entry, const ConsoleValue& v) {
    const auto n = v.as_number();
    if (!n) return false;
    if (absurd(*n, TUNING_LIMIT)) return true;
    for (const std::string_view p : POSITIVE)
        if (p == entry && !(*n > 0.0)) return true;
    return false;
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

}  // namespace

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
    for (const std::string& n : notes) fmt::print(stderr, "kro_sim: {}\n", n);
}

}  // namespace kro_sim
