/*
 * Builds the defence tuning by replaying the console's records in order, so a later record for the
 * same variant replaces an earlier one and variants never mentioned keep their defaults.
 */
#include "kro_sim/defence.hpp"

#include <optional>
#include <string>

namespace kro_sim {
namespace {

// Gives the slot in the three-element tuning arrays, ignoring case; an unknown word makes the
// caller skip the record.
std::optional<std::size_t> variant_of(const std::string& word) {
    const std::string w = ascii_lower(word);
    if (w == "directfrontal") return 0;
    if (w == "blockside") return 1;
    if (w == "<null>") return 2;
    return std::nullopt;
}

}  // namespace

DefenceTuning read_defence_tuning(const Console& console) {
    DefenceTuning t;
    for (const auto& rec : console.records) {
        const std::string_view name = ENTRY_DEFS[rec.entry].name;
        std::array<double, 3>* target = nullptr;
        if (name == "AI.Defense.Select") target = &t.select;
        else if (name == "AI.Defense.Accuracy") target = &t.accuracy;
        else continue;
        if (rec.values.size() < 2 || !rec.values[1].is_number()) continue;
        const auto* word = std::get_if<std::string>(&rec.values[0].value);
        if (!word) continue;
        if (const auto v = variant_of(*word)) (*target)[*v] = *rec.values[1].as_number();
    }
    return t;
}

}  // namespace kro_sim
