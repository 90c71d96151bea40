#pragma once
// Small text helpers of the network readers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kro_net::text {

// An optional "+" and decimal digits whose value fits 16 bits.
std::optional<std::uint16_t> plus_digits_u16(std::string_view s);

}  // namespace kro_net::text
