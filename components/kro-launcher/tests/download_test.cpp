// Link rewriting, the link rule and the checked download, against a
// loopback server.

#include "kro_launcher/net/download.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "fake_server.hpp"
#include "files/sha256.hpp"
#include "net/http.hpp"
#include "raw_server.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using testing::FakeServer;
using testing::RawServer;
using testing::TempDir;

// Expected digests come from the launcher's own Sha256, so these tests show that file and digest
// agree, not that the hash itself is right.
std::string sha_of(std::string_view s) {
    Sha256 d;
    d.update(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    return d.hex();
}

// Sorted because directory_iterator gives no fixed order. It throws when the directory is missing,
// so an empty result also proves that the directory exists.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LinkRule, HttpsAndTheLocalMachineOnly) {
    struct Case {
        const char* link;
        bool allowed;
    } cases[] = {{"https://example.org/p.kropack", true}, {"http://127.0.0.1:8080/p", true},
                 {"http://localhost/p", true},            {"http://localhost.evil.org/p", false},
                 {"http://127.0.0.1.nip.io/p", false},    {"http://example.org/p", false},
                 {"HTTPS://example.org/p", false},        {"ftp://example.org/p", false},
                 {"http://127.0.0.1", false},             {"", false},
                 {"http://localhost:1@example.org/p", false}, {"http://127.0.0.1:80@example.org/p", false},
                 {"http://localhost/@example.org", true}};
    for (const auto& c : cases) EXPECT_EQ(link_allowed(c.link), c.allowed) << c.link;
    EXPECT_EQ(link_refused("http://x"), "http://x: only https:// links are downloaded");
}

TEST(NormaliseLink, SharedFileLinksBecomeDirectAddresses) {
    const std::string id33 = "1AbCdEfGhIjKlMnOpQrStUvWxYz012345";
    const std::string direct = "https://drive.usercontent.google.com/download?id=" + id33 + "&export=download&confirm=t";
    EXPECT_EQ(normalise_link("https://drive.google.com/file/d/" + id33 + "/view?usp=sharing"), direct);
    // Nine characters are not taken for a file id and the link stays as it is; the twelve of the
    // next case are enough.
    EXPECT_EQ(normalise_link("https://drive.google.com/file/d/123456789/view"),
              "https://drive.google.com/file/d/123456789/view");
    // The host is matched whatever its case, and the id is found although it is not the first
    // parameter of the query.
    EXPECT_EQ(normalise_link("https://DRIVE.Google.com/open?usp=x&id=abcdefghijkl"),
              "https://drive.usercontent.google.com/download?id=abcdefghijkl&export=download&confirm=t");
    // A bad id after /file/d/ does not fall back to the query.
    EXPECT_EQ(normalise_link("https://drive.google.com/file/d/bad!id/view?id=abcdefghijkl"),
              "https://drive.google.com/file/d/bad!id/view?id=abcdefghijkl");
    // The fragment is not cut off, so the # counts as part of the id and makes it invalid.
    EXPECT_EQ(drive_file_id("https://drive.google.com/open?id=abcdefghij#x"), std::nullopt);

    // The link is 31 bytes long, one more than a multiple of three, so standard base64 would end
    // it in padding, and its group "Zz~" would give "Wnp+". In the url alphabet that is "Wnp-",
    // which is why the checks below want no = and at least one - or _.
    const std::string one = normalise_link("https://1drv.ms/u/s!AkLx?e=Zz~~");
    EXPECT_TRUE(one.starts_with("https://api.onedrive.com/v1.0/shares/u!")) << one;
    EXPECT_TRUE(one.ends_with("/root/content"));
    EXPECT_EQ(one.find('='), std::string::npos);
    EXPECT_NE(one.find_first_of("-_"), std::string::npos) << one;

    // The parameter is joined with & when the link has a query and with ? when it has none; a link
    // that already carries download=1 is left alone.
    EXPECT_EQ(normalise_link("https://team.sharepoint.com/f?x=1"), "https://team.sharepoint.com/f?x=1&download=1");
    EXPECT_EQ(normalise_link("https://team.sharepoint.com/f"), "https://team.sharepoint.com/f?download=1");
    EXPECT_EQ(normalise_link("https://team.sharepoint.com/f?download=1&x"), "https://team.sharepoint.com/f?download=1&x");
    EXPECT_EQ(normalise_link("HTTPS://drive.google.com/file/d/" + id33), "HTTPS://drive.google.com/file/d/" + id33);
    EXPECT_EQ(normalise_link("https://https://drive.google.com/file/d/" + id33), direct);
    EXPECT_EQ(normalise_link("https://example.org/a"), "https://example.org/a");
}

class Download : public ::testing::Test {
protected:
    // The routes are set before the server starts. The /file handler reads body at each request,
    // so a test may change body and the next download gets the new bytes.
    void SetUp() override {
        auto& r = server.routes();
        r.Get("/file", [this](const auto&, auto& res) { res.set_content(body, "application/octet-stream"); });
        // The odd case and the charset are deliberate: a web page must be recognised by its type
        // whatever the case and the parameters after it.
        r.Get("/page", [](const auto&, auto& res) { res.set_content("<html/>", "TEXT/HTML; charset=utf-8"); });
        r.Get("/gone", [](const auto&, auto& res) { res.status = 410; });
        server.start();
    }
    // Every download goes to the same name in dir. An empty size or digest leaves that check out,
    // and progress is the fixture's, so a test can set stop beforehand or read the counts
    // afterwards.
    std::expected<Downloaded, std::string> get(const char* path, std::optional<std::uint64_t> size,
                                               std::optional<std::string> digest) {
        return download_file(server.url(path), dir.path() / "store-17.kropack", size, std::move(digest), progress);
    }
    FakeServer server;
    TempDir dir;
    Progress progress;
    std::string body = std::string(150'000, 'k');
};

TEST_F(Download, AMatchingFileIsMovedInPlace) {
    // The digest is passed in upper case and must still match, while the one handed back is
    // compared in the form that sha_of gives.
    auto got = get("/file", body.size(), [&] {
        std::string up = sha_of(body);
        for (char& c : up) c = static_cast<char>(std::toupper(c));
        return up;
    }());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->size, body.size());
    EXPECT_EQ(got->sha256, sha_of(body));
    EXPECT_EQ(progress.total.load(), body.size());
    EXPECT_EQ(progress.done.load(), body.size());
    // One name in the directory means that no part file stayed beside the finished one.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store-17.kropack"});
    EXPECT_EQ(testing::read_file(dir.path() / "store-17.kropack"), body);
}

TEST_F(Download, FailuresLeaveNothingUnderTheName) {
    // An older file already has the name. Each failure below must leave its content as it was and
    // add no other file.
    testing::write_file(dir.path() / "store-17.kropack", "old");
    struct Case {
        const char* path;
        std::optional<std::uint64_t> size;
        std::optional<std::string> digest;
        std::string want;
    } cases[] = {
        {"/file", 1000, std::nullopt, "store-17.kropack is larger than the file reviewed: not installed"},
        {"/file", 200'000, std::nullopt, "store-17.kropack is 150000 bytes, not the 200000 expected: not installed"},
        {"/file", std::nullopt, std::string(64, '0'), "store-17.kropack does not match its checksum: not installed"},
        {"/page", std::nullopt, std::nullopt,
         "store-17.kropack: the link gave a web page, not the file (is it shared with anyone who has the link? "
         "Google Drive also refuses a file downloaded too often, for a day)"},
        {"/gone", std::nullopt, std::nullopt, "the server answered with status 410"},
    };
    // A body of 150000 bytes against an expected 1000 is reported as larger, without its size;
    // against 200000 the shortfall is reported with the full count.
    for (const auto& c : cases) {
        auto got = get(c.path, c.size, c.digest);
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error(), c.want);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store-17.kropack"}) << c.want;
        EXPECT_EQ(testing::read_file(dir.path() / "store-17.kropack"), "old");
    }
    // A body one byte different from the reviewed one.
    const std::string digest = sha_of(body);
    // The digest was taken before this change and the length stays the same, so the size check
    // passes and the checksum alone can tell the difference.
    body[77] = 'x';
    auto changed = get("/file", body.size(), digest);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "store-17.kropack does not match its checksum: not installed");
}

TEST_F(Download, StopEndsItAndRemovesThePartFile) {
    // Set before the download starts, so the result does not depend on how fast the file arrives.
    progress.stop = true;
    auto got = get("/file", std::nullopt, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "stopped");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(Download, CheckLinkFetchesOnceAndKeepsNothing) {
    auto checked = check_link(server.url("/file"), dir.path() / "scratch");
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->url, server.url("/file"));
    EXPECT_EQ(checked->size, body.size());
    EXPECT_EQ(checked->sha256, sha_of(body));
    // The scratch directory is made by the check and stays, but the fetched bytes are gone from
    // it.
    EXPECT_TRUE(names_in(dir.path() / "scratch").empty());
    auto refused = check_link("http://example.org/p.kropack", dir.path() / "other");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "http://example.org/p.kropack: only https:// links are downloaded");
    // The link rule is applied before anything is written: a refused link does not even create its
    // directory.
    EXPECT_FALSE(fs::exists(dir.path() / "other"));
}

// Statuses below 400 that are no whole file: an unfollowed redirect with
// its Location and body, an empty answer, a part.
TEST(DownloadStatus, OnlyAWholeAnswerIsTheFile) {
    struct Case {
        int status;
        const char* extra;
        std::string body;
    };
    const Case cases[] = {
        {300, "Location: /file\r\n", "<p>choose one of two</p>"},
        {305, "Location: /file\r\n", "<p>use a proxy</p>"},
        {306, "Location: /file\r\n", "twenty bytes of body"},
        {399, "Location: /file\r\n", "twenty bytes of body"},
        {204, "", ""},
        {304, "", ""},
        {206, "Content-Range: bytes 0-99/1000\r\n", std::string(100, 'x')},
    };
    // The status to send is read from the path, so /s/206 gets the case with status 206. The
    // handler runs while the test does and refers to cases, which is declared first and so
    // outlives the server.
    RawServer server([&](int fd, const std::string& head, const std::atomic<bool>&) {
        int n = 0;
        if (std::sscanf(head.c_str(), "GET /s/%d", &n) != 1) return;
        for (const Case& c : cases) {
            if (c.status != n) continue;
            std::string answer = fmt::format("HTTP/1.1 {} Status\r\n{}Content-Type: application/octet-stream\r\n", n, c.extra);
            // An empty answer by its status has no length either.
            if (n != 204 && n != 304) answer += fmt::format("Content-Length: {}\r\n", c.body.size());
            // The extra line break ends the headers; without it the client would go on reading the
            // body as header lines.
            RawServer::send_all(fd, answer + "\r\n" + c.body);
        }
    });
    TempDir dir;
    // Both ways in are tried, check_link and download_file, and must give the same message.
    for (const Case& c : cases) {
        const std::string why = fmt::format("the server answered with status {}, not the file", c.status);
        auto checked = check_link(server.url(fmt::format("/s/{}", c.status)), dir.path() / "scratch");
        ASSERT_FALSE(checked) << c.status << ": " << checked->size << " bytes";
        EXPECT_EQ(checked.error(), why);
        EXPECT_TRUE(names_in(dir.path() / "scratch").empty()) << c.status;
        Progress progress;
        auto got = download_file(server.url(fmt::format("/s/{}", c.status)), dir.path() / "store-3.kropack",
                                 std::nullopt, std::nullopt, progress);
        ASSERT_FALSE(got) << c.status;
        EXPECT_EQ(got.error(), why);
        // The scratch directory left by check_link is the one name expected: neither the file nor
        // a part of it may be there.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"scratch"}) << c.status;
    }
}

// Every redirect kind, each with a body of its own, answered by hand in front
// of the file: none of a redirect's head or body may reach the file.
class Redirects : public ::testing::Test {
protected:
    static constexpr int KINDS[] = {301, 302, 303, 307, 308};

    // Cuts the path out from between the first two spaces of the request line: "GET /r/302/gone
    // HTTP/1.1" gives /r/302/gone, which is then split into code 302 and kind "gone". The code
    // chooses the status, the kind chooses the target and the body. Static, since the server is
    // given it as a plain function and it needs nothing of the fixture.
    static void answer(int fd, const std::string& head, const std::atomic<bool>& stopping) {
        const auto start = head.find(' ') + 1;
        const std::string path = head.substr(start, head.find(' ', start) - start);
        int code = 0;
        char kind[16] = {};
        // The width 15 leaves room for the closing zero in kind, and both fields must parse for
        // the path to count as a redirect.
        if (std::sscanf(path.c_str(), "/r/%d/%15s", &code, kind) == 2) {
            const std::string k = kind;
            const std::string to = k == "gone" ? "/missing" : k == "stall" ? "/stall" : "/files/x";
            const std::string top = fmt::format("HTTP/1.1 {} Moved\r\nLocation: {}\r\n", code, to);
            if (k == "endless") {
                // A body with no end: it is read only until the peer goes.
                if (!RawServer::send_all(fd, top + "Content-Type: text/html\r\nConnection: close\r\n\r\n")) return;
                const std::string page(65'536, 'p');
                // Ends when a send fails or the server is stopping. A client that waited for the
                // end of this body before following the Location would not reach the file.
                while (!stopping && RawServer::send_all(fd, page)) {
                }
                return;
            }
            const std::string body = k == "empty" ? "" : "<p>Found. Redirecting to " + to + "</p>";
            // The text/html type matters: if the redirect's type were taken for the file's, the
            // download would be refused as a web page. The stalling redirect instead looks like a
            // file, so its body could be mistaken for one.
            const char* type = k == "stall" ? "application/octet-stream" : "text/html";
            RawServer::send_all(fd, fmt::format("{}Content-Type: {}\r\nContent-Length: {}\r\n\r\n{}", top, type,
                                                body.size(), body));
            return;
        }
        if (path == "/files/x") {
            RawServer::send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                                "Content-Length: {}\r\n\r\n{}",
                                                file().size(), file()));
        } else if (path == "/stall") {
            // Sends nothing and holds the connection open, so the client stays in this hop until
            // it gives up by itself.
            RawServer::wait_for_close(fd, stopping);
        } else {
            RawServer::send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
        }
    }
    static const std::string& file() {
        // 414 bytes of the alphabet over and over, the last one being x (413 % 26 is 23). Built
        // once, so the server and the checks compare the same string.
        static const std::string bytes = [] {
            std::string s;
            for (int i = 0; i < 414; ++i) s += static_cast<char>('a' + i % 26);
            return s;
        }();
        return bytes;
    }
    std::expected<Downloaded, std::string> get(const std::string& path, std::optional<std::uint64_t> size,
                                               std::optional<std::string> digest) {
        return download_file(server.url(path), dir.path() / "store-17.kropack", size, std::move(digest), progress);
    }

    RawServer server{answer};
    TempDir dir;
    // Kept apart from dir, so that what check_link does cannot hide or add a name among the
    // downloads.
    TempDir scratch;
    Progress progress;
};

TEST_F(Redirects, EveryKindLeadsToTheFileAloneWhateverItsOwnBody) {
    for (int code : KINDS) {
        for (const char* kind : {"page", "empty", "endless"}) {
            const std::string path = fmt::format("/r/{}/{}", code, kind);
            // Size and digest are both given, so a single byte of the redirect's body mixed into
            // the file would fail the download. After the first round the name is already taken,
            // so later rounds also show that an existing file is replaced.
            auto got = get(path, file().size(), sha_of(file()));
            ASSERT_TRUE(got) << path << ": " << got.error();
            EXPECT_EQ(got->size, 414u) << path;
            EXPECT_EQ(testing::read_file(dir.path() / "store-17.kropack"), file()) << path;
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store-17.kropack"}) << path;

            auto checked = check_link(server.url(path), scratch.path());
            ASSERT_TRUE(checked) << path << ": " << checked.error();
            EXPECT_TRUE(names_in(scratch.path()).empty()) << path;
            EXPECT_EQ(checked->size, 414u) << path;
            EXPECT_EQ(checked->sha256, sha_of(file())) << path;

            // A whole answer read into memory (the store's and the release feed's reads).
            auto fetched = http::fetch({"GET", server.url(path), {}, {}}, http::Agent{}, 1000);
            ASSERT_TRUE(fetched) << path << ": " << fetched.error().description;
            EXPECT_EQ(fetched->head.status, 200) << path;
            // The address reported is that of the last hop, not the one asked for.
            EXPECT_EQ(fetched->head.url, server.url("/files/x"));
            EXPECT_EQ(std::string(fetched->body.begin(), fetched->body.end()), file()) << path;
        }
    }
}

TEST_F(Redirects, AFailureAfterARedirectLeavesNoPartFile) {
    for (int code : KINDS) {
        auto got = get(fmt::format("/r/{}/gone", code), std::nullopt, std::nullopt);
        ASSERT_FALSE(got) << code;
        // The status named is that of the hop that failed, not the redirect's code.
        EXPECT_EQ(got.error(), "the server answered with status 404");
        EXPECT_TRUE(names_in(dir.path()).empty()) << code;
    }
}

TEST_F(Redirects, StopIsHonouredOnTheHopAfterARedirect) {
    // Holds an error until the thread writes to it, and is read only after the join, so the two
    // threads do not touch it at the same time.
    std::expected<Downloaded, std::string> got = std::unexpected(std::string("not run"));
    std::thread run([&] { got = get("/r/302/stall", std::nullopt, std::nullopt); });
    // Stop once the stalling hop has been asked for, not before.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The first head is the request for /r/302/stall and the second the one for /stall. Two heads
    // mean that the redirect has been followed and the client is waiting on a server that sends
    // nothing, so only stop can end the download.
    while (server.heads().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.heads().size(), 2u);
    progress.stop = true;
    run.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "stopped");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace kro_launcher
