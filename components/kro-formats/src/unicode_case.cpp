// Unicode lower- and upper-casing, one character at a time.

#include <algorithm>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "unicode_case_tables.hpp"

namespace kro_formats::text {

namespace {

using unicode_case::CaseRun;
using unicode_case::CaseText;

// An entry in `texts` wins over a run covering the same character, and it can append several
// characters where a run gives just one. Both tables are binary-searched, so `texts` must be
// sorted by `code` and `runs` by `first`. A character found in neither is appended unchanged.
template <std::size_t R, std::size_t T>
void append_mapped(std::string& out, char32_t c, const std::array<CaseRun, R>& runs, const std::array<CaseText, T>& texts) {
    const auto text = std::lower_bound(texts.begin(), texts.end(), c,
                                       [](const CaseText& t, char32_t v) { return t.code < v; });
    if (text != texts.end() && text->code == c) {
        out += text->utf8;
        return;
    }
    const auto it = std::upper_bound(runs.begin(), runs.end(), c,
                                     [](char32_t v, const CaseRun& r) { return v < r.first; });
    if (it != runs.begin()) {
        const CaseRun& r = *(it - 1);
        // `upper_bound` finds the first run starting after `c`, so the run before it is the sole
        // candidate. With `first` 0x100 and `step` 2, 0x102 is shifted by `delta` while 0x101
        // stays as it is. The signed sum lets a negative `delta` lower the code point.
        if (c <= r.last && (c - r.first) % r.step == 0) c = static_cast<char32_t>(static_cast<std::int64_t>(c) + r.delta);
    }
    append_utf8(out, c);
}

template <std::size_t R, std::size_t T>
std::string map_text(std::string_view text, const std::array<CaseRun, R>& runs, const std::array<CaseText, T>& texts) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_utf8(text, i);
        // The length tells the cases apart: a genuine U+FFFD in the text decodes with length 3 and
        // takes the other branch.
        if (c == 0xFFFD && len == 1) out.push_back(text[i]);  // not UTF-8: kept as it is
        else append_mapped(out, c, runs, texts);
        i += len;
    }
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
    return map_text(utf8, unicode_case::LOWER_RUNS, unicode_case::LOWER_TEXTS);
}

std::string unicode_upper(std::string_view utf8) {
    return map_text(utf8, unicode_case::UPPER_RUNS, unicode_case::UPPER_TEXTS);
}

std::string unicode_upper_first(std::string_view utf8) {
    if (utf8.empty()) return {};
    const auto [c, len] = decode_utf8(utf8, 0);
    std::string out;
    if (c == 0xFFFD && len == 1) out.push_back(utf8[0]);
    else append_mapped(out, c, unicode_case::UPPER_RUNS, unicode_case::UPPER_TEXTS);
    // `len` is in bytes, so the rest is copied untouched from the second character on.
    out += utf8.substr(len);
    return out;
}

}  // namespace kro_formats::text
