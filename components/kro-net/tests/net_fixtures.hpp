#pragma once
// Helpers of the network tests: loopback sockets, a clock the test moves,
// and raw datagram exchange with time-outs. Everything stays on loopback.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kro_net/socket.hpp"
#include "kro_net/wire.hpp"

namespace kro_net::testing {

using namespace std::chrono_literals;

inline SocketAddress loopback4(std::uint16_t port = 0) { return {IpAddress::v4(127, 0, 0, 1), port}; }
inline SocketAddress loopback6(std::uint16_t port = 0) {
    std::array<std::uint8_t, 16> b{};
    b[15] = 1;
    return {IpAddress::v6(b), port};
}

// Whether ::1 can be bound here (some sandboxes have no IPv6 loopback).
inline bool has_ipv6_loopback() {
    static const bool ok = UdpSocket::bind(loopback6()).has_value();
    return ok;
}

// A UDP socket on 127.0.0.1 (or ::1), blocking, with a short read time-out.
inline UdpSocket bound(const SocketAddress& where = loopback4()) {
    auto s = UdpSocket::bind(where);
    if (!s) std::abort();
    (void)s->set_read_timeout(20ms);
    return std::move(*s);
}

inline SocketAddress address_of(const UdpSocket& s) { return *s.local_address(); }

inline void send_message_to(UdpSocket& s, const Message& m, std::uint32_t session, const SocketAddress& to) {
    auto bytes = encode_message(m, session);
    (void)s.send_to(bytes, to);
}

struct Received {
    SocketAddress from;
    std::uint32_t session = 0;
    Message message;
};

// The next datagram that decodes, waiting at most `limit`.
inline std::optional<Received> receive_message(UdpSocket& s, std::chrono::nanoseconds limit = 2s) {
    auto deadline = Clock::now() + limit;
    std::vector<std::uint8_t> buffer(RECEIVE_BUFFER);
    while (Clock::now() < deadline) {
        auto got = recv_datagram(s, buffer);
        if (!got || !*got) continue;
        auto d = decode_message(std::span(buffer).first((*got)->size));
        if (d) return Received{(*got)->from, d->session, std::move(d->message)};
    }
    return std::nullopt;
}

// A clock that moves only when told; copies share it.
class ManualClock {
public:
    ManualClock() : now_(std::make_shared<Instant>(Clock::now())) {}
    NowFn fn() const {
        auto p = now_;
        return [p] { return *p; };
    }
    void advance(std::chrono::nanoseconds d) { *now_ += d; }

private:
    std::shared_ptr<Instant> now_;
};

}  // namespace kro_net::testing
