/*
 * Wraps IPv4 and IPv6 addresses and UDP and TCP descriptors in value types that report failed
 * system calls as IoError. Text becomes a SocketAddress directly or through a Resolver,
 * to_sockaddr turns that into the kernel's form for bind, connect and send, and from_sockaddr
 * turns addresses from the kernel back. A socket object owns one descriptor, with -1 for none, and
 * a move leaves -1 in the source. Timeouts live in the objects, not in the kernel: a positive one
 * becomes a deadline for each call, kept by kro_os::wait_ready before a non-blocking attempt,
 * while zero sets no deadline.
 */
#include "kro_net/socket.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kro_os/wait.hpp"

namespace kro_net {

namespace {

IoError io_error(int err) { return IoError{std::error_code(err, std::generic_category())}; }

// Returns the length the kernel expects for the family, not the size of the storage. The storage
// is zeroed first, so padding and fields that are not set below never carry stack contents into a
// system call.
socklen_t to_sockaddr(const SocketAddress& a, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof out);
    if (a.is_v4()) {
        auto* s = reinterpret_cast<sockaddr_in*>(&out);
        s->sin_family = AF_INET;
        s->sin_port = htons(a.port);
        std::memcpy(&s->sin_addr, a.ip.bytes.data(), 4);
        return sizeof(sockaddr_in);
    }
    auto* s = reinterpret_cast<sockaddr_in6*>(&out);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(a.port);
    s->sin6_flowinfo = htonl(a.flowinfo);
    s->sin6_scope_id = a.scope_id;
    std::memcpy(&s->sin6_addr, a.ip.bytes.data(), 16);
    return sizeof(sockaddr_in6);
}

// Reverse of to_sockaddr, with ports and flow info back in host order. A family other than IPv4 or
// IPv6 gives nullopt, which callers must handle: recv_datagram skips such a sender and
// local_address reports EAFNOSUPPORT.
std::optional<SocketAddress> from_sockaddr(const sockaddr_storage& in) {
    SocketAddress a;
    if (in.ss_family == AF_INET) {
        const auto* s = reinterpret_cast<const sockaddr_in*>(&in);
        a.ip.family = Family::V4;
        std::memcpy(a.ip.bytes.data(), &s->sin_addr, 4);
        a.port = ntohs(s->sin_port);
        return a;
    }
    if (in.ss_family == AF_INET6) {
        const auto* s = reinterpret_cast<const sockaddr_in6*>(&in);
        a.ip.family = Family::V6;
        std::memcpy(a.ip.bytes.data(), &s->sin6_addr, 16);
        a.port = ntohs(s->sin6_port);
        a.flowinfo = ntohl(s->sin6_flowinfo);
        a.scope_id = s->sin6_scope_id;
        return a;
    }
    return std::nullopt;
}

// Reads a decimal port with an optional plus sign. "+80" gives 80, "65536" gives nullopt, and so
// does a sign with no digits after it.
std::optional<std::uint16_t> port_word(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Five digits reach at most 99999, so the sum below cannot overflow. Leading zeros count
    // towards the five: "00080" is 80, but "000080" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

NowFn steady_now() {
    return [] { return Clock::now(); };
}

// Reads errno, so it must run directly after the failed call, before anything else can change it.
IoError IoError::last() { return io_error(errno); }

// Sets no family and so relies on a default IpAddress being IPv4, as parse does for text without a
// colon. Only the first four bytes carry the address.
IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress ip;
    ip.bytes[0] = a;
    ip.bytes[1] = b;
    ip.bytes[2] = c;
    ip.bytes[3] = d;
    return ip;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes) {
    IpAddress ip;
    ip.family = Family::V6;
    ip.bytes = bytes;
    return ip;
}

// A colon decides the family, since no dotted IPv4 text holds one. Brackets, scopes and ports are
// not accepted here; SocketAddress::parse strips them first.
std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string s(text);
    IpAddress ip;
    if (s.find(':') == std::string::npos) {
        in_addr a{};
        if (inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
        std::memcpy(ip.bytes.data(), &a, 4);
        return ip;
    }
    in6_addr a{};
    if (inet_pton(AF_INET6, s.c_str(), &a) != 1) return std::nullopt;
    ip.family = Family::V6;
    std::memcpy(ip.bytes.data(), &a, 16);
    return ip;
}

bool IpAddress::is_unspecified() const {
    // An IPv4 address uses only the first four of the sixteen bytes, so the rest must not affect
    // the answer.
    std::size_t n = is_v4() ? 4 : 16;
    return std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                       [](std::uint8_t b) { return b == 0; });
}

bool IpAddress::is_loopback() const {
    if (is_v4()) return bytes[0] == 127;
    for (std::size_t i = 0; i < 15; ++i)
        if (bytes[i] != 0) return false;
    return bytes[15] == 1;
}

IpAddress IpAddress::to_v4_mapped() const {
    if (!is_v4()) return *this;
    std::array<std::uint8_t, 16> b{};
    b[10] = 0xff;
    b[11] = 0xff;
    std::copy(bytes.begin(), bytes.begin() + 4, b.begin() + 12);
    return v6(b);
}

std::string IpAddress::to_string() const {
    // INET6_ADDRSTRLEN also has room for the shorter IPv4 text, and the zeroed buffer yields an
    // empty string if the conversion fails.
    char buf[INET6_ADDRSTRLEN] = {};
    if (is_v4()) {
        inet_ntop(AF_INET, bytes.data(), buf, sizeof buf);
    } else {
        inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
    }
    return buf;
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
    // The last colon separates the port, because an IPv6 host has colons of its own.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    std::string_view port_text = text.substr(colon + 1);
    // port_word would take a leading plus, so the sign is refused here first.
    if (port_text.empty() || port_text.front() == '+') return std::nullopt;
    auto port = port_word(port_text);
    if (!port) return std::nullopt;
    SocketAddress a;
    a.port = *port;
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 2 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
        std::size_t pct = host.find('%');
        if (pct != std::string_view::npos) {
            std::string_view scope = host.substr(pct + 1);
            std::uint32_t value = 0;
            auto [p, ec] = std::from_chars(scope.data(), scope.data() + scope.size(), value);
            // The end pointer must reach the end of the scope, or "2x" would pass as 2. Interface
            // names such as eth0 are refused as well.
            if (scope.empty() || ec != std::errc{} || p != scope.data() + scope.size())
                return std::nullopt;
            a.scope_id = value;
            host = host.substr(0, pct);
        }
        auto ip = IpAddress::parse(host);
        if (!ip || ip->is_v4()) return std::nullopt;
        a.ip = *ip;
        return a;
    }
    // Without brackets "::1:80" is ambiguous, as the last group could be address or port, so IPv6
    // must come in brackets.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
    auto ip = IpAddress::parse(host);
    if (!ip) return std::nullopt;
    a.ip = *ip;
    return a;
}

std::string SocketAddress::to_string() const {
    if (is_v4()) return fmt::format("{}:{}", ip.to_string(), port);
    if (scope_id != 0) return fmt::format("[{}%{}]:{}", ip.to_string(), scope_id, port);
    return fmt::format("[{}]:{}", ip.to_string(), port);
}

// The static is built once and lives until the program ends, so callers may keep the reference. A
// lookup blocks in getaddrinfo, which takes no time limit.
const Resolver& system_resolver() {
    static const Resolver resolver = [](const std::string& host, std::uint16_t port)
        -> std::expected<std::vector<SocketAddress>, std::string> {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Naming one socket type keeps getaddrinfo from listing the same address once for each
        // type.
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        std::string service = std::to_string(port);
        int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        // The list is allocated only on success, so there is nothing to free on this path.
        if (rc != 0) return std::unexpected(std::string(gai_strerror(rc)));
        std::vector<SocketAddress> out;
        for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
            // An entry that does not fit the storage is passed over, which keeps the copy below
            // inside ss. Families that from_sockaddr does not know are dropped too, so a
            // successful result may still be empty.
            if (p->ai_addrlen > sizeof(sockaddr_storage)) continue;
            sockaddr_storage ss{};
            std::memcpy(&ss, p->ai_addr, p->ai_addrlen);
            if (auto a = from_sockaddr(ss)) out.push_back(*a);
        }
        freeaddrinfo(list);
        return out;
    };
    return resolver;
}

// Numeric text is answered without the resolver. Anything else is split at the last colon and the
// host part is handed over: "host:53" asks for "host" with port 53. A signed port such as
// "host:+53" passes here, though SocketAddress::parse refuses it.
std::expected<std::vector<SocketAddress>, std::string> resolve_host_port(std::string_view text,
                                                                         const Resolver& resolver) {
    if (auto a = SocketAddress::parse(text)) return std::vector<SocketAddress>{*a};
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(std::string("invalid socket address"));
    auto port = port_word(text.substr(colon + 1));
    if (!port) return std::unexpected(std::string("invalid port value"));
    return resolver(std::string(text.substr(0, colon)), *port);
}

// ---- UdpSocket

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_), read_timeout_(other.read_timeout_) {
    other.fd_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak.
        // The self-assignment test above keeps this from closing the very descriptor being moved.
        close();
        fd_ = other.fd_;
        read_timeout_ = other.read_timeout_;
        other.fd_ = -1;
    }
    return *this;
}

UdpSocket::~UdpSocket() { close(); }

// Resetting to -1 makes repeated calls harmless and keeps the destructor from closing a number the
// kernel may have given to another file by then.
void UdpSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Port 0 lets the kernel choose a free port, which local_address then reports. v6_only has no
// effect on an IPv4 address.
std::expected<UdpSocket, IoError> UdpSocket::bind(const SocketAddress& local, bool v6_only) {
    int fd = ::socket(local.is_v4() ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(IoError::last());
    // From here the object owns fd, so each early return closes it. The error value is built
    // before that close runs, so the close cannot replace errno.
    UdpSocket s(fd);
    if (!local.is_v4()) {
        // The option must be set before bind, as the kernel refuses to change it on a bound
        // socket. Writing it in both cases makes the result independent of the system's default.
        int on = v6_only ? 1 : 0;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)
            return std::unexpected(IoError::last());
    }
    sockaddr_storage ss;
    socklen_t len = to_sockaddr(local, ss);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) return std::unexpected(IoError::last());
    return s;
}

std::expected<SocketAddress, IoError> UdpSocket::local_address() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return std::unexpected(IoError::last());
    auto a = from_sockaddr(ss);
    if (!a) return std::unexpected(io_error(EAFNOSUPPORT));
    return *a;
}

std::expected<void, IoError> UdpSocket::set_nonblocking(bool on) {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return std::unexpected(IoError::last());
    // The flags are read first and only one bit is changed, so other status flags survive.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(fd_, F_SETFL, flags) != 0) return std::unexpected(IoError::last());
    return {};
}

// Stores the value for recv_datagram and makes no system call. Negative values become zero, which
// means no deadline.
std::expected<void, IoError> UdpSocket::set_read_timeout(std::chrono::nanoseconds timeout) {
    if (fd_ < 0) return std::unexpected(io_error(EBADF));
    read_timeout_ = std::max(timeout, std::chrono::nanoseconds(0));
    return {};
}

bool UdpSocket::v6_only() const {
    int on = 0;
    socklen_t len = sizeof on;
    // The query fails on an IPv4 socket, which is then reported as false.
    if (::getsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, &len) != 0) return false;
    return on != 0;
}

std::expected<void, IoError> UdpSocket::send_to(std::span<const std::uint8_t> bytes,
                                                const SocketAddress& to) {
    sockaddr_storage ss;
    socklen_t len = to_sockaddr(to, ss);
    for (;;) {
        ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&ss), len);
        // A datagram goes out whole or not at all, so there is no partial count to continue from,
        // unlike in TcpStream::write_all.
        if (n >= 0) return {};
        if (errno == EINTR) continue;
        return std::unexpected(IoError::last());
    }
}

// On a UDP socket this sends nothing: the kernel fixes the peer and picks the route and local
// address. local_route_address uses it for that choice.
std::expected<void, IoError> UdpSocket::connect(const SocketAddress& to) {
    sockaddr_storage ss;
    socklen_t len = to_sockaddr(to, ss);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) return std::unexpected(IoError::last());
    return {};
}

// Returns a datagram, an empty optional when there was none in time, or an error. The refusal
// limit also ends in an empty optional. The bytes land in the caller's buffer, and the Datagram
// holds only the sender and size.
std::expected<std::optional<Datagram>, IoError> recv_datagram(UdpSocket& socket,
                                                              std::span<std::uint8_t> buffer,
                                                              bool cut_long) {
    // One deadline for the whole read of a blocking socket, whatever
    // interrupts it; a non-blocking one takes what is there.
    const auto timeout = socket.read_timeout();
    // If fcntl fails, its -1 has the O_NONBLOCK bit set, so no wait begins and recvfrom reports
    // the bad descriptor itself.
    const bool waits = timeout.count() > 0 && (::fcntl(socket.fd(), F_GETFL) & O_NONBLOCK) == 0;
    const std::optional<kro_os::WaitClock::time_point> deadline =
        waits ? std::optional(kro_os::WaitClock::now() + timeout) : std::nullopt;
    // Refusals are reports of earlier sends, one per send: a few retries drain them.
    for (int refusals = 0; refusals < 64;) {
        // With MSG_TRUNC recvfrom returns the datagram's real length even when the buffer is
        // shorter, which is how an overlong one is recognised below.
        int flags = MSG_TRUNC;
        if (deadline) {
            auto ready = kro_os::wait_ready(socket.fd(), POLLIN, *deadline);
            if (!ready) return std::unexpected(io_error(ready.error()));
            if (!*ready) return std::optional<Datagram>{};
            // Readiness can vanish before the read; without this flag a blocking socket would then
            // sleep in recvfrom past the deadline.
            flags |= MSG_DONTWAIT;
        }
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        ssize_t n = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), flags,
                               reinterpret_cast<sockaddr*>(&ss), &len);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Ready but nothing to take (a datagram dropped on its check): wait on.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && deadline) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Datagram>{};
            if (errno == ECONNREFUSED || errno == ECONNRESET) {
                ++refusals;
                continue;
            }
            return std::unexpected(IoError::last());
        }
        auto from = from_sockaddr(ss);
        if (!from) {
            ++refusals;
            continue;
        }
        Datagram d{*from, static_cast<std::size_t>(n)};
        // The size never exceeds the buffer, so callers may take that many bytes from it. With 700
        // bytes arriving for a 576-byte buffer, cut_long gives 576 and otherwise the size is 0.
        if (d.size > buffer.size()) d.size = cut_long ? buffer.size() : 0;  // else not received
        return std::optional<Datagram>(d);
    }
    return std::optional<Datagram>{};
}

// ---- TcpStream

TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(other.fd_), read_timeout_(other.read_timeout_), write_timeout_(other.write_timeout_) {
    other.fd_ = -1;
}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        read_timeout_ = other.read_timeout_;
        write_timeout_ = other.write_timeout_;
        other.fd_ = -1;
    }
    return *this;
}

TcpStream::~TcpStream() {
    if (fd_ >= 0) ::close(fd_);
}

// The socket is non-blocking only during the handshake, so that limit can bound it, and is
// blocking again on return. A handshake that takes too long is reported as ETIMEDOUT.
std::expected<TcpStream, IoError> TcpStream::connect(const SocketAddress& to,
                                                     std::chrono::nanoseconds limit) {
    int fd = ::socket(to.is_v4() ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(IoError::last());
    TcpStream s(fd);
    sockaddr_storage ss;
    socklen_t len = to_sockaddr(to, ss);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        if (errno != EINPROGRESS) return std::unexpected(IoError::last());
        auto ready = kro_os::wait_ready(fd, POLLOUT, kro_os::WaitClock::now() + limit);
        if (!ready) return std::unexpected(io_error(ready.error()));
        if (!*ready) return std::unexpected(io_error(ETIMEDOUT));
        // Writable means only that the attempt has ended. SO_ERROR tells whether it succeeded, so
        // a refused connection shows up here and not in the wait.
        int err = 0;
        socklen_t elen = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0) return std::unexpected(IoError::last());
        if (err != 0) return std::unexpected(io_error(err));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(IoError::last());
    return s;
}

// Takes effect from the next write_all or read_some, as each reads the stored value when it
// starts. Zero or less means no deadline.
std::expected<void, IoError> TcpStream::set_timeouts(std::chrono::nanoseconds read,
                                                     std::chrono::nanoseconds write) {
    if (fd_ < 0) return std::unexpected(io_error(EBADF));
    read_timeout_ = std::max(read, std::chrono::nanoseconds(0));
    write_timeout_ = std::max(write, std::chrono::nanoseconds(0));
    return {};
}

// The write timeout covers the whole buffer, not each send, so a peer that drains slowly cannot
// stretch it. Running out of time gives EAGAIN, and part of the data may have been sent by then.
std::expected<void, IoError> TcpStream::write_all(std::span<const std::uint8_t> bytes) {
    const std::optional<kro_os::WaitClock::time_point> deadline =
        write_timeout_.count() > 0 ? std::optional(kro_os::WaitClock::now() + write_timeout_) : std::nullopt;
    std::size_t done = 0;
    while (done < bytes.size()) {
        int flags = MSG_NOSIGNAL;
        if (deadline) {
            auto ready = kro_os::wait_ready(fd_, POLLOUT, *deadline);
            if (!ready) return std::unexpected(io_error(ready.error()));
            if (!*ready) return std::unexpected(io_error(EAGAIN));
            flags |= MSG_DONTWAIT;
        }
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, flags);
        if (n < 0) {
            // Under a deadline a full send buffer leads back to the wait. Without one, EAGAIN goes
            // to the caller, since retrying at once would spin.
            if (errno == EINTR || (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
            return std::unexpected(IoError::last());
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Returns after the first successful read, which may hold fewer bytes than asked for. Zero means
// the peer has closed its side, or that the buffer was empty; a timeout is the error EAGAIN.
std::expected<std::size_t, IoError> TcpStream::read_some(std::span<std::uint8_t> buffer) {
    const std::optional<kro_os::WaitClock::time_point> deadline =
        read_timeout_.count() > 0 ? std::optional(kro_os::WaitClock::now() + read_timeout_) : std::nullopt;
    for (;;) {
        int flags = 0;
        if (deadline) {
            auto ready = kro_os::wait_ready(fd_, POLLIN, *deadline);
            if (!ready) return std::unexpected(io_error(ready.error()));
            if (!*ready) return std::unexpected(io_error(EAGAIN));
            flags |= MSG_DONTWAIT;
        }
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), flags);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR || (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
        return std::unexpected(IoError::last());
    }
}

}  // namespace kro_net
