#pragma once
// Which Gameplay packs were on: stored with every match line and beside
// every save.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_packs/manifest.hpp"
#include "kro_ron/error.hpp"

namespace kro_records {

// (pack id, pack version), the profile's last pack first.
using Rules = std::vector<std::pair<std::string, std::string>>;

// The Gameplay packs of the active set's list (profile order), each once,
// the last pack first.
Rules gameplay_rules(std::span<const kro_packs::InstalledPack> packs);

// The side file of a save.
struct SaveRules {
    Rules rules;
    friend bool operator==(const SaveRules&, const SaveRules&) = default;
};

// Pretty text ending with ")"; the caller appends the file's line feed.
std::expected<std::string, kro_ron::Error> save_rules_to_ron(const SaveRules& rules);
// A missing rules field is an empty list.
std::expected<SaveRules, kro_ron::Error> save_rules_from_ron(std::string_view text);

}  // namespace kro_records
