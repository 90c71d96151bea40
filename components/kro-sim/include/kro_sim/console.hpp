#pragma once
// The tuning console: the store of every named tuning value a match is built
// from, filled by console scripts and single sets, read-only afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_sim/entry_defs.hpp"

namespace kro_sim {

// One value: a Number (Int and Bool words too, Bool as 0.0 or 1.0) or the
// Text of a Word, Str or Enum word.
struct ConsoleValue {
    std::variant<double, std::string> value;

    static ConsoleValue number(double v) { return {v}; }
    static ConsoleValue text(std::string v) { return {std::move(v)}; }
    bool is_number() const { return std::holds_alternative<double>(value); }
    // The number, or nothing for a Text.
    std::optional<double> as_number() const {
        if (const double* d = std::get_if<double>(&value)) return *d;
        return std::nullopt;
    }
    friend bool operator==(const ConsoleValue&, const ConsoleValue&) = default;
};

// The state of one entry: the first team's and the second team's values.
struct ConsoleEntry {
    std::array<std::vector<ConsoleValue>, 2> lists;
};

// One accepted set of a recorded entry.
struct ConsoleRecord {
    std::size_t entry = 0;
    std::size_t team = 0;  // 0 when the console's team was 0, else 1
    std::vector<ConsoleValue> values;
    friend bool operator==(const ConsoleRecord&, const ConsoleRecord&) = default;
};

struct ConsoleError {
    struct NoSuchEntry {
        std::string name;  // as passed in
    };
    struct WrongKind {
        std::string entry;  // the table's name
        std::string word;
        ValueKind kind = ValueKind::Word;
    };
    std::variant<NoSuchEntry, WrongKind> value;

    std::string to_string() const;
    friend bool operator==(const ConsoleError& a, const ConsoleError& b);
};

// A wildcard entry: its lower-cased name split at "." and its index.
struct ConsolePattern {
    std::vector<std::string> segments;
    std::size_t entry = 0;
};

struct Console {
    std::vector<ConsolePattern> patterns;
    std::vector<ConsoleEntry> entries;  // one per row of ENTRY_DEFS
    std::vector<ConsoleRecord> records;
    std::unordered_map<std::string, std::size_t> index;  // lower-cased name of every non-wildcard entry
    std::size_t team = 0;

    // A console filled with the table's defaults.
    static Console create();

    // Applies every line of a ".cli" file; returns the errors of the lines
    // that failed, in line order. Failing lines change nothing.
    std::vector<ConsoleError> run_script(std::span<const std::uint8_t> bytes);
    std::vector<ConsoleError> run_script(std::string_view text);

    // Sets an entry from the value text of one line.
    std::expected<void, ConsoleError> set(std::string_view name, std::string_view value);

    // The index of the entry a name denotes (ASCII case ignored, wildcards
    // matched segment by segment).
    std::optional<std::size_t> find(std::string_view name) const;

    // The first (second false) or second team's values of the entry, or an
    // empty list when the name denotes none.
    const std::vector<ConsoleValue>& get(std::string_view name, bool second) const;
};

// The words of a value text: white space separates words outside double
// quotes; a quote toggles quoting, is dropped and starts a word.
std::vector<std::string> split_words(std::string_view text);

// Parses one word as a value of the kind; nothing when it does not read.
std::optional<ConsoleValue> parse_value(std::string_view word, ValueKind kind);

// ASCII letters lower-cased, every other byte kept.
using kro_formats::text::ascii_lower;

}  // namespace kro_sim

template <>
struct fmt::formatter<kro_sim::ConsoleError> : fmt::formatter<std::string> {
    auto format(const kro_sim::ConsoleError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
