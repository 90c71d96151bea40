#pragma once
// The connection check (own addresses, the public address STUN servers see,
// whether the router keeps one port, UPnP) and the host probe (is a host of
// the game waiting at an address?). Both block; run them on a job's worker.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <kro_net/session.hpp>
#include <kro_net/socket.hpp>
#include <kro_net/stun.hpp>
#include <kro_net/upnp.hpp>

namespace kro_launcher {

struct ConnectionReport {
    // The router search: the external address it reported (or none), or its
    // error text.
    std::expected<std::optional<kro_net::IpAddress>, std::string> router = std::unexpected(std::string("no network"));
    std::optional<kro_net::SocketAddress> public_address;
    bool ports_differ = false;
    std::optional<kro_net::IpAddress> local_v4;
    std::optional<kro_net::IpAddress> local_v6;
};

// Where the check looks; tests point every part at loopback fakes.
struct ConnectionSettings {
    kro_net::StunSettings stun;
    kro_net::UpnpSettings upnp;
    std::chrono::nanoseconds stun_limit{1'500'000'000};
    std::chrono::nanoseconds gateway_wait{2'000'000'000};
    std::chrono::nanoseconds external_limit{1'500'000'000};
    const kro_net::Resolver* resolver = nullptr;  // none: the system's
    // Where the STUN socket binds.
    kro_net::SocketAddress stun_bind = {kro_net::IpAddress::v4(0, 0, 0, 0), 0};
};

ConnectionReport check_connection(const ConnectionSettings& settings = {});

struct HostAnswer {
    std::string version;
    std::string offer;
    std::chrono::nanoseconds round_trip{0};
    kro_net::SocketAddress address;
};
using ProbeResult = std::expected<HostAnswer, std::string>;

inline constexpr std::chrono::nanoseconds PROBE_LIMIT{3'000'000'000};
inline constexpr std::chrono::milliseconds PROBE_INTERVAL{250};
inline constexpr std::chrono::milliseconds PROBE_WAIT{20};
inline constexpr std::string_view PROBE_NO_ANSWER =
    "the host (is it hosting and waiting, and can its port be reached?)";

std::expected<HostAnswer, kro_net::ConnectError> probe_host(std::string_view address, std::uint16_t default_port,
                                                            std::chrono::nanoseconds limit,
                                                            const kro_net::Resolver& resolver = kro_net::system_resolver());

}  // namespace kro_launcher
