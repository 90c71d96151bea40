#pragma once
// Writer of spline files (".qsp").

#include <array>
#include <cstdint>
#include <vector>

#include "kro_formats/qsp.hpp"

namespace kro_testkit {

// A valid file: header, spline table, the names (UTF-8 names written back
// as Latin-1 bytes), then each spline's record and points in order.
std::vector<std::uint8_t> write_qsp(const kro_formats::SplineFile& file);

// A point of eight floats, as the race path reads it.
kro_formats::SplinePoint qsp_point(const std::array<float, 8>& values);

}  // namespace kro_testkit
