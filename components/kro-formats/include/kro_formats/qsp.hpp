#pragma once
// Spline files (".qsp"): named runs of 32-byte points, such as a stadium's
// race path.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// Eight 32-bit words in file order (the race path reads them as floats).
struct SplinePoint {
    std::array<std::uint32_t, 8> words{};
    friend bool operator==(const SplinePoint&, const SplinePoint&) = default;
};

struct Spline {
    std::string name;  // ASCII
    std::vector<SplinePoint> points;
    friend bool operator==(const Spline&, const Spline&) = default;
};

struct SplineFile {
    std::vector<Spline> splines;  // table order
    std::uint32_t word12 = 0;

    static Result<SplineFile> parse(Bytes data);
    friend bool operator==(const SplineFile&, const SplineFile&) = default;
};

}  // namespace kro_formats
