#pragma once
// The online match set-up that the host sends to the joiner.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kro_ron/error.hpp"

namespace kro_records {

struct Setup {
    std::array<std::string, 2> teams;  // the host plays the first
    std::string stadium;
    std::uint32_t seed = 0;
    double momentum = 0.0;  // 15.0 with momentum on, 0.0 off
    friend bool operator==(const Setup&, const Setup&) = default;
};

// One compact line, no line end.
std::expected<std::string, kro_ron::Error> setup_to_ron(const Setup& setup);
// All four fields required.
std::expected<Setup, kro_ron::Error> setup_from_ron(std::string_view text);
// The host's set-up message body; the error as text (the UTF-8 check's or
// the reading error's).
std::expected<Setup, std::string> read_host_setup(std::span<const std::uint8_t> body);

}  // namespace kro_records
