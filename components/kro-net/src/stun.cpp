/*
 * Finds the address and port under which a UDP socket appears from outside by sending STUN binding
 * requests and reading the replies. stun_probe drives this: it resolves a server, sends a request
 * with a fresh transaction id, and accepts only a reply from that server with the same id. Two
 * answers for the same socket let it tell whether the outside port changes with the destination.
 * Separately, the local address functions let the kernel choose a route and read back the source
 * address it would use.
 */
#include "kro_net/stun.hpp"

#include <atomic>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include <fmt/format.h>

namespace kro_net {

namespace {

constexpr std::uint64_t K = 0xff51afd7ed558ccdULL;
constexpr std::size_t STUN_BUFFER = 576;
// A request or reply can be lost, so it is sent again at this interval. The read timeout is much
// shorter, so the loop in stun_probe wakes often enough to notice when a resend is due.
constexpr auto STUN_RESEND = std::chrono::milliseconds(300);
constexpr auto STUN_READ_TIMEOUT = std::chrono::milliseconds(50);

std::atomic<std::uint64_t> transaction_counter{0};

// A clock that fails or stands before 1970 gives 0; ids then still differ within the process
// through the transaction counter.
std::uint64_t unix_nanos() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The caller must have checked that at + 1 lies inside the span, as nothing is checked here.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

}  // namespace

std::string PublicAddress::status_line() const {
    return fmt::format("public {}{}", address, symmetric ? " symmetric" : "");
}

// Mixes a process-wide counter, the clock and the process id into twelve bytes. The atomic counter
// gives concurrent callers different inputs even at the same clock reading.
TransactionId make_transaction_id() {
    std::uint64_t count = transaction_counter.fetch_add(1);
    // Swaps the halves of the counter, so a count of 1 becomes 0x0000000100000000. Its changes
    // then fall on high bits, while successive clock readings differ mostly in the low ones.
    std::uint64_t c = (count << 32) | (count >> 32);
    std::uint64_t t = unix_nanos() ^ c;
    std::uint64_t a = (t ^ static_cast<std::uint64_t>(::getpid())) ^ (t >> 33);
    std::uint64_t b = a * K;
    std::uint32_t w0 = static_cast<std::uint32_t>(b);
    std::uint64_t d = (b ^ (b >> 33)) * K;
    std::uint32_t w1 = static_cast<std::uint32_t>(d);
    std::uint32_t w2 = (static_cast<std::uint32_t>(d >> 33) ^ static_cast<std::uint32_t>(d)) *
                       static_cast<std::uint32_t>(K);
    TransactionId id{};
    std::uint32_t words[3] = {w0, w1, w2};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i) id[static_cast<std::size_t>(w * 4 + i)] = static_cast<std::uint8_t>(words[w] >> (8 * i));
    return id;
}

std::array<std::uint8_t, 20> binding_request(const TransactionId& id) {
    // Type 0x0001 is a binding request and length 0 says that no attributes follow. The magic
    // cookie 0x2112A442 comes next and the id fills bytes 8 to 19.
    std::array<std::uint8_t, 20> req{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    std::memcpy(req.data() + 8, id.data(), 12);
    return req;
}

// Reads the family from byte 1, the port from bytes 2 and 3 and the address from byte 4 on. A null
// xor_key means the value is plain.
std::optional<SocketAddress> read_address_attribute(std::span<const std::uint8_t> value,
                                                    const std::array<std::uint8_t, 16>* xor_key) {
    if (value.size() < 4) return std::nullopt;
    std::uint8_t family = value[1];
    std::uint16_t port = be16(value, 2);
    std::array<std::uint8_t, 16> addr{};
    std::size_t n = std::min<std::size_t>(value.size() - 4, 16);
    for (std::size_t i = 0; i < n; ++i) addr[i] = value[4 + i];
    if (xor_key) {
        // The port is masked with the cookie's upper half: port 80 (0x0050) travels as 0x2142, and
        // 0x2142 ^ 0x2112 gives 0x0050 back.
        port ^= 0x2112;
        for (std::size_t i = 0; i < n; ++i) addr[i] ^= (*xor_key)[i];
    }
    SocketAddress a;
    a.port = port;
    // IPv4 needs 4 + 4 bytes and IPv6 4 + 16. A shorter value ends in nullopt, so the zeros that
    // fill addr are never taken for address bytes.
    if (family == 1 && value.size() >= 8) {
        a.ip = IpAddress::v4(addr[0], addr[1], addr[2], addr[3]);
        return a;
    }
    if (family == 2 && value.size() >= 20) {
        a.ip = IpAddress::v6(addr);
        return a;
    }
    return std::nullopt;
}

// Accepts only a binding success response with the cookie and this id; matching the id keeps a
// late reply to an earlier request from being counted.
std::optional<SocketAddress> parse_stun_response(std::span<const std::uint8_t> bytes, const TransactionId& id) {
    if (bytes.size() < 20 || bytes[0] != 0x01 || bytes[1] != 0x01) return std::nullopt;
    if (be16(bytes, 4) != 0x2112 || be16(bytes, 6) != 0xA442) return std::nullopt;
    if (std::memcmp(bytes.data() + 8, id.data(), 12) != 0) return std::nullopt;
    std::size_t length = be16(bytes, 2);
    // The declared length must fit what arrived. Bytes after it are ignored, as the walk below
    // stops at end.
    if (length + 20 > bytes.size()) return std::nullopt;
    std::size_t end = 20 + length;
    // The XOR key is the cookie followed by the transaction id. IPv4 uses only its first four
    // bytes, IPv6 all sixteen.
    std::array<std::uint8_t, 16> key{0x21, 0x12, 0xA4, 0x42};
    std::memcpy(key.data() + 4, id.data(), 12);
    std::optional<SocketAddress> mapped, xor_mapped;
    std::size_t pos = 20;
    while (pos + 4 <= end) {
        std::uint16_t type = be16(bytes, pos);
        std::size_t len = be16(bytes, pos + 2);
        std::size_t value_at = pos + 4;
        if (value_at + len > end) return std::nullopt;
        auto value = bytes.subspan(value_at, len);
        if (type == 0x0001) mapped = read_address_attribute(value, nullptr);
        if (type == 0x0020) xor_mapped = read_address_attribute(value, &key);
        // Values are padded to a multiple of four, and the length field leaves the padding out: a
        // 5-byte value moves the position on by 8.
        pos = value_at + ((len + 3) / 4) * 4;
    }
    // The XOR form wins because some address translators rewrite plain addresses they find inside
    // packets.
    return xor_mapped ? xor_mapped : mapped;
}

// limit applies to each server, so the total grows with the list, and name lookups come on top.
// Servers that do not resolve to IPv4 or do not answer are passed over. The socket keeps the short
// read timeout afterwards.
std::optional<PublicAddress> stun_probe(UdpSocket& socket, std::span<const std::string> servers,
                                        std::chrono::nanoseconds limit, const Resolver& resolver) {
    auto local = socket.local_address();
    bool v4 = !local || local->is_v4();
    std::vector<SocketAddress> answers;
    std::array<std::uint8_t, STUN_BUFFER> buffer{};
    for (const std::string& server : servers) {
        // Two answers are enough to compare ports, so further servers are left alone.
        if (answers.size() >= 2) break;
        auto resolved = resolve_host_port(server, resolver);
        if (!resolved) continue;
        std::optional<SocketAddress> server_addr;
        for (const SocketAddress& a : *resolved) {
            if (a.is_v4()) {
                server_addr = a;
                break;
            }
        }
        if (!server_addr) continue;
        SocketAddress target = *server_addr;
        // An IPv6 socket sends to IPv4 hosts in mapped form and sees their replies come from that
        // form, so target must have it for both the send and the sender check below.
        if (!v4) target = SocketAddress{server_addr->ip.to_v4_mapped(), server_addr->port};
        TransactionId id = make_transaction_id();
        auto request = binding_request(id);
        Instant deadline = Clock::now() + limit;
        std::optional<Instant> last_attempt;
        while (Clock::now() < deadline) {
            Instant now = Clock::now();
            if (!last_attempt || now - *last_attempt >= STUN_RESEND) {
                (void)socket.send_to(request, target);
                last_attempt = now;
            }
            (void)socket.set_read_timeout(STUN_READ_TIMEOUT);
            auto got = recv_datagram(socket, buffer);
            // A timeout and a receive error both lead back to the loop condition, so one failed
            // read does not give up on the server.
            if (!got || !*got) continue;
            const Datagram& d = **got;
            if (d.from != target) continue;
            if (auto mapped = parse_stun_response(std::span(buffer).first(d.size), id)) {
                answers.push_back(*mapped);
                break;
            }
        }
    }
    if (answers.empty()) return std::nullopt;
    // Symmetric means that two servers saw different ports, for example 40001 and 40002. With a
    // single answer there is nothing to compare and the flag stays false.
    return PublicAddress{answers[0], answers.size() == 2 && answers[0].port != answers[1].port};
}

// Tests the top three bits for 001, which is 2000::/3: a first byte from 0x20 to 0x3f.
// Unique-local (fd00::) and link-local (fe80::) addresses fail.
bool is_global_unicast(const IpAddress& ip) { return !ip.is_v4() && (ip.bytes[0] & 0xE0) == 0x20; }

namespace {

// Connecting a UDP socket makes the kernel pick the source address for that destination without
// sending a packet. A missing route makes connect fail and gives nullopt.
std::optional<IpAddress> local_route_address(const SocketAddress& any, const SocketAddress& resolver) {
    auto socket = UdpSocket::bind(any);
    if (!socket) return std::nullopt;
    if (!socket->connect(resolver)) return std::nullopt;
    auto local = socket->local_address();
    if (!local) return std::nullopt;
    return local->ip;
}

}  // namespace

std::optional<IpAddress> local_ipv4_address(const StunSettings& settings) {
    auto ip = local_route_address(SocketAddress{IpAddress::v4(0, 0, 0, 0), 0}, settings.resolver_v4);
    // An unspecified address would mean that no source was chosen, so it does not count as one.
    if (!ip || !ip->is_v4() || ip->is_unspecified()) return std::nullopt;
    return ip;
}

// Stricter than the IPv4 variant: a source address outside 2000::/3 gives nullopt, while a private
// IPv4 address is returned.
std::optional<IpAddress> local_ipv6_address(const StunSettings& settings) {
    auto ip = local_route_address(SocketAddress{IpAddress::v6({}), 0}, settings.resolver_v6);
    if (!ip || !is_global_unicast(*ip)) return std::nullopt;
    return ip;
}

}  // namespace kro_net
