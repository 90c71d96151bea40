#include "kro_frontend/session.hpp"

#include "kro_frontend/disc.hpp"

#include "fixture.hpp"
#include "kro_testkit/sts_writer.hpp"

using namespace kro_frontend;
using kro_frontend::testing::TempFolder;

namespace {
class SessionTables : public TempFolder {};
}  // namespace

TEST_F(SessionTables, ScriptFilesInKeyOrder) {
    EXPECT_TRUE(script_files(open()).empty());
    write("frontend/B.vso", {1});
    write("frontend/a.VSO", {1});
    write("frontend/c.vso.bak", {1});
    EXPECT_EQ(script_files(open()), (std::vector<std::string>{"frontend/a.vso", "frontend/b.vso"}));
}

TEST_F(SessionTables, LanguagesThatFailAreLeftOut) {
    kro_formats::StsTable us;
    us.header_a = 1;
    kro_formats::StsTable french;
    french.header_a = 3;
    write("language/US/COMMON.STS", kro_testkit::write_sts(us));
    write("language/ENGLISH/COMMON.STS", {1, 2});  // does not parse
    write("language/FRENCH/COMMON.STS", kro_testkit::write_sts(french));
    const auto tables = load_languages(open());
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].header_a, 1u);
    EXPECT_EQ(tables[1].header_a, 3u);
}

TEST_F(SessionTables, PrefixedResourcesSplitAfterTheirPrefix) {
    write("fe/wipe.bin", {9, 9, 4, 9, 'a', 'b'});
    write("fe/short.bin", {1, 2, 3});
    const auto data = open();
    Catalogue c;
    const std::pair<std::uint32_t, const char*> files[] = {{1, "fe/wipe.bin"}, {2, "fe/short.bin"}, {3, "fe/gone.bin"}};
    for (auto [id, key] : files) {
        c.tables.kinds[id] = kro_assets::frontend::KIND_PLAIN_FILE;
        c.tables.variants[id] = {id};
        c.tables.keys[id] = key;
    }
    c.tables.kinds[4] = kro_assets::frontend::KIND_FONT;
    const auto table = prefixed_resources(data, c);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(1).kind, 4);
    EXPECT_EQ(*table.at(1).text, (std::vector<std::uint8_t>{'a', 'b'}));
    const auto wipes = read_catalogue_blobs(data, c);
    ASSERT_EQ(wipes.size(), 1u);
    EXPECT_EQ(wipes.at(1)->frame_count, 4);
}
