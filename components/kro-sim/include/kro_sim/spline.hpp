#pragma once
// The race path: the closed chain of oriented points through the stadium
// that the Seekers follow, and its lookups at integer and real parameters.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/qsp.hpp"

namespace kro_sim {

struct PathPoint {
    std::array<double, 4> rot{};  // quaternion x, y, z, w
    std::array<double, 3> pos{};  // before scaling
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// Rows: the side, up and forward axes.
using Mat3 = std::array<std::array<double, 3>, 3>;

struct RacePathError {
    enum class Kind : std::uint8_t { NoPoints, NoTrack };
    Kind kind = Kind::NoPoints;
    std::string to_string() const;
    friend bool operator==(const RacePathError&, const RacePathError&) = default;
};

struct RacePath {
    std::vector<PathPoint> points;  // never empty for a path from create()
    double scale = 1.0;
    bool closed = true;

    // From a track's points, eight floats each (quaternion, position, one
    // unused value). A track without points is refused.
    static std::expected<RacePath, RacePathError> create(std::span<const std::array<float, 8>> track, double scale);
    // From the first track of a parsed path file (its words read as floats).
    static std::expected<RacePath, RacePathError> create(const kro_formats::SplineFile& file, double scale);

    // The point of an index; negative indices wrap once, indices past the
    // end wrap on a closed path. A path without points stops the program.
    const PathPoint& point(std::int64_t i) const;
    std::array<double, 3> pos_at(double x) const;
    Mat3 frame_at(double x) const;
    // The position at x and the first one ahead of it that differs.
    std::pair<std::array<double, 3>, std::array<double, 3>> pos_pair(double x) const;
    // offset plus the first index of the first level stretch at least
    // offset points long (or of the best shorter one).
    double level_start(double offset, double tol) const;
};

std::array<double, 4> quat_slerp(const std::array<double, 4>& a, const std::array<double, 4>& b, double t);

}  // namespace kro_sim

template <>
struct fmt::formatter<kro_sim::RacePathError> : fmt::formatter<std::string> {
    auto format(const kro_sim::RacePathError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
