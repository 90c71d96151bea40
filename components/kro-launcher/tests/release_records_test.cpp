/*
 * Checks how a release feed is read from JSON, both for valid records and for the exact error text
 * and position of bad ones. A shared table check goes through the members of Asset and Release,
 * starting from one complete sample of each. The second test reads whole lists, including records
 * written as arrays instead of objects.
 */
#include "kro_launcher/releases/release_records.hpp"

#include <gtest/gtest.h>

#include "record_table.hpp"

namespace kro_launcher {
namespace {

using testing::Members;
using testing::object_of;

// The values are raw JSON, which is why strings carry their own quotes inside the literal.
const Members ASSET_M = {{"name", R"("kro-setup.exe")"},
                         {"browser_download_url", R"("https://example.org/kro-setup.exe")"},
                         {"size", "123456"}};
const Members RELEASE_M = {{"tag_name", R"("v0.4.1")"},      {"name", R"("Autumn")"},
                           {"body", R"("## Notes\n- one")"}, {"published_at", R"("2024-10-01T10:00:00Z")"},
                           {"prerelease", "false"},          {"draft", "false"},
                           {"assets", "[" + object_of(ASSET_M) + "]"}};

TEST(ReleaseRecords, EveryRecordReadsOrFailsByItsTable) {
    using testing::probe_for;
    // The lists of names agree with the cases of the next test: name and body of a release may be
    // null, and tag_name has to be present.
    const testing::RecordCase cases[] = {
        {"Asset", ASSET_M, {}, {"name", "browser_download_url"}, probe_for<Asset>(object_of(ASSET_M))},
        {"Release", RELEASE_M, {"name", "body", "published_at"}, {"tag_name"}, probe_for<Release>(object_of(RELEASE_M))},
    };
    for (const auto& c : cases) testing::check_record_table(c);
}

TEST(ReleaseRecords, FeedIsAListOfReleases) {
    EXPECT_EQ(parse_json_body<std::vector<Release>>("[]")->size(), 0u);
    auto only_tag = parse_json_body<std::vector<Release>>(R"([{"tag_name":"v1"}])");
    ASSERT_TRUE(only_tag);
    // Members left out of the JSON keep the defaults of a Release that was given only its tag.
    EXPECT_EQ(only_tag->at(0), (Release{"v1"}));
    auto nulls = parse_json_body<std::vector<Release>>(R"([{"tag_name":"v1","name":null,"body":null,"assets":[]}])");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->at(0).name, std::nullopt);

    // Columns count from 1 and point at the last character read. A missing field is noticed at the
    // closing brace, column 31 in the first case, and a duplicate at the end of its second key,
    // column 28. In the array form values go by position and the tail may be left out, but not
    // before the last required member: ["a"] fails as an Asset and ["a","u"] reads.
    struct Case {
        const char* body;
        const char* want;
    } cases[] = {
        {R"([{"tag_name":"v1"},{"name":"x"}])", "missing field `tag_name` at line 1 column 31"},
        {R"([{"tag_name":"v1","draft":null}])", "invalid type: null, expected a boolean at line 1 column 30"},
        {R"([{"tag_name":"v1","assets":[{"name":"a"}]}])", "missing field `browser_download_url` at line 1 column 40"},
        {R"([{"tag_name":"v1","tag_name":"v2"}])", "duplicate field `tag_name` at line 1 column 28"},
        {R"([[]])", "invalid length 0, expected struct Release with 7 elements at line 1 column 3"},
        {R"([["v1"]])", "ok"},
        {R"([["v1",null,null,null,false,false,[["a"]]]])",
         "invalid length 1, expected struct Asset with 3 elements at line 1 column 40"},
        {R"([["v1",null,null,null,false,false,[["a","u"]]]])", "ok"},
    };
    for (const Case& c : cases) {
        auto v = parse_json_body<std::vector<Release>>(std::string_view(c.body));
        EXPECT_EQ(v ? std::string("ok") : v.error().to_string(), c.want) << c.body;
    }
    auto asset = parse_json_body<Asset>(R"({"name":"a","browser_download_url":"u"})");
    // An asset without a size reads as size 0 and is not an error.
    EXPECT_EQ(asset->size, 0u);
}

}  // namespace
}  // namespace kro_launcher
