// Store installs against a loopback server holding a real .kropack.

#include "kro_launcher/store/store_install.hpp"

#include <gtest/gtest.h>

#include <kro_packs/archive.hpp>

#include "fake_server.hpp"
#include "files/sha256.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using testing::FakeServer;
using testing::TempDir;
namespace fs = std::filesystem;

// Builds real pack archives, serves them from a loopback server and checks what the install
// functions leave on disk and report. The fixture makes the archives before the routes that serve
// them, and a target describing one correctly is then spoilt one field at a time, so that each
// refusal comes from a known check. Downloads and packs live in separate folders under one
// temporary directory, which lets tests see that no download is left behind and that a refused
// pack was not installed. Digests are computed from the served bytes and not written down, since
// the archives are built afresh.
std::string sha_of(std::string_view s) {
    Sha256 d;
    d.update(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    return d.hex();
}

// The bytes of a built archive of pack id at version.
std::string archive_bytes(const TempDir& dir, std::string_view id, std::string_view version) {
    // Each id gets its own source folder, so the two packs of the fixture do not mix; the archive
    // is written beside them in src.
    const fs::path folder = dir.path() / "src" / std::string(id);
    testing::write_file(folder / "pack.ron",
                        fmt::format(R"((id: "{}", name: "{}", version: "{}"))", id, id, version));
    testing::write_file(folder / "readme.txt", "hello");
    auto built = kro_packs::build_archive(folder, dir.path() / "src");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_TRUE(built) << built.error();
    return testing::read_file(built->archive);
}

class StoreInstall : public ::testing::Test {
protected:
    // Runs before each test. The handlers capture this and read the strings when a request comes
    // in, so the archives have to exist before the server starts.
    void SetUp() override {
        pitch = archive_bytes(dir, "ann.pitch", "1.2.0");
        ball = archive_bytes(dir, "bo.ball", "2.0.0");
        server.routes().Get("/pitch.kropack", [this](const auto&, auto& res) { res.set_content(pitch, "application/zip"); });
        server.routes().Get("/not-a-zip.kropack",
                            [](const auto&, auto& res) { res.set_content("not a zip", "application/zip"); });
        server.routes().Get("/ball.kropack", [this](const auto&, auto& res) { res.set_content(ball, "application/zip"); });
        server.start();
    }
    // Digest and size are taken from the served bytes, so the target passes every check until a
    // test alters it.
    InstallTarget pitch_target() const {
        return {"ann.pitch", "1.2.0", server.url("/pitch.kropack"), sha_of(pitch), 17, pitch.size()};
    }
    fs::path downloads() const { return dir.path() / "downloads"; }
    fs::path packs() const { return dir.path() / "packs"; }
    // A folder that was never created counts as empty, since a refusal may come before it is made.
    bool downloads_empty() const { return !fs::exists(downloads()) || fs::is_empty(downloads()); }

    FakeServer server;
    TempDir dir;
    Progress progress;
    std::string pitch, ball;
};

TEST_F(StoreInstall, AMatchingArchiveIsInstalledAndRemoved) {
    fs::create_directories(packs());
    auto installed = install_listed(pitch_target(), downloads(), packs(), progress);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->pack.id, "ann.pitch");
    EXPECT_TRUE(fs::is_regular_file(packs() / "ann.pitch" / "readme.txt"));
    EXPECT_TRUE(downloads_empty());
}

TEST_F(StoreInstall, RefusalsNameTheirCause) {
    fs::create_directories(packs());
    auto t = pitch_target();
    // Swaps one digit for another valid one, so the digest keeps its proper form and fails only
    // when compared with the file.
    t.sha256[10] = t.sha256[10] == '0' ? '1' : '0';
    EXPECT_EQ(install_listed(t, downloads(), packs(), progress).error(),
              "ann.pitch 1.2.0 does not match its checksum: not installed");
    t = pitch_target();
    t.size += 1;
    EXPECT_EQ(install_listed(t, downloads(), packs(), progress).error(),
              fmt::format("ann.pitch 1.2.0 is {} bytes, not the {} expected: not installed", pitch.size(), t.size));
    t = pitch_target();
    // Digest and size still match here, so the mismatch is found only in the manifest inside the
    // archive.
    t.version = "1.3.0";
    EXPECT_EQ(install_listed(t, downloads(), packs(), progress).error(),
              "the file is ann.pitch 1.2.0, not the listed ann.pitch 1.3.0: not installed");
    // A download that is no archive: named by its listing, not the file it went into.
    t = pitch_target();
    t.url = server.url("/not-a-zip.kropack");
    // Digest and size (9 bytes) are made to fit the false archive; otherwise an earlier check
    // would refuse it before it is opened.
    t.sha256 = sha_of("not a zip");
    t.size = 9;
    const std::string not_zip = install_listed(t, downloads(), packs(), progress).error();
    EXPECT_TRUE(not_zip.starts_with("ann.pitch 1.2.0: ")) << not_zip;
    EXPECT_EQ(not_zip.find("store-17"), std::string::npos) << not_zip;
    EXPECT_EQ(not_zip.find(downloads().string()), std::string::npos) << not_zip;
    EXPECT_TRUE(downloads_empty());
    EXPECT_FALSE(fs::exists(packs() / "ann.pitch"));

    // Removed so that the last check of this test can show that the remaining refusals happen
    // before anything is created for a download.
    fs::remove_all(downloads());
    // One digest is a digit short of 64, the other has the right length but ends in a letter that
    // is not hexadecimal.
    for (std::string digest : {std::string(63, 'a'), std::string(63, 'a') + "g"}) {
        t = pitch_target();
        t.sha256 = digest;
        EXPECT_EQ(install_listed(t, downloads(), packs(), progress).error(), "the store's listing has no proper checksum");
    }
    t = pitch_target();
    t.url = "http://192.168.1.9/pitch.kropack";
    EXPECT_EQ(install_listed(t, downloads(), packs(), progress).error(),
              "http://192.168.1.9/pitch.kropack: only https:// links are downloaded");
    EXPECT_FALSE(fs::exists(downloads()));
}

// Digest and size come from the bytes passed in, so a caller gets a failing item by passing bytes
// other than those the URL serves.
CollectionItem item(std::string name, std::string id, std::string version, std::string url, const std::string& bytes,
                    std::uint64_t listing, bool listed = true) {
    CollectionItem i;
    i.name = std::move(name);
    i.id = std::move(id);
    i.version = std::move(version);
    i.url = std::move(url);
    i.sha256 = sha_of(bytes);
    i.size = bytes.size();
    i.listing = listing;
    i.listed = listed;
    return i;
}

TEST_F(StoreInstall, CollectionsInstallWhatIsMissingInOrder) {
    fs::create_directories(packs());
    Collection c;
    // Not listed any more, so it is reported as such and its address, which has no route, does not
    // matter.
    c.items = {item("Gone", "cy.gone", "1.0.0", server.url("/x"), "", 1, false),
               item("Ball", "bo.ball", "2.0.0", server.url("/ball.kropack"), ball, 2),
               item("Pitch", "ann.pitch", "1.2.0", server.url("/pitch.kropack"), pitch, 3)};
    // The ball is present at the wanted version and is skipped, while the pitch is present at an
    // older one and is installed again.
    const std::map<std::string, std::string> installed = {{"bo.ball", "2.0.0"}, {"ann.pitch", "1.0.0"}};
    auto report = install_collection(c, installed, downloads(), packs(), progress);
    ASSERT_TRUE(report) << report.error();
    // In order: the names installed, their listing numbers, the names already present and the
    // names no longer listed.
    EXPECT_EQ(*report, (CollectionInstall{{"Pitch"}, {3}, {"Ball"}, {"Gone"}}));
    // The count follows the place in the whole collection, so skipped items are included and the
    // only install is shown as 3 of 3.
    EXPECT_EQ(progress.stage(), "Pitch (3 of 3)");

    // The second pack fails: the first stays installed, the failure names the pack.
    fs::remove_all(packs() / "ann.pitch");
    // The ball is described by a text of 12 bytes while its URL serves the real archive, so it is
    // refused for being larger than stated.
    c.items = {item("Pitch", "ann.pitch", "1.2.0", server.url("/pitch.kropack"), pitch, 3),
               item("Ball", "bo.ball", "2.0.0", server.url("/ball.kropack"), "not the ball", 2)};
    // The empty map says that nothing is installed, so both items are tried in order.
    auto failed = install_collection(c, {}, downloads(), packs(), progress);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Ball: bo.ball 2.0.0 is larger than the file reviewed")) << failed.error();
    EXPECT_TRUE(fs::exists(packs() / "ann.pitch" / "pack.ron"));
}

TEST_F(StoreInstall, AReviewCopyIsCheckedUsedAndPutAway) {
    auto t = pitch_target();
    std::vector<std::string> seen;
    auto checked = fetch_review_copy(t, downloads(), progress,
                                     [&](const fs::path& archive, const kro_packs::Pack& manifest,
                                         const kro_packs::InstalledPack& unpacked) {
                                         seen.push_back(archive.filename().string());
                                         seen.push_back(manifest.id);
                                         // Checked inside the callback because the unpacked folder
                                         // exists only while it runs; afterwards just the archive
                                         // remains.
                                         seen.push_back(fs::exists(unpacked.folder / "readme.txt") ? "unpacked" : "");
                                     });
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"review-17.kropack", "ann.pitch", "unpacked"}));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(downloads())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"review-17.kropack"});

    t.version = "9.0.0";
    // The same mismatch as in an install, but worded with "submitted" in place of "listed".
    EXPECT_EQ(fetch_review_copy(t, downloads(), progress, {}).error(),
              "the file is ann.pitch 1.2.0, not the submitted ann.pitch 9.0.0");
}

TEST(CollectionInstall, PackVersionsInIdOrder) {
    kro_packs::InstalledPacks packs;
    // Inserted in reverse on purpose, so the expected order shows sorting by id and not by
    // insertion.
    packs.packs["zeta"].pack.version = "2.0.0";
    packs.packs["alpha"].pack.version = "0.1.0";
    EXPECT_EQ(pack_versions(packs),
              (std::vector<std::pair<std::string, std::string>>{{"alpha", "0.1.0"}, {"zeta", "2.0.0"}}));
}

}  // namespace
}  // namespace kro_launcher
