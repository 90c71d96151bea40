/*
 * Matches one list against what is present: pack entries against the installed packs, and language
 * codes against file names. Rows keep the order of the entries or the table, and those without a
 * counterpart are left out without an error. The comparison in present_languages is exact, so it
 * needs names in upper case, as entry_names_upper gives them.
 */
#include "kro_launcher/files/lookups.hpp"

#include <algorithm>
#include <kro_formats/text_helpers.hpp>

namespace kro_launcher {

std::vector<PackRow> installed_pack_rows(const std::vector<kro_packs::Entry>& entries,
                                         const kro_packs::InstalledPacks& installed) {
    std::vector<PackRow> rows;
    for (const auto& e : entries) {
        auto it = installed.packs.find(e.id);
        if (it == installed.packs.end()) continue;
        rows.push_back({e.id, it->second.pack.name, it->second.pack.version, e.enabled});
    }
    return rows;
}

std::vector<std::string> entry_names_upper(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that cannot be opened gives an empty list; an error further on keeps the names read
    // so far.
    if (ec) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(kro_formats::text::ascii_upper(it->path().filename().string()));
    }
    return names;
}

std::vector<LanguageRow> present_languages(const std::vector<LanguageRow>& table,
                                           const std::vector<std::string>& names) {
    std::vector<LanguageRow> rows;
    for (const auto& row : table) {
        // A row with the code "XY" is present when either "XY" or "XY.CCD" is among the names.
        const std::string with_ext = row.code + ".CCD";
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string& n) { return n == row.code || n == with_ext; }))
            rows.push_back(row);
    }
    return rows;
}

}  // namespace kro_launcher
