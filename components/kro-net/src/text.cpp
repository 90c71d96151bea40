/*
 * Bounds the shared parser at 65535, so that the narrowing cast of its result loses nothing.
 */
#include "text.hpp"

#include "kro_formats/text_helpers.hpp"

namespace kro_net::text {

std::optional<std::uint16_t> plus_digits_u16(std::string_view s) {
    auto v = kro_formats::text::parse_plus_digits_word(s, 65535);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

}  // namespace kro_net::text
