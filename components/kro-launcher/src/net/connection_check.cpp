/*
 * Tells a player how reachable they are and whether a given host answers. check_connection
 * collects the local addresses, the public address seen by STUN servers and the router's view into
 * one report, where each part can fail without ending the rest. probe_host sends numbered probes
 * over UDP until an Info message comes back or the time limit passes. Both block the calling
 * thread while they wait.
 */
#include "kro_launcher/net/connection_check.hpp"

#include <array>
#include <vector>

#include <kro_formats/util.hpp>
#include <kro_net/wire.hpp>

namespace kro_launcher {

using kro_net::ConnectError;
using Clock = std::chrono::steady_clock;

ConnectionReport check_connection(const ConnectionSettings& settings) {
    ConnectionReport report;
    report.local_v4 = kro_net::local_ipv4_address(settings.stun);
    const kro_net::Resolver& resolver = settings.resolver ? *settings.resolver : kro_net::system_resolver();
    // If the bind or the probe fails, the public address is simply left unset and the check goes
    // on.
    if (auto socket = kro_net::UdpSocket::bind(settings.stun_bind)) {
        if (auto seen = kro_net::stun_probe(*socket, settings.stun.servers, settings.stun_limit, resolver)) {
            report.public_address = seen->address;
            report.ports_differ = seen->symmetric;
        }
    }
    // Gateway discovery starts from the local IPv4 address, so without one the router part gets an
    // error straight away instead of waiting for an answer.
    if (!report.local_v4) {
        report.router = std::unexpected(std::string("no network"));
    } else if (auto gateway = kro_net::discover_gateway(*report.local_v4, settings.gateway_wait, settings.upnp)) {
        report.router = kro_net::external_address(*gateway, settings.external_limit, settings.upnp);
    } else {
        report.router = std::unexpected(gateway.error());
    }
    report.local_v6 = kro_net::local_ipv6_address(settings.stun);
    return report;
}

std::expected<HostAnswer, ConnectError> probe_host(std::string_view address, std::uint16_t default_port,
                                                   std::chrono::nanoseconds limit,
                                                   const kro_net::Resolver& resolver) {
    const std::string_view trimmed = kro_formats::trim_space_end(kro_formats::trim_space_start(address));
    auto target = kro_net::parse_peer_address(trimmed, default_port, resolver);
    if (!target) return std::unexpected(target.error());
    // The local socket must be of the target's address family, or the send would fail. Port 0 lets
    // the system pick a free port.
    const kro_net::SocketAddress local =
        target->is_v4() ? kro_net::SocketAddress{kro_net::IpAddress::v4(0, 0, 0, 0), 0}
                        : kro_net::SocketAddress{kro_net::IpAddress::v6({}), 0};
    auto socket = kro_net::UdpSocket::bind(local);
    if (!socket) return std::unexpected(ConnectError::io(socket.error()));
    // The short read wait keeps the loop turning. Without it a silent host would block the
    // receive, and neither the limit nor the next probe would get its turn.
    if (auto set = socket->set_read_timeout(PROBE_WAIT); !set) return std::unexpected(ConnectError::io(set.error()));

    const auto start = Clock::now();
    std::uint32_t attempt = 0;
    std::optional<Clock::time_point> last_send;
    std::vector<std::uint8_t> buffer(kro_net::RECEIVE_BUFFER, 0);
    for (;;) {
        const auto now = Clock::now();
        // Checked before sending, so a limit of zero gives NoAnswer without a single probe. A read
        // already under way can carry the total slightly past the limit.
        if (now - start >= limit) {
            return std::unexpected(ConnectError{ConnectError::Kind::NoAnswer, std::string(PROBE_NO_ANSWER)});
        }
        // With last_send empty the first probe goes out at once; later ones follow at
        // PROBE_INTERVAL, because UDP may lose either direction.
        if (!last_send || now - *last_send >= PROBE_INTERVAL) {
            ++attempt;
            const auto bytes = kro_net::encode_message(kro_net::Probe{attempt}, 0);
            if (auto sent = socket->send_to(bytes, *target); !sent) {
                return std::unexpected(ConnectError::io(sent.error()));
            }
            last_send = Clock::now();
        }
        auto got = kro_net::recv_datagram(*socket, buffer);
        if (!got) return std::unexpected(ConnectError::io(got.error()));
        if (!*got) continue;
        const kro_net::Datagram& datagram = **got;
        // The socket isn't connected, so datagrams from other senders can arrive and are skipped.
        if (!(datagram.from == *target)) continue;
        auto decoded = kro_net::decode_message(std::span(buffer).first(datagram.size));
        if (!decoded) {
            // A version mismatch is final, as more probes would get the same answer. Other
            // undecodable data is skipped.
            if (decoded.error().kind == kro_net::DecodeError::Kind::WrongVersion) {
                return std::unexpected(ConnectError{
                    ConnectError::Kind::Refused,
                    fmt::format("the host speaks another version of the protocol ({})", decoded.error().version)});
            }
            continue;
        }
        const auto* info = std::get_if<kro_net::Info>(&decoded->message);
        if (!info) continue;
        HostAnswer answer;
        answer.version = info->version;
        answer.offer.assign(info->info.begin(), info->info.end());
        // Only an answer to the latest probe can be timed from last_send. If probe 1 is answered
        // just after probe 2 went out, that difference would be far too short, so the interval is
        // given instead.
        answer.round_trip = info->token == attempt
                                ? std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *last_send)
                                : std::chrono::nanoseconds(PROBE_INTERVAL);
        answer.address = *target;
        return answer;
    }
}

}  // namespace kro_launcher
