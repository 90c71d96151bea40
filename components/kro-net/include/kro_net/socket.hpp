#pragma once
// Addresses, the system resolver and owned UDP and TCP sockets (POSIX).

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace kro_net {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
// The time source of sessions and waits; tests hand in their own.
using NowFn = std::function<Instant()>;
NowFn steady_now();

// A socket error; its text is the system's.
struct IoError {
    std::error_code code;
    static IoError last();  // from errno
    std::string to_string() const { return code.message(); }
    friend bool operator==(const IoError&, const IoError&) = default;
};

enum class Family : std::uint8_t { V4, V6 };

struct IpAddress {
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};  // an IPv4 address uses the first 4

    static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    static IpAddress v6(const std::array<std::uint8_t, 16>& bytes);
    // Dotted decimal, or the usual IPv6 text form (no brackets, no scope).
    static std::optional<IpAddress> parse(std::string_view text);
    bool is_v4() const { return family == Family::V4; }
    bool is_unspecified() const;
    // 127.0.0.0/8 or ::1.
    bool is_loopback() const;
    // ::ffff:a.b.c.d of an IPv4 address.
    IpAddress to_v4_mapped() const;
    std::string to_string() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

struct SocketAddress {
    IpAddress ip;
    std::uint16_t port = 0;
    std::uint32_t flowinfo = 0;  // IPv6 only
    std::uint32_t scope_id = 0;  // IPv6 only

    // "a.b.c.d:port" or "[v6]:port" (a numeric "%scope" allowed).
    static std::optional<SocketAddress> parse(std::string_view text);
    bool is_v4() const { return ip.is_v4(); }
    // "1.2.3.4:5", "[::1]:7000", "[fe80::1%2]:7000".
    std::string to_string() const;
    // Equal in every part: family, address, port, flow information, scope.
    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Resolves a host name (or numeric address) with a port; the error is the
// resolver's text. The system resolver is the default of every caller.
using Resolver = std::function<std::expected<std::vector<SocketAddress>, std::string>(
    const std::string& host, std::uint16_t port)>;
const Resolver& system_resolver();

// "host:port" text to addresses: a socket address as it stands, else the part
// before the last colon resolved with the port after it (digits, an optional
// "+"). Fails without a colon or with a port that is no 16-bit number.
std::expected<std::vector<SocketAddress>, std::string> resolve_host_port(
    std::string_view text, const Resolver& resolver = system_resolver());

// One datagram read: its sender and its size in the buffer. A datagram longer
// than the buffer is not received: it comes back with size 0.
struct Datagram {
    SocketAddress from;
    std::size_t size = 0;
};

// An owned UDP socket; closed when dropped. Calls are made by one thread.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    // v6_only: the IPv6 socket takes IPv6 only (IPV6_V6ONLY); ignored for IPv4.
    static std::expected<UdpSocket, IoError> bind(const SocketAddress& local, bool v6_only = false);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    std::expected<SocketAddress, IoError> local_address() const;
    std::expected<void, IoError> set_nonblocking(bool on);
    // The longest a recv_datagram on the blocking socket waits, from one
    // deadline however often a signal interrupts it; zero or less is none
    // (it waits for ever). A non-blocking socket never waits.
    std::expected<void, IoError> set_read_timeout(std::chrono::nanoseconds timeout);
    std::chrono::nanoseconds read_timeout() const { return read_timeout_; }
    // Whether the IPv6 socket takes IPv6 only.
    bool v6_only() const;
    std::expected<void, IoError> send_to(std::span<const std::uint8_t> bytes,
                                         const SocketAddress& to);
    // Connects (a UDP connect sends nothing).
    std::expected<void, IoError> connect(const SocketAddress& to);

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::chrono::nanoseconds read_timeout_{0};
};

// One datagram into the buffer: the datagram, nothing when none is waiting
// (or the read timed out), or the error. A connection-refused report of an
// earlier send is dropped and the read made again. With cut_long a longer
// datagram gives the bytes that fit instead of size 0.
std::expected<std::optional<Datagram>, IoError> recv_datagram(UdpSocket& socket,
                                                              std::span<std::uint8_t> buffer,
                                                              bool cut_long = false);

// An owned TCP stream; closed when dropped.
class TcpStream {
public:
    TcpStream() = default;
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Connects within the limit.
    static std::expected<TcpStream, IoError> connect(const SocketAddress& to,
                                                     std::chrono::nanoseconds limit);
    // The longest one read_some, and one write_all, waits: each call has
    // one deadline that a signal does not move; zero or less is none.
    std::expected<void, IoError> set_timeouts(std::chrono::nanoseconds read,
                                              std::chrono::nanoseconds write);
    std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes);
    // Up to buffer.size() bytes; 0 at the end of the stream.
    std::expected<std::size_t, IoError> read_some(std::span<std::uint8_t> buffer);
    int fd() const { return fd_; }

private:
    explicit TcpStream(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::chrono::nanoseconds read_timeout_{0};
    std::chrono::nanoseconds write_timeout_{0};
};

}  // namespace kro_net

template <>
struct fmt::formatter<kro_net::IoError> : fmt::formatter<std::string> {
    auto format(const kro_net::IoError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
template <>
struct fmt::formatter<kro_net::IpAddress> : fmt::formatter<std::string> {
    auto format(const kro_net::IpAddress& a, format_context& ctx) const {
        return fmt::formatter<std::string>::format(a.to_string(), ctx);
    }
};
template <>
struct fmt::formatter<kro_net::SocketAddress> : fmt::formatter<std::string> {
    auto format(const kro_net::SocketAddress& a, format_context& ctx) const {
        return fmt::formatter<std::string>::format(a.to_string(), ctx);
    }
};
