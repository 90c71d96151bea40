/*
 * Checks how release tags become versions, how a feed is ordered for listing, and which release
 * counts as newer than the launcher itself. Versions compare by number and not as text, and tags
 * that do not read as a version sort behind those that do. The last test covers the date and title
 * shown for a release.
 */
#include "kro_launcher/releases/release_order.hpp"

#include <gtest/gtest.h>

namespace kro_launcher {
namespace {
using Version = SemVer;

Release rel(std::string tag, bool prerelease = false, bool draft = false) {
    Release r;
    r.tag_name = std::move(tag);
    r.prerelease = prerelease;
    r.draft = draft;
    return r;
}

std::vector<std::string> tags(const std::vector<Release>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.tag_name);
    return out;
}

TEST(ReleaseOrder, TagVersionDropsEveryLowerCaseV) {
    // Any number of leading "v" is dropped, but what remains needs all three numbers: "v1.0" does
    // not read.
    EXPECT_EQ(tag_version("vv0.1.9"), (Version{0, 1, 9, {}, {}}));
    EXPECT_EQ(tag_version("0.1.10"), (Version{0, 1, 10, {}, {}}));
    EXPECT_FALSE(tag_version("V0.1.0"));
    EXPECT_FALSE(tag_version("v1.0"));
    EXPECT_FALSE(tag_version("latest"));
}

TEST(ReleaseOrder, ListingIsNewestFirstUnreadableLastDraftsDropped) {
    const std::vector<Release> feed = {rel("latest"),      rel("v0.1.10"), rel("v0.2.0"),
                                       rel("vv0.1.9"),     rel("v1.0"),    rel("v1.0.0-beta"),
                                       rel("v9.0.0", false, true), rel("v1.0.0"), rel("v0.9.9")};
    // 0.1.10 comes before 0.1.9 because 10 is greater than 9 as a number. The draft v9.0.0 is
    // gone, and the two unreadable tags keep their feed order.
    EXPECT_EQ(tags(listing_order(feed)),
              (std::vector<std::string>{"v1.0.0", "v1.0.0-beta", "v0.9.9", "v0.2.0", "v0.1.10",
                                        "vv0.1.9", "latest", "v1.0"}));
    // Equal versions keep the feed's order.
    EXPECT_EQ(tags(listing_order({rel("0.2.0"), rel("v0.2.0")})),
              (std::vector<std::string>{"0.2.0", "v0.2.0"}));
    // Of two unreadable tags neither is newer, while a readable one is newer than an unreadable
    // one.
    EXPECT_FALSE(newer_version("latest", "v1.0"));
    EXPECT_TRUE(newer_version("v0.0.1", "latest"));
}

TEST(ReleaseOrder, NewestReleaseSkipsPrereleasesAndOlderVersions) {
    const Version own = launcher_version();
    // The feeds below are built around this number, so a new launcher version means adjusting them
    // too.
    EXPECT_EQ(own.to_string(), "0.1.4");
    EXPECT_FALSE(newest_release({rel("0.1.5", true), rel("0.1.4"), rel("0.1.3")}, own));
    auto plain = newest_release({rel("0.1.5"), rel("0.1.4")}, own);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->release.tag_name, "0.1.5");
    // Of two equal versions the later in the feed is picked here, whereas listing_order keeps the
    // earlier one in front.
    auto later = newest_release({rel("v0.2.0"), rel("0.2.0"), rel("v0.1.9")}, own);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->release.tag_name, "0.2.0");
    auto feed = newest_release({rel("v0.2.0"), rel("0.1.10"), rel("vv0.1.9"), rel("latest"),
                                rel("v1.0.0-beta", true), rel("v3.0.0", true)},
                               own);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->release.tag_name, "v0.2.0");
}

TEST(ReleaseOrder, DateAndTitle) {
    Release r = rel("v0.2.0");
    EXPECT_EQ(release_date(r), "");
    r.published_at = "2024-10-01T10:00:00Z";
    EXPECT_EQ(release_date(r), "2024-10-01");
    r.published_at = "2024-10";
    // A text shorter than ten characters is returned whole.
    EXPECT_EQ(release_date(r), "2024-10");
    r.published_at = "2024-10-0\xC3\xA9xx";  // the tenth character does not end there
    EXPECT_EQ(release_date(r), *r.published_at);
    EXPECT_EQ(release_title(r), "v0.2.0");
    // A name of spaces alone counts as no name, so the tag is the title.
    r.name = "  ";
    EXPECT_EQ(release_title(r), "v0.2.0");
    r.name = "Autumn";
    EXPECT_EQ(release_title(r), "Autumn");
}

}  // namespace
}  // namespace kro_launcher
