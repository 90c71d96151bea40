#pragma once
// The two reading rules of the typed tuning readers.

#include <cstddef>
#include <optional>
#include <string_view>

#include "kro_sim/console.hpp"

namespace kro_sim {

// The last Number of the entry's list (0 first team, 1 second team), scanning
// from the end; nothing when the entry is unknown or holds no number.
std::optional<double> last_number(const Console& console, std::string_view name, std::size_t list = 0);

// The list's first value when it is a Number; otherwise nothing.
std::optional<double> first_number(const Console& console, std::string_view name, std::size_t list = 0);

}  // namespace kro_sim
