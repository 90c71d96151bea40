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

#include "net_fixtures.hpp"

namespace kro_net {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void write_text(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A TCP server on 127.0.0.1 that reads each request (head and
// Content-Length body) and lets `serve` answer on the connection.
class FakeHttp {
public:
    using Serve = std::function<void(int fd, const std::string& request)>;
    explicit FakeHttp(Serve serve) : serve_(std::move(serve)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeHttp() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    std::atomic<bool>& stopping() { return stop_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            for (int i = 0; i < 200 && !stop_; ++i) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 10) <= 0) continue;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
                std::size_t head = request.find("\r\n\r\n");
                if (head == std::string::npos) continue;
                std::size_t cl = request.find("Content-Length: ");
                std::size_t length = cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16));
                if (request.size() >= head + 4 + length) break;
            }
            serve_(c, request);
            ::close(c);
        }
    }
    Serve serve_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string ok(std::string_view body, std::string_view status = "200 OK") {
    return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/xml\r\n\r\n{}", status, body);
}

std::string description(std::string_view services) {
    return fmt::format("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                       "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
                       "<serviceList>{}</serviceList></device></root>",
                       services);
}

std::string service(std::string_view type, std::string_view control) {
    return fmt::format("<service><serviceType>{}</serviceType><serviceId>x</serviceId>"
                       "<controlURL>{}</controlURL></service>",
                       type, control);
}

constexpr std::string_view IP1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr std::string_view PPP1 = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// A router on loopback: SSDP answers on UDP, description and SOAP control on TCP.
class FakeGateway {
public:
    struct Call {
        std::string action;
        std::string request;
    };

    FakeGateway()
        : ssdp_(bound()),
          http_([this](int fd, const std::string& request) { serve(fd, request); }) {
        ssdp_thread_ = std::thread([this] { answer_searches(); });
    }
    ~FakeGateway() {
        stop_ = true;
        ssdp_thread_.join();
    }

    UpnpSettings settings() const {
        UpnpSettings s;
        s.ssdp_target = address_of(ssdp_).to_string();
        return s;
    }
    std::string location() const { return fmt::format("http://127.0.0.1:{}/rootDesc.xml", http_.port()); }
    std::vector<Call> calls() const {
        std::lock_guard g(lock_);
        return calls_;
    }
    int searches() const { return searches_; }

    // What the router does: answers that the search gets, AddPortMapping
    // error codes to give in turn, the external address element.
    std::function<std::vector<std::string>()> search_answers = [this] {
        return std::vector<std::string>{"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLOCATION: " + location() +
                                        "\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n"};
    };
    std::vector<std::string> add_errors;
    std::string external = "<NewExternalIPAddress>198.51.100.7</NewExternalIPAddress>";
    std::string services = service(IP1, "/ctl/IPConn");
    bool chunked = false;

private:
    void answer_searches() {
        Bytes buffer(2048);
        while (!stop_) {
            auto got = recv_datagram(ssdp_, buffer);
            if (!got || !*got) continue;
            std::string text(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>((*got)->size));
            if (!text.starts_with("M-SEARCH * HTTP/1.1\nHOST: ")) continue;
            if (text.find("ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\n") == std::string::npos) continue;
            ++searches_;
            for (const std::string& a : search_answers())
                (void)ssdp_.send_to(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()), (*got)->from);
        }
    }

    void serve(int fd, const std::string& request) {
        if (request.starts_with("GET /rootDesc.xml ")) {
            std::string body = description(services);
            if (!chunked) return write_text(fd, ok(body));
            std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (std::size_t at = 0; at < body.size(); at += 50) {
                std::string piece = body.substr(at, 50);
                reply += fmt::format("{:x};ext=1\r\n{}\r\n", piece.size(), piece);
            }
            reply += "0\r\n\r\n";
            return write_text(fd, reply);
        }
        std::size_t hash = request.find("#");
        std::size_t quote = request.find('"', hash);
        std::string action = hash == std::string::npos ? "" : request.substr(hash + 1, quote - hash - 1);
        {
            std::lock_guard g(lock_);
            calls_.push_back({action, request});
        }
        if (action == "AddPortMapping" && !add_errors.empty()) {
            std::string code = add_errors.front();
            add_errors.erase(add_errors.begin());
            return write_text(fd, ok(fmt::format("<s:Envelope><s:Body><s:Fault><detail><UPnPError>"
                                                 "<errorCode>{}</errorCode><errorDescription>{}</errorDescription>"
                                                 "</UPnPError></detail></s:Fault></s:Body></s:Envelope>",
                                                 code, code == "725" ? "OnlyPermanentLeasesSupported" : "ConflictInMappingEntry"),
                                     "500 Internal Server Error"));
        }
        if (action == "GetExternalIPAddress")
            return write_text(fd, ok("<s:Envelope><s:Body><u:GetExternalIPAddressResponse xmlns:u=\"x\">" + external +
                                     "</u:GetExternalIPAddressResponse></s:Body></s:Envelope>"));
        write_text(fd, ok("<s:Envelope><s:Body/></s:Envelope>"));
    }

    UdpSocket ssdp_;
    FakeHttp http_;
    std::atomic<bool> stop_{false};
    std::atomic<int> searches_{0};
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::thread ssdp_thread_;
};

const IpAddress LOCAL = IpAddress::v4(127, 0, 0, 1);

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(Upnp, MapsThePortReadsTheAddressAndDeletesTheMappingWhenDropped) {
    FakeGateway router;
    auto begin = Clock::now();
    {
        auto mapping = map_port(LOCAL, 20030, 2s, router.settings());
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
    EXPECT_TRUE(has(calls[2].request, "<NewRemoteHost></NewRemoteHost><NewExternalPort>20030</NewExternalPort>"
                                      "<NewProtocol>UDP</NewProtocol>"));
}

class UpnpRecord : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / fmt::format("kro-net-upnp-{}-{}", ::getpid(), counter_++);
        fs::remove_all(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
    static inline int counter_ = 0;
};

TEST_F(UpnpRecord, APermanentMappingIsRecordedAndTheNextStartDeletesIt) {
    FakeGateway router;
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
        ASSERT_GE(calls.size(), 2u);
        EXPECT_TRUE(has(calls[0].request, "<NewLeaseDuration>14400</NewLeaseDuration>"));
        EXPECT_TRUE(has(calls[1].request, "<NewLeaseDuration>0</NewLeaseDuration>"));
        ASSERT_TRUE(fs::exists(record));
        std::ifstream in(record);
        saved.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(has(saved, "port 20031\n"));
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);
    }
    EXPECT_FALSE(fs::exists(record));  // released in order: the record goes with the mapping
    EXPECT_EQ(router.calls().back().action, "DeletePortMapping");

    // A run that ended without releasing leaves its record; the next start deletes the mapping.
    std::ofstream(record) << saved;
    std::size_t before = router.calls().size();
    release_recorded_mapping(folder_, settings);
    auto calls = router.calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().action, "DeletePortMapping");
    EXPECT_TRUE(has(calls.back().request, "<NewExternalPort>20031</NewExternalPort>"));
    EXPECT_FALSE(fs::exists(record));
    release_recorded_mapping(folder_, settings);  // nothing left to do
    EXPECT_EQ(router.calls().size(), before + 1);
}

TEST(Upnp, AnotherErrorCodeFailsTheMapping) {
    FakeGateway router;
    router.add_errors = {"718"};
    auto mapping = map_port(LOCAL, 20030, 2s, router.settings());
    ASSERT_FALSE(mapping);
    EXPECT_EQ(mapping.error(), "AddPortMapping: the router answered 500 (error 718 ConflictInMappingEntry)");
    EXPECT_EQ(router.calls().size(), 1u);
}

TEST(Upnp, AnExternalAddressThatIsNoneLeavesItEmpty) {
    for (std::string external : {"<NewExternalIPAddress></NewExternalIPAddress>", "", "<NewExternalIPAddress>router</NewExternalIPAddress>"}) {
        FakeGateway router;
        router.external = external;
        auto mapping = map_port(LOCAL, 20030, 2s, router.settings());
        ASSERT_TRUE(mapping) << external;
        EXPECT_FALSE(mapping->external_address) << external;
    }
}

TEST(Upnp, NoRouterAnswers) {
    UdpSocket nobody = bound();  // reads nothing
    UpnpSettings settings;
    settings.ssdp_target = address_of(nobody).to_string();
    auto begin = Clock::now();
    auto mapping = map_port(LOCAL, 20030, 300ms, settings);
    EXPECT_LT(Clock::now() - begin, 1s);
    ASSERT_FALSE(mapping);
    EXPECT_EQ(mapping.error(), "no router answered (UPnP is off, or the network has none)");
}

TEST(Upnp, SearchReadsEverySpellingOfLocationOnce) {
    FakeGateway router;
    std::string base = fmt::format("127.0.0.1:{}", 1);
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
    EXPECT_LT(Clock::now() - begin, 1500ms);
    std::vector<std::string> paths;
    for (const HttpUrl& u : found) paths.push_back(u.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.xml", "/b.xml", "/c.xml"}));
}

TEST(Upnp, AnUnusableLocationDoesNotShortenTheSearch) {
    FakeGateway router;
    router.search_answers = [] {
        return std::vector<std::string>{"HTTP/1.1 200 OK\r\nLOCATION: https://127.0.0.1/x.xml\r\n\r\n",
                                        "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:port/x.xml\r\n\r\n"};
    };
    auto begin = Clock::now();
    auto found = ssdp_search(LOCAL, 900ms, router.settings());
    EXPECT_GE(Clock::now() - begin, 850ms);
    EXPECT_TRUE(found.empty());
    EXPECT_GE(router.searches(), 2);  // a new batch after 700 ms
}

TEST(Upnp, AChunkedDescriptionIsRebuilt) {
    FakeGateway router;
    router.chunked = true;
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
    settings.http_reply_max = 256 * 1024;
    auto reply = http_request(HttpUrl{"127.0.0.1", "/", endless.port()}, "GET", "", "", 2s, settings);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_LE(reply->body.size(), settings.http_reply_max);
    EXPECT_GT(reply->body.size(), 0u);

    FakeHttp drip([](int fd, const std::string&) {
        write_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
        for (int i = 0; i < 60; ++i) {
            if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;  // the client has gone
            std::this_thread::sleep_for(50ms);
        }
    });
    auto begin = Clock::now();
    reply = http_request(HttpUrl{"127.0.0.1", "/", drip.port()}, "GET", "", "", 400ms);
    EXPECT_LT(Clock::now() - begin, 1s);  // not 3 s of drops
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_LT(reply->body.size(), 20u);
}

TEST(Upnp, HttpRequestErrors) {
    FakeHttp silent([](int, const std::string&) {});
    auto reply = http_request(HttpUrl{"127.0.0.1", "/", silent.port()}, "GET", "", "", 1s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), fmt::format("127.0.0.1:{}: not an HTTP answer", silent.port()));
    UdpSocket placeholder = bound();  // a port with no TCP listener
    reply = http_request(HttpUrl{"127.0.0.1", "/", address_of(placeholder).port}, "GET", "", "", 1s);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(fmt::format("127.0.0.1:{}: ", address_of(placeholder).port)));
}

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
    EXPECT_EQ(join_url(base, "ctl/IPConn"), (HttpUrl{"10.0.0.1", "/ctl/IPConn", 5000}));
    EXPECT_EQ(join_url(base, " /ctl "), (HttpUrl{"10.0.0.1", "/ctl", 5000}));
    EXPECT_EQ(join_url(base, ""), (HttpUrl{"10.0.0.1", "/", 5000}));
    EXPECT_EQ(join_url(base, "http://10.0.0.2:6000/c"), (HttpUrl{"10.0.0.2", "/c", 6000}));
    EXPECT_EQ(join_url(base, "http://10.0.0.2:x/c"), std::nullopt);
}

TEST(Upnp, XmlText) {
    std::string doc = "<?xml version=\"1.0\"?><s:Envelope><s:Body><m:R xmlns:m=\"x\">"
                      "<NewExternalIPAddress/><NewExternalIPAddress> 1.2.3.4 </NewExternalIPAddress>"
                      "<m:errorCode>7</m:errorCode></m:R></s:Body></s:Envelope>";
    EXPECT_EQ(xml_text(doc, "NewExternalIPAddress"), "1.2.3.4");
    EXPECT_EQ(xml_text(doc, "errorCode"), "7");
    EXPECT_EQ(xml_text(doc, "errorcode"), std::nullopt);  // case counts
    EXPECT_EQ(xml_text("<a>open", "a"), std::nullopt);
    EXPECT_EQ(xml_text("<a x='1'>v</a>", "a"), "v");
}

TEST(Upnp, ChooseWanService) {
    HttpUrl location{"10.0.0.1", "/desc.xml", 5000};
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
    EXPECT_EQ(chosen->control, (HttpUrl{"10.0.0.9", "/ppp", 7000}));
    EXPECT_FALSE(choose_wan_service(description(""), location));
}

TEST(Upnp, ParseHttpResponse) {
    auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    auto plain = parse_http_response(bytes("HTTP/1.1 404 Not Found\r\nA: b\r\n\r\nbody\r\n"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 404);
    EXPECT_EQ(plain->body, "body\r\n");
    auto chunked = parse_http_response(bytes("HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: Chunked\r\n\r\n3\r\nabc\r\n2;x\r\nde\r\n0\r\n\r\n"));
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, "abcde");
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 200 OK\r\n")));
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 OK\r\n\r\n")));
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n")));
    EXPECT_FALSE(parse_http_response(bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nab\r\n")));
}

}  // namespace
}  // namespace kro_net
