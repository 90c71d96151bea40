#pragma once
// A network match: the host's and the joiner's set-up (listen, hello,
// set-up text, state-hash check, round trip, start) and the running
// NetSession that exchanges input frames in lockstep.
//
// Everything here runs on one thread, the online command's and then the
// play loop's; no call blocks longer than the waits it names.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kro_net/lockstep.hpp"
#include "kro_net/socket.hpp"
#include "kro_net/stun.hpp"
#include "kro_net/wire.hpp"

namespace kro_net {

using namespace std::chrono_literals;

inline constexpr std::uint16_t DEFAULT_PORT = 20030;
inline constexpr std::chrono::nanoseconds FRAME_PERIOD{41'666'666};
inline constexpr double FRAME_SECONDS = 0.041666666;
inline constexpr std::chrono::nanoseconds RESEND_INTERVAL{20'833'333};
inline constexpr std::chrono::nanoseconds SILENCE_LIMIT = 10s;
// Datagrams one poll reads at most, so that a flood cannot hold the play loop.
inline constexpr std::size_t DATAGRAMS_PER_POLL = 256;

// The error of every set-up step.
struct ConnectError {
    enum class Kind : std::uint8_t { Io, NoMachine, NoAnswer, Refused, FilesDiffer, SetupFailed, GivenUp };
    Kind kind = Kind::Io;
    std::string text;  // Io: the error's text; else the variant's data (none for FilesDiffer, GivenUp)

    static ConnectError io(const IoError& e) { return {Kind::Io, e.to_string()}; }
    std::string to_string() const;
    friend bool operator==(const ConnectError&, const ConnectError&) = default;
};

inline constexpr std::string_view OUT_OF_STEP_NOTICE = "out of step at frame ";
inline constexpr std::string_view FILES_DIFFER_NOTICE = "the two games' files differ";
inline constexpr std::string_view HOST_BUSY_NOTICE = "the host is in a match already";
inline constexpr std::string_view WAIT_HOST = "the host (is it hosting, and can its port be reached?)";
inline constexpr std::string_view WAIT_LOADED = "the joiner's game to load the match";
inline constexpr std::string_view WAIT_PONG = "the joiner's answer to a ping";
inline constexpr std::string_view WAIT_START = "the host to start";

struct SessionEnd {
    enum class Kind : std::uint8_t { Left, Lost, OutOfStep, Closed };
    Kind kind = Kind::Closed;
    std::string text;         // Left: the peer's notice
    std::uint32_t frame = 0;  // OutOfStep
    std::string to_string() const;
    // The frame at which the games split: this side's own finding, or the
    // peer's "out of step at frame N" notice.
    std::optional<std::uint32_t> out_of_step_frame() const;
    friend bool operator==(const SessionEnd&, const SessionEnd&) = default;
};

// Half the round trip plus 12 ms in whole frames (rounded up), 1 to 8.
std::uint32_t delay_from_round_trip(std::chrono::nanoseconds round_trip);

// A socket address, a bracketed or bare IP address (default port), or a host
// name with or without a port; a name's IPv4 addresses come first.
std::expected<SocketAddress, ConnectError> parse_peer_address(std::string_view text,
                                                              std::uint16_t default_port,
                                                              const Resolver& resolver = system_resolver());

class NetSession {
public:
    // side 0 is the host, 1 the joiner. The socket is made non-blocking.
    NetSession(UdpSocket socket, SocketAddress peer, std::uint32_t session, std::uint8_t side,
               Lockstep lockstep, NowFn now = steady_now());
    NetSession(NetSession&&) noexcept = default;
    NetSession& operator=(NetSession&&) = delete;
    NetSession(const NetSession&) = delete;
    // Leaves with "left the game" and closes the socket.
    ~NetSession();

    // Reads what is waiting (at most DATAGRAMS_PER_POLL) and does the
    // periodic work: out-of-step report, silence check, resend.
    void poll();
    // The local frame of this tick; nothing once the session has ended.
    void send_input(std::span<const std::uint8_t> frame);
    void send_inputs();
    // (host's frame, joiner's frame) of the next frame to simulate, when both are held.
    std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> take_frame() const;
    void record_hash(std::uint64_t hash);
    // Sends the reason three times and ends as Closed; nothing once ended.
    void leave(std::string_view reason);

    std::chrono::nanoseconds since_last_receive() const;
    const std::optional<SessionEnd>& end() const { return end_; }
    std::uint32_t delay() const { return lockstep_.delay(); }
    std::optional<std::chrono::nanoseconds> round_trip() const { return round_trip_; }
    const Lockstep& lockstep() const { return lockstep_; }
    std::uint8_t side() const { return side_; }
    const SocketAddress& peer() const { return peer_; }
    std::uint32_t session_value() const { return session_; }

    // Set by the host's set-up: the measured round trip, and the delay that
    // answers a late Loaded.
    void set_round_trip(std::chrono::nanoseconds rtt) { round_trip_ = rtt; }
    void answer_late_loaded(std::uint8_t delay) {
        answer_loaded_ = true;
        start_delay_ = delay;
    }

private:
    friend std::chrono::nanoseconds frame_period(const NetSession& session);
    void send(const Message& message);
    std::uint32_t clock_ms() const;

    Lockstep lockstep_;
    std::optional<SessionEnd> end_;
    NowFn now_;
    Instant created_;
    Instant last_receive_;
    std::optional<Instant> last_send_;
    std::optional<std::chrono::nanoseconds> round_trip_;
    std::optional<std::pair<std::uint32_t, Instant>> peer_time_;
    std::optional<std::pair<std::uint32_t, Instant>> peer_stepped_;
    SocketAddress peer_;
    UdpSocket socket_;
    std::uint8_t side_;
    std::uint32_t session_;
    bool answer_loaded_ = false;
    std::uint8_t start_delay_ = 0;
};

// The tick length: one frame period, up to 20 % longer while this game runs
// more than one frame ahead of its peer.
std::chrono::nanoseconds frame_period(const NetSession& session);

// The waits of the set-up; tests shorten them.
struct SetupLimits {
    std::chrono::nanoseconds phase = 90s;    // the whole of phase 3, each side
    std::chrono::nanoseconds ping_wait = 1s;  // each Pong
    // Asked between reads (at least every 50 ms) while phase 3 waits, so a
    // window stays responsive; false gives the wait up (the peer is told
    // "left the game") with GivenUp. None waits to the end.
    std::function<bool()> keep_waiting;
};

struct Joined {
    std::vector<std::uint8_t> team;
    SocketAddress address;
    std::size_t socket_index = 0;
    std::uint32_t session = 0;
};
struct VersionRefused {
    std::string version;
    SocketAddress address;
};
struct TimedOut {};
struct Failed {
    IoError error;
};
using AcceptOutcome = std::variant<Joined, VersionRefused, TimedOut, Failed>;

class HostPending;

// The host's listening sockets (IPv6 first), until a joiner is accepted.
class HostListener {
public:
    // IPv6 and IPv4 sockets on one port; the IPv6 one takes IPv6 only, so the
    // IPv4 one serves IPv4 joiners. Port 0 picks one port for both.
    static std::expected<HostListener, IoError> bind(std::uint16_t port, std::string version);

    void set_info(std::vector<std::uint8_t> info) { info_ = std::move(info); }
    std::uint16_t port() const;
    bool has_ipv6() const;
    std::size_t socket_count() const { return sockets_.size(); }
    // Through the first IPv4 socket (else the first one); none without sockets.
    std::optional<PublicAddress> stun_probe(std::chrono::nanoseconds limit,
                                            const StunSettings& settings = {});
    // One hole-punching Ping (token 0, session value 0); errors are ignored.
    void punch(const SocketAddress& to);
    // Answers Probes and refuses other versions until a Hello of this
    // version comes or the limit has passed.
    AcceptOutcome accept(std::chrono::nanoseconds limit);
    // SetupText three times to the joiner; keeps only the joiner's socket.
    std::expected<HostPending, IoError> send_setup(const Joined& joined,
                                                   std::span<const std::uint8_t> text) &&;

private:
    static std::expected<HostListener, IoError> bind_once(std::uint16_t port, const std::string& version);

    std::vector<UdpSocket> sockets_;
    std::string version_;
    std::vector<std::uint8_t> info_;
};

class HostPending {
public:
    // Phase 3: SetupText until Loaded, the hash check, five pings, Start.
    std::expected<NetSession, ConnectError> start(std::uint64_t own_hash, std::size_t frame_length,
                                                  std::optional<std::uint32_t> fixed_delay,
                                                  const SetupLimits& limits = {}) &&;

private:
    friend class HostListener;
    HostPending() = default;
    std::vector<std::uint8_t> setup_;
    UdpSocket socket_;
    SocketAddress joiner_;
    std::uint32_t session_ = 0;
};

class Joiner {
public:
    static std::expected<Joiner, ConnectError> create(std::string_view host_address,
                                                      std::uint16_t default_port,
                                                      const Resolver& resolver = system_resolver());
    std::optional<PublicAddress> stun_probe(std::chrono::nanoseconds limit,
                                            const StunSettings& settings = {});
    // Hello every 250 ms until the set-up text comes. keep_waiting is asked
    // between reads (at least every 50 ms); false gives the wait up
    // (GivenUp). Anything else that answers from the host's address ends
    // the wait with SetupFailed naming it.
    std::expected<std::vector<std::uint8_t>, ConnectError> hello(std::string_view version,
                                                                 std::span<const std::uint8_t> team,
                                                                 std::chrono::nanoseconds limit,
                                                                 const std::function<bool()>& keep_waiting = {});
    // Loaded every 250 ms, answering Pings, until Start.
    std::expected<NetSession, ConnectError> start(std::uint64_t own_hash, std::size_t frame_length,
                                                  const SetupLimits& limits = {}) &&;

    const SocketAddress& host() const { return host_; }
    std::uint32_t session_value() const { return session_; }

private:
    Joiner() = default;
    SocketAddress host_;
    UdpSocket socket_;
    std::uint32_t session_ = 0;
};

// The joiner's session value from a process id and a time in nanoseconds; never 0.
std::uint32_t session_value_from(std::uint64_t pid, std::uint64_t nanos);

}  // namespace kro_net

template <>
struct fmt::formatter<kro_net::ConnectError> : fmt::formatter<std::string> {
    auto format(const kro_net::ConnectError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
template <>
struct fmt::formatter<kro_net::SessionEnd> : fmt::formatter<std::string> {
    auto format(const kro_net::SessionEnd& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
