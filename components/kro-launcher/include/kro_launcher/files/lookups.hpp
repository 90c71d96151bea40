#pragma once
// Lists the Packs and Settings pages build when they open: the rows of the
// installed packs in the profile's order and the game languages present.

#include <filesystem>
#include <string>
#include <vector>

#include <kro_packs/active.hpp>
#include <kro_packs/profile.hpp>

namespace kro_launcher {

struct PackRow {
    std::string id;
    std::string name;
    std::string version;
    bool enabled = true;
    friend bool operator==(const PackRow&, const PackRow&) = default;
};

// One row per profile entry whose pack is installed, in the profile's order.
std::vector<PackRow> installed_pack_rows(const std::vector<kro_packs::Entry>& entries,
                                         const kro_packs::InstalledPacks& installed);

// The names of the folder's entries with ASCII letters in capitals, in
// listing order; empty when the folder does not list.
std::vector<std::string> entry_names_upper(const std::filesystem::path& folder);

struct LanguageRow {
    std::string code;   // in capitals, "ENGLISH"
    std::string value;  // kept in the settings
    std::string name;   // shown to the player
    friend bool operator==(const LanguageRow&, const LanguageRow&) = default;
};

// The rows, in the table's order, whose code or code + ".CCD" is a name.
std::vector<LanguageRow> present_languages(const std::vector<LanguageRow>& table,
                                           const std::vector<std::string>& names);

}  // namespace kro_launcher
