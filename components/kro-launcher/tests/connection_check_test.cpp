#include "kro_launcher/net/connection_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <kro_net/wire.hpp>

#include "kro_launcher/pages/online_page_logic.hpp"

namespace kro_launcher {
namespace {

using namespace std::chrono_literals;
using kro_net::IpAddress;
using kro_net::SocketAddress;
using kro_net::UdpSocket;

// Port 0 makes the system choose a free port at each bind, so several peers can live in one test.
const SocketAddress LOOPBACK{IpAddress::v4(127, 0, 0, 1), 0};

// A UDP peer on loopback that answers each datagram through `reply` until
// it is dropped.
class FakePeer {
public:
    using Reply = std::function<void(UdpSocket&, std::span<const std::uint8_t>, const SocketAddress&)>;
    // The thread is started last, once the timeout, the callback and the port are set, because it
    // uses the socket and the callback at once.
    explicit FakePeer(Reply reply) : socket_(*UdpSocket::bind(LOOPBACK)), reply_(std::move(reply)) {
        (void)socket_.set_read_timeout(10ms);
        port_ = socket_.local_address()->port;
        thread_ = std::thread([this] {
            std::vector<std::uint8_t> buffer(2048);
            // The 10 ms read timeout brings the loop back to this test when no datagram comes.
            // Without it the join in the destructor could wait forever on a peer nobody writes to.
            while (!stop_) {
                auto got = kro_net::recv_datagram(socket_, buffer);
                if (got && *got) reply_(socket_, std::span(buffer).first((*got)->size), (*got)->from);
            }
        });
    }
    // The thread has to end before the members go, since it uses socket_ and reply_; destroying a
    // joinable std::thread would also end the program.
    ~FakePeer() {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    std::string address() const { return fmt::format("127.0.0.1:{}", port_); }

private:
    UdpSocket socket_;
    Reply reply_;
    std::uint16_t port_ = 0;
    // Atomic because the destroying thread writes it while the peer's thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Gives nullopt both for bytes that do not decode and for a message of another kind.
std::optional<std::uint32_t> probe_token(std::span<const std::uint8_t> bytes) {
    auto decoded = kro_net::decode_message(bytes);
    if (!decoded) return std::nullopt;
    const auto* probe = std::get_if<kro_net::Probe>(&decoded->message);
    return probe ? std::optional(probe->token) : std::nullopt;
}

// The token is that of the probe being answered, which lets the asker tell which probe an answer
// belongs to.
std::vector<std::uint8_t> info(std::uint32_t token) {
    const std::string offer = "team england\nstadium england\n";
    return kro_net::encode_message(kro_net::Info{"0.1.4/test", {offer.begin(), offer.end()}, token}, 0);
}

TEST(HostProbe, AWaitingHostAnswers) {
    FakePeer host([](UdpSocket& s, auto bytes, const SocketAddress& from) {
        // Something that is not the game's comes first, and is passed over.
        const std::uint8_t junk[] = {1, 2, 3};
        (void)s.send_to(junk, from);
        if (auto token = probe_token(bytes)) (void)s.send_to(info(*token), from);
    });
    // The blanks around the address must be dropped, and the port written in it must win over the
    // default 20030.
    auto answer = probe_host("  " + host.address() + " ", 20030, 2s);
    ASSERT_TRUE(answer) << answer.error().to_string();
    EXPECT_EQ(answer->version, "0.1.4/test");
    EXPECT_EQ(answer->address.port, host.port());
    const auto lines = host_probe_lines(std::expected<HostAnswer, std::string>(*answer), "France");
    ASSERT_EQ(lines.size(), 1u);
    // The round trip differs from run to run, so the expected text is built from the measured one.
    EXPECT_EQ(lines[0].text, fmt::format("A host is waiting: England at England Stadium (the round trip {} ms). You can join.",
                                         whole_millis(answer->round_trip)));
    // Without a port, the default one is asked.
    auto by_default = probe_host("127.0.0.1", host.port(), 2s);
    ASSERT_TRUE(by_default);
    EXPECT_EQ(by_default->address.port, host.port());
}

TEST(HostProbe, LateWrongAndSilentHosts) {
    // Answers the second probe only after the third went out.
    FakePeer late([](UdpSocket& s, auto bytes, const SocketAddress& from) {
        // Probes 1 and 2 get no reply of their own. The answer sent on probe 3 carries token 2, so
        // it must be matched to the earlier probe, not to the latest.
        if (auto token = probe_token(bytes); token && *token == 3) (void)s.send_to(info(2), from);
    });
    auto answer = probe_host(late.address(), 20030, 2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->round_trip, 250ms);

    FakePeer other_version([](UdpSocket& s, auto bytes, const SocketAddress& from) {
        auto reply = info(probe_token(bytes).value_or(0));
        // Bytes 4 and 5 hold the protocol version, low byte first: 3 and 0 read as 3, the number
        // named in the refusal below.
        reply[4] = 3;
        reply[5] = 0;
        (void)s.send_to(reply, from);
    });
    auto refused = probe_host(other_version.address(), 20030, 2s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "refused: the host speaks another version of the protocol (3)");

    // The answer comes from another port of the same machine: not the host.
    UdpSocket elsewhere = *UdpSocket::bind(LOOPBACK);
    // The token is right and only the sending port differs, so the source address alone must rule
    // the answer out. The socket is captured by reference and declared before the peer, so it
    // outlives the peer's thread.
    FakePeer wrong_port([&elsewhere](UdpSocket&, auto bytes, const SocketAddress& from) {
        if (auto token = probe_token(bytes)) (void)elsewhere.send_to(info(*token), from);
    });
    const auto start = std::chrono::steady_clock::now();
    auto ignored = probe_host(wrong_port.address(), 20030, 600ms);
    ASSERT_FALSE(ignored);
    EXPECT_EQ(ignored.error().to_string(), std::string("no answer: ") + std::string(PROBE_NO_ANSWER));
    // Bounded by its limit, not by the stray answers (a hang would run on).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);

    FakePeer silent([](UdpSocket&, auto, const SocketAddress&) {});
    EXPECT_EQ(probe_host(silent.address(), 20030, 300ms).error().kind, kro_net::ConnectError::Kind::NoAnswer);

    // Stands in for name lookup: it succeeds with an empty list, which must be reported as no
    // machine and not as a silent host.
    const kro_net::Resolver nothing = [](const std::string&, std::uint16_t) -> std::expected<std::vector<SocketAddress>, std::string> {
        return std::vector<SocketAddress>{};
    };
    EXPECT_EQ(probe_host(" nowhere.invalid ", 20030, 300ms, nothing).error().to_string(), "no machine at nowhere.invalid");
}

// A STUN server on loopback that says it saw the asker at 5.6.7.8:PORT.
FakePeer::Reply stun_answer(std::uint16_t port) {
    return [port](UdpSocket& s, std::span<const std::uint8_t> bytes, const SocketAddress& from) {
        // A STUN header is 20 bytes; anything shorter would make the copy below read past the end.
        if (bytes.size() < 20) return;
        std::vector<std::uint8_t> r = {0x01, 0x01, 0x00, 12};
        // Bytes 4 to 19 are the magic cookie and the transaction id, echoed so that the asker can
        // match the answer to its request.
        r.insert(r.end(), bytes.begin() + 4, bytes.begin() + 20);
        // XOR-MAPPED-ADDRESS hides the port under the upper half of the magic cookie: 4000 is
        // 0x0FA0, which becomes 0x2EB2 and is sent as 2E, B2. The address bytes are treated alike
        // with 21 12 A4 42.
        const std::uint16_t xport = port ^ 0x2112;
        r.insert(r.end(), {0x00, 0x20, 0x00, 8, 0x00, 0x01, std::uint8_t(xport >> 8), std::uint8_t(xport & 0xff),
                           std::uint8_t(5 ^ 0x21), std::uint8_t(6 ^ 0x12), std::uint8_t(7 ^ 0xA4), std::uint8_t(8 ^ 0x42)});
        (void)s.send_to(r, from);
    };
}

// Points the STUN servers, both resolvers and the UPnP search at this machine, and cuts the waits
// to 300 ms so that unanswered steps end soon.
ConnectionSettings loopback_settings(std::vector<std::string> servers, std::uint16_t ssdp_port) {
    ConnectionSettings settings;
    settings.stun.servers = std::move(servers);
    settings.stun.resolver_v4 = {IpAddress::v4(127, 0, 0, 1), 53};
    settings.stun.resolver_v6 = {*IpAddress::parse("::1"), 53};
    settings.upnp.ssdp_target = fmt::format("127.0.0.1:{}", ssdp_port);
    settings.stun_limit = 300ms;
    settings.gateway_wait = 300ms;
    settings.external_limit = 300ms;
    settings.stun_bind = {IpAddress::v4(127, 0, 0, 1), 0};
    return settings;
}

TEST(ConnectionCheck, StaysOnLoopback) {
    // The two servers report different ports for the same asker, which must set ports_differ; the
    // address kept is the one from the first server, with port 4000.
    FakePeer first(stun_answer(4000));
    FakePeer second(stun_answer(4001));
    FakePeer silent([](UdpSocket&, auto, const SocketAddress&) {});
    const auto start = std::chrono::steady_clock::now();
    ConnectionReport report = check_connection(loopback_settings({first.address(), second.address()}, silent.port()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "every wait of the check is bounded";
    ASSERT_TRUE(report.public_address);
    EXPECT_EQ(report.public_address->to_string(), "5.6.7.8:4000");
    EXPECT_TRUE(report.ports_differ);
    EXPECT_EQ(report.local_v4, IpAddress::v4(127, 0, 0, 1));
    EXPECT_FALSE(report.local_v6);  // loopback is not a global address
    EXPECT_FALSE(report.router);

    // The silent server is listed first, so the address has to come from the second. One answer
    // leaves no other port to compare it with, so ports_differ stays false.
    ConnectionReport quiet = check_connection(loopback_settings({silent.address(), first.address()}, silent.port()));
    ASSERT_TRUE(quiet.public_address);
    EXPECT_FALSE(quiet.ports_differ);
    ConnectionReport none = check_connection(loopback_settings({silent.address()}, silent.port()));
    EXPECT_FALSE(none.public_address);
    const auto lines = connection_check_lines(none);
    EXPECT_EQ(lines[1].text, "The public STUN servers did not answer: is the internet reachable?");
    EXPECT_TRUE(lines[2].text.starts_with("UPnP: "));
}

}  // namespace
}  // namespace kro_launcher
