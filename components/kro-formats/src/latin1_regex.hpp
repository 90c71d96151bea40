#pragma once
// RE2 over the raw Latin-1 bytes of a text file: compile options, the
// Unicode-aware \s and \w of a pattern spelt as Latin-1 classes, and
// find-all with captures.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "kro_formats/text_helpers.hpp"

namespace kro_formats::latin1_regex {

inline RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
}

// The pattern with every \s and \w replaced by its Latin-1 class (Unicode
// white space, Unicode word characters); other escapes are kept.
inline std::string expand_classes(std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'w')) {
            out += '[';
            out += pattern[i + 1] == 's' ? text::LATIN1_UNICODE_SPACE_CLASS : text::LATIN1_WORD_CLASS;
            out += ']';
            ++i;
        } else if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            out += pattern.substr(i, 2);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Every non-overlapping leftmost-first match, left to right, with its N
// capture groups (index 0 is the whole match).
template <std::size_t N>
std::vector<std::array<std::string_view, N + 1>> find_all(const RE2& re, std::string_view text) {
    std::vector<std::array<std::string_view, N + 1>> out;
    std::array<re2::StringPiece, N + 1> groups{};
    std::size_t pos = 0;
    const re2::StringPiece input(text.data(), text.size());
    while (pos <= text.size() &&
           re.Match(input, pos, text.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) {
        std::array<std::string_view, N + 1> m{};
        for (std::size_t i = 0; i <= N; ++i) m[i] = std::string_view(groups[i].data(), groups[i].size());
        out.push_back(m);
        const std::size_t end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
        pos = groups[0].empty() ? end + 1 : end;
    }
    return out;
}

// Every match of `re` removed.
inline std::string remove_all(std::string_view text, const RE2& re) {
    std::string out(text);
    RE2::GlobalReplace(&out, re, "");
    return out;
}

}  // namespace kro_formats::latin1_regex
