#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) and version
// requirements (comparators joined by commas), with the parser's messages.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro_packs::semver {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated identifiers, empty when none
    std::string build;  // dot-separated identifiers, empty when none

    // The whole text, nothing before or after.
    static std::expected<Version, std::string> parse(std::string_view text);
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
};

// Precedence: numbers, then pre-release (a version without one is greater),
// then build metadata as a final tie-break.
std::strong_ordering operator<=>(const Version& a, const Version& b);
// Pre-release precedence alone: empty is greatest; identifiers compare
// numerically when both are numbers, numbers before words, words by bytes.
std::strong_ordering compare_pre(std::string_view a, std::string_view b);

enum class Op : std::uint8_t { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

struct Comparator {
    Op op = Op::Caret;
    std::uint64_t major = 0;
    std::optional<std::uint64_t> minor;
    std::optional<std::uint64_t> patch;
    std::string pre;

    bool matches(const Version& v) const;
    friend bool operator==(const Comparator&, const Comparator&) = default;
};

// At most this many comparators in one requirement.
inline constexpr std::size_t MAX_COMPARATORS = 32;

struct VersionReq {
    // Empty for the lone wildcard, which accepts every version.
    std::vector<Comparator> comparators;

    static std::expected<VersionReq, std::string> parse(std::string_view text);
    // Every comparator matches; a pre-release version also needs a
    // comparator with a pre-release on the same major.minor.patch.
    bool matches(const Version& v) const;

    friend bool operator==(const VersionReq&, const VersionReq&) = default;
};

}  // namespace kro_packs::semver
