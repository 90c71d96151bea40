/*
 * Checks two lookups: the pack rows built from a profile's entries, and the languages found in a
 * folder. The language test uses both of its functions in turn: entry_names_upper lists a real
 * temporary folder in upper case, and present_languages matches that list against a table.
 */
#include "kro_launcher/files/lookups.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

TEST(Lookups, PackRowsFollowTheProfileAndSkipMissingPacks) {
    kro_packs::InstalledPacks installed;
    installed.packs["alpha"].pack.name = "Alpha";
    installed.packs["alpha"].pack.version = "1.0.0";
    installed.packs["zeta"].pack.name = "Zeta";
    installed.packs["zeta"].pack.version = "0.2.0";
    // "gone" is not installed and yields no row. The rows keep the order of these entries, so zeta
    // comes before alpha.
    const std::vector<kro_packs::Entry> entries = {{"zeta", false}, {"gone", true}, {"alpha", true}};
    EXPECT_EQ(installed_pack_rows(entries, installed),
              (std::vector<PackRow>{{"zeta", "Zeta", "0.2.0", false}, {"alpha", "Alpha", "1.0.0", true}}));
}

TEST(Lookups, LanguagesPresentAsFolderOrCcdFile) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "english.ccd", "x");
    std::filesystem::create_directory(dir.path() / "French");
    auto names = entry_names_upper(dir.path());
    // The order of a directory listing is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ENGLISH.CCD", "FRENCH"}));
    const std::vector<LanguageRow> table = {{"ENGLISH", "en", "English"},
                                            {"GERMAN", "de", "Deutsch"},
                                            {"FRENCH", "fr", "Français"}};
    EXPECT_EQ(present_languages(table, names),
              (std::vector<LanguageRow>{table[0], table[2]}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(entry_names_upper(dir.path() / "language").empty());
    EXPECT_TRUE(present_languages(table, {}).empty());
}

}  // namespace
}  // namespace kro_launcher
