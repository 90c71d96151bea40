#pragma once
// The machine's own addresses and its public address as STUN servers see it
// (Binding requests of RFC 5389; MAPPED-ADDRESS and XOR-MAPPED-ADDRESS).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_net/socket.hpp"

namespace kro_net {

inline constexpr std::uint32_t STUN_COOKIE = 0x2112A442;

// Where the probes go: the STUN servers ("host:port", asked in order) and the
// public resolvers whose routes name the local addresses (a UDP connect sends
// nothing to them).
struct StunSettings {
    std::vector<std::string> servers = {"stun.l.google.com:19302", "stun1.l.google.com:19302",
                                        "stun.cloudflare.com:3478"};
    SocketAddress resolver_v4 = {IpAddress::v4(1, 1, 1, 1), 53};
    SocketAddress resolver_v6 = {IpAddress::v6({0x26, 0x06, 0x47, 0x00, 0x47, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0x11, 0x11}),
                                 53};
};

struct PublicAddress {
    SocketAddress address;
    bool symmetric = false;
    // "public {address}" and " symmetric" when the mapping differs per destination.
    std::string status_line() const;
    friend bool operator==(const PublicAddress&, const PublicAddress&) = default;
};

using TransactionId = std::array<std::uint8_t, 12>;

// A new transaction ID from the clock, the process id and a process-wide counter.
TransactionId make_transaction_id();
// The 20-byte Binding request.
std::array<std::uint8_t, 20> binding_request(const TransactionId& id);

// Asks each server in turn (limit each) until two have answered. The socket
// must be blocking; its read time-out is changed.
std::optional<PublicAddress> stun_probe(UdpSocket& socket, std::span<const std::string> servers,
                                        std::chrono::nanoseconds limit,
                                        const Resolver& resolver = system_resolver());

std::optional<SocketAddress> parse_stun_response(std::span<const std::uint8_t> bytes,
                                                 const TransactionId& id);
// xor_key: the cookie and the transaction ID, when the value is XOR-encoded.
std::optional<SocketAddress> read_address_attribute(std::span<const std::uint8_t> value,
                                                    const std::array<std::uint8_t, 16>* xor_key);

std::optional<IpAddress> local_ipv4_address(const StunSettings& settings = {});
// Global unicast only (2000::/3).
std::optional<IpAddress> local_ipv6_address(const StunSettings& settings = {});
bool is_global_unicast(const IpAddress& ip);

}  // namespace kro_net
