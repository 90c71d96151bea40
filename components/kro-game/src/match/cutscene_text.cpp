/*
 * Splits UTF-8 script text into views of the caller's string and parses trimmed numbers, for the
 * cutscene player.
 */
#include "match/cutscene_text.hpp"

#include <cstdint>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_game::cutscene::text {

std::vector<std::string_view> split_space_comma(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t piece = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, n] = kro_formats::decode_utf8(s, i);
        if (c == ',' || kro_formats::is_unicode_space(c)) {
            out.push_back(s.substr(piece, i - piece));
            // The next piece starts after the whole separator, which may be several bytes long;
            // two separators in a row give an empty piece.
            piece = i + n;
        }
        i += n;
    }
    out.push_back(s.substr(piece));
    return out;
}

std::optional<double> number(std::string_view s) { return kro_formats::text::parse_f64_word(kro_formats::trim_unicode_space(s)); }

}  // namespace kro_game::cutscene::text
