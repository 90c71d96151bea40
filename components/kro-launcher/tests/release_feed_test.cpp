// The release feed against a loopback server, the update choice, the
// checksum list and the installer download.

#include "kro_launcher/releases/release_feed.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_server.hpp"
#include "files/sha256.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using testing::FakeServer;
using testing::TempDir;

// Leaves the other fields at their defaults, so a test fills in only what it is about.
Release rel(std::string tag, bool prerelease = false) {
    Release r;
    r.tag_name = std::move(tag);
    r.prerelease = prerelease;
    return r;
}

TEST(ReleaseFeed, FetchOrdersDropsDraftsAndNamesFailures) {
    FakeServer s;
    auto& r = s.routes();
    r.Get("/feed", [](const httplib::Request& req, httplib::Response& res) {
        EXPECT_EQ(req.get_header_value("Accept"), "application/vnd.github+json");
        res.set_content(R"([{"tag_name":"v0.2.0"},{"tag_name":"0.10.0"},{"tag_name":"latest"},)"
                        R"({"tag_name":"v0.9.1"},{"tag_name":"v5.0.0","draft":true},{"tag_name":"V1.0.0"}])",
                        "application/json");
    });
    r.Get("/drafts", [](const auto&, auto& res) { res.set_content(R"([{"tag_name":"v1.0.0","draft":true}])", "application/json"); });
    r.Get("/500", [](const auto&, auto& res) {
        res.status = 500;
        res.set_content(R"({"message":"boom"})", "application/json");
    });
    // A single object where the feed must be an array, so the failure comes from reading the
    // answer, not from reaching the server.
    r.Get("/bad", [](const auto&, auto& res) { res.set_content(R"({"tag_name":"v1"})", "application/json"); });
    s.start();

    auto feed = fetch_releases(s.url("/feed"));
    ASSERT_TRUE(feed) << feed.error();
    std::vector<std::string> tags;
    for (const auto& x : *feed) tags.push_back(x.tag_name);
    EXPECT_EQ(tags, (std::vector<std::string>{"0.10.0", "v0.9.1", "v0.2.0", "latest", "V1.0.0"}));

    // A feed of drafts alone is an empty success, unlike the 404 below, which is an error with its
    // own text.
    auto drafts = fetch_releases(s.url("/drafts"));
    ASSERT_TRUE(drafts);
    EXPECT_TRUE(drafts->empty());
    // No route is registered for this path, so the server answers 404.
    EXPECT_EQ(fetch_releases(s.url("/missing")).error(), "No releases are published yet.");
    EXPECT_EQ(fetch_releases(s.url("/500")).error(),
              "Could not reach the releases: the server answered with status 500");
    EXPECT_TRUE(fetch_releases(s.url("/bad")).error().starts_with("the releases do not read: invalid type"));
    EXPECT_TRUE(fetch_releases("").error().starts_with("Could not reach the releases: "));
}

TEST(ReleaseFeed, UrlComesFromTheEnvironment) {
    const char* was = std::getenv("KRO_RELEASES_URL");
    // Copied into a string, because the pointer from getenv may stop being valid once the variable
    // is changed.
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::unsetenv("KRO_RELEASES_URL");
    EXPECT_EQ(releases_url(), DEFAULT_RELEASES_URL);
    ::setenv("KRO_RELEASES_URL", "", 1);
    // A variable that is set but empty counts as an answer; only an unset one gives the default.
    EXPECT_EQ(releases_url(), "");
    // The other tests of this run stay on the loopback feed.
    if (saved) ::setenv("KRO_RELEASES_URL", saved->c_str(), 1);
    else ::unsetenv("KRO_RELEASES_URL");
}

TEST(ReleaseFeed, TheUpdateIsTheNewestNonPrereleaseAboveOurs) {
    const SemVer own = launcher_version();
    // Both tags are at or below the launcher's own version, so there is nothing to offer.
    EXPECT_EQ(newest_release_above({rel("v0.1.4"), rel("v0.1.3")}, own), nullptr);
    std::vector<Release> beta = {rel("v0.2.0-beta", true)};
    EXPECT_EQ(newest_release_above(beta, own), nullptr);
    beta[0].prerelease = false;
    // The result points into the caller's list, so the list must outlive it.
    EXPECT_EQ(newest_release_above(beta, own), &beta[0]);
    std::vector<Release> twins = {rel("v0.3.0"), rel("V9.0.0"), rel("v0.3.0")};
    // Of two equal versions the later entry wins, here index 2. V9.0.0 does not read as a version
    // and is passed over, although its number is higher.
    EXPECT_EQ(newest_release_above(twins, own), &twins[2]);
    EXPECT_EQ(available_update(FeedState(std::unexpected(std::string("x")))), nullptr);
    EXPECT_EQ(available_update(FeedState(twins)) != nullptr, true);
    // True means the first tag sorts before the second. Two unreadable tags give false, which fits
    // their keeping the feed's order above.
    EXPECT_TRUE(compare_release_versions("v0.10.0", "v0.9.1"));
    EXPECT_FALSE(compare_release_versions("latest", "V1.0.0"));
}

TEST(ReleaseFeed, InstallerAndChecksumAssetsAreChosenByName) {
    Release r = rel("v1.0.0");
    r.assets = {{"notes.txt", "u1", 1}, {"Kro-Setup.EXE", "u2", 2}, {"kro-setup.exe", "u3", 3}, {"sha256sums", "u4", 4}};
    ASSERT_NE(installer_asset(r), nullptr);
    // The installer's name is matched without regard to case and the first match wins, so the
    // entry at index 1 is taken before the one at index 2. The checksum list needs its exact
    // capitals.
    EXPECT_EQ(installer_asset(r)->name, "Kro-Setup.EXE");
    EXPECT_EQ(checksum_asset(r), nullptr);
    EXPECT_EQ(installer_for_this_system(r), nullptr);
}

// The two forms are two spaces, or a space and a star, before the name. Also covered are a CRLF
// ending, a digest one digit short, a line without a space, a last line without a newline, and a
// name listed twice, where the later digest replaces the first. Digests come out in lower case.
TEST(ReleaseFeed, ChecksumListsReadBothForms) {
    const std::string a(64, 'A'), b(64, 'b'), c(63, 'c');
    const auto sums = parse_checksums(a + "  kro-setup.exe\r\n" + b + " *other file.bin\n" + c + "  short.exe\n" +
                                      "nospace\n" + b + "  kro-setup.exe\n" + a + "  last.exe");
    EXPECT_EQ(sums.at("kro-setup.exe"), b);
    EXPECT_EQ(sums.at("other file.bin"), b);
    EXPECT_EQ(sums.at("last.exe"), std::string(64, 'a'));
    EXPECT_FALSE(sums.contains("short.exe"));
    // Three names remain: the repeated one counts once, and the short and the spaceless lines are
    // dropped.
    EXPECT_EQ(sums.size(), 3u);
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        Sha256 d;
        d.update(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
        digest = d.hex();
        // The served list carries the digest in capitals, so a download only succeeds if the
        // comparison does not depend on case.
        std::string upper = digest;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
        server.routes().Get("/kro-setup.exe", [this](const auto&, auto& res) { res.set_content(payload, "application/octet-stream"); });
        server.routes().Get("/SHA256SUMS", [upper](const auto&, auto& res) {
            res.set_content(upper + "  kro-setup.exe\n", "text/plain");
        });
        server.routes().Get("/sums-climb", [upper](const auto&, auto& res) {
            res.set_content(upper + "  ../kro-setup.exe\n", "text/plain");
        });
        server.start();
        // Built after the start, because the asset addresses come from the running server.
        release = rel("v0.2.0");
        release.assets = {{"kro-setup.exe", server.url("/kro-setup.exe"), payload.size()},
                          {"SHA256SUMS", server.url("/SHA256SUMS"), 0}};
    }
    FakeServer server;
    TempDir dir;
    Progress progress;
    std::string payload = std::string(70'000, 'i');
    std::string digest;
    Release release;
};

TEST_F(Installer, IsDownloadedAgainstTheChecksumList) {
    auto got = download_installer(release, dir.path() / "downloads", progress);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, dir.path() / "downloads" / "kro-setup.exe");
    EXPECT_EQ(testing::read_file(*got), payload);
}

TEST_F(Installer, FailuresBeforeAndDuringTheDownload) {
    Release no_sums = release;
    no_sums.assets.pop_back();
    EXPECT_EQ(download_installer(no_sums, dir.path(), progress).error(), "this release has no SHA256SUMS");
    // The missing list is noticed from the release alone, before anything is requested.
    EXPECT_EQ(server.seen().size(), 0u);
    Release none = release;
    none.assets.erase(none.assets.begin());
    EXPECT_EQ(download_installer(none, dir.path(), progress).error(), "this release has no installer for this system");
    Release unlisted = release;
    // The list is searched by exact name: this asset is still chosen as the installer, but the
    // list has only the lower-case spelling.
    unlisted.assets[0].name = "Kro-Setup.exe";
    EXPECT_EQ(download_installer(unlisted, dir.path(), progress).error(), "SHA256SUMS does not list Kro-Setup.exe");
    Release sizeless = release;
    // The size in the release is the limit for the download, so with 0 the 70,000-byte payload is
    // already too large.
    sizeless.assets[0].size = 0;
    EXPECT_EQ(download_installer(sizeless, dir.path(), progress).error(),
              "kro-setup.exe is larger than the file reviewed: not installed");
    Release climbing = release;
    climbing.assets[0].name = "../kro-setup.exe";
    // This list names the same climbing path, so the lookup succeeds and the test reaches the
    // choice of the target path.
    climbing.assets[1].browser_download_url = server.url("/sums-climb");
    auto contained = download_installer(climbing, dir.path() / "d", progress);
    ASSERT_TRUE(contained) << contained.error();
    // Only the last part of the asset's name is used, so the file lands inside the given folder
    // and not one above it.
    EXPECT_EQ(*contained, dir.path() / "d" / "kro-setup.exe");
    EXPECT_FALSE(fs::exists(dir.path() / "kro-setup.exe"));
}

}  // namespace
}  // namespace kro_launcher
