/*
 * Runs STUN probes against small UDP servers on loopback whose answers each test scripts, then
 * checks which public address was found and whether the router counts as symmetric. Helpers build
 * the response bytes by hand, so the parser is checked against an independent encoding. Each fake
 * server answers on its own thread while the test thread probes, which is why the request count is
 * atomic and the last sender sits behind a mutex. Later tests feed bytes straight to the parsing
 * functions, classify local addresses, and probe through a listener's socket.
 */
#include "kro_net/stun.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "kro_net/session.hpp"
#include "net_fixtures.hpp"

namespace kro_net {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Writes the high byte first, as STUN's network order needs: 0x2112 becomes 0x21, 0x12.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// An attribute of an IPv4 address, XOR-encoded or not.
Bytes address_attribute(std::uint16_t type, const SocketAddress& a, bool xored) {
    Bytes b;
    put16(b, type);
    // The length covers only the value: a zero byte, the family, two bytes of port and four of
    // address. With the 4-byte type and length before it, the whole attribute takes 12 bytes.
    put16(b, 8);
    b.push_back(0);
    b.push_back(1);
    // The port is XORed with the top half of the magic cookie: 40000 is 0x9C40, and 0x9C40 ^
    // 0x2112 gives 0xBD52.
    std::uint16_t port = xored ? a.port ^ 0x2112 : a.port;
    put16(b, port);
    const std::uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
    for (int i = 0; i < 4; ++i) b.push_back(a.ip.bytes[i] ^ (xored ? cookie[i] : 0));
    return b;
}

// The ID must be 12 bytes: with the 8 bytes before it, that makes the 20-byte header the length
// below is counted from.
Bytes success_response(std::span<const std::uint8_t> id, const std::vector<Bytes>& attributes) {
    Bytes b = {0x01, 0x01, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    b.insert(b.end(), id.begin(), id.end());
    for (const Bytes& a : attributes) b.insert(b.end(), a.begin(), a.end());
    // Filled in last, once the attributes are in place, and it leaves out the header: one IPv4
    // attribute makes 32 bytes in all and a length of 12.
    std::size_t length = b.size() - 20;
    b[2] = static_cast<std::uint8_t>(length >> 8);
    b[3] = static_cast<std::uint8_t>(length);
    return b;
}

SocketAddress public_address(std::uint16_t port, std::uint8_t last = 5) { return {IpAddress::v4(203, 0, 113, last), port}; }

// A STUN server on loopback: answers each Binding request with what
// `answer` makes of its transaction ID and the request count (nothing when empty).
class FakeStun {
public:
    using Answer = std::function<Bytes(std::span<const std::uint8_t> id, int count)>;
    // The thread starts in the body, after all members are constructed, so run() never sees a
    // half-built object.
    explicit FakeStun(Answer answer, const SocketAddress& where = loopback4())
        : socket_(bound(where)), answer_(std::move(answer)) {
        thread_ = std::thread([this] { run(); });
    }
    // The flag is read only between receives, so the join waits for the current recv_datagram to
    // return.
    ~FakeStun() {
        stop_ = true;
        thread_.join();
    }
    std::string text() const { return address_of(socket_).to_string(); }
    int requests() const { return count_; }
    std::optional<SocketAddress> last_sender() const {
        std::lock_guard g(lock_);
        return sender_;
    }

private:
    void run() {
        Bytes buffer(576);
        while (!stop_) {
            auto got = recv_datagram(socket_, buffer);
            // A Binding request without attributes is just the 20-byte header; datagrams of other
            // sizes are neither counted nor answered.
            if (!got || !*got || (*got)->size != 20) continue;
            {
                // Stored before the reply goes out, so a test that has received an answer can rely
                // on last_sender() being set. The lock is released before the answer callback
                // runs.
                std::lock_guard g(lock_);
                sender_ = (*got)->from;
            }
            // The transaction ID is bytes 8 to 19 of the header. The count rises before the
            // callback, so the first request is number 1, and requests left unanswered count too.
            Bytes reply = answer_(std::span(buffer).subspan(8, 12), ++count_);
            if (!reply.empty()) (void)socket_.send_to(reply, (*got)->from);
        }
    }
    UdpSocket socket_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    mutable std::mutex lock_;
    std::optional<SocketAddress> sender_;
    std::thread thread_;
};

// Captures the address by value, since the callback outlives this call.
FakeStun::Answer mapped_to(SocketAddress a) {
    return [a](std::span<const std::uint8_t> id, int) { return success_response(id, {address_attribute(0x20, a, true)}); };
}

TEST(Stun, TwoServersWithDifferentPortsMeanASymmetricRouter) {
    FakeStun first(mapped_to(public_address(40000))), second(mapped_to(public_address(40001)));
    UdpSocket socket = bound();
    std::vector<std::string> servers = {first.text(), second.text()};
    auto found = stun_probe(socket, servers, 1s);
    ASSERT_TRUE(found);
    // The address is the same from both servers and only the port differs, which is enough for
    // symmetric; the line shows the first server's port.
    EXPECT_EQ(found->status_line(), "public 203.0.113.5:40000 symmetric");
}

TEST(Stun, AnUnresolvableServerIsSkippedAndTwoAnswersEndTheProbe) {
    FakeStun second(mapped_to(public_address(40000))), third(mapped_to(public_address(40000, 9))),
        fourth(mapped_to(public_address(1)));
    UdpSocket socket = bound();
    // No port: fails without asking any resolver. [::1]: no IPv4 address.
    std::vector<std::string> servers = {"no-port-here", "[::1]:3478", second.text(), third.text(), fourth.text()};
    auto found = stun_probe(socket, servers, 1s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address, public_address(40000));
    EXPECT_FALSE(found->symmetric);  // equal ports, the addresses are not compared
    EXPECT_EQ(fourth.requests(), 0);
}

TEST(Stun, OneAnsweringServerIsNotSymmetric) {
    FakeStun answering(mapped_to(public_address(40000)));
    FakeStun silent([](std::span<const std::uint8_t>, int) { return Bytes{}; });
    UdpSocket socket = bound();
    std::vector<std::string> servers = {answering.text(), silent.text()};
    auto begin = Clock::now();
    // With resends every 300 ms, a 400 ms limit leaves room for requests at about 0 and 300 ms,
    // hence at least two at the silent server.
    auto found = stun_probe(socket, servers, 400ms);
    EXPECT_LT(Clock::now() - begin, 2s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status_line(), "public 203.0.113.5:40000");
    EXPECT_GE(silent.requests(), 2);  // resent every 300 ms
}

TEST(Stun, BrokenAndForeignAnswersAreIgnoredUntilAGoodOne) {
    UdpSocket spoofer = bound();
    // Declared before the server, whose callback refers to it from another thread, so it is
    // destroyed only after that thread has been joined. It must be filled before the probe sends
    // its first request.
    std::optional<SocketAddress> address_of_probe;
    FakeStun server([&](std::span<const std::uint8_t> id, int count) {
        if (count == 1) {
            Bytes broken = success_response(id, {address_attribute(0x20, public_address(1), true)});
            broken[2 + 20 + 3] = 200;  // the attribute runs past the message
            (void)spoofer.send_to(success_response(id, {address_attribute(0x20, public_address(2), true)}),
                                  *address_of_probe);
            return broken;
        }
        return success_response(id, {address_attribute(0x20, public_address(40000), true)});
    });
    UdpSocket socket = bound();
    address_of_probe = address_of(socket);
    std::vector<std::string> servers = {server.text()};
    auto found = stun_probe(socket, servers, 1500ms);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address, public_address(40000));
    // One request drew the unusable replies and the resend drew the good one.
    EXPECT_EQ(server.requests(), 2);
}

TEST(Stun, AnIPv6SocketAsksTheMappedIPv4Address) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    FakeStun server(mapped_to(public_address(40000)));
    auto socket = UdpSocket::bind(SocketAddress{IpAddress::v6({}), 0}, false);
    ASSERT_TRUE(socket);
    std::vector<std::string> servers = {server.text()};
    auto found = stun_probe(*socket, servers, 1s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address, public_address(40000));
    ASSERT_TRUE(server.last_sender());
    EXPECT_TRUE(server.last_sender()->is_v4());  // the request went to ::ffff:127.0.0.1
}

TEST(Stun, ParseResponse) {
    TransactionId id = make_transaction_id();
    SocketAddress plain = public_address(1000), xored = public_address(2000, 6);
    auto both = success_response(id, {address_attribute(0x01, plain, false), address_attribute(0x20, xored, true)});
    // The XOR-encoded address wins although the plain one comes first in the message.
    EXPECT_EQ(parse_stun_response(both, id), xored);
    auto mapped_only = success_response(id, {address_attribute(0x01, plain, false)});
    EXPECT_EQ(parse_stun_response(mapped_only, id), plain);
    TransactionId other = make_transaction_id();
    EXPECT_NE(other, id);
    EXPECT_FALSE(parse_stun_response(both, other));
    auto request = binding_request(id);
    EXPECT_FALSE(parse_stun_response(request, id));  // not a success response
    auto too_long = mapped_only;
    // The length goes from 12 to 16 while only 12 bytes follow the header.
    too_long[3] += 4;  // message length beyond the datagram
    EXPECT_FALSE(parse_stun_response(too_long, id));
}

TEST(Stun, XorMappedPortAndAddress) {
    std::array<std::uint8_t, 16> key{0x21, 0x12, 0xA4, 0x42};
    Bytes value = {0, 1, 0xA1, 0x47, 0x21 ^ 10, 0x12 ^ 0, 0xA4 ^ 0, 0x42 ^ 1};
    auto a = read_address_attribute(value, &key);
    ASSERT_TRUE(a);
    // 0xA147 ^ 0x2112 is 0x8055.
    EXPECT_EQ(a->port, 0x8055);
    EXPECT_EQ(a->ip, IpAddress::v4(10, 0, 0, 1));
    EXPECT_FALSE(read_address_attribute(Bytes{0, 1, 0}, &key));
    EXPECT_FALSE(read_address_attribute(Bytes{0, 2, 0, 1, 1, 2, 3, 4}, nullptr));  // IPv6 needs 20 bytes
}

TEST(Stun, LocalAddresses) {
    StunSettings settings;
    settings.resolver_v4 = loopback4(53);
    EXPECT_EQ(local_ipv4_address(settings), IpAddress::v4(127, 0, 0, 1));
    if (has_ipv6_loopback()) {
        settings.resolver_v6 = loopback6(53);
        EXPECT_FALSE(local_ipv6_address(settings));  // ::1 is not global
    }
    struct Case {
        const char* text;
        bool global;
    } cases[] = {{"2001:db8::1", true}, {"3fff::1", true}, {"fe80::1", false}, {"fd00::2", false}, {"::1", false}};
    // The two global cases lie in 2000::/3; the others are link-local, unique local and loopback.
    for (const Case& c : cases) EXPECT_EQ(is_global_unicast(*IpAddress::parse(c.text)), c.global) << c.text;
}

TEST(Stun, HostListenerProbesThroughItsIPv4Socket) {
    FakeStun server(mapped_to(public_address(40000)));
    auto listener = HostListener::bind(0, "v");
    ASSERT_TRUE(listener);
    StunSettings settings;
    settings.servers = {server.text()};
    auto found = listener->stun_probe(1s, settings);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address, public_address(40000));
    // The same port shows that the request left through the listener's own socket, so the address
    // found is the one peers would reach it by.
    EXPECT_EQ(server.last_sender()->port, listener->port());
    // Non-blocking again: an accept with nothing waiting returns at its limit.
    auto begin = Clock::now();
    EXPECT_TRUE(std::holds_alternative<TimedOut>(listener->accept(50ms)));
    EXPECT_LT(Clock::now() - begin, 1s);
}

}  // namespace
}  // namespace kro_net
