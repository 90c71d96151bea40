#pragma once
// Numbers from outside (tuning scripts, stadium files) checked where they
// enter the world: values that are not finite or lie far beyond anything a
// match uses are neutralised once, at construction, never inside the tick.
// Every other value passes unchanged, bit for bit.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_sim/console.hpp"
#include "kro_sim/pitch.hpp"
#include "kro_sim/spline.hpp"

namespace kro_formats {
struct FormotionDb;
}

namespace kro_sim {

// Beyond this magnitude a tuning value is absurd.
inline constexpr double TUNING_LIMIT = 1e15;
// Height map samples are relative to the goal height (1.0).
inline constexpr double HEIGHT_SAMPLE_LIMIT = 1000.0;
// Stadium coordinates (formotion waypoints, race path points).
inline constexpr double STADIUM_LIMIT = 1e4;

// The values of one tuning entry with which the world stays finite and its
// timers end (both ends included).
struct EntryRange {
    double lo = -TUNING_LIMIT;
    double hi = TUNING_LIMIT;
};

struct NamedRange {
    std::string_view entry;  // as the catalogue writes it
    EntryRange range;
};

// The entries the match needs inside a narrower range than ±TUNING_LIMIT.
std::span<const NamedRange> narrowed_ranges();

// The range of the entry of that name (as the catalogue writes it): its
// narrowed range, else ±TUNING_LIMIT.
EntryRange entry_range(std::string_view entry);

// Every Number of the console outside its entry's range (so every value that
// is not finite or lies beyond ±TUNING_LIMIT) is undone: a recorded entry
// drops the bad sets and keeps what it held before, another entry gets its
// default back; so does an acceleration above the top speed. One note per
// entry changed.
std::vector<std::string> guard_console(Console& console);

// Non-finite samples become 1.0 (the flat height), others are clamped into
// ±HEIGHT_SAMPLE_LIMIT. One note for the maps when any changed.
std::vector<std::string> guard_height_maps(std::vector<HeightMap>& maps);

// Points with a value that is not finite or beyond ±STADIUM_LIMIT are
// dropped; a quaternion of no length becomes the identity; a scale that is
// not positive or absurd becomes 1.
std::vector<std::string> guard_race_path(RacePath& path);

// Waypoint times, positions, velocities and headings: non-finite values
// become 0, others are clamped into ±STADIUM_LIMIT.
std::vector<std::string> guard_formotions(kro_formats::FormotionDb& db);

// Each note as one line "kro_sim: NOTE" on standard error.
void report(std::span<const std::string> notes);

}  // namespace kro_sim
