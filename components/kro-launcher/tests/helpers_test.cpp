#include "kro_launcher/helpers.hpp"

#include <gtest/gtest.h>

#include "kro_launcher/game_check.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

TEST(Helpers, CollectionItemsWriteEnabledFirst) {
    EXPECT_EQ(collection_items_json({{7, true}, {18446744073709551615ull, false}}),
              (std::vector<std::string>{R"({"enabled":true,"listing":7})",
                                        R"({"enabled":false,"listing":18446744073709551615})"}));
}

TEST(Helpers, NamesOrIdsFallsBackToTheId) {
    EXPECT_EQ(names_or_ids({"a", "b"}, {{"a", "Pack A"}}), (std::vector<std::string>{"Pack A", "b"}));
}

TEST(Helpers, PackVersionsInIdOrder) {
    kro_packs::InstalledPacks packs;
    packs.packs["zeta"].pack.version = "2.0.0";
    packs.packs["alpha"].pack.version = "0.1.0";
    EXPECT_EQ(pack_versions(packs),
              (std::vector<std::pair<std::string, std::string>>{{"alpha", "0.1.0"}, {"zeta", "2.0.0"}}));
}

TEST(Helpers, FoundFileNamesIgnoresCaseAndKeepsPlaces) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "dat.dat", "x");
    EXPECT_EQ(found_file_names(dir.path(), {"DAT.DAT", "missing.bin", "dat.da"}),
              (std::vector<std::string>{"dat.dat", "", ""}));
    EXPECT_EQ(found_file_names(dir.path() / "absent", {"a"}), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace kro_launcher
