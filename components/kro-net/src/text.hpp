#pragma once
// Small text helpers of the network readers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kro_net::text {

// Unicode white space removed at both ends.
std::string_view trim(std::string_view s);
// An optional "+" and decimal digits whose value fits 16 bits.
std::optional<std::uint16_t> plus_digits_u16(std::string_view s);
// The bytes as UTF-8, each bad sequence replaced by U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);
std::string ascii_lower(std::string_view s);

}  // namespace kro_net::text
