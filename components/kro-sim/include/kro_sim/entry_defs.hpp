#pragma once
// The fixed table of tuning entries every console is built from.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kro_sim {

// The kind of one value of an entry.
enum class ValueKind : std::uint8_t { Int = 0, Float = 1, Bool = 2, Word = 3, Str = 4, Enum = 5 };

// Whom a set affects.
enum class EntryScope : std::uint8_t { Global = 0, PerTeam = 1, Ignored = 2 };

std::string_view to_string(ValueKind kind);
std::string_view to_string(EntryScope scope);

struct EntryDef {
    std::string_view name;             // unique ignoring ASCII case
    std::span<const ValueKind> kinds;  // empty for commands and free-form entries
    EntryScope scope = EntryScope::Global;
    bool recorded = false;             // sets are kept as records; no default
    double default_first = 0.0;
    double default_second = 0.0;
};

// 681 rows in the order of their names compared ignoring ASCII case; an
// entry's index is its row number.
extern const std::array<EntryDef, 681> ENTRY_DEFS;

}  // namespace kro_sim
