/*
 * Parses semantic versions and version requirements, orders versions and tests them against
 * requirements. The parsing helpers each take a view of the remaining text, consume a prefix and
 * hand back the rest, or an error message naming the part that was being read. Version::parse and
 * comparator() chain these helpers, and VersionReq::parse runs comparator() once for each piece
 * between commas. Matching goes from VersionReq::matches through Comparator::matches to the
 * matches_ functions, which share compare_pre with the ordering of versions.
 */
#include "kro_packs/semver.hpp"

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_ron/text.hpp"

namespace kro_packs::semver {

namespace {

// The part being read, carried through the parser so that an error can name it through part_name.
enum class Part : std::uint8_t { Major, Minor, Patch, Pre, Build };

const char* part_name(Part p) {
    switch (p) {
    case Part::Major: return "major version number";
    case Part::Minor: return "minor version number";
    case Part::Patch: return "patch version number";
    case Part::Pre: return "pre-release identifier";
    case Part::Build: return "build metadata";
    }
    return "";
}

// The first character of text between apostrophes, escaped like a
// character literal.
std::string quoted_char(std::string_view text) {
    // The callers have made sure that text isn't empty, so there is a character to decode at
    // offset 0.
    auto [c, len] = kro_formats::decode_utf8(text, 0);
    (void)len;
    switch (c) {
    case U'\0': return "'\\0'";
    case U'\t': return "'\\t'";
    case U'\r': return "'\\r'";
    case U'\n': return "'\\n'";
    case U'\'': return "'\\''";
    case U'\\': return "'\\\\'";
    default: break;
    }
    if (c < 0x20 || c == 0x7f || (c > 0x7f && kro_ron::is_escaped_as_unicode(c))) {
        return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
    }
    std::string out = "'";
    kro_ron::append_utf8(out, c);
    out += '\'';
    return out;
}

std::string unexpected_end(Part p) {
    return fmt::format("unexpected end of input while parsing {}", part_name(p));
}
std::string unexpected_char(Part p, std::string_view at) {
    return fmt::format("unexpected character {} while parsing {}", quoted_char(at), part_name(p));
}
std::string unexpected_char_after(Part p, std::string_view at) {
    return fmt::format("unexpected character {} after {}", quoted_char(at), part_name(p));
}
std::string leading_zero(Part p) { return fmt::format("invalid leading zero in {}", part_name(p)); }
std::string overflow(Part p) {
    return fmt::format("value of {} exceeds the greatest 64-bit unsigned number", part_name(p));
}
std::string empty_segment(Part p) {
    return fmt::format("empty identifier segment in {}", part_name(p));
}
constexpr const char* EMPTY = "empty string, expected a semantic version";
constexpr const char* AFTER_WILDCARD = "unexpected character after wildcard in version req";

using Step = std::expected<std::string_view, std::string>;

// Reads decimal digits at the start of text and returns the value with the rest. It stops at the
// first character that isn't a digit and leaves judging that one to the caller.
std::expected<std::pair<std::uint64_t, std::string_view>, std::string> number(std::string_view text,
                                                                              Part p) {
    std::size_t len = 0;
    std::uint64_t value = 0;
    while (len < text.size() && text[len] >= '0' && text[len] <= '9') {
        // A value still at zero after at least one digit means the number began with 0. So "0"
        // passes, while "01" and "00" fail at their second digit.
        if (value == 0 && len > 0) return std::unexpected(leading_zero(p));
        const auto digit = static_cast<std::uint64_t>(text[len] - '0');
        // Tested before the multiplication, which would wrap around. With 1844674407370955161 read
        // so far a digit 5 still fits and gives the greatest value, 18446744073709551615; for a
        // digit 6 the bound drops to 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::unexpected(overflow(p));
        value = value * 10 + digit;
        ++len;
    }
    if (len > 0) return std::pair{value, text.substr(len)};
    // No digit was read: a wrong character and the end of the text get different messages.
    if (!text.empty()) return std::unexpected(unexpected_char(p, text));
    return std::unexpected(unexpected_end(p));
}

Step dot(std::string_view text, Part p) {
    if (text.starts_with('.')) return text.substr(1);
    if (!text.empty()) return std::unexpected(unexpected_char_after(p, text));
    return std::unexpected(unexpected_end(p));
}

// Returns the character as well as the rest, because the messages of VersionReq::parse quote the
// wildcard as it was written.
std::optional<std::pair<char, std::string_view>> wildcard(std::string_view text) {
    if (!text.empty() && (text[0] == '*' || text[0] == 'x' || text[0] == 'X')) {
        return std::pair{text[0], text.substr(1)};
    }
    return std::nullopt;
}

bool ident_char(char c) {
    return kro_formats::text::ascii_alnum(c) || c == '-';
}

// Dot-separated identifiers at the start of text: the identifiers and the
// rest. An identifier part that is empty where one is due is an empty
// segment; a numeric pre-release identifier may not have a leading zero.
std::expected<std::pair<std::string_view, std::string_view>, std::string> identifiers(
    std::string_view text, Part p) {
    // The count of bytes accepted so far, dots between identifiers included; each round of the
    // loop reads one identifier that starts there.
    std::size_t done = 0;
    for (;;) {
        std::size_t len = 0;
        bool nondigit = false;
        while (done + len < text.size() && ident_char(text[done + len])) {
            const char c = text[done + len];
            if (c < '0' || c > '9') nondigit = true;
            ++len;
        }
        const bool at_dot = done + len < text.size() && text[done + len] == '.';
        if (len == 0) {
            // No identifier at all isn't judged here: the empty view goes back to suffix(), which
            // turns it into an error, as for "1.0.0-".
            if (done == 0 && !at_dot) return std::pair{std::string_view{}, text};
            // Reached for a dot at the start, two dots in a row and a dot at the end: in "a." the
            // dot moved done to 2 and nothing follows.
            return std::unexpected(empty_segment(p));
        }
        // Just numeric pre-release identifiers are held to this: "-01" is refused, while "-0",
        // "-0a" and the build metadata "+01" pass. compare_pre relies on it when it ranks numbers
        // by their length.
        if (p == Part::Pre && len > 1 && !nondigit && text[done] == '0') {
            return std::unexpected(leading_zero(p));
        }
        done += len;
        if (!at_dot) return std::pair{text.substr(0, done), text.substr(done)};
        ++done;
    }
}

// "-pre" and "+build" after a complete version or comparator; part is
// updated to the last part read.
std::expected<std::string_view, std::string> suffix(std::string_view text, char mark, Part which,
                                                    std::string& out, Part& part) {
    // A missing suffix is no error: the text goes back whole, and out and part keep their values.
    if (!text.starts_with(mark)) return text;
    part = which;
    auto ids = identifiers(text.substr(1), which);
    if (!ids) return std::unexpected(ids.error());
    // A mark with nothing usable after it, as in "1.0.0-" or "1.0.0+".
    if (ids->first.empty()) return std::unexpected(empty_segment(which));
    // A copy, since the identifiers are still a view into the caller's text and the version may
    // outlive it.
    out = std::string(ids->first);
    return ids->second;
}

std::string_view trim_spaces(std::string_view text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    return text;
}

// What one comparator gives back: the comparator itself, the last part begun, which names the
// place in a missing comma message, and the unread text, a view into the input.
struct Parsed {
    Comparator comparator;
    Part part;
    std::string_view rest;
};

std::expected<Parsed, std::string> comparator(std::string_view input) {
    Comparator c;
    std::string_view text = input;
    bool default_op = false;
    // The two-character operators are tried first: ">=1" also starts with ">", and taking just
    // that would leave "=1", which number() refuses.
    if (text.starts_with(">=")) c.op = Op::GreaterEq, text.remove_prefix(2);
    else if (text.starts_with("<=")) c.op = Op::LessEq, text.remove_prefix(2);
    else if (text.starts_with('=')) c.op = Op::Exact, text.remove_prefix(1);
    else if (text.starts_with('>')) c.op = Op::Greater, text.remove_prefix(1);
    else if (text.starts_with('<')) c.op = Op::Less, text.remove_prefix(1);
    else if (text.starts_with('~')) c.op = Op::Tilde, text.remove_prefix(1);
    else if (text.starts_with('^')) c.op = Op::Caret, text.remove_prefix(1);
    else default_op = true;
    // Spaces may stand between the operator and the number, so "> 1.2" reads like ">1.2".
    text = trim_spaces(text);

    Part part = Part::Major;
    auto major = number(text, part);
    if (!major) return std::unexpected(major.error());
    c.major = major->first;
    text = major->second;

    bool has_wildcard = false;
    if (text.starts_with('.')) {
        part = Part::Minor;
        text.remove_prefix(1);
        // A wildcard leaves minor unset, which the matches_ functions treat as a part that wasn't
        // given. The operator turns into Wildcard just when none was written: "1.*" becomes
        // Wildcard, ">1.*" stays Greater.
        if (auto w = wildcard(text)) {
            has_wildcard = true;
            if (default_op) c.op = Op::Wildcard;
            text = w->second;
        } else {
            auto minor = number(text, part);
            if (!minor) return std::unexpected(minor.error());
            c.minor = minor->first;
            text = minor->second;
        }
    }
    if (text.starts_with('.')) {
        part = Part::Patch;
        text.remove_prefix(1);
        // After a wildcard minor the patch can be nothing but another wildcard: "1.*.*" is
        // accepted and "1.*.3" refused.
        if (auto w = wildcard(text)) {
            if (default_op) c.op = Op::Wildcard;
            text = w->second;
        } else if (has_wildcard) {
            return std::unexpected(AFTER_WILDCARD);
        } else {
            auto patch = number(text, part);
            if (!patch) return std::unexpected(patch.error());
            c.patch = patch->first;
            text = patch->second;
        }
    }
    // Suffixes are read just after a full version. In "1.2-beta" the text "-beta" stays unread,
    // and VersionReq::parse reports a missing comma after the minor version number.
    if (c.patch) {
        auto pre = suffix(text, '-', Part::Pre, c.pre, part);
        if (!pre) return std::unexpected(pre.error());
        // The build metadata is checked for its form and then dropped, so it has no part in
        // matching.
        std::string build;
        auto rest = suffix(*pre, '+', Part::Build, build, part);
        if (!rest) return std::unexpected(rest.error());
        text = *rest;
    }
    return Parsed{std::move(c), part, trim_spaces(text)};
}

// An empty string counts as a number here; the identifiers that identifiers() accepts are never
// empty.
bool is_number(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Parts that weren't given match any value, so "=1.2" takes 1.2.0 and 1.2.9. The pre-release must
// be equal even then: "=1.2" has none and refuses 1.2.0-rc.
bool matches_exact(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return false;
    return v.pre == c.pre;
}

// The first part that differs decides. When the comparator runs out of parts while all are equal,
// the version lies within the range named and isn't greater: ">1" refuses 1.5.0 and takes 2.0.0.
bool matches_greater(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major > c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor > *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch > *c.patch;
    return compare_pre(v.pre, c.pre) > 0;
}

// The mirror of matches_greater: "<1.2" takes 1.1.9 and refuses 1.2.0, since a missing patch means
// the whole of 1.2.
bool matches_less(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major < c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor < *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch < *c.patch;
    return compare_pre(v.pre, c.pre) < 0;
}

// Major and a given minor are fixed and the patch may grow: "~1.2.3" takes 1.2.3 and 1.2.9 but not
// 1.3.0, and "~1" takes any 1.x release. The pre-release counts just when the patch is equal or
// wasn't given.
bool matches_tilde(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
    return compare_pre(v.pre, c.pre) >= 0;
}

// The leftmost part that isn't zero must stay the same, and those after it may grow. "^1.2.3"
// takes 1.9.0 but not 2.0.0, "^0.2.3" takes 0.2.9 but not 0.3.0, and "^0.0.3" takes no other
// release than 0.0.3.
bool matches_caret(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (!c.minor) return true;
    const std::uint64_t minor = *c.minor;
    // Without a patch the same rule falls on the minor: "^1.2" takes 1.5.0, while "^0.2" takes
    // 0.2.9 and refuses 0.3.0.
    if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
    const std::uint64_t patch = *c.patch;
    if (c.major > 0) {
        if (v.minor != minor) return v.minor > minor;
        if (v.patch != patch) return v.patch > patch;
    } else if (minor > 0) {
        if (v.minor != minor) return false;
        if (v.patch != patch) return v.patch > patch;
    } else if (v.minor != minor || v.patch != patch) {
        return false;
    }
    // Reached just when all three numbers are equal, so the pre-release decides.
    return compare_pre(v.pre, c.pre) >= 0;
}

}  // namespace

// Needs all three numbers and skips no spaces, so "1.2" and " 1.2.3" are errors. The first problem
// ends the parse.
std::expected<Version, std::string> Version::parse(std::string_view text) {
    if (text.empty()) return std::unexpected(EMPTY);
    Version v;
    Part part = Part::Major;
    auto major = number(text, part);
    if (!major) return std::unexpected(major.error());
    auto rest = dot(major->second, part);
    if (!rest) return std::unexpected(rest.error());
    part = Part::Minor;
    auto minor = number(*rest, part);
    if (!minor) return std::unexpected(minor.error());
    rest = dot(minor->second, part);
    if (!rest) return std::unexpected(rest.error());
    part = Part::Patch;
    auto patch = number(*rest, part);
    if (!patch) return std::unexpected(patch.error());
    v.major = major->first;
    v.minor = minor->first;
    v.patch = patch->first;
    // The pre-release is read before the build, so a hyphen behind the plus sign belongs to the
    // build: "1.0.0+a-b" has the build "a-b" and no pre-release.
    auto after_pre = suffix(patch->second, '-', Part::Pre, v.pre, part);
    if (!after_pre) return std::unexpected(after_pre.error());
    auto after_build = suffix(*after_pre, '+', Part::Build, v.build, part);
    if (!after_build) return std::unexpected(after_build.error());
    // The suffix calls have moved part on to the last part read, so "1.0.0 " complains of a space
    // after the patch version number and "1.0.0-rc!" of one after the pre-release identifier.
    if (!after_build->empty()) return std::unexpected(unexpected_char_after(part, *after_build));
    return v;
}

// For a version that came from parse this gives back the text that was parsed, since leading zeros
// in its numbers are refused there.
std::string Version::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

// Compares dot-separated identifiers one by one. A version without a pre-release ranks above one
// with it: 1.0.0 comes after 1.0.0-rc. Callers for which empty means something else must deal with
// that first.
std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        if (a.empty() && b.empty()) return std::strong_ordering::equal;
        return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    for (;;) {
        const auto da = a.find('.');
        const auto db = b.find('.');
        const std::string_view ia = a.substr(0, da);
        const std::string_view ib = b.substr(0, db);
        const bool na = is_number(ia);
        const bool nb = is_number(ib);
        std::strong_ordering order = std::strong_ordering::equal;
        if (na && nb) {
            // No leading zeros: the longer number is the greater.
            order = ia.size() <=> ib.size();
            if (order == 0) order = ia <=> ib;
        } else if (na != nb) {
            // A numeric identifier ranks below one with letters or hyphens, so "1" comes before
            // "alpha".
            order = na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            order = ia <=> ib;
        }
        if (order != 0) return order;
        const bool more_a = da != std::string_view::npos;
        const bool more_b = db != std::string_view::npos;
        // All identifiers so far were equal and one side has ended: the side with more of them is
        // the greater, so "rc" comes before "rc.1".
        if (!more_a || !more_b) return more_a <=> more_b;
        a.remove_prefix(da + 1);
        b.remove_prefix(db + 1);
    }
}

// Versions that differ just in build metadata are ordered too, so they don't compare as equal
// here, though a requirement treats them alike.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto o = a.major <=> b.major; o != 0) return o;
    if (auto o = a.minor <=> b.minor; o != 0) return o;
    if (auto o = a.patch <=> b.patch; o != 0) return o;
    if (auto o = compare_pre(a.pre, b.pre); o != 0) return o;
    // An empty build ranks lowest, the opposite of an empty pre-release, so this is settled before
    // compare_pre is called: 1.0.0 comes before 1.0.0+1.
    if (a.build.empty() || b.build.empty()) return b.build.empty() <=> a.build.empty();
    return compare_pre(a.build, b.build);
}

bool Comparator::matches(const Version& v) const {
    switch (op) {
    case Op::Exact:
    case Op::Wildcard: return matches_exact(*this, v);
    case Op::Greater: return matches_greater(*this, v);
    // The exact match is needed beside the greater one for comparators with missing parts: ">=1.2"
    // takes 1.2.5 through matches_exact, as matches_greater refuses what lies within 1.2.
    case Op::GreaterEq: return matches_exact(*this, v) || matches_greater(*this, v);
    case Op::Less: return matches_less(*this, v);
    case Op::LessEq: return matches_exact(*this, v) || matches_less(*this, v);
    case Op::Tilde: return matches_tilde(*this, v);
    case Op::Caret: return matches_caret(*this, v);
    }
    return false;
}

// Reads comparators with commas between them, or a wildcard that stands alone. Empty input is
// neither, and fails in number() as an unexpected end.
std::expected<VersionReq, std::string> VersionReq::parse(std::string_view input) {
    std::string_view text = trim_spaces(input);
    if (auto w = wildcard(text)) {
        const std::string_view rest = trim_spaces(w->second);
        // No comparators: matches() then accepts each version without a pre-release and refuses
        // those that have one.
        if (rest.empty()) return VersionReq{};
        if (rest.starts_with(',')) {
            return std::unexpected(fmt::format(
                "wildcard req ({}) must be the only comparator in the version req", w->first));
        }
        return std::unexpected(AFTER_WILDCARD);
    }
    VersionReq req;
    for (;;) {
        auto parsed = comparator(text);
        if (!parsed) {
            // A lone wildcard after a comma.
            if (auto w = wildcard(text)) {
                // comparator() leaves text as it was, so the failed piece can be looked at again.
                // In ">1, *" the wildcard gets its own message, while in ">1, *.2" the rest is
                // ".2" and the message of comparator() stands.
                const std::string_view rest = trim_spaces(w->second);
                if (rest.empty() || rest.starts_with(',')) {
                    return std::unexpected(fmt::format(
                        "wildcard req ({}) must be the only comparator in the version req",
                        w->first));
                }
            }
            return std::unexpected(parsed.error());
        }
        req.comparators.push_back(std::move(parsed->comparator));
        if (parsed->rest.empty()) return req;
        if (!parsed->rest.starts_with(',')) {
            return std::unexpected(fmt::format("expected comma after {}, found {}",
                                               part_name(parsed->part), quoted_char(parsed->rest)));
        }
        // Tested after the comma was seen, so a list of exactly MAX_COMPARATORS has returned by
        // now and just the start of one more is refused.
        if (req.comparators.size() == MAX_COMPARATORS) {
            return std::unexpected("excessive number of version comparators");
        }
        // After a comma at the end nothing is left, and the next round fails with an unexpected
        // end.
        text = trim_spaces(parsed->rest.substr(1));
    }
}

// Each comparator must accept the version. A pre-release must also be asked for by a comparator
// with the same three numbers and a pre-release of its own: ">=1.0.0-rc.1" takes 1.0.0-rc.2 but
// refuses 1.1.0-rc.1, though that one is greater.
bool VersionReq::matches(const Version& v) const {
    for (const Comparator& c : comparators) {
        if (!c.matches(v)) return false;
    }
    if (v.pre.empty()) return true;
    for (const Comparator& c : comparators) {
        // A minor or patch that wasn't given is an empty optional and equals no number, so just
        // full comparators can let a pre-release in.
        if (c.major == v.major && c.minor == v.minor && c.patch == v.patch && !c.pre.empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace kro_packs::semver
