/*
 * Runs the UPnP port mapping client against fake routers and HTTP servers on loopback, then checks
 * its parsers on fixed text. The large tests follow one path: a search finds a description, the
 * description names a service and its control URL, and SOAP calls go there. FakeGateway keeps
 * those calls in order, so the tests compare the call list while a mapping lives and again after
 * it is dropped. Others feed in silent, slow, oversized or misleading answers and check both the
 * error text and that nothing was sent. Many checks measure elapsed time, so the limits passed in
 * and the bounds expected belong together.
 */
#include "kro_net/upnp.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_gateway.hpp"
#include "net_fixtures.hpp"

namespace kro_net {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const IpAddress LOCAL = IpAddress::v4(127, 0, 0, 1);

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(Upnp, MapsThePortReadsTheAddressAndDeletesTheMappingWhenDropped) {
    FakeGateway router;
    auto begin = Clock::now();
    {
        // The enclosing block is what drops the mapping: its destructor sends DeletePortMapping,
        // so the call list read inside has two entries and the one read after the block has three.
        auto mapping = map_port(LOCAL, 20030, 2s, router.settings());
        // ASSERT leaves the test on failure, which keeps the lines below from dereferencing a
        // mapping that holds an error.
        ASSERT_TRUE(mapping) << mapping.error();
        EXPECT_LT(Clock::now() - begin, 1500ms);  // the search ends soon after the answer
        EXPECT_EQ(mapping->port, 20030);
        EXPECT_EQ(mapping->service_type, IP1);
        EXPECT_EQ(mapping->control.path, "/ctl/IPConn");
        EXPECT_EQ(mapping->external_address, IpAddress::v4(198, 51, 100, 7));
        EXPECT_FALSE(mapping->permanent);
        auto calls = router.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].action, "AddPortMapping");
        const std::string& add = calls[0].request;
        EXPECT_TRUE(add.starts_with("POST /ctl/IPConn HTTP/1.1\r\n"));
        EXPECT_TRUE(has(add, fmt::format("SOAPAction: \"{}#AddPortMapping\"\r\n", IP1)));
        EXPECT_TRUE(has(add, "Content-Type: text/xml; charset=\"utf-8\"\r\n"));
        EXPECT_TRUE(has(add, "Connection: close\r\n"));
        // Matched as one unbroken string, so the order of the arguments is checked as well as
        // their values. The lease is in seconds: 14400 is four hours.
        EXPECT_TRUE(has(add, "<NewRemoteHost></NewRemoteHost><NewExternalPort>20030</NewExternalPort>"
                             "<NewProtocol>UDP</NewProtocol><NewInternalPort>20030</NewInternalPort>"
                             "<NewInternalClient>127.0.0.1</NewInternalClient><NewEnabled>1</NewEnabled>"
                             "<NewPortMappingDescription>KRO Remastered</NewPortMappingDescription>"
                             "<NewLeaseDuration>14400</NewLeaseDuration>"));
        EXPECT_TRUE(has(add, fmt::format("<u:AddPortMapping xmlns:u=\"{}\">", IP1)));
        EXPECT_EQ(calls[1].action, "GetExternalIPAddress");
    }
    auto calls = router.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].action, "DeletePortMapping");
    // The delete names the mapping by the same remote host, external port and protocol that the
    // add used; a difference in one of them would leave the port open on a real router.
    EXPECT_TRUE(has(calls[2].request, "<NewRemoteHost></NewRemoteHost><NewExternalPort>20030</NewExternalPort>"
                                      "<NewProtocol>UDP</NewProtocol>"));
}

// Gives each test a record folder of its own. SetUp removes leftovers but does not create the
// folder, so a test that finds a record there also shows that the mapping code made the folder.
class UpnpRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test runs apart and the counter keeps tests within one run
        // apart.
        folder_ = fs::temp_directory_path() / fmt::format("kro-net-upnp-{}-{}", ::getpid(), counter_++);
        fs::remove_all(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
    // Static because gtest builds a new fixture object for each test; a plain member would start
    // at 0 every time and give the tests the same folder name.
    static inline int counter_ = 0;
};

TEST_F(UpnpRecord, APermanentMappingIsRecordedAndTheNextStartDeletesIt) {
    FakeGateway router;
    // The first AddPortMapping is refused with 725. The client then asks again with a lease of 0,
    // and that second answer makes the mapping permanent.
    router.add_errors = {"725"};
    UpnpSettings settings = router.settings();
    settings.record_folder = folder_;
    fs::path record = folder_ / MAPPING_RECORD;
    std::string saved;
    {
        auto mapping = map_port(LOCAL, 20031, 2s, settings);
        ASSERT_TRUE(mapping) << mapping.error();
        EXPECT_TRUE(mapping->permanent);
        auto calls = router.calls();
        // At least two, not exactly two: the two adds are what matters here, and the query for the
        // external address may follow them.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_TRUE(has(calls[0].request, "<NewLeaseDuration>14400</NewLeaseDuration>"));
        EXPECT_TRUE(has(calls[1].request, "<NewLeaseDuration>0</NewLeaseDuration>"));
        ASSERT_TRUE(fs::exists(record));
        std::ifstream in(record);
        // Kept so that the test can put the record back after the normal release has removed it,
        // which imitates a run that was cut short.
        saved.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(has(saved, "port 20031\n"));
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);
    }
    EXPECT_FALSE(fs::exists(record));  // released in order: the record goes with the mapping
    EXPECT_EQ(router.calls().back().action, "DeletePortMapping");

    // A run that ended without releasing leaves its record; the next start deletes the mapping.
    std::ofstream(record) << saved;
    // The count already includes the first mapping's own delete, so the checks below look at the
    // difference: one more call from the first release, none from the second.
    std::size_t before = router.calls().size();
    release_recorded_mapping(folder_, settings);
    auto calls = router.calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().action, "DeletePortMapping");
    // No mapping object exists any more, so the port 20031 in this request can only have come from
    // the record.
    EXPECT_TRUE(has(calls.back().request, "<NewExternalPort>20031</NewExternalPort>"));
    EXPECT_FALSE(fs::exists(record));
    release_recorded_mapping(folder_, settings);  // nothing left to do
    EXPECT_EQ(router.calls().size(), before + 1);
}

TEST(Upnp, AnotherErrorCodeFailsTheMapping) {
    FakeGateway router;
    // Unlike 725, this code does not lead to a second try with a permanent lease, hence the single
    // call below.
    router.add_errors = {"718"};
    auto mapping = map_port(LOCAL, 20030, 2s, router.settings());
    ASSERT_FALSE(mapping);
    EXPECT_EQ(mapping.error(), "AddPortMapping: the router answered 500 (error 718 ConflictInMappingEntry)");
    EXPECT_EQ(router.calls().size(), 1u);
}

TEST(Upnp, AMappingCallLeftUnansweredIsGivenBack) {
    // The router made the mapping but its answer comes after the step's
    // limit. The give-back is sent within the step's limit; this router,
    // one connection at a time, reads it once the late answer is done.
    FakeGateway router;
    // Longer than the 1 s limit given to map_port, so the call gives up about half a second before
    // the router answers.
    router.add_silence = 1500ms;
    auto mapping = map_port(LOCAL, 20030, 1s, router.settings());
    ASSERT_FALSE(mapping);
    EXPECT_EQ(mapping.error(), "the router did not answer in time");
    auto calls = router.calls();
    // The delete may be read by the router well after map_port has returned, so the list is
    // polled. The loop ends at the second call or after 20 s, whichever is first; the wide limit
    // costs time only when the test fails.
    for (const auto until = Clock::now() + 20s; calls.size() < 2 && Clock::now() < until; calls = router.calls())
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].action, "AddPortMapping");
    EXPECT_EQ(calls[1].action, "DeletePortMapping");
    EXPECT_TRUE(has(calls[1].request, "<NewExternalPort>20030</NewExternalPort><NewProtocol>UDP</NewProtocol>"));
}

TEST(Upnp, AnExternalAddressThatIsNoneLeavesItEmpty) {
    // An empty element, no element at all, and text that is not an address. The port is mapped in
    // all three cases, so a missing address must not turn the result into an error.
    for (std::string external : {"<NewExternalIPAddress></NewExternalIPAddress>", "", "<NewExternalIPAddress>router</NewExternalIPAddress>"}) {
        // Declared before the mapping, so it is destroyed after it and is still running when the
        // mapping's destructor sends its delete.
        FakeGateway router;
        router.external = external;
        auto mapping = map_port(LOCAL, 20030, 2s, router.settings());
        ASSERT_TRUE(mapping) << external;
        EXPECT_FALSE(mapping->external_address) << external;
    }
}

TEST(Upnp, NoRouterAnswers) {
    // The bound socket keeps the port taken, so the search goes to a place that stays silent
    // instead of to a port some other program might answer on.
    UdpSocket nobody = bound();  // reads nothing
    UpnpSettings settings;
    settings.ssdp_target = address_of(nobody).to_string();
    auto begin = Clock::now();
    auto mapping = map_port(LOCAL, 20030, 300ms, settings);
    EXPECT_LT(Clock::now() - begin, 1s);
    ASSERT_FALSE(mapping);
    // This text is for a search that found nothing usable. A router that was found but then stayed
    // silent gives "the router did not answer in time" instead.
    EXPECT_EQ(mapping.error(), "no router answered (UPnP is off, or the network has none)");
}

// Routers whose descriptions accept the connection and never answer: the
// whole step shares its one limit, so the first silent description takes
// what is left of it and no later one is even tried.
TEST(Upnp, SilentDescriptionsShareTheStepsOneLimit) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so the system picks a free one; getsockname writes it back into the
    // same struct, from where it is read below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The backlog is larger than the 16 locations offered below, so a full queue cannot be the
    // reason for a low count of accepted connections.
    ASSERT_EQ(::listen(listener, 32), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t silent = ntohs(a.sin_port);
    // Both are shared between the test and the holder thread, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::thread holder([&] {
        std::vector<int> held;
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            // The 20 ms timeout lets the loop look at stop again. A blocking accept would never
            // return once the client has finished, and the join below would hang.
            if (::poll(&p, 1, 20) <= 0) continue;
            if (const int c = ::accept(listener, nullptr, nullptr); c >= 0) {
                // The connection has to stay open: closing it would give the client an end of
                // stream, a quick failure rather than the silence under test.
                held.push_back(c);
                ++accepted;
            }
        }
        for (int c : held) ::close(c);
    });
    FakeGateway router;
    router.search_answers = [silent] {
        std::vector<std::string> answers;
        // Each location has its own path because the search drops repeated ones; with equal paths
        // there would be just one description to try.
        for (int i = 0; i < 16; ++i)
            answers.push_back(fmt::format("HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:{}/d{}.xml\r\n\r\n", silent, i));
        return answers;
    };
    auto mapping = map_port(LOCAL, 20030, 1s, router.settings());
    // The thread is stopped and joined before the first ASSERT, since leaving the test with a
    // joinable std::thread ends the program. The listener is closed after the join because the
    // thread still polls it until then.
    stop = true;
    holder.join();
    ::close(listener);
    ASSERT_FALSE(mapping);
    EXPECT_EQ(mapping.error(), "the router did not answer in time");
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_TRUE(router.calls().empty());
}

TEST(Upnp, SearchReadsEverySpellingOfLocationOnce) {
    FakeGateway router;
    std::string base = fmt::format("127.0.0.1:{}", 1);
    // Four answers with three different URLs. The header name varies in case and in the blanks
    // around it, and the last answer repeats the first URL under another spelling, so it must be
    // dropped.
    router.search_answers = [] {
        return std::vector<std::string>{
            "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:1/a.xml\r\n\r\n",
            "HTTP/1.1 200 OK\r\nLocation: http://127.0.0.1:1/b.xml\r\n\r\n",
            "HTTP/1.1 200 OK\r\n location : http://127.0.0.1:1/c.xml\r\n\r\n",
            "HTTP/1.1 200 OK\r\nlocation: http://127.0.0.1:1/a.xml\r\n\r\n",
        };
    };
    auto begin = Clock::now();
    auto found = ssdp_search(LOCAL, 2s, router.settings());
    // Usable answers end the search well before its 2 s limit.
    EXPECT_LT(Clock::now() - begin, 1500ms);
    std::vector<std::string> paths;
    for (const HttpUrl& u : found) paths.push_back(u.path);
    // The order of the answers is kept, and the first copy of a repeated location is the one that
    // stays.
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.xml", "/b.xml", "/c.xml"}));
}

TEST(Upnp, AnUnusableLocationDoesNotShortenTheSearch) {
    FakeGateway router;
    // One location has the wrong scheme and the other a port that is not a number. Neither may
    // count as an answer, or a device with a bad reply could end the search before a real router
    // is heard.
    router.search_answers = [] {
        return std::vector<std::string>{"HTTP/1.1 200 OK\r\nLOCATION: https://127.0.0.1/x.xml\r\n\r\n",
                                        "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:port/x.xml\r\n\r\n"};
    };
    auto begin = Clock::now();
    auto found = ssdp_search(LOCAL, 900ms, router.settings());
    // The search must use up its 900 ms; the 50 ms of slack allow for timer rounding.
    EXPECT_GE(Clock::now() - begin, 850ms);
    EXPECT_TRUE(found.empty());
    EXPECT_GE(router.searches(), 2);  // a new batch after 700 ms
}

// A router names itself by its address on this network. A location or a
// control URL naming a host (which would wait on the system resolver, with
// no deadline) or a public address is neither resolved nor asked.
TEST(Upnp, OnlyAddressesOnTheLocalNetworkAreAsked) {
    FakeGateway router;
    // The port is the fake router's real one, so a client that did resolve localhost would reach a
    // working description and the test would notice.
    const std::uint16_t port = parse_http_url(router.location())->port;
    router.search_answers = [port] {
        return std::vector<std::string>{
            fmt::format("HTTP/1.1 200 OK\r\nLOCATION: http://localhost:{}/rootDesc.xml\r\n\r\n", port),
            fmt::format("HTTP/1.1 200 OK\r\nLOCATION: http://198.51.100.1:{}/rootDesc.xml\r\n\r\n", port)};
    };
    auto mapping = map_port(LOCAL, 20030, 600ms, router.settings());
    ASSERT_FALSE(mapping);
    // Refused locations are treated as if nobody had answered, so the error is the same as for a
    // silent network.
    EXPECT_EQ(mapping.error(), "no router answered (UPnP is off, or the network has none)");
    EXPECT_TRUE(router.calls().empty());

    FakeGateway named_control;
    // Here the description is reached by address and read normally; it is the control URL inside
    // it that names a host. The check must therefore apply to that second URL too, before
    // AddPortMapping is sent.
    named_control.services = service(IP1, fmt::format("http://localhost:{}/ctl/IPConn",
                                                      parse_http_url(named_control.location())->port));
    auto named = map_port(LOCAL, 20030, 2s, named_control.settings());
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error(), "no address for localhost (a router names its address, not a host name)");
    EXPECT_TRUE(named_control.calls().empty());

    int asked = 0;
    FakeHttp served([&](int fd, const std::string&) {
        ++asked;
        write_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
    });
    const std::pair<std::string, std::string> refused[] = {
        {"localhost", "no address for localhost (a router names its address, not a host name)"},
        {"router.invalid", "no address for router.invalid (a router names its address, not a host name)"},
        {"198.51.100.1", "198.51.100.1: not an address on the local network"},
        {"172.32.0.1", "172.32.0.1: not an address on the local network"},
        {"2001:db8::1", "[2001:db8::1]: not an address on the local network"},
        {"::ffff:198.51.100.1", "[::ffff:198.51.100.1]: not an address on the local network"},
    };
    for (const auto& [host, error] : refused) {
        // Each URL carries the port of a live server, and asked counts the requests that get
        // through to it.
        auto reply = http_request(HttpUrl{host, "/", served.port()}, "GET", "", "", 1s);
        ASSERT_FALSE(reply) << host;
        EXPECT_EQ(reply.error(), error);
    }
    EXPECT_EQ(asked, 0);
    // The counterpart: the same server does answer a loopback address, so the zero above comes
    // from the refusal and not from a server that does not work.
    EXPECT_TRUE(http_request(HttpUrl{"127.0.0.1", "/", served.port()}, "GET", "", "", 2s));
    EXPECT_EQ(asked, 1);
}

// A router's control URL goes into the request line and the mapping's
// record as it is: one with a line break, a blank or a control character,
// or too long for the record, is refused before anything is sent.
TEST(Upnp, AnAddressThatIsNoUrlIsNotAsked) {
    int asked = 0;
    FakeHttp served([&](int fd, const std::string&) {
        ++asked;
        write_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
    });
    // The first path would add a header line of its own to the request. A blank would split the
    // request line, tab and 0x7f are control characters, and the last path is 3001 characters
    // long.
    for (const std::string path : {std::string("/ctl\r\nSOAPAction: \"x#DeletePortMapping\""), std::string("/ctl x"),
                                   std::string("/ctl\tx"), std::string("/ctl\x7f"), "/" + std::string(3000, 'c')}) {
        auto reply = http_request(HttpUrl{"127.0.0.1", path, served.port()}, "GET", "", "", 1s);
        ASSERT_FALSE(reply) << path;
        EXPECT_EQ(reply.error(), "127.0.0.1: the router gave an address that is no URL");
    }
    EXPECT_EQ(asked, 0);
    // A path of 2001 characters is still accepted, so the length limit lies between this one and
    // the 3001 refused above.
    EXPECT_TRUE(http_request(HttpUrl{"127.0.0.1", "/" + std::string(2000, 'c'), served.port()}, "GET", "", "", 2s));

    // Through the description: the control URL with a line in it.
    FakeGateway router;
    // Written to the record unchanged, the part after the line break would stand there as a
    // separate line with another control address.
    router.services = service(IP1, "/ctl/IPConn\ncontrol http://127.0.0.1:1/other");
    auto mapping = map_port(LOCAL, 20030, 2s, router.settings());
    ASSERT_FALSE(mapping);
    EXPECT_EQ(mapping.error(), "127.0.0.1: the router gave an address that is no URL");
    EXPECT_TRUE(router.calls().empty());
}

TEST(Upnp, AChunkedDescriptionIsRebuilt) {
    FakeGateway router;
    router.chunked = true;
    // The PPP service comes first but the IP service must be chosen, so the choice does not depend
    // on document order. The control URL has no leading slash and still becomes /ctl/IP.
    router.services = service(PPP1, "/ctl/PPP") + service(IP1, "ctl/IP");
    auto gateway = fetch_gateway(*parse_http_url(router.location()), 2s);
    ASSERT_TRUE(gateway) << gateway.error();
    EXPECT_EQ(gateway->service.service_type, IP1);
    EXPECT_EQ(gateway->service.control.path, "/ctl/IP");
}

TEST(Upnp, AReplyIsBoundInSizeAndTime) {
    FakeHttp endless([](int fd, const std::string&) {
        write_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
        std::string block(64 * 1024, 'x');
        for (int i = 0; i < 64; ++i) write_text(fd, block);  // 4 MiB, more than the bound
    });
    UpnpSettings settings;
    // 256 KiB against the 4 MiB the server tries to send.
    settings.http_reply_max = 256 * 1024;
    auto reply = http_request(HttpUrl{"127.0.0.1", "/", endless.port()}, "GET", "", "", 2s, settings);
    // Reaching the bound is not an error: the reply is returned with its body cut.
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_LE(reply->body.size(), settings.http_reply_max);
    EXPECT_GT(reply->body.size(), 0u);

    FakeHttp drip([](int fd, const std::string&) {
        write_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
        for (int i = 0; i < 60; ++i) {
            // MSG_NOSIGNAL makes a send to a closed connection return an error; otherwise SIGPIPE
            // would end the whole test program.
            if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;  // the client has gone
            std::this_thread::sleep_for(50ms);
        }
    });
    auto begin = Clock::now();
    // A byte arrives every 50 ms, so a limit that started again with each read would never run
    // out. The 400 ms must cover the whole request.
    reply = http_request(HttpUrl{"127.0.0.1", "/", drip.port()}, "GET", "", "", 400ms);
    EXPECT_LT(Clock::now() - begin, 1s);  // not 3 s of drops
    ASSERT_TRUE(reply) << reply.error();
    // About 8 bytes fit into 400 ms at one per 50 ms; 20 leaves room for a slow machine. What
    // arrived by the deadline is returned as the body.
    EXPECT_LT(reply->body.size(), 20u);
}

TEST(Upnp, HttpRequestErrors) {
    // The handler writes nothing, so there is no status line to parse.
    FakeHttp silent([](int, const std::string&) {});
    auto reply = http_request(HttpUrl{"127.0.0.1", "/", silent.port()}, "GET", "", "", 1s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), fmt::format("127.0.0.1:{}: not an HTTP answer", silent.port()));
    // UDP and TCP ports are counted separately: holding the UDP port leaves the TCP port of the
    // same number without a listener from this test, so the connection fails.
    UdpSocket placeholder = bound();  // a port with no TCP listener
    reply = http_request(HttpUrl{"127.0.0.1", "/", address_of(placeholder).port}, "GET", "", "", 1s);
    ASSERT_FALSE(reply);
    // Only the address prefix is compared; what follows it is left open.
    EXPECT_TRUE(reply.error().starts_with(fmt::format("127.0.0.1:{}: ", address_of(placeholder).port)));
}

// Blanks around the URL are dropped, brackets come off an IPv6 host, a missing port means 80 and a
// missing path means "/". A leading plus in the port is accepted, 70000 is refused because a port
// ends at 65535, and the scheme must be in lower case.
TEST(Upnp, ParseHttpUrl) {
    struct Case {
        std::string text;
        std::optional<HttpUrl> url;
    } cases[] = {
        {"http://192.168.1.1:5000/rootDesc.xml", HttpUrl{"192.168.1.1", "/rootDesc.xml", 5000}},
        {"  http://[fe80::1]:5000/a/b  ", HttpUrl{"fe80::1", "/a/b", 5000}},
        {"http://router/desc", HttpUrl{"router", "/desc", 80}},
        {"http://router", HttpUrl{"router", "/", 80}},
        {"http://router:+81/", HttpUrl{"router", "/", 81}},
        {"http://router:port/x", std::nullopt},
        {"http://router:70000/x", std::nullopt},
        {"HTTP://router/x", std::nullopt},
        {"https://router/x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_http_url(c.text), c.url) << c.text;
}

TEST(Upnp, JoinUrlUsesTheRootOfTheBase) {
    HttpUrl base{"10.0.0.1", "/dev/desc.xml", 5000};
    // A relative URL starts at the root, not in the folder of the description: the result is
    // /ctl/IPConn, not /dev/ctl/IPConn.
    EXPECT_EQ(join_url(base, "ctl/IPConn"), (HttpUrl{"10.0.0.1", "/ctl/IPConn", 5000}));
    EXPECT_EQ(join_url(base, " /ctl "), (HttpUrl{"10.0.0.1", "/ctl", 5000}));
    EXPECT_EQ(join_url(base, ""), (HttpUrl{"10.0.0.1", "/", 5000}));
    EXPECT_EQ(join_url(base, "http://10.0.0.2:6000/c"), (HttpUrl{"10.0.0.2", "/c", 6000}));
    // A full URL that does not parse gives nothing; it must not fall back to being joined as a
    // relative path.
    EXPECT_EQ(join_url(base, "http://10.0.0.2:x/c"), std::nullopt);
}

TEST(Upnp, XmlText) {
    std::string doc = "<?xml version=\"1.0\"?><s:Envelope><s:Body><m:R xmlns:m=\"x\">"
                      "<NewExternalIPAddress/><NewExternalIPAddress> 1.2.3.4 </NewExternalIPAddress>"
                      "<m:errorCode>7</m:errorCode></m:R></s:Body></s:Envelope>";
    // The self-closed element is passed over, and the text of the next one with that name is
    // returned without its outer blanks.
    EXPECT_EQ(xml_text(doc, "NewExternalIPAddress"), "1.2.3.4");
    // The name is given without a prefix and still finds m:errorCode.
    EXPECT_EQ(xml_text(doc, "errorCode"), "7");
    EXPECT_EQ(xml_text(doc, "errorcode"), std::nullopt);  // case counts
    EXPECT_EQ(xml_text("<a>open", "a"), std::nullopt);
    EXPECT_EQ(xml_text("<a x='1'>v</a>", "a"), "v");
}

TEST(Upnp, ChooseWanService) {
    HttpUrl location{"10.0.0.1", "/desc.xml", 5000};
    // The less preferred service is listed first, so taking the first match would fail here.
    auto chosen = choose_wan_service(description(service(PPP1, "/ppp") + service(IP1, "/ip1")), location);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->service_type, IP1);
    EXPECT_EQ(chosen->preference, 1);
    // URLBase gives the host; a service without a control URL or of another type is skipped.
    std::string doc = "<URLBase>http://10.0.0.9:7000/base/</URLBase>" +
                      description("<service><serviceType>" + std::string(IP1) + "</serviceType></service>" +
                                  service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3") +
                                  service(PPP1, "ppp"));
    chosen = choose_wan_service(doc, location);
    ASSERT_TRUE(chosen);
    // Of the three services only the PPP one has both a known type and a control URL. Host and
    // port come from URLBase, not from the location, while its path /base/ is dropped because
    // joining starts at the root.
    EXPECT_EQ(chosen->control, (HttpUrl{"10.0.0.9", "/ppp", 7000}));
    EXPECT_FALSE(choose_wan_service(description(""), location));
}

TEST(Upnp, ParseHttpResponse) {
    auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    // An error status is still a parsed response. Without chunking the body is everything after
    // the blank line, including the final line break.
    auto plain = parse_http_response(bytes("HTTP/1.1 404 Not Found\r\nA: b\r\n\r\nbody\r\n"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 404);
    EXPECT_EQ(plain->body, "body\r\n");
    // Header name and value are matched without regard to case. The chunks are 3 bytes "abc" and 2
    // bytes "de"; the ";x" after the second size is an extension and is ignored, and size 0 ends
    // the body.
    auto chunked = parse_http_response(bytes("HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: Chunked\r\n\r\n3\r\nabc\r\n2;x\r\nde\r\n0\r\n\r\n"));
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, "abcde");
    // The refused ones in turn: no blank line after the headers, no status number, a chunk size
    // that is not hexadecimal, and a chunk of 9 bytes with only 4 left.
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 200 OK\r\n")));
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 OK\r\n\r\n")));
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n")));
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nab\r\n")));
}

}  // namespace
}  // namespace kro_net
