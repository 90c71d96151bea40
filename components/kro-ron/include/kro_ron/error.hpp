#pragma once
// The error of reading or writing RON text: a message and, for reading, the
// point or stretch of the text where it arose.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace kro_ron {

// Values may nest this many levels deep, in reading and in writing.
inline constexpr std::size_t RECURSION_LIMIT = 128;

// Line and column, both from 1; the column counts code points.
struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
    std::string message;
    // None for an error of the text as a whole (invalid UTF-8) and for
    // writing errors.
    std::optional<Position> start;
    // Set when the error covers a stretch of text that ends elsewhere.
    std::optional<Position> end;

    // "{line}:{col}: {message}", "{l}:{c}-{l}:{c}: {message}" or the bare
    // message when there is no position.
    std::string to_string() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The message of bytes that are not UTF-8.
inline constexpr const char* INVALID_UTF8 = "stream did not contain valid UTF-8";

}  // namespace kro_ron

template <>
struct fmt::formatter<kro_ron::Error> : fmt::formatter<std::string> {
    auto format(const kro_ron::Error& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
