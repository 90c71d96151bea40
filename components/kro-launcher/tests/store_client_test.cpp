// The store client's frame and its public reads, against a loopback server.

#include "kro_launcher/store/store_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fake_server.hpp"
#include "raw_server.hpp"
#include "net/http.hpp"

namespace kro_launcher {
namespace {

using testing::FakeServer;
using testing::RawServer;

// Drives the store client and its HTTP layer against servers on this machine, comparing answers,
// error texts and the requests a server saw. Routes or raw handlers are set up first, then a call
// is made, then its result and the server's record are checked, so a refusal is shown both by its
// wording and by a request that never arrived. Proxy and store settings come from the process
// environment, which tests change through scope-bound objects that restore it. One shared table of
// refused addresses feeds the direct address check, named hosts, proxied calls and redirects, so a
// row added there reaches several tests.
const std::string AUTHOR = R"({"id":"u1","name":"Ann"})";
// Doubled braces are fmt's escape for a literal brace; the three single pairs take the id, the
// version and AUTHOR. The null average with a count of 0 stands for a pack nobody has rated.
std::string listed_json(std::string_view id, std::string_view version) {
    return fmt::format(R"({{"id":"{}","name":"Pitch","version":"{}","kind":"Visual","description":"D","author":{},)"
                       R"("engine":"","licence":"MIT","listing":17,"url":"https://example.org/p.kropack",)"
                       R"("sha256":"ab","size":10,"rating":{{"average":null,"count":0}}}})",
                       id, version, AUTHOR);
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
public:
    // A null value means the variable is to be absent, which differs from being set to an empty
    // string. The old value is copied into a string before the change, because setenv and unsetenv
    // may invalidate the pointer getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Two objects for the same variable may be stacked: locals are destroyed in reverse order, so
    // the inner one puts back the outer one's value before the outer one restores the original.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    // Empty optional means the variable was not set at all, so the destructor removes it rather
    // than leaving an empty one.
    std::optional<std::string> old_;
};

TEST(StoreUrl, TrailingSlashesOfTheBaseAreDropped) {
    EXPECT_EQ(store_url("https://s.example/", "/me"), "https://s.example/me");
    EXPECT_EQ(store_url("https://s.example///", "/me"), "https://s.example/me");
    // A base made of slashes alone shrinks to nothing, which leaves just the path.
    EXPECT_EQ(store_url("///", "/me"), "/me");
    EXPECT_EQ(store_url("https://s.example/api/", "/collections/c1"), "https://s.example/api/collections/c1");
}

TEST(StoreUrl, BaseComesFromTheEnvironmentEvenWhenEmpty) {
    {
        // The inner block ends before the second ScopedEnv is made, so the unset case and the
        // empty case do not overlap.
        ScopedEnv env("KRO_STORE_URL", nullptr);
        EXPECT_EQ(store_base_url(), DEFAULT_STORE_URL);
    }
    // A variable that is set but empty counts as a choice and does not fall back to the default
    // address.
    ScopedEnv env("KRO_STORE_URL", "");
    EXPECT_EQ(store_base_url(), "");
    // With an empty base the URL is just "/me", which has no host. The failure has to come back as
    // an ordinary store error with the usual opening words.
    auto r = store_request("GET", store_url(store_base_url(), "/me"), {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("Could not reach the store: ")) << r.error().message;
}

TEST(StoreAnswer, StatusesAreJudgedByTheirRules) {
    FakeServer s;
    auto& r = s.routes();
    r.Post("/204", [](const auto&, auto& res) {
        res.status = 204;
    });
    r.Get("/401", [](const auto&, auto& res) {
        res.status = 401;
        res.set_content(R"({"error":"bad token"})", "application/json");
    });
    r.Get("/422", [](const auto&, auto& res) {
        res.status = 422;
        // The 7 is no string and is left out of the message; the two strings are joined by a
        // newline.
        res.set_content(R"({"problems":["name is taken","version is old",7]})", "application/json");
    });
    r.Get("/400", [](const auto&, auto& res) {
        res.status = 400;
        // A problems list that is present wins over the error field even when it is empty, so the
        // message comes out as an empty text and not as "ignored".
        res.set_content(R"({"problems":[],"error":"ignored"})", "application/json");
    });
    r.Get("/500", [](const auto&, auto& res) {
        res.status = 500;
        // An error field that is not a string is not used, and the message falls back to the
        // sentence with the status number.
        res.set_content(R"({"error":5})", "application/json");
    });
    r.Get("/502", [](const auto&, auto& res) {
        res.status = 502;
        res.set_content("<html><body>Bad gateway</body></html>", "text/html");
    });
    r.Get("/png", [](const auto&, auto& res) {
        // The length is passed by hand: 1 byte for \x89, 3 letters, 4 control bytes and the last 2
        // make 10. The bytes \xff\xfe can never occur in UTF-8, which the text read below depends
        // on.
        res.set_content(std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10), "image/png");
    });
    // Nine million letters and two quotes make 9,000,002 bytes: above the 8,388,608 that
    // store_request accepts, yet still a valid JSON string for the public read.
    r.Get("/big", [](const auto&, auto& res) { res.set_content("\"" + std::string(9'000'000, 'a') + "\"", "application/json"); });
    s.start();

    auto no_content = store_request("POST", s.url("/204"), {{"content-type", "application/json"}}, R"({"a":1})");
    ASSERT_TRUE(no_content) << no_content.error().message;
    EXPECT_TRUE(no_content->empty());

    // A 401 becomes the distinct signed-out error, and the server's own "bad token" is not passed
    // on.
    EXPECT_EQ(store_request("GET", s.url("/401"), {}).error(), StoreError::signed_out());
    EXPECT_EQ(job_error_text(StoreError::signed_out()), "You're signed out; log in again.");
    EXPECT_EQ(store_request("GET", s.url("/422"), {}).error().message, "name is taken\nversion is old");
    // The message is empty here, so failure has to be told by the result itself and not by whether
    // there is text to show.
    auto empty = store_request("GET", s.url("/400"), {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), StoreError::text(""));
    EXPECT_EQ(store_request("GET", s.url("/500"), {}).error().message, "The store answered 500.");
    EXPECT_EQ(store_request("GET", s.url("/502"), {}).error().message, "The store answered 502.");

    // store_request hands back raw bytes without judging them; the UTF-8 check belongs to
    // fetch_store_text, which refuses the same answer.
    auto png = store_request("GET", s.url("/png"), {});
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), 10u);
    auto png_public = fetch_store_text(s.url("/png"), {});
    ASSERT_FALSE(png_public);
    EXPECT_EQ(png_public.error(), "the answer is not UTF-8 text");

    auto big = store_request("GET", s.url("/big"), {});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "the answer is larger than 8388608 bytes");
    // The public read takes the body that store_request refused, so the 8 MiB limit is not shared
    // by both ways of reading.
    auto big_public = fetch_store_json<std::string>(s.url("/big"), {});
    ASSERT_TRUE(big_public) << big_public.error();
    // The size is two less than the body's because the JSON quotes are not part of the string.
    EXPECT_EQ(big_public->size(), 9'000'000u);

    // No route matches this path, so the fake server answers 404 by itself.
    auto public_404 = fetch_store_text(s.url("/nothing"), {});
    ASSERT_FALSE(public_404);
    EXPECT_EQ(public_404.error(), "Could not reach the store: the server answered with status 404");
    auto not_a_page = fetch_store_json<Page>(s.url("/png2"), {});
    EXPECT_TRUE(not_a_page.error().starts_with("Could not reach the store: "));
}

TEST(StoreAnswer, RecordsThatDoNotReadNameTheirPlace) {
    // The field "more" holds a string where Page wants a boolean, so the text is sound JSON and
    // fails on its type alone.
    const std::string body = R"({"packs":[],"more":"yes"})";
    // The span only views the bytes of body, which therefore has to stay alive during the call.
    auto page = read_store_json<Page>(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    ASSERT_FALSE(page);
    EXPECT_TRUE(page.error().message.starts_with("The store's answer does not read: invalid type"))
        << page.error().message;
    // The place in the text is part of the message, so a record that does not read can be traced
    // to its position.
    EXPECT_NE(page.error().message.find("line 1 column"), std::string::npos);
}

TEST(StoreAgent, RedirectsAreFollowedOnlyWithinTheRule) {
    FakeServer s;
    auto& r = s.routes();
    // The routes below need the server's address for their redirects, so it is taken before
    // start() is called.
    const std::string base = s.url();
    r.Get("/hop", [base](const auto&, auto& res) { res.set_redirect(base + "/page"); });
    r.Get("/page", [](const auto&, auto& res) { res.set_content(R"({"packs":[],"more":false})", "application/json"); });
    r.Get("/to-lan", [](const auto&, auto& res) { res.set_redirect("http://192.168.1.5/page"); });
    r.Get("/to-lan-https", [](const auto&, auto& res) { res.set_redirect("https://10.1.2.3/page"); });
    r.Get("/to-http", [](const auto&, auto& res) { res.set_redirect("http://example.org/page"); });
    r.Get("/loop", [base](const auto&, auto& res) { res.set_redirect(base + "/loop"); });
    // The same server and port under the name localhost: the redirect leads back here, but to a
    // different origin, which is what decides whether the token travels along.
    const std::string other_host = "http://localhost:" + std::to_string(s.port());
    r.Get("/elsewhere", [other_host](const auto&, auto& res) { res.set_redirect(other_host + "/page"); });
    s.start();

    auto followed = fetch_store_json<Page>(s.url("/hop"), {});
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_FALSE(followed->more);

    // One private address over http, one over https and one outside address over http: changing
    // the scheme does not open the local network, and plain http is refused outside this machine.
    for (const char* path : {"/to-lan", "/to-lan-https", "/to-http"}) {
        auto refused = fetch_store_json<Page>(s.url(path), {});
        ASSERT_FALSE(refused) << path;
        EXPECT_TRUE(refused.error().starts_with("Could not reach the store: a redirect to ")) << refused.error();
        EXPECT_NE(refused.error().find("was refused"), std::string::npos);
    }
    auto loop = fetch_store_json<Page>(s.url("/loop"), {});
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error(), "Could not reach the store: more than 10 redirects");
    // One request for /hop, one for /page, three for the refused redirects, whose targets were not
    // asked, and eleven for /loop: the first request and the ten redirects allowed after it.
    EXPECT_EQ(s.seen().size(), 1u + 1 + 3 + 11);

    // The token goes only to the origin it was meant for.
    auto moved = store_request("GET", s.url("/elsewhere"), {{"authorization", "Bearer tok-secret"}});
    ASSERT_TRUE(moved) << moved.error().message;
    const auto seen = s.seen();
    ASSERT_GE(seen.size(), 2u);
    // The last two requests are /elsewhere and the /page it led to. The first carries the token,
    // the second must not.
    EXPECT_TRUE(seen[seen.size() - 2].headers.count("authorization"));
    EXPECT_FALSE(seen.back().headers.count("authorization"));
}

// The first argument is the address that sent the redirect, the second is where it points. The
// pair matters: localhost over http is refused when coming from an https site but allowed when
// coming from a loopback address.
TEST(StoreAgent, LinkRuleAndHops) {
    EXPECT_TRUE(http::hop_allowed("https://a.example/x", "https://b.example/y"));
    EXPECT_FALSE(http::hop_allowed("https://a.example/x", "http://b.example/y"));
    EXPECT_FALSE(http::hop_allowed("https://a.example/x", "https://192.168.0.2/y"));
    EXPECT_FALSE(http::hop_allowed("https://a.example/x", "https://172.20.0.1/y"));
    EXPECT_FALSE(http::hop_allowed("https://a.example/x", "https://127.0.0.1/y"));
    EXPECT_FALSE(http::hop_allowed("https://a.example/x", "http://localhost:80/y"));
    EXPECT_TRUE(http::hop_allowed("http://127.0.0.1:9/x", "http://localhost:9/y"));
    EXPECT_TRUE(http::hop_allowed("https://a.example/x", "https://172.32.0.1/y"));
}

// An address as curl hands it to the connection callback.
struct Address {
    // Large enough and suitably aligned for both address families; the zero initialisation leaves
    // the port and the remaining fields at 0.
    sockaddr_storage storage{};
    // Brackets select IPv6, anything else is read as IPv4. A text that does not parse is recorded
    // as a test failure, but the constructor still finishes, so the address then stays at zeros.
    explicit Address(const std::string& text) {
        if (text.starts_with("[")) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            // inet_pton takes no brackets, so the first and last characters are cut: "[::1]" has
            // length 5 and substr(1, 3) gives "::1".
            EXPECT_EQ(::inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), &in6->sin6_addr), 1) << text;
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &in->sin_addr), 1) << text;
        }
    }
    // Points into this object. A temporary Address passed straight to a call is fine, since it
    // lives until the end of the full expression.
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Builds the exact text expected, brackets included, so the comparisons below also fix the
// wording.
std::string local_network(std::string_view address) {
    return fmt::format("refused to connect to {}: an address on the local network", address);
}
// Wording for loopback addresses, which differ from the local network in that they may be reached
// when the URL names them.
std::string this_machine(std::string_view address) {
    return fmt::format("refused to connect to {}: this machine, reached only by an address naming it", address);
}

// Refused addresses, in every form an address reaches the callback.
struct Refusal {
    // IPv6 addresses are written in brackets, which lets the same text serve Address, a URL and a
    // resolve entry.
    const char* address;
    std::string why;
};
// The table is built once and lives until the program ends, so references and pointers to its rows
// stay valid in the tests that keep them.
const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> cases = {
        {"10.1.2.3", local_network("10.1.2.3")},
        {"172.16.5.4", local_network("172.16.5.4")},
        {"172.31.255.1", local_network("172.31.255.1")},
        {"192.168.1.1", local_network("192.168.1.1")},
        {"169.254.9.9", local_network("169.254.9.9")},
        {"100.64.0.1", local_network("100.64.0.1")},
        {"0.0.0.0", local_network("0.0.0.0")},
        {"127.0.0.1", this_machine("127.0.0.1")},
        {"127.8.9.1", this_machine("127.8.9.1")},
        {"[::ffff:10.1.2.3]", local_network("[::ffff:10.1.2.3]")},
        {"[::ffff:192.168.0.9]", local_network("[::ffff:192.168.0.9]")},
        {"[::ffff:127.0.0.1]", this_machine("[::ffff:127.0.0.1]")},
        {"[::10.1.2.3]", local_network("[::10.1.2.3]")},
        {"[fd12::1]", local_network("[fd12::1]")},
        {"[fc00::5]", local_network("[fc00::5]")},
        {"[fe80::1]", local_network("[fe80::1]")},
        {"[::1]", this_machine("[::1]")},
        {"[::]", local_network("[::]")},
    };
    return cases;
}

TEST(StoreAgent, ConnectionsToTheLocalNetworkAreRefusedInEveryForm) {
    for (const Refusal& r : refusals()) EXPECT_EQ(http::connection_refused(Address(r.address).get(), false), r.why);
    // Outside addresses pass, and the local machine when the address names it.
    for (const char* open : {"8.8.8.8", "172.32.0.1", "100.128.0.1", "[2001:db8::1]", "[::ffff:8.8.8.8]"})
        EXPECT_EQ(http::connection_refused(Address(open).get(), false), std::nullopt) << open;
    // With the flag true the same loopback addresses pass, including the one in IPv4-mapped form.
    for (const char* local : {"127.0.0.1", "[::1]", "[::ffff:127.0.0.1]"})
        EXPECT_EQ(http::connection_refused(Address(local).get(), true), std::nullopt) << local;
}

// No proxy from the environment for one test: its connections are judged
// as direct ones.
struct NoProxy {
    // Both spellings are cleared because curl reads either. The previous values return when the
    // object goes out of scope, so it must be a named local that lasts for the whole test.
    ScopedEnv vars[6] = {{"https_proxy", nullptr}, {"HTTPS_PROXY", nullptr}, {"all_proxy", nullptr},
                         {"ALL_PROXY", nullptr},   {"no_proxy", nullptr},    {"NO_PROXY", nullptr}};
};

// Nothing here leaves the machine. The installed connection callback is
// first seen refusing a loopback listener reached through a name; only then
// are the private addresses tried, each refused before its socket is made.
TEST(StoreAgent, AHostNameResolvedToAPrivateAddressIsRefusedAtConnection) {
    const NoProxy direct;
    // The handler does nothing, since this test only counts whether a connection arrived.
    RawServer listener([](int, const std::string&, const std::atomic<bool>&) {});
    const std::string port = std::to_string(listener.port());
    http::Agent named;
    // An entry in curl's form host:port:address, which answers the name without asking DNS. The
    // port must equal the one in the URL or the entry does not apply.
    named.resolve = {"kro-test.invalid:" + port + ":127.0.0.1"};
    auto refused = http::fetch({"GET", "https://kro-test.invalid:" + port + "/x", {}, {}}, named, 100);
    ASSERT_FALSE(refused);
    // An ASSERT and not an EXPECT: if the callback did not refuse here, the test stops before the
    // loop tries private addresses for real.
    ASSERT_EQ(refused.error().description, this_machine("127.0.0.1"));
    // The listener is there: the address naming it reaches it.
    (void)http::fetch({"GET", listener.url("/x"), {}, {}}, http::Agent{}, 100);
    // Exactly one connection, from the call that named the address itself; the refused call above
    // left no trace.
    ASSERT_EQ(listener.connections(), 1);

    for (const Refusal& r : refusals()) {
        http::Agent agent;
        agent.resolve = {"kro-test.invalid:" + port + ":" + r.address};
        auto answer = http::fetch({"GET", "https://kro-test.invalid:" + port + "/x", {}, {}}, agent, 100);
        ASSERT_FALSE(answer) << r.address;
        // Only the connection callback words its refusal so.
        ASSERT_EQ(answer.error().description, r.why);
        EXPECT_EQ(answer.error().kind, http::FailKind::NoAnswer);
    }
    // Still one. The loopback rows point at this listener's own port, so a connection let through
    // would have raised the count.
    EXPECT_EQ(listener.connections(), 1);
}

TEST(StoreAgent, AConfiguredProxyIsConnectedWhateverItsAddressAndTheTargetIsJudgedByItsUrl) {
    // A proxy that refuses every tunnel, keeping the heads it was sent.
    RawServer proxy([](int fd, const std::string&, const std::atomic<bool>&) {
        RawServer::send_all(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    });
    const std::string at = proxy.url();
    // The proxy itself sits on a loopback address, which would be refused as the target of a named
    // host but is allowed as a configured proxy.
    ScopedEnv https_proxy("https_proxy", at.c_str());
    ScopedEnv upper("HTTPS_PROXY", nullptr);
    // Both exception lists are cleared, since an inherited entry such as "*" would bypass the
    // proxy and leave it with no heads to count.
    ScopedEnv no_proxy("no_proxy", nullptr);
    ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

    // The proxy on this machine is asked for the named target, unresolved.
    auto tunnelled = http::fetch({"GET", "https://kro-test.invalid/x", {}, {}}, http::Agent{}, 100);
    ASSERT_FALSE(tunnelled);
    // The call fails because the proxy answered 403, not because the connection callback stepped
    // in.
    EXPECT_FALSE(tunnelled.error().description.starts_with("refused to connect")) << tunnelled.error().description;
    ASSERT_EQ(proxy.heads().size(), 1u);
    // The CONNECT line carries the host name and the default https port 443, which shows that the
    // name was passed on without being resolved here.
    EXPECT_TRUE(proxy.heads()[0].starts_with("CONNECT kro-test.invalid:443 HTTP/1.1\r\n")) << proxy.heads()[0];

    // A private or loopback address written in the URL is refused before the proxy is asked.
    for (const Refusal& r : refusals()) {
        const std::string url = fmt::format("https://{}/x", r.address);
        if (http::is_loopback(url)) continue;  // named: reached directly, never through the proxy
        auto answer = http::fetch({"GET", url, {}, {}}, http::Agent{}, 100);
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error().description, r.why) << url;
    }
    // Still the single CONNECT from the first call, so no private address in a URL was handed to
    // the proxy.
    EXPECT_EQ(proxy.heads().size(), 1u);
}

TEST(StoreAgent, TheProxyIsReadFromTheEnvironmentAsCurlReadsIt) {
    ScopedEnv https_proxy("https_proxy", "http://proxy.example:3128");
    ScopedEnv https_upper("HTTPS_PROXY", nullptr);
    // Set in both spellings to show that neither is used: plain http addresses get no proxy below.
    ScopedEnv http_proxy("http_proxy", "http://ignored.example:1");
    ScopedEnv http_upper("HTTP_PROXY", "http://ignored.example:1");
    ScopedEnv all_proxy("all_proxy", nullptr);
    ScopedEnv all_upper("ALL_PROXY", nullptr);
    ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
    {
        // Entries are separated by commas with optional blanks. An entry covers the host and its
        // subdomains, and one with a leading dot matches names below it.
        ScopedEnv no_proxy("no_proxy", "example.org, .corp.example");
        EXPECT_EQ(http::proxy_for("https://store.example/x"), "http://proxy.example:3128");
        EXPECT_EQ(http::proxy_for("https://example.org/x"), std::nullopt);
        EXPECT_EQ(http::proxy_for("https://files.example.org/x"), std::nullopt);
        EXPECT_EQ(http::proxy_for("https://a.corp.example/x"), std::nullopt);
        // The host ends in "example.org" but not at a dot, so it is a different domain and still
        // goes through the proxy.
        EXPECT_EQ(http::proxy_for("https://badexample.org/x"), "http://proxy.example:3128");
        // The local machine is never reached through a proxy, and plain http has none.
        EXPECT_EQ(http::proxy_for("http://127.0.0.1:9/x"), std::nullopt);
        EXPECT_EQ(http::proxy_for("https://localhost/x"), std::nullopt);
        EXPECT_EQ(http::proxy_for("http://example.net/x"), std::nullopt);
    }
    {
        // A lone star exempts every host.
        ScopedEnv no_proxy("no_proxy", "*");
        EXPECT_EQ(http::proxy_for("https://store.example/x"), std::nullopt);
    }
    ScopedEnv no_proxy("no_proxy", nullptr);
    // Stacked on the earlier ScopedEnv for all_proxy: this one restores "unset" first, then the
    // outer one restores the value from before the test.
    ScopedEnv all("all_proxy", "socks5h://all.example:1080");
    // The variable for the scheme wins over all_proxy, which is used only once https_proxy is
    // gone, as the next lines show.
    EXPECT_EQ(http::proxy_for("https://example.net/x"), "http://proxy.example:3128");
    ScopedEnv no_https_proxy("https_proxy", nullptr);
    EXPECT_EQ(http::proxy_for("https://example.net/x"), "socks5h://all.example:1080");
    // Even all_proxy does not give plain http a proxy.
    EXPECT_EQ(http::proxy_for("http://example.net/x"), std::nullopt);
}

TEST(StoreAgent, ARedirectToAnIpv4MappedLiteralIsRefusedAtConnection) {
    const NoProxy direct;
    FakeServer s;
    auto& r = s.routes();
    const std::string port = std::to_string(s.port());
    // Holds pointers into the table returned by refusals(), which outlives the test.
    std::vector<const Refusal*> mapped;
    for (const Refusal& c : refusals())
        if (std::string_view(c.address).starts_with("[::ffff:")) mapped.push_back(&c);
    // Guards the number 3 used at the end: a further mapped row in the table stops the test here
    // instead of confusing the later count.
    ASSERT_EQ(mapped.size(), 3U);
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        ASSERT_TRUE(http::connection_refused(Address(mapped[i]->address).get(), false)) << mapped[i]->address;
        // The fake server's own port is used, so the mapped loopback address would lead back to
        // something that listens if it were not refused.
        const std::string target = fmt::format("https://{}:{}/page", mapped[i]->address, port);
        r.Get(fmt::format("/to/{}", i), [target](const auto&, auto& res) { res.set_redirect(target); });
    }
    s.start();
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        auto refused = fetch_store_json<Page>(s.url(fmt::format("/to/{}", i)), {});
        ASSERT_FALSE(refused) << mapped[i]->address;
        // The text is the connection callback's and not "a redirect to ... was refused": these
        // targets get past the check of the link and are stopped when connecting.
        EXPECT_EQ(refused.error(), "Could not reach the store: " + mapped[i]->why);
    }
    EXPECT_EQ(s.seen().size(), 3U);  // the loopback fake's three redirects, nothing after them
}

TEST(DownloadAgent, TheAnswersHeadMustComeWithinTheLimitTheBodyMayTakeLonger) {
    FakeServer s;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    s.routes().Get("/late-head", [&](const auto&, auto& res) {
        std::unique_lock hold(lock);
        // Waits until the test sets done, with ten seconds as an upper bound so that the handler
        // cannot hang for good. The predicate guards against early wakeups and against a signal
        // sent before the wait began.
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return done; });
        res.set_content("late", "text/plain");
    });
    // The body comes well after the head limit; the head well within it.
    s.routes().Get("/slow-body", [](const auto&, auto& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            // Six seconds are well past the two-second head limit set for this call, so success
            // shows that the limit stops counting once the head has arrived.
            std::this_thread::sleep_for(std::chrono::milliseconds(6000));
            sink.write("body", 4);
            sink.done();
            return true;
        });
    });
    s.start();
    http::Agent agent{http::Timing::Download, true};
    agent.head_limit = std::chrono::milliseconds(1000);
    auto late = http::fetch({"GET", s.url("/late-head"), {}, {}}, agent, 100);
    {
        std::scoped_lock hold(lock);
        // The handler is released before the result is asserted. A failing ASSERT leaves the test
        // at once and would otherwise leave the handler waiting.
        done = true;
        changed.notify_all();
    }
    ASSERT_FALSE(late);
    // The limit of 1000 ms is reported in whole seconds, without a singular form.
    EXPECT_EQ(late.error().description, "the server sent no answer within 1 seconds");
    agent.head_limit = std::chrono::milliseconds(2000);
    auto slow = http::fetch({"GET", s.url("/slow-body"), {}, {}}, agent, 100);
    ASSERT_TRUE(slow) << slow.error().description;
    EXPECT_EQ(std::string(slow->body.begin(), slow->body.end()), "body");
    EXPECT_EQ(http::Agent{http::Timing::Download}.head_limit, std::chrono::seconds(30));
}

// A chain of redirects, each hop answered after a pause well within the
// call's limit: the limit holds for the whole chain, not for each hop.
TEST(ExchangeAgent, OneDeadlineHoldsAcrossEveryRedirectOfACall) {
    // Hops 0 to 8 make nine answers of at least 300 ms each, which gives the 2.7 seconds named
    // below.
    constexpr int LAST = 8;
    RawServer server([](int fd, const std::string& head, const std::atomic<bool>& stopping) {
        int n = 0;
        // A request that is not for a hop gets no answer.
        if (std::sscanf(head.c_str(), "GET /hop/%d", &n) != 1) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // Sleeps in 10 ms slices so that a server being stopped need not wait out the whole pause.
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (n < LAST)
            RawServer::send_all(fd, fmt::format("HTTP/1.1 302 Found\r\nLocation: /hop/{}\r\nContent-Length: 0\r\n\r\n",
                                                n + 1));
        else
            RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    http::Agent agent{http::Timing::Exchange, true};
    // The whole chain takes at least 2.7 seconds.
    agent.exchange_limit = std::chrono::milliseconds(1000);
    auto late = http::fetch({"GET", server.url("/hop/0"), {}, {}}, agent, 100);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, http::FailKind::NoAnswer);
    EXPECT_EQ(late.error().description, "no whole answer within 1 seconds");
    // The full chain needs nine connections; fewer show that the call ended partway and did not
    // merely report late.
    EXPECT_LT(server.connections(), LAST + 1);
    EXPECT_EQ(http::Agent{}.exchange_limit, std::chrono::seconds(30));
    // The same chain within a limit that fits it.
    agent.exchange_limit = std::chrono::seconds(60);
    auto whole = http::fetch({"GET", server.url("/hop/0"), {}, {}}, agent, 100);
    ASSERT_TRUE(whole) << whole.error().description;
    EXPECT_EQ(std::string(whole->body.begin(), whole->body.end()), "ok");
}

// A head line past what is read (a redirect's address of a megabyte among
// them) ends the call at once with one line naming it, under both timings.
TEST(ExchangeAgent, AnOverlongHeadLineIsNamedNotTakenForLackOfMemory) {
    const std::string huge(1'000'000, 'a');
    // Lies between the two limits: below the 102,400 bytes read for a head line but above the
    // 16,384 allowed for a redirect's address, so it reaches the second check.
    const std::string long_address(20'000, 'a');
    const struct {
        std::string answer;
        std::string said;
    } cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: /" + huge + "\r\nContent-Length: 0\r\n\r\n",
         "a redirect named an address (or sent a head line) longer than 102400 bytes"},
        {"HTTP/1.1 301 Moved\r\nLocation: /" + long_address + "\r\nContent-Length: 0\r\n\r\n",
         "a redirect named an address longer than 16384 bytes"},
        {"HTTP/1.1 200 OK\r\nX-Filler: " + huge + "\r\nContent-Length: 2\r\n\r\nok",
         "the server sent a head line longer than 102400 bytes"},
    };
    for (const auto& c : cases) {
        RawServer server([&](int fd, const std::string&, const std::atomic<bool>& stopping) {
            RawServer::send_all(fd, c.answer);
            // Keeps the connection open, so the call has to end by the client's own decision and
            // not because the server hung up.
            RawServer::wait_for_close(fd, stopping);
        });
        for (const http::Timing timing : {http::Timing::Exchange, http::Timing::Download}) {
            http::Agent agent{timing, true};
            // Both limits are generous, so a timeout cannot take the place of the message under
            // test.
            agent.exchange_limit = std::chrono::seconds(20);
            agent.head_limit = std::chrono::seconds(20);
            auto got = http::fetch({"GET", server.url("/start"), {}, {}}, agent, 100);
            ASSERT_FALSE(got) << c.said;
            EXPECT_EQ(got.error().kind, http::FailKind::NoAnswer) << c.said;
            EXPECT_EQ(got.error().description, c.said);
        }
        // One connection for each of the two timings; a redirect that was followed would have
        // added more.
        EXPECT_EQ(server.connections(), 2) << c.said;  // nothing followed
    }
}

TEST(StoreBrowse, QueriesAreBuiltInTheirOrder) {
    PackQuery q;
    // Pages count from 1, and 0 is raised to 1 in the address.
    q.page = 0;
    q.sort = PackSort::Installs;
    // Blanks and tabs at the ends are trimmed, while the one inside is kept and written as %20.
    q.search = "  green pitch \t";
    q.kind = "Visual";
    EXPECT_EQ(packs_url("https://s.example", q), "https://s.example/packs?sort=installs&page=1&q=green%20pitch&kind=Visual");
    // U+3000 is the ideographic space. It is trimmed like an ordinary blank, which leaves nothing
    // to search for, so q is left out altogether.
    q.search = " \u3000 ";
    q.kind.reset();
    q.sort = PackSort::Rating;
    q.page = 2;
    EXPECT_EQ(packs_url("https://s.example", q), "https://s.example/packs?sort=rating&page=2");
    // The two bytes of an accented e are escaped one by one and the slash becomes %2F, while ~ . -
    // _ are unreserved in URLs and stay as they are.
    q.search = "\xC3\xA9/~.-_";
    EXPECT_EQ(packs_url("https://s.example", q), "https://s.example/packs?sort=rating&page=2&q=%C3%A9%2F~.-_");
    // The flag chooses the sort order, name for true and new for false; an empty search adds no q.
    EXPECT_EQ(collections_url("https://s.example", "", true, 3), "https://s.example/collections?sort=name&page=3");
    EXPECT_EQ(collections_url("https://s.example", " x ", false, 0), "https://s.example/collections?sort=new&page=1&q=x");
    EXPECT_EQ(sort_label(PackSort::Installs), "Most installed");
}

TEST(StoreBrowse, PagesCollectionsAndPackPagesReadFromTheStore) {
    FakeServer s;
    auto& r = s.routes();
    r.Get("/packs", [](const httplib::Request& req, httplib::Response& res) {
        // The answer depends on the page asked for, so the test can tell that the number in the
        // query reached the server.
        const bool first = req.get_param_value("page") == "1";
        res.set_content(fmt::format(R"({{"packs":[{}],"more":{}}})",
                                    listed_json(first ? "ann.pitch" : "bo.ball", "1.0.0"), first ? "true" : "false"),
                        "application/json");
    });
    // The pattern takes everything after /collections/, slashes included, and echoes it as the id.
    r.Get(R"(/collections/(.*))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(fmt::format(R"({{"id":"{}","name":"Set","description":"","author":{},"revision":1,)"
                                    R"("packs":0,"complete":true,"updated":"2024","items":[]}})",
                                    req.matches[1].str(), AUTHOR),
                        "application/json");
    });
    r.Get("/packs/ann.pitch", [](const auto&, auto& res) {
        res.set_content(R"({"id":"ann.pitch","versions":[{"listing":17,"version":"1.2.0"}]})", "application/json");
    });
    r.Get("/packs/broken.pack", [](const auto&, auto& res) {
        res.status = 500;
        res.set_content("<html>oops</html>", "text/html");
    });
    s.start();
    // The extra slash shows that the fetch functions accept a base ending in one.
    const std::string base = s.url() + "/";

    PackQuery q;
    auto one = fetch_packs(base, q);
    ASSERT_TRUE(one) << one.error();
    ASSERT_EQ(one->packs.size(), 1u);
    EXPECT_EQ(one->packs[0].id, "ann.pitch");
    EXPECT_TRUE(one->more);
    q.page = 2;
    auto two = fetch_packs(base, q);
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(two->packs[0].id, "bo.ball");
    EXPECT_FALSE(two->more);
    EXPECT_EQ(s.seen()[0].headers.find("Accept")->second, "application/json");

    auto collection = fetch_collection(base, "c1");
    ASSERT_TRUE(collection) << collection.error();
    EXPECT_EQ(collection->summary.id, "c1");
    // An id cannot climb to another endpoint.
    auto odd = fetch_collection(base, "x/../../me");
    ASSERT_TRUE(odd) << odd.error();
    // The slashes of the id are escaped, so it remains a single path segment and the ".." parts
    // have nothing to climb.
    EXPECT_EQ(s.seen().back().target, "/collections/x%2F..%2F..%2Fme");

    auto page = fetch_pack_page(base, "ann.pitch");
    ASSERT_TRUE(page) << page.error();
    // Two layers: the outer result says whether the store could be asked, the inner optional
    // whether it lists the pack.
    ASSERT_TRUE(*page);
    EXPECT_EQ((*page)->versions.at(0).listing, 17u);
    auto unlisted = fetch_pack_page(base, "nobody.here");
    // A 404 here is an answer and not a failure: the call succeeds with an empty optional.
    ASSERT_TRUE(unlisted) << unlisted.error();
    EXPECT_FALSE(*unlisted);
    // Mended: a server error is reported as one, not as a page that does not read.
    auto failed = fetch_pack_page(base, "broken.pack");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not reach the store: the server answered with status 500");
}

TEST(StoreBrowse, EngineRequirementsFitVersions) {
    // The cases below hold only while the launcher's version is at least 0.1.4 and below 0.2.0, so
    // moving to 0.2 means changing the table. A blank engine sets no requirement, and text that
    // does not parse as one never fits.
    const SemVer own = launcher_version();
    struct Case {
        const char* engine;
        bool fits;
    } cases[] = {{"", true}, {"   ", true}, {"no requirement", false}, {">=0.2", false}, {">=0.1", true}, {"^0.1.4", true}};
    for (const auto& c : cases) {
        Listed l;
        l.engine = c.engine;
        EXPECT_EQ(engine_fits(l, own), c.fits) << c.engine;
    }
}

}  // namespace
}  // namespace kro_launcher
