/*
 * Sets up and runs a two-player match over UDP. The host accepts a Hello, sends the setup text,
 * waits for the joiner's Loaded hash, measures the round trip with pings and sends Start with the
 * input delay; the joiner answers each of these steps. Both ends then hold a NetSession, which
 * passes inputs between the socket and its Lockstep. Messages can be lost at any point, so each
 * waiting phase resends on a timer and ends at a limit. In play, the caller keeps calling poll,
 * send_input, take_frame and record_hash.
 */
#include "kro_net/session.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <thread>

#include <unistd.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_os/print.hpp"
#include "text.hpp"

namespace kro_net {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The read timeouts are much shorter than the resend interval, so that a waiting loop wakes
// several times between two sends (about five times for 50 ms against 250 ms) to check its limit
// and whether the caller gave up.
constexpr auto SETUP_RESEND = milliseconds(250);
constexpr auto SETUP_READ = milliseconds(50);
constexpr auto START_READ = milliseconds(5);
constexpr auto PONG_READ = milliseconds(20);
constexpr auto ACCEPT_IDLE = milliseconds(5);
constexpr std::uint32_t MOST_RTT_SAMPLE_MS = 9999;

// The pointer refers into d and is valid only as long as d is; it is null when the message is of
// another kind.
template <class T>
const T* as(const Decoded& d) {
    return std::get_if<T>(&d.message);
}

// A datagram of the expected peer and session, decoded; none otherwise.
std::optional<Decoded> from_peer(const Datagram& d, std::span<const std::uint8_t> buffer,
                                 const SocketAddress& peer, std::optional<std::uint32_t> session) {
    // The sender is compared first, so that nothing from another address is decoded here.
    if (d.from != peer) return std::nullopt;
    auto decoded = decode_message(buffer.first(d.size));
    if (!decoded) return std::nullopt;
    if (session && decoded->session != *session) return std::nullopt;
    return std::move(*decoded);
}

// Setup stops at the first send that fails, whereas NetSession::send ignores the result and relies
// on resends.
std::expected<void, ConnectError> send_message(UdpSocket& socket, const Message& m, std::uint32_t session,
                                               const SocketAddress& to) {
    auto bytes = encode_message(m, session);
    if (auto sent = socket.send_to(bytes, to); !sent) return std::unexpected(ConnectError::io(sent.error()));
    return {};
}

// False when the caller gave the wait up; the peer is then told that this
// side left.
bool still_waiting(const SetupLimits& limits, UdpSocket& socket, std::uint32_t session, const SocketAddress& peer) {
    // Without a callback the wait can end only by its time limit or an error.
    if (!limits.keep_waiting || limits.keep_waiting()) return true;
    // A Notice is never acknowledged, so three copies are sent in case some are lost.
    for (int i = 0; i < 3; ++i) (void)send_message(socket, Notice{"left the game"}, session, peer);
    return false;
}

// A Hello from anyone but the peer, once a host has its joiner: the
// notice that the host plays already, so that the other joiner need not
// wait for an answer that never comes.
void answer_other_joiner(UdpSocket& socket, const Datagram& d, std::span<const std::uint8_t> buffer,
                         const SocketAddress& peer) {
    if (d.from == peer) return;
    auto decoded = decode_message(buffer.first(d.size));
    if (!decoded) return;
    // The answer carries the session value of that Hello, because Joiner::hello skips notices of
    // another session.
    if (const auto* hello = as<Hello>(*decoded))
        (void)send_message(socket, Notice{std::string(HOST_BUSY_NOTICE)}, hello->session, d.from);
}

ConnectError given_up() { return ConnectError{ConnectError::Kind::GivenUp, {}}; }

// Returns 0 when the clock fails or stands before 1970. The value only helps to vary the session
// value, so 0 is acceptable.
std::uint64_t unix_nanos() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

namespace {

// A text that came from the peer or the command line as it is shown: its
// control characters escaped and its long words and length cut, as every
// printed line is; the result file takes it as it is.
std::string shown(std::string_view text) { return kro_os::print::line(kro_os::print::escape(text)); }

}  // namespace

// NoMachine and Refused carry text from the command line or the peer and so pass through shown();
// the other texts are composed on this side.
std::string ConnectError::to_string() const {
    switch (kind) {
    case Kind::Io: return text;
    case Kind::NoMachine: return "no machine at " + shown(text);
    case Kind::NoAnswer: return "no answer: " + text;
    case Kind::Refused: return "refused: " + shown(text);
    case Kind::FilesDiffer: return "the two games' files differ (another edition, or other gameplay packs)";
    case Kind::SetupFailed: return "the match could not be set up: " + text;
    case Kind::GivenUp: return "the wait for the other player was given up";
    }
    return text;
}

std::string SessionEnd::to_string() const {
    switch (kind) {
    case Kind::Left: return "the other player left (" + shown(text) + ")";
    case Kind::Lost: return "the connection was lost";
    case Kind::OutOfStep: return fmt::format("the two games went out of step at frame {}", frame);
    case Kind::Closed: return "closed";
    }
    return "closed";
}

// Gives the frame whether this side found the mismatch or the peer reported it. In the second case
// the end is a Left whose text is OUT_OF_STEP_NOTICE followed by the number, as poll sends it. The
// digits must fill the whole rest: a suffix "120" gives 120, while "120x", an empty rest or a
// number beyond 32 bits gives none.
std::optional<std::uint32_t> SessionEnd::out_of_step_frame() const {
    if (kind == Kind::OutOfStep) return frame;
    if (kind != Kind::Left || !text.starts_with(OUT_OF_STEP_NOTICE)) return std::nullopt;
    const std::string_view digits = std::string_view(text).substr(OUT_OF_STEP_NOTICE.size());
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return n;
}

// Half the round trip plus a margin of 12 ms, rounded up to whole frames and held between 1 and 8.
// A round trip of 80 ms gives 40 + 12 = 52 ms; if a frame lasted 16 ms, that would be 4 frames.
std::uint32_t delay_from_round_trip(nanoseconds round_trip) {
    nanoseconds half = round_trip / 2;
    nanoseconds total = half + milliseconds(12);
    std::int64_t frames = (total.count() + FRAME_PERIOD.count() - 1) / FRAME_PERIOD.count();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(frames, 1, 8));
}

std::expected<SocketAddress, ConnectError> parse_peer_address(std::string_view text, std::uint16_t default_port,
                                                              const Resolver& resolver) {
    std::string_view trimmed = kro_formats::trim_unicode_space(text);
    if (auto a = SocketAddress::parse(trimmed)) return *a;
    std::string_view bare = trimmed;
    while (!bare.empty() && bare.front() == '[') bare.remove_prefix(1);
    while (!bare.empty() && bare.back() == ']') bare.remove_suffix(1);
    // A bare IP address has to be tried before the split at the last colon: otherwise the final
    // group of an IPv6 address such as "::1" could be taken for a port. Brackets without a port,
    // as in "[::1]", are accepted here too and get the default port.
    if (auto ip = IpAddress::parse(bare)) return SocketAddress{*ip, default_port};
    std::string host(trimmed);
    std::uint16_t port = default_port;
    if (std::size_t colon = trimmed.rfind(':'); colon != std::string_view::npos) {
        // If what follows the last colon is no port, the whole text stays the host name and the
        // default port applies.
        if (auto p = text::plus_digits_u16(trimmed.substr(colon + 1))) {
            host = std::string(trimmed.substr(0, colon));
            port = *p;
        }
    }
    auto resolved = resolver(host, port);
    if (!resolved || resolved->empty())
        return std::unexpected(ConnectError{ConnectError::Kind::NoMachine, std::string(trimmed)});
    // IPv4 addresses move to the front; the stable sort keeps the resolver's order within each
    // family.
    std::stable_sort(resolved->begin(), resolved->end(),
                     [](const SocketAddress& a, const SocketAddress& b) { return a.is_v4() && !b.is_v4(); });
    return resolved->front();
}

// The process id fills the high half and the shifts fold it into the low 32 bits that are kept, so
// both inputs affect the result. It is never 0, the value that punch and the Info answers send
// outside any session.
std::uint32_t session_value_from(std::uint64_t pid, std::uint64_t nanos) {
    std::uint64_t x = (pid << 32) ^ nanos;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    auto value = static_cast<std::uint32_t>(x ^ (x >> 33));
    return value == 0 ? 1 : value;
}

// ---- NetSession

NetSession::NetSession(UdpSocket socket, SocketAddress peer, std::uint32_t session, std::uint8_t side,
                       Lockstep lockstep, NowFn now)
    : lockstep_(std::move(lockstep)), now_(std::move(now)), peer_(peer), socket_(std::move(socket)),
      side_(side), session_(session) {
    (void)socket_.set_nonblocking(true);
    // created_ is the zero point of clock_ms. Starting last_receive_ here as well gives the peer
    // the full SILENCE_LIMIT to send its first message.
    created_ = now_();
    last_receive_ = created_;
}

// start() hands the session out by move, and a session without a valid socket must not announce a
// departure. If the session has already ended, leave does nothing.
NetSession::~NetSession() {
    if (socket_.valid()) leave("left the game");
}

void NetSession::send(const Message& message) {
    auto bytes = encode_message(message, session_);
    (void)socket_.send_to(bytes, peer_);  // losses are covered by resends
}

// Milliseconds on this side's own clock, cut to 32 bits. The two clocks are never compared with
// each other: the peer only sends a value back, and poll subtracts it from this same clock.
std::uint32_t NetSession::clock_ms() const {
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(now_() - created_).count());
}

// Sends all unacknowledged frames that fit, not just the newest one, so a later message makes up
// for a lost one. It is sent even without frames, since the acknowledgement, step count, hash and
// time values are needed too.
void NetSession::send_inputs() {
    std::size_t most = frames_per_message(lockstep_.frame_length());
    auto [first, bytes] = lockstep_.unacked_frames(most);
    Instant now = now_();
    Inputs in;
    in.first = first;
    in.frame_size = static_cast<std::uint8_t>(lockstep_.frame_length());
    in.frames = std::move(bytes);
    // The acknowledgement is the number of the next remote frame wanted: with base 40 and 3 frames
    // held it is 43, which confirms everything up to 42.
    in.ack = static_cast<std::uint32_t>(lockstep_.remote_base() + lockstep_.remote_count());
    in.stepped = lockstep_.stepped();
    if (!lockstep_.history().empty()) in.hash = lockstep_.history().back();
    in.time = static_cast<std::uint32_t>(duration_cast<milliseconds>(now - created_).count());
    if (peer_time_) {
        // Tells the peer how long its time value lay here, so that it can subtract the wait from
        // its round trip. The hold is capped at 65535 ms to fit the field.
        auto held = duration_cast<milliseconds>(now - peer_time_->second).count();
        in.echo = Echo{peer_time_->first, static_cast<std::uint16_t>(std::clamp<std::int64_t>(held, 0, 65535))};
    }
    send(in);
    // Restarts the resend timer, so poll sends again only after RESEND_INTERVAL without any inputs
    // going out.
    last_send_ = now;
}

// Takes in what has arrived, then decides whether the session ends or a resend is due. It has to
// be called regularly, even while the game waits for a frame, because acknowledgements, resends
// and the detection of a silent peer all happen here. The datagram cap keeps a flood from holding
// the caller in the loop.
void NetSession::poll() {
    if (end_) return;
    std::array<std::uint8_t, RECEIVE_BUFFER> buffer{};
    for (std::size_t n = 0; n < DATAGRAMS_PER_POLL && !end_; ++n) {
        auto got = recv_datagram(socket_, buffer);
        // An error ends the reading just as an empty socket does; a connection that stays dead is
        // noticed through SILENCE_LIMIT.
        if (!got || !*got) break;
        // Must come before from_peer, which drops datagrams from any other address.
        answer_other_joiner(socket_, **got, buffer, peer_);
        auto decoded = from_peer(**got, buffer, peer_, session_);
        if (!decoded) continue;
        Instant now = now_();
        // Only a decoded message of the right peer and session counts as a sign of life.
        last_receive_ = now;
        if (const auto* in = as<Inputs>(*decoded)) {
            lockstep_.receive(*in);
            peer_stepped_ = std::pair{in->stepped, now};
            peer_time_ = std::pair{in->time, now};
            if (in->echo) {
                // If the echoed time is 1000, the hold 30 and the clock now 1080, then 80 ms have
                // elapsed and the sample is 50 ms. An echoed time slightly ahead of the clock
                // wraps to a huge difference, which the cap below discards.
                std::uint32_t elapsed = clock_ms() - in->echo->time;
                std::uint32_t sample = elapsed > in->echo->hold ? elapsed - in->echo->hold : 0;
                if (sample <= MOST_RTT_SAMPLE_MS) {
                    nanoseconds s = milliseconds(sample);
                    // A running average in which a new sample weighs one eighth: 40 ms followed by
                    // a sample of 80 ms gives 45 ms. The first sample is taken whole.
                    round_trip_ = round_trip_ ? (*round_trip_ * 7 + s) / 8 : s;
                }
            }
        } else if (const auto* ping = as<Ping>(*decoded)) {
            send(Pong{ping->token});
        } else if (as<Loaded>(*decoded)) {
            // A Loaded during play means that the joiner had not yet received a Start when it sent
            // this. It gets the same delay again, as both sides must use the same one.
            if (answer_loaded_) send(Start{start_delay_});
        } else if (const auto* notice = as<Notice>(*decoded)) {
            end_ = SessionEnd{SessionEnd::Kind::Left, notice->text, 0};
        }
    }
    if (end_) return;
    Instant now = now_();
    // The mismatch is checked before the silence limit, so it is reported as the cause when both
    // apply. The notice lets the peer name the same frame through out_of_step_frame.
    if (auto frame = lockstep_.out_of_step()) {
        send(Notice{fmt::format("{}{}", OUT_OF_STEP_NOTICE, *frame)});
        end_ = SessionEnd{SessionEnd::Kind::OutOfStep, {}, *frame};
    } else if (now - last_receive_ > SILENCE_LIMIT) {
        end_ = SessionEnd{SessionEnd::Kind::Lost, {}, 0};
    } else if (!last_send_ || now - *last_send_ >= RESEND_INTERVAL) {
        send_inputs();
    }
}

// Queues the frame and sends at once instead of waiting for the next poll. The frame must have the
// session's length, because push_local aborts on any other; after the end of the session it is
// ignored.
void NetSession::send_input(std::span<const std::uint8_t> frame) {
    if (end_) return;
    lockstep_.push_local(frame);
    send_inputs();
}

// Gives the inputs for the next step, or none while either side's frame is missing. It does not
// advance: the caller steps the game and then calls record_hash, or the same pair returns.
std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> NetSession::take_frame() const {
    if (end_) return std::nullopt;
    auto frames = lockstep_.next_frames();
    // Lockstep returns its own frame first. Swapping on side 1 puts the host's input first on both
    // machines, so that both games step with identical arguments.
    if (frames && side_ == 1) std::swap(frames->first, frames->second);
    return frames;
}

void NetSession::record_hash(std::uint64_t hash) { lockstep_.record_hash(hash); }

// Ends the session from this side, with three copies of the notice because none is acknowledged.
// Once end_ is set, further calls, including the destructor's, send nothing.
void NetSession::leave(std::string_view reason) {
    if (end_ || !socket_.valid()) return;
    for (int i = 0; i < 3; ++i) send(Notice{std::string(reason)});
    end_ = SessionEnd{SessionEnd::Kind::Closed, {}, 0};
}

nanoseconds NetSession::since_last_receive() const { return now_() - last_receive_; }

// Slows down the side that runs ahead, so that the two games drift back together; it never
// shortens the period. The peer's present frame is estimated from its last reported step count,
// the time since that report and half the round trip. Before the first report the normal period
// applies.
nanoseconds frame_period(const NetSession& s) {
    if (!s.peer_stepped_) return FRAME_PERIOD;
    nanoseconds since = s.now_() - s.peer_stepped_->second;
    if (s.round_trip_) since += *s.round_trip_ / 2;
    double expected = static_cast<double>(s.peer_stepped_->first) +
                      std::chrono::duration<double>(since).count() / FRAME_SECONDS;
    double ahead = static_cast<double>(s.lockstep_.stepped()) - expected;
    if (ahead > 1.0) {
        // Each frame of lead beyond the first adds 10 percent, up to 20. At own frame 105 with the
        // peer estimated at 102, the lead is 3 and the period becomes 1.2 times the normal one.
        double seconds = (1.0 + std::min((ahead - 1.0) * 0.1, 0.2)) * FRAME_SECONDS;
        return nanoseconds(std::llround(seconds * 1e9));
    }
    return FRAME_PERIOD;
}

// ---- Host

std::expected<HostListener, IoError> HostListener::bind(std::uint16_t port, std::string version) {
    // On port 0 the IPv6 socket's ephemeral port may be taken for IPv4 by
    // another program: a few fresh tries find one free in both.
    for (int attempt = 0;; ++attempt) {
        // Only port 0 with an address already in use is tried again, with at most eight attempts
        // in all; any other result is returned at once.
        auto listener = bind_once(port, version);
        if (listener || port != 0 || attempt == 7 || listener.error().code.value() != EADDRINUSE) return listener;
    }
}

std::expected<HostListener, IoError> HostListener::bind_once(std::uint16_t port, const std::string& version) {
    HostListener listener;
    listener.version_ = version;
    std::optional<UdpSocket> v6;
    std::uint16_t v4_port = port;
    if (auto s = UdpSocket::bind(SocketAddress{IpAddress::v6({}), port}, true)) {
        auto local = s->local_address();
        if (!local) return std::unexpected(local.error());
        // The IPv4 socket asks for the port that the IPv6 socket actually got, so that joiners of
        // both families use one number, even when port 0 was requested. If IPv6 cannot be bound,
        // IPv4 alone is enough.
        v4_port = local->port;
        v6 = std::move(*s);
    }
    auto v4 = UdpSocket::bind(SocketAddress{IpAddress::v4(0, 0, 0, 0), v4_port});
    if (v6 && v4) {
        listener.sockets_.push_back(std::move(*v6));
        listener.sockets_.push_back(std::move(*v4));
    } else if (v6) {
        // A dual-stack IPv6 socket already takes IPv4; a v6-only one would
        // leave IPv4 joiners to whoever holds the IPv4 port.
        if (v4.error().code.value() != EADDRINUSE || v6->v6_only()) return std::unexpected(v4.error());
        listener.sockets_.push_back(std::move(*v6));
    } else if (v4) {
        listener.sockets_.push_back(std::move(*v4));
    } else {
        return std::unexpected(v4.error());
    }
    // accept goes round all sockets in one thread, so a read on a quiet one must not block the
    // others.
    for (UdpSocket& s : listener.sockets_)
        if (auto nb = s.set_nonblocking(true); !nb) return std::unexpected(nb.error());
    return listener;
}

// Returns 0 once send_setup has taken the sockets, or when the local address cannot be read.
std::uint16_t HostListener::port() const {
    if (sockets_.empty()) return 0;
    auto local = sockets_.front().local_address();
    return local ? local->port : 0;
}

bool HostListener::has_ipv6() const {
    return std::any_of(sockets_.begin(), sockets_.end(), [](const UdpSocket& s) {
        auto local = s.local_address();
        return local && !local->is_v4();
    });
}

// Probes through one of the listening sockets, preferably the IPv4 one, so that the public address
// found belongs to a port that joiners can reach this host on. The socket blocks during the probe
// and is set back afterwards, because accept relies on reads that return at once.
std::optional<PublicAddress> HostListener::stun_probe(nanoseconds limit, const StunSettings& settings) {
    UdpSocket* chosen = nullptr;
    for (UdpSocket& s : sockets_) {
        auto local = s.local_address();
        if (local && local->is_v4()) {
            chosen = &s;
            break;
        }
    }
    if (!chosen && !sockets_.empty()) chosen = &sockets_.front();
    if (!chosen) return std::nullopt;
    (void)chosen->set_nonblocking(false);
    auto result = kro_net::stun_probe(*chosen, settings.servers, limit);
    (void)chosen->set_nonblocking(true);
    return result;
}

// Sends one small datagram outwards, so that a NAT or firewall on this side may let the joiner's
// packets in. Its session value 0 never equals a joiner's, so Joiner::hello passes over it.
void HostListener::punch(const SocketAddress& to) {
    auto bytes = encode_message(Ping{0}, 0);
    auto first_of = [&](bool v4) -> UdpSocket* {
        for (UdpSocket& s : sockets_) {
            auto local = s.local_address();
            if (local && local->is_v4() == v4) return &s;
        }
        return nullptr;
    };
    if (!to.is_v4()) {
        if (UdpSocket* s = first_of(false)) (void)s->send_to(bytes, to);
        return;
    }
    // Without an IPv4 socket the listener holds only an IPv6 one, which reaches an IPv4 address in
    // its mapped form.
    if (UdpSocket* s = first_of(true)) {
        (void)s->send_to(bytes, to);
    } else if (!sockets_.empty()) {
        (void)sockets_.front().send_to(bytes, SocketAddress{to.ip.to_v4_mapped(), to.port});
    }
}

// Each round reads at most one datagram per socket and checks the deadline afterwards, so even a
// limit of zero looks once. Probes are answered in passing and the wait goes on; a Hello ends it,
// as Joined or as VersionRefused. An error on any socket also ends it.
AcceptOutcome HostListener::accept(nanoseconds limit) {
    Instant deadline = Clock::now() + limit;
    std::array<std::uint8_t, RECEIVE_BUFFER> buffer{};
    for (;;) {
        bool read_any = false;
        for (std::size_t i = 0; i < sockets_.size(); ++i) {
            auto got = recv_datagram(sockets_[i], buffer);
            if (!got) return Failed{got.error()};
            if (!*got) continue;
            read_any = true;
            const Datagram& d = **got;
            auto decoded = decode_message(std::span(buffer).first(d.size));
            if (!decoded) continue;
            if (const auto* probe = as<Probe>(*decoded)) {
                auto answer = encode_message(Info{version_, info_, probe->token}, 0);
                (void)sockets_[i].send_to(answer, d.from);
            } else if (const auto* hello = as<Hello>(*decoded)) {
                // The socket's index is passed on because the match must continue on the socket
                // that the joiner reached.
                if (hello->version == version_) return Joined{hello->team, d.from, i, hello->session};
                std::string notice = "the host plays version " + version_ + ", you " + hello->version;
                auto bytes = encode_message(Notice{notice}, hello->session);
                (void)sockets_[i].send_to(bytes, d.from);
                return VersionRefused{hello->version, d.from};
            }
        }
        if (Clock::now() >= deadline) return TimedOut{};
        // Sleeps only after a round that read nothing, so a backlog is worked off without pauses.
        if (!read_any) std::this_thread::sleep_for(ACCEPT_IDLE);
    }
}

// Uses up the listener: the socket that the joiner reached moves into the HostPending and the
// others are closed. An index that no longer fits, as after an earlier call, gives an error.
std::expected<HostPending, IoError> HostListener::send_setup(const Joined& joined,
                                                             std::span<const std::uint8_t> text) && {
    if (joined.socket_index >= sockets_.size()) return std::unexpected(IoError{std::make_error_code(std::errc::bad_file_descriptor)});
    UdpSocket socket = std::move(sockets_[joined.socket_index]);
    sockets_.clear();
    // From here on a single peer is served, and HostPending::start waits with read timeouts, which
    // need a blocking socket.
    if (auto b = socket.set_nonblocking(false); !b) return std::unexpected(b.error());
    auto bytes = encode_message(SetupText{{text.begin(), text.end()}}, joined.session);
    for (int i = 0; i < 3; ++i)
        if (auto sent = socket.send_to(bytes, joined.address); !sent) return std::unexpected(sent.error());
    HostPending pending;
    pending.setup_.assign(text.begin(), text.end());
    pending.socket_ = std::move(socket);
    pending.joiner_ = joined.address;
    pending.session_ = joined.session;
    return pending;
}

// Runs the host's remaining setup: wait for the joiner's Loaded, compare the hashes, measure the
// round trip, send Start. The pending match is used up whatever the result.
std::expected<NetSession, ConnectError> HostPending::start(std::uint64_t own_hash, std::size_t frame_length,
                                                           std::optional<std::uint32_t> fixed_delay,
                                                           const SetupLimits& limits) && {
    UdpSocket socket = std::move(socket_);  // closed on every failure
    std::array<std::uint8_t, RECEIVE_BUFFER> buffer{};
    Instant begin = Clock::now();
    std::optional<Instant> last_setup;
    std::optional<std::uint64_t> peer_hash;
    while (!peer_hash) {
        if (!still_waiting(limits, socket, session_, joiner_)) return std::unexpected(given_up());
        if (Clock::now() - begin >= limits.phase)
            return std::unexpected(ConnectError{ConnectError::Kind::NoAnswer, std::string(WAIT_LOADED)});
        // The setup text is repeated until Loaded arrives, since that is the only sign that the
        // joiner received it.
        if (!last_setup || Clock::now() - *last_setup >= SETUP_RESEND) {
            if (auto s = send_message(socket, SetupText{setup_}, session_, joiner_); !s)
                return std::unexpected(s.error());
            last_setup = Clock::now();
        }
        if (auto t = socket.set_read_timeout(SETUP_READ); !t) return std::unexpected(ConnectError::io(t.error()));
        auto got = recv_datagram(socket, buffer);
        if (!got) return std::unexpected(ConnectError::io(got.error()));
        if (!*got) continue;
        answer_other_joiner(socket, **got, buffer, joiner_);
        auto decoded = from_peer(**got, buffer, joiner_, session_);
        if (!decoded) continue;
        if (const auto* notice = as<Notice>(*decoded))
            return std::unexpected(ConnectError{ConnectError::Kind::Refused, notice->text});
        if (const auto* loaded = as<Loaded>(*decoded)) peer_hash = loaded->hash;
    }
    if (*peer_hash != own_hash) {
        // Joiner::start recognises this exact text and reports FilesDiffer as well, so both
        // players see the same reason.
        for (int i = 0; i < 3; ++i)
            if (auto s = send_message(socket, Notice{std::string(FILES_DIFFER_NOTICE)}, session_, joiner_); !s)
                return std::unexpected(s.error());
        return std::unexpected(ConnectError{ConnectError::Kind::FilesDiffer, {}});
    }
    std::optional<nanoseconds> round_trip;
    // Five pings, each with its own token and its own wait; a lost one costs only its wait, and a
    // single answer is enough to go on.
    for (std::uint32_t token = 0; token < 5; ++token) {
        Instant sent_at = Clock::now();
        if (auto s = send_message(socket, Ping{token}, session_, joiner_); !s) return std::unexpected(s.error());
        while (Clock::now() - sent_at < limits.ping_wait) {
            if (!still_waiting(limits, socket, session_, joiner_)) return std::unexpected(given_up());
            if (auto t = socket.set_read_timeout(PONG_READ); !t) return std::unexpected(ConnectError::io(t.error()));
            auto got = recv_datagram(socket, buffer);
            if (!got) return std::unexpected(ConnectError::io(got.error()));
            if (!*got) continue;
            auto decoded = from_peer(**got, buffer, joiner_, session_);
            if (!decoded) continue;
            const auto* pong = as<Pong>(*decoded);
            // A late answer to an earlier ping must not count for this one, as it would make the
            // round trip look too short.
            if (!pong || pong->token != token) continue;
            nanoseconds sample = Clock::now() - sent_at;
            // Keeps the slowest sample, so that the delay also covers the worse cases: 40, 55 and
            // 48 ms give 55.
            round_trip = std::max(round_trip.value_or(nanoseconds(0)), sample);
            break;
        }
    }
    if (!round_trip) return std::unexpected(ConnectError{ConnectError::Kind::NoAnswer, std::string(WAIT_PONG)});
    // A fixed delay bypasses the range of 1 to 8 but is still cut to 255, the most the one-byte
    // field in Start can hold.
    std::uint32_t delay = std::min<std::uint32_t>(fixed_delay ? *fixed_delay : delay_from_round_trip(*round_trip), 255);
    for (int i = 0; i < 2; ++i)
        if (auto s = send_message(socket, Start{static_cast<std::uint8_t>(delay)}, session_, joiner_); !s)
            return std::unexpected(s.error());
    // Start needs about half a round trip to reach the joiner, so waiting that long lets both
    // games begin at nearly the same moment.
    std::this_thread::sleep_for(*round_trip / 2);
    NetSession session(std::move(socket), joiner_, session_, 0, Lockstep(frame_length, delay));
    session.set_round_trip(*round_trip);
    // If both copies of Start were lost, the joiner keeps sending Loaded; this lets poll answer
    // with the same delay.
    session.answer_late_loaded(static_cast<std::uint8_t>(delay));
    return session;
}

// ---- Joiner

std::expected<Joiner, ConnectError> Joiner::create(std::string_view host_address, std::uint16_t default_port,
                                                   const Resolver& resolver) {
    auto host = parse_peer_address(host_address, default_port, resolver);
    if (!host) return std::unexpected(host.error());
    // The local socket must be of the host address's family; port 0 leaves the choice of port to
    // the system.
    SocketAddress any = host->is_v4() ? SocketAddress{IpAddress::v4(0, 0, 0, 0), 0} : SocketAddress{IpAddress::v6({}), 0};
    auto socket = UdpSocket::bind(any);
    if (!socket) return std::unexpected(ConnectError::io(socket.error()));
    Joiner j;
    j.host_ = *host;
    j.socket_ = std::move(*socket);
    j.session_ = session_value_from(static_cast<std::uint64_t>(::getpid()), unix_nanos());
    return j;
}

// Uses the socket that later carries the match, so the address found is the one its packets show.
// Call it before start, which moves the socket away.
std::optional<PublicAddress> Joiner::stun_probe(nanoseconds limit, const StunSettings& settings) {
    return kro_net::stun_probe(socket_, settings.servers, limit);
}

// Repeats the Hello until the host sends its setup text, which is returned. The joiner keeps its
// socket and session, so start can follow on the same object.
std::expected<std::vector<std::uint8_t>, ConnectError> Joiner::hello(std::string_view version,
                                                                     std::span<const std::uint8_t> team,
                                                                     nanoseconds limit,
                                                                     const std::function<bool()>& keep_waiting) {
    Hello h{std::string(version), session_, {team.begin(), team.end()}};
    std::array<std::uint8_t, RECEIVE_BUFFER> buffer{};
    Instant begin = Clock::now();
    std::optional<Instant> last_sent;
    while (Clock::now() - begin < limit) {
        if (keep_waiting && !keep_waiting()) return std::unexpected(given_up());
        if (!last_sent || Clock::now() - *last_sent >= SETUP_RESEND) {
            if (auto s = send_message(socket_, h, session_, host_); !s) return std::unexpected(s.error());
            last_sent = Clock::now();
        }
        if (auto t = socket_.set_read_timeout(SETUP_READ); !t) return std::unexpected(ConnectError::io(t.error()));
        auto got = recv_datagram(socket_, buffer);
        if (!got) return std::unexpected(ConnectError::io(got.error()));
        if (!*got || (*got)->from != host_) continue;
        // Whatever answers from the host's address is named, not waited out.
        auto decoded = decode_message(std::span(buffer).first((*got)->size));
        if (!decoded)
            return std::unexpected(ConnectError{ConnectError::Kind::SetupFailed,
                                                fmt::format("{} answers, but not as a game of this kind", host_)});
        if (as<Hello>(*decoded))
            return std::unexpected(ConnectError{
                ConnectError::Kind::SetupFailed,
                fmt::format("{} sends the joiner's own messages back (an echo service, not a host)", host_)});
        // Checked only after the two verdicts above, which hold whatever the session value is. A
        // message of another session, such as the host's punch, is skipped.
        if (decoded->session != session_) continue;
        if (const auto* setup = as<SetupText>(*decoded)) return setup->text;
        if (const auto* notice = as<Notice>(*decoded))
            return std::unexpected(ConnectError{ConnectError::Kind::Refused, notice->text});
    }
    return std::unexpected(ConnectError{ConnectError::Kind::NoAnswer, std::string(WAIT_HOST)});
}

// Repeats Loaded until Start arrives and answers the host's pings meanwhile. One phase limit
// covers all of it, pings included. Repeated setup texts still under way match no branch and are
// ignored.
std::expected<NetSession, ConnectError> Joiner::start(std::uint64_t own_hash, std::size_t frame_length,
                                                      const SetupLimits& limits) && {
    UdpSocket socket = std::move(socket_);  // closed on every failure
    std::array<std::uint8_t, RECEIVE_BUFFER> buffer{};
    Instant begin = Clock::now();
    std::optional<Instant> last_sent;
    while (Clock::now() - begin < limits.phase) {
        if (!still_waiting(limits, socket, session_, host_)) return std::unexpected(given_up());
        if (!last_sent || Clock::now() - *last_sent >= SETUP_RESEND) {
            if (auto s = send_message(socket, Loaded{own_hash}, session_, host_); !s) return std::unexpected(s.error());
            last_sent = Clock::now();
        }
        if (auto t = socket.set_read_timeout(START_READ); !t) return std::unexpected(ConnectError::io(t.error()));
        auto got = recv_datagram(socket, buffer);
        if (!got) return std::unexpected(ConnectError::io(got.error()));
        if (!*got) continue;
        auto decoded = from_peer(**got, buffer, host_, session_);
        if (!decoded) continue;
        // The delay comes from the host, so both Lockstep queues begin with the same number of
        // zeroed frames. Side 1 makes take_frame put the host's input first.
        if (const auto* start = as<Start>(*decoded))
            return NetSession(std::move(socket), host_, session_, 1, Lockstep(frame_length, start->delay));
        if (const auto* ping = as<Ping>(*decoded)) {
            // Answered at once with the same token, because the host counts any time spent here as
            // part of the round trip.
            if (auto s = send_message(socket, Pong{ping->token}, session_, host_); !s) return std::unexpected(s.error());
        } else if (const auto* notice = as<Notice>(*decoded)) {
            if (notice->text == FILES_DIFFER_NOTICE) return std::unexpected(ConnectError{ConnectError::Kind::FilesDiffer, {}});
            return std::unexpected(ConnectError{ConnectError::Kind::Refused, notice->text});
        }
    }
    return std::unexpected(ConnectError{ConnectError::Kind::NoAnswer, std::string(WAIT_START)});
}

}  // namespace kro_net
