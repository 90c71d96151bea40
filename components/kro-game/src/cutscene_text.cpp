/*
 * Splits and trims cutscene text and reads numbers from it, treating Unicode white space as a
 * separator. Both trim and the splitter walk the text by code point, so a multi-byte space is
 * dropped whole. The pieces are views into the caller's text, which must outlive them.
 */
#include "cutscene_text.hpp"

#include <cstdint>

#include "kro_formats/text_helpers.hpp"

namespace kro_game::cutscene::text {

namespace {

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at i and its length; a stray byte reads as itself.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    // The leading bits give the length: C3 A9 has n = 2, and 3 << 6 | 0x29 makes U+00E9. A
    // sequence cut off by the end falls back to one byte.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) n = 1;
    if (n == 1) return {b, 1};
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<std::uint8_t>(s[i + k]);
        if ((cont >> 6) != 2) return {b, 1};
        c = c << 6 | (cont & 0x3F);
    }
    return {c, n};
}

}  // namespace

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const auto [c, n] = decode(s, start);
        if (!is_space(c)) break;
        start += n;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        const auto [c, n] = decode(s, i);
        i += n;
        if (!is_space(c)) end = i;
    }
    return s.substr(start, end - start);
}

std::vector<std::string_view> split_space_comma(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t piece = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, n] = decode(s, i);
        if (c == ',' || is_space(c)) {
            // Neighbouring separators are not merged: "a, b" gives "a", "" and "b", and empty text
            // gives one empty piece.
            out.push_back(s.substr(piece, i - piece));
            piece = i + n;
        }
        i += n;
    }
    out.push_back(s.substr(piece));
    return out;
}

std::optional<double> number(std::string_view s) { return kro_formats::text::parse_f64_word(trim(s)); }

}  // namespace kro_game::cutscene::text
