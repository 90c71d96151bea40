// Browser sign-in: PKCE, the callback listener, and a sign-in end to end
// against a loopback store and a fake browser.

#include "kro_launcher/account/signin.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "fake_server.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using testing::FakeServer;
using testing::TempDir;

// The account as the store sends it. The token routes below splice it in after "account": and add
// the closing brace themselves.
const std::string ME = R"({"id":"u1","name":"Ann","discord_username":null,"show_discord":true,)"
                       R"("uploaded_avatar":false,"role":"player","joined":"2024-01-02"})";

TEST(Pkce, ChallengeIsS256OfTheVerifier) {
    // A fixed verifier and challenge pair known from the PKCE standard, which catches a wrong hash
    // or alphabet that comparing the code with itself would miss.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const PkcePair a = pkce_pair(), b = pkce_pair();
    EXPECT_EQ(a.verifier.size(), 43u);
    // A SHA-256 digest is 32 bytes, or 256 bits. At six bits a character that takes 43 characters
    // in base64url without padding, which is also why no '=' may appear.
    EXPECT_EQ(a.challenge.size(), 43u);
    EXPECT_EQ(a.verifier.find('='), std::string::npos);
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
}

TEST(SignInCallback, QueryValuesDecode) {
    // The key must match in full, so "statex" is passed over, and the first of two equal keys
    // wins. A percent sign followed by two characters that are not hex makes the value absent, but
    // one too close to the end is kept as text. The byte %ff is absent too, because it is not
    // valid UTF-8. An empty value is present and differs from a missing key.
    struct Case {
        const char* target;
        const char* key;
        std::optional<std::string> want;
    } cases[] = {
        {"/signed-in?state=a%20b+c&code=x", "state", "a b c"},
        {"/signed-in?statex=1&state=2", "state", "2"},
        {"/signed-in?state=1&state=2", "state", "1"},
        {"/signed-in?state=%zz", "state", std::nullopt},
        {"/signed-in?state=ab%", "state", "ab%"},
        {"/signed-in?state=ab%4", "state", "ab%4"},
        {"/signed-in?state=", "state", ""},
        {"/signed-in?state=%ff", "state", std::nullopt},
        {"/signed-in", "state", std::nullopt},
        {"/signed-in?code=1", "state", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(query_param(c.target, c.key), c.want) << c.target;
}

// Sends a request over a socket pair to answer_callback; the answer read back.
std::pair<std::optional<CallbackPair>, std::string> exchange(std::string_view request, std::string_view state) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::send(fds[1], request.data(), request.size(), 0);
    // Everything runs on one thread: the request already waits in the socket buffer when
    // answer_callback reads it, and the answer waits there until the loop below collects it. Both
    // have to fit in the buffers, or a send would block.
    auto pair = answer_callback(fds[0], state);
    std::string answer;
    char buf[8192];
    // Ends when recv returns 0, which needs answer_callback to have closed its end. If it left
    // fds[0] open, this loop would wait forever.
    for (ssize_t n; (n = ::recv(fds[1], buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fds[1]);
    return {pair, answer};
}

TEST(SignInCallback, OnlyACallbackWithOurStateIsAnswered) {
    constexpr std::string_view NOT_FOUND = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(NOT_FOUND.size(), 64u);
    auto [pair, answer] = exchange("GET /signed-in?state=S1&code=C1 HTTP/1.1\r\nHost: x\r\n\r\n", "S1");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->code, "C1");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(signed_in_page().size()) + "\r\nConnection: close\r\n\r\n<!DOCTYPE html>"));
    EXPECT_NE(answer.find("You're signed in"), std::string::npos);
    // A wrong state, another path, a missing code and a state that does not decode all get the
    // same 404, so the answer does not tell which part was wrong.
    for (const char* other : {"GET /signed-in?state=EVIL&code=C1 HTTP/1.1\r\n\r\n", "GET /favicon.ico HTTP/1.1\r\n\r\n",
                              "GET /signed-in?state=S1 HTTP/1.1\r\n\r\n", "GET /signed-in?code=C1&state=S1%zz HTTP/1.1\r\n\r\n"}) {
        auto [none, not_found] = exchange(other, "S1");
        EXPECT_FALSE(none) << other;
        EXPECT_EQ(not_found, NOT_FOUND) << other;
    }
    // Without a space there is no request target to read, so the connection closes with no answer
    // at all.
    auto [nothing, silence] = exchange("NOSPACE\r\n\r\n", "S1");
    EXPECT_FALSE(nothing);
    EXPECT_EQ(silence, "");
}

// Plays the browser: calls the listener first from a page that does not
// know our state, asks for an icon, then comes back with the code.
class FakeBrowser {
public:
    // Destroying a std::thread that is still joinable ends the program. Joining here covers tests
    // that leave early on a failed ASSERT, and keeps the thread from writing to members that are
    // gone.
    ~FakeBrowser() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    BrowserOpener opener() {
        // The function captures this, so the FakeBrowser must outlive the sign-in that uses it.
        return [this](const std::string& url) -> std::expected<void, std::string> {
            opened = url;
            const auto port = query_param(url, "port");
            const auto state = query_param(url, "state");
            if (!port || !state) return std::unexpected(std::string("no port or state"));
            // The requests run on their own thread so that the opener returns at once, as starting
            // a real browser does, and sign_in can go on to answer them.
            thread_ = std::thread([this, p = std::stoi(*port), s = *state] {
                httplib::Client client("127.0.0.1", p);
                client.set_connection_timeout(5);
                client.set_read_timeout(5);
                auto hijack = client.Get("/signed-in?state=guessed&code=EVIL");
                hijack_status = hijack ? hijack->status : -1;
                auto icon = client.Get("/favicon.ico");
                icon_status = icon ? icon->status : -1;
                // %2B is an encoded plus sign, so the code arrives as "CODE+1". A bare plus would
                // decode to a space.
                auto back = client.Get("/signed-in?state=" + s + "&code=CODE%2B1");
                back_status = back ? back->status : -1;
            });
            return {};
        };
    }
    std::string opened;
    // Written by the browser thread, so read them only after join(). 0 means the request was never
    // made, and -1 that it got no answer.
    int hijack_status = 0, icon_status = 0, back_status = 0;

private:
    std::thread thread_;
};

TEST(SignIn, EndToEndAgainstTheLoopbackStore) {
    FakeServer store;
    std::mutex mutex;
    std::string token_body;
    store.routes().Post("/auth/token", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on the server's thread, while the test body reads token_body on its
        // own.
        std::lock_guard lock(mutex);
        token_body = req.body;
        res.set_content(R"({"token":"tok-secret","account":)" + ME + "}", "application/json");
    });
    store.start();
    FakeBrowser browser;
    std::atomic<bool> cancel{false};
    // The trailing slashes have to be dropped before paths are added; the check on browser.opened
    // below would otherwise see "////auth/discord".
    auto session = sign_in(store.url() + "///", cancel, browser.opener(), std::chrono::seconds(20));
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->token.expose(), "tok-secret");
    EXPECT_EQ(session->account.name, "Ann");
    EXPECT_TRUE(browser.opened.starts_with(store.url() + "/auth/discord?port=")) << browser.opened;
    std::lock_guard lock(mutex);
    const auto body = JsonValue::parse(token_body);
    EXPECT_EQ(body.at("code"), "CODE+1");
    // Ties the two halves of PKCE together: the browser's URL carried only the challenge, and the
    // verifier sent with the code must hash to that same value.
    EXPECT_EQ(pkce_challenge(body.at("verifier").get<std::string>()), *query_param(browser.opened, "challenge"));
    EXPECT_EQ(body.at("state"), *query_param(browser.opened, "state"));
    EXPECT_EQ(token_body.find(' '), std::string::npos);
    EXPECT_TRUE(token_body.starts_with(R"({"code":)"));
    // There is no token yet at this point, so the exchange must not carry an authorization header.
    EXPECT_EQ(store.seen().back().headers.count("authorization"), 0u);

    // A page that does not know our state, and the icon request, got 404;
    // the wait went on to the real callback.
    browser.join();
    EXPECT_EQ(browser.hijack_status, 404);
    EXPECT_EQ(browser.icon_status, 404);
    EXPECT_EQ(browser.back_status, 200);
}

TEST(SignIn, ThePageServerTakesOverTheListenerOnlyWithAnInstallFolder) {
    FakeServer store;
    store.routes().Post("/auth/token", [](const auto&, auto& res) {
        res.set_content(R"({"token":"tok","account":)" + ME + "}", "application/json");
    });
    store.start();
    TempDir root;
    testing::write_file(root.path() / "remastered/fonts/Cinzel-Bold.ttf", "font bytes");
    // Both runs sign in the same way and differ only in the last argument, the install folder.
    for (const bool serve : {true, false}) {
        FakeBrowser browser;
        std::atomic<bool> cancel{false};
        auto session = sign_in(store.url(), cancel, browser.opener(), std::chrono::seconds(20),
                               serve ? std::optional(root.path().string()) : std::nullopt);
        ASSERT_TRUE(session) << session.error();
        browser.join();
        // The port comes from the URL the browser was given, so this talks to the same listener
        // that took the callback, after sign_in has returned.
        httplib::Client page("127.0.0.1", std::stoi(*query_param(browser.opened, "port")));
        page.set_connection_timeout(5);
        page.set_read_timeout(5);
        // The request path leaves out the "remastered" folder under which the file was written.
        auto font = page.Get("/fonts/Cinzel-Bold.ttf");
        if (!serve) {
            EXPECT_FALSE(font) << "the listener stays open without an install folder";
            continue;
        }
        ASSERT_TRUE(font);
        EXPECT_EQ(font->status, 200);
        EXPECT_EQ(font->body, "font bytes");
        EXPECT_EQ(font->get_header_value("Content-Type"), "font/ttf");
        // This file was never written to the folder, so the page server answers 404 and does not
        // drop the connection.
        auto other = page.Get("/art/backdrop.png?x");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 404);
    }
}

TEST(SignIn, StopAndTimeOut) {
    // Cancel is set before the call, so sign_in has to notice it without any callback arriving.
    // Once it is cleared, the opener that does nothing leaves the 300 ms limit as the only way
    // out.
    std::atomic<bool> cancel{true};
    auto ignore = [](const std::string&) -> std::expected<void, std::string> { return {}; };
    EXPECT_EQ(sign_in("https://s.example", cancel, ignore).error(), "stopped");
    cancel = false;
    EXPECT_EQ(sign_in("https://s.example", cancel, ignore, std::chrono::milliseconds(300)).error(),
              "The sign-in took too long; try again.");
    // substr(5) cuts "https" from the URL and leaves "://s.example...", so open_in_browser is
    // handed an ftp address. It refuses that scheme, and sign_in passes the opener's error on,
    // which starts with the address.
    auto refuse = [](const std::string& url) { return open_in_browser("ftp" + url.substr(5)); };
    EXPECT_EQ(sign_in("https://s.example", cancel, refuse).error().substr(0, 6), "ftp://");
}

TEST(SecretService, SignInKeepsTheTokenInTheKeyring) {
    // This test writes to the keyring of the session bus it finds, so it runs only when the
    // variable is set.
    if (!std::getenv("KRO_SECRET_SERVICE_TEST")) GTEST_SKIP() << "runs under its own session bus (ctest)";
    auto keyring = secret_service_credentials();
    ASSERT_NE(keyring, nullptr);
    FakeServer store;
    store.routes().Post("/auth/token", [](const auto&, auto& res) {
        res.set_content(R"({"token":"tok-keyring","account":)" + ME + "}", "application/json");
    });
    store.start();
    FakeBrowser browser;
    std::atomic<bool> cancel{false};
    auto session = sign_in(store.url(), cancel, browser.opener(), std::chrono::seconds(20));
    ASSERT_TRUE(session) << session.error();
    TempDir library;
    ASSERT_TRUE(keep_session(*keyring, library.path(), store.url(), *session));
    EXPECT_EQ(load_token(*keyring, library.path()), BearerToken("tok-keyring"));
    // The token is removed again, and the load that follows must report it as absent, not as an
    // empty token.
    forget_token(*keyring, library.path());
    EXPECT_EQ(load_token(*keyring, library.path()), std::nullopt);
}

class RefusingStore final : public CredentialStore {
public:
    // Fails on each write, which forces keep_session down the path where the token cannot be
    // stored.
    std::expected<void, std::string> write(const std::string&, std::string_view) override {
        return std::unexpected(std::string("the keyring is locked"));
    }
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    void erase(const std::string&) override {}
};

TEST(SignIn, AFailedSaveSignsTheSessionOutAtTheStore) {
    ::setenv("KRO_STORE_PLAIN_LOOPBACK", "1", 1);
    FakeServer store;
    store.routes().Post("/auth/logout", [](const auto&, auto& res) { res.status = 204; });
    store.start();
    TempDir library;
    Session session{BearerToken("tok-secret"), {}};
    RefusingStore refusing;
    EXPECT_EQ(keep_session(refusing, library.path(), store.url(), session).error(), "Secret Service: the keyring is locked");
    // The store has already issued the token when the save fails. keep_session therefore logs it
    // out with the token itself as the bearer, so no session stays open that the launcher cannot
    // use.
    ASSERT_EQ(store.seen().size(), 1u);
    EXPECT_EQ(store.seen()[0].target, "/auth/logout");
    EXPECT_EQ(store.seen()[0].headers.find("authorization")->second, "Bearer tok-secret");
    MemoryCredentials memory;
    ASSERT_TRUE(keep_session(memory, library.path(), store.url(), session));
    EXPECT_EQ(load_token(memory, library.path()), BearerToken("tok-secret"));
    // Still the single logout from the failed save: storing the token successfully sends nothing
    // to the store.
    EXPECT_EQ(store.seen().size(), 1u);
    ::unsetenv("KRO_STORE_PLAIN_LOOPBACK");
}

}  // namespace
}  // namespace kro_launcher
