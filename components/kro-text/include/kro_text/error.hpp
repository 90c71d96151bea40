#pragma once
// The error of reading a font list or a font file: one line of text.

#include <string>

#include <fmt/format.h>

namespace kro_text {

struct FontError {
    std::string message;
    std::string to_string() const { return message; }
    friend bool operator==(const FontError&, const FontError&) = default;
};

}  // namespace kro_text

template <>
struct fmt::formatter<kro_text::FontError> : fmt::formatter<std::string> {
    auto format(const kro_text::FontError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.message, ctx);
    }
};
