/*
 * Strips Unicode white space from either end of UTF-8 text without allocating: the results are
 * views into the caller's string, so that string must outlive them. Both directions rest on one
 * matcher for a white-space character at the start of a view; the end is trimmed by offering that
 * matcher ever longer tails.
 */
#include "kro_launcher/store/unicode_space.hpp"

namespace kro_launcher {

namespace {

// The length of the Unicode white-space character at the start, 0 if none.
std::size_t space_at_start(std::string_view t) {
    if (t.empty()) return 0;
    const auto b = static_cast<unsigned char>(t[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    static constexpr std::string_view MULTI[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                                 "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto m : MULTI)
        if (t.starts_with(m)) return m.size();
    if (t.size() >= 3 && b == 0xE2 && static_cast<unsigned char>(t[1]) == 0x80 &&
        static_cast<unsigned char>(t[2]) >= 0x80 && static_cast<unsigned char>(t[2]) <= 0x8A)
        return 3;
    return 0;
}

std::size_t space_at_end(std::string_view t) {
    // A tail counts only when the match fills it: "\xC2\xA0" is found at n = 2, as its last byte
    // alone matches nothing. Three bytes is the longest match there is.
    for (std::size_t n = 1; n <= 3 && n <= t.size(); ++n)
        if (space_at_start(t.substr(t.size() - n)) == n) return n;
    return 0;
}

}  // namespace

std::string_view trim_unicode_end(std::string_view s) {
    while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

std::string_view trim_unicode_start(std::string_view s, std::size_t* removed) {
    // Counts bytes, not characters: a space followed by "\xC2\xA0" gives 3.
    std::size_t total = 0;
    while (std::size_t n = space_at_start(s)) {
        s.remove_prefix(n);
        total += n;
    }
    if (removed) *removed = total;
    return s;
}

std::string_view trim_unicode(std::string_view s) { return trim_unicode_start(trim_unicode_end(s)); }

}  // namespace kro_launcher
