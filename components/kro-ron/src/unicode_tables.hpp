#pragma once
// Code point range tables generated from the Unicode 17.0 data
// (scripts/gen_unicode_tables.mjs writes unicode_tables.cpp).

#include <algorithm>
#include <cstdint>
#include <span>

namespace kro_ron::detail {

struct CodeRange {
    char32_t first;
    char32_t last;
};

std::span<const CodeRange> xid_start_ranges();
std::span<const CodeRange> xid_continue_ranges();
// Characters written as "\u{...}" inside strings (besides the seven
// two-character escapes): controls, format, private use, unassigned,
// separators but the space, Grapheme_Extend, Default_Ignorable_Code_Point.
std::span<const CodeRange> escaped_ranges();

inline bool in_ranges(std::span<const CodeRange> ranges, char32_t c) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace kro_ron::detail
