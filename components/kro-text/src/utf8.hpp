/*
 * Words come back as views into the caller's string, which must outlive them; nothing is copied.
 */
#pragma once
// UTF-8 helpers of the font list reader, on the shared decoder: validity
// and splitting at Unicode white space.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_text::utf8 {

inline bool valid(std::string_view s) {
    return kro_formats::text::check_utf8(
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()))
        .has_value();
}

// Runs of white space yield no empty words, and blank text yields an empty list. For " ab c",
// start becomes 1, the space at 3 closes "ab", and "c" is added after the loop because no space
// closes it.
inline std::vector<std::string_view> split_white(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, len] = kro_formats::decode_utf8(s, i);
        if (kro_formats::is_unicode_space(c)) {
            if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

}  // namespace kro_text::utf8
