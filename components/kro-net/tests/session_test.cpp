/*
 * The tests run on loopback sockets. A NetSession is first set against a plain socket that sends
 * single messages, then against another NetSession, directly, through a relay that damages the
 * traffic, or under a flood. The set-up tests take HostListener and Joiner from hello over the
 * set-up text to start, with one side on a second thread because both block, or with a bare socket
 * in place of one side. In the session tests time comes from a clock that the test moves, while
 * datagrams travel in real time; that is why short real sleeps stand before polls.
 */
#include "kro_net/session.hpp"

#include <gtest/gtest.h>

#include "kro_os/print.hpp"

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "net_fixtures.hpp"

namespace kro_net {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string VERSION = "0.1.4/1";

// ---- NetSession against a raw peer socket, on a clock the test moves

struct RawPeer {
    // The session reads this same clock, so advance() moves its time without any waiting.
    ManualClock clock;
    UdpSocket peer = bound();
    // Optional, so that a test can destroy the session and watch what its destructor sends.
    std::optional<NetSession> session;

    // The session is side 0 with value 55. Its socket is moved in, so its address has to be
    // learned later from a datagram it sends.
    explicit RawPeer(std::uint32_t delay = 0, std::size_t frame_length = 4) {
        UdpSocket own = bound();
        session.emplace(std::move(own), address_of(peer), 55, 0, Lockstep(frame_length, delay), clock.fn());
    }
    SocketAddress session_address() {
        // The session's socket is the one that sends to the peer.
        session->send_inputs();
        auto got = receive_message(peer);
        return got->from;
    }
    // The sleep is real time: it lets the datagram reach the session's socket before the poll and
    // leaves the session's clock where it was. A value other than 55 makes the message one of
    // another session.
    void deliver(const Message& m, std::uint32_t value = 55) {
        send_message_to(peer, m, value, session_address_cached());
        std::this_thread::sleep_for(2ms);
        session->poll();
    }
    // The first call makes the session send an Inputs and takes it off the peer socket; later
    // calls send nothing. Tests call it early when they examine the datagrams that follow.
    SocketAddress session_address_cached() {
        if (!cached) cached = session_address();
        return *cached;
    }
    std::optional<SocketAddress> cached;
};

// A message without frames. The size of 4 still has to match the session's Lockstep, which ignores
// the whole of a message with another size.
Inputs report(std::uint32_t stepped, std::optional<Echo> echo = std::nullopt) {
    Inputs in;
    in.frame_size = 4;
    in.stepped = stepped;
    in.echo = echo;
    return in;
}

TEST(NetSession, SilenceOfMoreThanTenSecondsLosesTheConnection) {
    RawPeer p;
    // Exactly ten seconds of silence are still allowed; the next nanosecond is too much.
    p.clock.advance(10s);
    p.session->poll();
    EXPECT_FALSE(p.session->end());
    p.clock.advance(1ns);
    p.session->poll();
    ASSERT_TRUE(p.session->end());
    EXPECT_EQ(p.session->end()->to_string(), "the connection was lost");
}

TEST(NetSession, EchoesSmoothTheRoundTrip) {
    RawPeer p;
    (void)p.session_address_cached();
    p.clock.advance(5000ms);
    // The echo names a time in milliseconds since the session began and how long the peer held it:
    // 5000 - 4800 - 30 = 170 ms. The first sample is taken as it is.
    p.deliver(report(0, Echo{4800, 30}));
    EXPECT_EQ(p.session->round_trip(), std::chrono::nanoseconds(170ms));
    p.clock.advance(1000ms);
    // Each later sample counts one eighth: (7 x 170 + 90) / 8 = 160, and then, with a sample of 0,
    // 7 x 160 / 8 = 140. A difference that would be negative counts as 0.
    p.deliver(report(0, Echo{5880, 30}));  // 90 ms
    EXPECT_EQ(p.session->round_trip(), std::chrono::nanoseconds(160ms));
    p.deliver(report(0, Echo{5990, 500}));  // held longer than the difference: 0
    EXPECT_EQ(p.session->round_trip(), std::chrono::nanoseconds(140ms));
}

TEST(NetSession, FramePeriodSlowsAGameThatRunsAhead) {
    RawPeer p;
    // One hundred recorded hashes put this side at frame 100. A peer at 97 is three frames behind
    // and makes each frame last 1.2 times as long; one at 99 is near enough for the normal period.
    for (int i = 0; i < 100; ++i) p.session->record_hash(1);
    EXPECT_EQ(frame_period(*p.session), FRAME_PERIOD);  // nothing from the peer yet
    p.deliver(report(97));
    EXPECT_EQ(frame_period(*p.session), std::chrono::nanoseconds(std::llround(1.2 * FRAME_SECONDS * 1e9)));
    p.deliver(report(99));
    EXPECT_EQ(frame_period(*p.session), FRAME_PERIOD);
}

TEST(NetSession, PeerHashThatDiffersEndsBothGames) {
    RawPeer p;
    SocketAddress at = p.session_address_cached();
    for (std::uint64_t i = 0; i < 13; ++i) p.session->record_hash(i);
    Inputs in = report(13);
    // Thirteen hashes were recorded, so frame 12 has the hash 12 and the peer's value contradicts
    // it.
    in.hash = FrameHash{12, 0xBAD};
    send_message_to(p.peer, in, 55, at);
    std::this_thread::sleep_for(2ms);
    p.session->poll();
    ASSERT_TRUE(p.session->end());
    EXPECT_EQ(p.session->end()->to_string(), "the two games went out of step at frame 12");
    std::optional<Received> notice;
    // Inputs may be waiting on the peer socket too, so it is read until 200 ms pass in silence and
    // the notice is picked out.
    while (auto got = receive_message(p.peer, 200ms)) {
        if (std::holds_alternative<Notice>(got->message)) notice = got;
    }
    ASSERT_TRUE(notice);
    EXPECT_EQ(std::get<Notice>(notice->message).text, "out of step at frame 12");
}

TEST(NetSession, OutOfStepFrameOfOwnFindingAndOfThePeersNotice) {
    // The frame comes from the field when this side noticed the difference, and from the text when
    // the peer left with that notice. The text has to end right after a number that fits 32 bits,
    // and a Closed end is not read that way. Frame 0 is a real answer, so "none" needs a value of
    // its own.
    struct Case {
        SessionEnd end;
        std::optional<std::uint32_t> frame;
    } cases[] = {
        {{SessionEnd::Kind::OutOfStep, {}, 82}, 82u},
        {{SessionEnd::Kind::Left, "out of step at frame 82", 0}, 82u},
        {{SessionEnd::Kind::Left, "out of step at frame 0", 0}, 0u},
        {{SessionEnd::Kind::Left, "left the game", 0}, std::nullopt},
        {{SessionEnd::Kind::Left, "out of step at frame ", 0}, std::nullopt},
        {{SessionEnd::Kind::Left, "out of step at frame 82 or so", 0}, std::nullopt},
        {{SessionEnd::Kind::Left, "out of step at frame 99999999999", 0}, std::nullopt},
        {{SessionEnd::Kind::Lost, {}, 0}, std::nullopt},
        {{SessionEnd::Kind::Closed, "out of step at frame 3", 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.end.out_of_step_frame(), c.frame) << c.end.to_string();
}

TEST(NetSession, ForeignDatagramsAreDroppedAndANoticeEndsTheSession) {
    RawPeer p;
    SocketAddress at = p.session_address_cached();
    UdpSocket stranger = bound();
    // Each of the three datagrams fails a different check: the sender's address, the session
    // value, and the decoding.
    send_message_to(stranger, Notice{"from elsewhere"}, 55, at);
    send_message_to(p.peer, Notice{"another session"}, 56, at);
    (void)p.peer.send_to(Bytes{'K', 'R', 'O', 'N', 9}, at);
    std::this_thread::sleep_for(5ms);
    p.session->poll();
    EXPECT_FALSE(p.session->end());
    p.deliver(Notice{"left the game"});
    ASSERT_TRUE(p.session->end());
    EXPECT_EQ(p.session->end()->to_string(), "the other player left (left the game)");
}

TEST(NetSession, PingsAreAnsweredAndLateLoadedGetsStartOnTheHost) {
    RawPeer p;
    (void)p.session_address_cached();
    // Set before Loaded arrives: the running session then answers a Loaded with a Start that
    // carries this delay.
    p.session->answer_late_loaded(4);
    p.deliver(Ping{8});
    p.deliver(Loaded{1});
    bool pong = false, start = false;
    while (auto got = receive_message(p.peer, 100ms)) {
        if (auto* m = std::get_if<Pong>(&got->message)) pong = m->token == 8;
        if (auto* m = std::get_if<Start>(&got->message)) start = m->delay == 4;
    }
    EXPECT_TRUE(pong);
    EXPECT_TRUE(start);
}

TEST(NetSession, DroppingARunningSessionSaysSoThreeTimes) {
    RawPeer p;
    (void)p.session_address_cached();
    // The destructor sends the notice three times, so the peer still learns of it when one
    // datagram is lost.
    p.session.reset();
    int notices = 0;
    while (auto got = receive_message(p.peer, 100ms)) {
        if (auto* m = std::get_if<Notice>(&got->message)) {
            EXPECT_EQ(m->text, "left the game");
            ++notices;
        }
    }
    EXPECT_EQ(notices, 3);
}

TEST(NetSession, LeavingAnEndedSessionSendsNothing) {
    RawPeer p;
    (void)p.session_address_cached();
    // The first leave closes the session. The waiting datagrams are then cleared, so anything
    // received afterwards would come from the second leave or the destructor.
    p.session->leave("quit");
    EXPECT_EQ(p.session->end()->to_string(), "closed");
    while (receive_message(p.peer, 50ms)) {
    }
    p.session->leave("again");
    p.session.reset();
    EXPECT_FALSE(receive_message(p.peer, 100ms));
}

TEST(NetSession, TakeFrameGivesTheHostsFrameFirstOnBothSides) {
    ManualClock clock;
    UdpSocket a = bound(), b = bound();
    SocketAddress at_a = address_of(a), at_b = address_of(b);
    NetSession host(std::move(a), at_b, 9, 0, Lockstep(4, 1), clock.fn());
    NetSession joiner(std::move(b), at_a, 9, 1, Lockstep(4, 1), clock.fn());
    host.send_input(Bytes(4, 'h'));
    joiner.send_input(Bytes(4, 'j'));
    // Frame 0 is the neutral delay frame. Recording a hash for it steps both sides on to frame 1,
    // the one that the two inputs were made for.
    host.record_hash(0);
    joiner.record_hash(0);
    std::optional<std::pair<Bytes, Bytes>> fh, fj;
    for (int i = 0; i < 100 && !(fh && fj); ++i) {
        std::this_thread::sleep_for(1ms);
        host.poll();
        joiner.poll();
        fh = host.take_frame();
        fj = joiner.take_frame();
    }
    ASSERT_TRUE(fh && fj);
    EXPECT_EQ(*fh, (std::pair{Bytes(4, 'h'), Bytes(4, 'j')}));
    EXPECT_EQ(*fj, *fh);
}

// ---- Two sessions through a relay that loses, duplicates and reorders

class Relay {
public:
    // Without blocking, pump() returns as soon as nothing is waiting, and the single test thread
    // can go on to the next player.
    Relay() : socket_(bound()) { (void)socket_.set_nonblocking(true); }
    SocketAddress address() const { return address_of(socket_); }
    void connect(const SocketAddress& a, const SocketAddress& b) {
        a_ = a;
        b_ = b;
    }
    // Forwards what is waiting: 20 % lost, 10 % twice, 20 % held back behind later ones.
    void pump() {
        Bytes buffer(RECEIVE_BUFFER);
        for (;;) {
            auto got = recv_datagram(socket_, buffer);
            if (!got || !*got) break;
            const Datagram& d = **got;
            // Whatever does not come from a_ is taken to come from b_, so connect() has to be
            // called first and nobody else may send here.
            SocketAddress to = d.from == a_ ? b_ : a_;
            Bytes bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(d.size));
            // Recorded before the roll, so lost datagrams count in the size check too.
            sizes_.push_back(d.size);
            // One roll decides: 0 to 19 is lost, 20 to 39 held, 40 to 49 sent twice, and 50 to 99
            // sent once.
            int roll = static_cast<int>(rng_() % 100);
            if (roll < 20) continue;
            if (roll < 40) {
                held_.emplace_back(to, bytes);
                continue;
            }
            (void)socket_.send_to(bytes, to);
            if (roll < 50) (void)socket_.send_to(bytes, to);
        }
        // Held datagrams go out after the ones that came later.
        if (held_.size() > 3 || rng_() % 4 == 0) {
            // Four held datagrams force this; with fewer, a one in four chance per pump does, so
            // the last few are not stuck when traffic stops.
            for (auto& [to, bytes] : held_) (void)socket_.send_to(bytes, to);
            held_.clear();
        }
    }
    const std::vector<std::size_t>& sizes() const { return sizes_; }

private:
    UdpSocket socket_;
    SocketAddress a_, b_;
    // A fixed seed repeats the rolls on each run, though which datagram meets which roll still
    // depends on arrival.
    std::mt19937 rng_{20240611};
    std::vector<std::pair<SocketAddress, Bytes>> held_;
    std::vector<std::size_t> sizes_;
};

// A stand-in for the match: its state folds in both frames of every tick.
struct FakeWorld {
    std::uint64_t state = 0xcbf29ce484222325ULL;
    // Both frames go through one running value, host first, so swapped sides give another state.
    // Neither operation loses information, so two worlds that once differ stay different as long
    // as their later input is equal.
    void step(const Bytes& host, const Bytes& joiner) {
        for (const Bytes* f : {&host, &joiner})
            for (std::uint8_t b : *f) state = (state ^ b) * 0x100000001b3ULL;
    }
};

// Worked out from side and tick alone, so either player can recompute what the other must have
// sent: side 1 at tick 3 begins with 101 + 21 = 122, and the sums wrap at 256.
Bytes input_of(std::uint8_t side, std::uint32_t tick) {
    Bytes f(36);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(side * 101 + tick * 7 + i);
    return f;
}

// One player of a match, driven from the test's thread. hashes holds the state after each frame,
// so its size is also the number of frames played.
struct Player {
    explicit Player(NetSession s) : session(std::move(s)) {}
    NetSession session;
    FakeWorld world;
    std::vector<std::uint64_t> hashes;
    std::uint32_t made = 0;

    // One wake-up of the play loop: poll, then ticks while frames are there.
    void wake(std::uint32_t frames_wanted) {
        // Polled even when enough frames are played, because the other side may still wait for a
        // resend of the last ones.
        session.poll();
        for (int ticks = 0; ticks < 4 && hashes.size() < frames_wanted; ++ticks) {
            const Lockstep& l = session.lockstep();
            // The left side is the number of the next local frame, which may lead the stepped
            // frame by the delay at most. With delay 3 and nothing stepped, frames 0 to 2 exist, 3
            // <= 3 holds and frame 3 is made; then 4 <= 3 fails until a tick is played, so a wake
            // without progress makes no second input.
            if (l.local_base() + l.local_count() <= l.stepped() + l.delay()) {
                session.send_input(input_of(session.side(), made + l.delay()));
                ++made;
            }
            auto frames = session.take_frame();
            if (!frames) break;
            // Read before record_hash, which moves stepped() on to the next frame through the same
            // reference.
            std::uint32_t n = l.stepped();
            // Frames below the delay are the neutral zeros.
            Bytes want_host = n < l.delay() ? Bytes(36, 0) : input_of(0, n);
            Bytes want_joiner = n < l.delay() ? Bytes(36, 0) : input_of(1, n);
            EXPECT_EQ(frames->first, want_host) << "frame " << n;
            EXPECT_EQ(frames->second, want_joiner) << "frame " << n;
            world.step(frames->first, frames->second);
            session.record_hash(world.state);
            hashes.push_back(world.state);
        }
    }
};

TEST(NetSession, ThousandFramesThroughALossyRelayKeepEqualHashes) {
    ManualClock clock;
    Relay relay;
    UdpSocket a = bound(), b = bound();
    SocketAddress at_a = address_of(a), at_b = address_of(b);
    relay.connect(at_a, at_b);
    Player host{NetSession(std::move(a), relay.address(), 4242, 0, Lockstep(36, 3), clock.fn())};
    Player joiner{NetSession(std::move(b), relay.address(), 4242, 1, Lockstep(36, 3), clock.fn())};
    constexpr std::uint32_t FRAMES = 1000;
    // Besides this limit in real time, 400000 rounds of 2 ms bound the session's own time to 800
    // seconds.
    auto wall_limit = Clock::now() + 60s;
    for (int round = 0; round < 400000 && Clock::now() < wall_limit; ++round) {
        if (host.hashes.size() >= FRAMES && joiner.hashes.size() >= FRAMES) break;
        host.wake(FRAMES);
        relay.pump();
        joiner.wake(FRAMES);
        relay.pump();
        clock.advance(2ms);
        // An ended session cannot finish the match, so the loop stops and the assertions below
        // print the reason. The text after << is built only when an assertion fails, so end() is
        // not read while it is empty.
        if (host.session.end() || joiner.session.end()) break;
    }
    ASSERT_FALSE(host.session.end()) << host.session.end()->to_string();
    ASSERT_FALSE(joiner.session.end()) << joiner.session.end()->to_string();
    ASSERT_EQ(host.hashes.size(), FRAMES);
    ASSERT_EQ(joiner.hashes.size(), FRAMES);
    EXPECT_EQ(host.hashes, joiner.hashes);
    // Every Inputs fits the budget: 36-byte frames, at most 31 of them.
    for (std::size_t size : relay.sizes()) EXPECT_LE(size, 49u + 31 * 36);
}

TEST(NetSession, AFloodFromAThirdSocketLeavesTheSessionTicking) {
    ManualClock clock;
    UdpSocket a = bound(), b = bound();
    SocketAddress at_a = address_of(a), at_b = address_of(b);
    Player host{NetSession(std::move(a), at_b, 77, 0, Lockstep(36, 2), clock.fn())};
    Player joiner{NetSession(std::move(b), at_a, 77, 1, Lockstep(36, 2), clock.fn())};
    // A third socket sends without pause while the two play: notices that
    // would end the session, and datagrams too long to be received.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flooder([&] {
        UdpSocket flood = bound();
        // The session value is right and the text would end the match, so only the sender's
        // address keeps these notices out.
        Bytes junk = encode_message(Notice{"go away"}, 77);
        Bytes big(RECEIVE_BUFFER + 500, 'K');
        for (int i = 0; !stop && i < 5'000'000; ++i) {
            (void)flood.send_to(i % 10 == 0 ? big : junk, at_a);
            sent = i;
            if (i % 64 == 0) std::this_thread::yield();
        }
    });
    while (sent < 2000) std::this_thread::yield();
    // Counted from here, so the sends that only warmed up the flood do not pass for load during
    // the match.
    const int sent_before = sent;
    constexpr std::uint32_t FRAMES = 200;
    auto wall_limit = Clock::now() + 30s;
    auto slowest = std::chrono::nanoseconds(0);
    for (int round = 0; round < 100000 && Clock::now() < wall_limit; ++round) {
        // Played out, and the flood ran through the match (on a loaded machine
        // the flooder may get little time: keep polling until it has).
        if (host.hashes.size() >= FRAMES && joiner.hashes.size() >= FRAMES && sent - sent_before > 2000) break;
        // Real time, not the session's clock, because the question is how long waiting datagrams
        // can keep one wake busy.
        auto before = Clock::now();
        host.wake(FRAMES);
        slowest = std::max(slowest, Clock::now() - before);
        joiner.wake(FRAMES);
        clock.advance(5ms);
        std::this_thread::sleep_for(500us);  // the flood runs all through the match
    }
    // The flood is stopped and joined before the checks, so it cannot outlive the variables it
    // refers to.
    stop = true;
    flooder.join();
    EXPECT_GT(sent - sent_before, 2000);
    EXPECT_LT(slowest, 1s);  // a poll never drains the flood for ever
    EXPECT_FALSE(host.session.end()) << host.session.end()->to_string();
    EXPECT_FALSE(joiner.session.end());
    EXPECT_EQ(host.hashes.size(), FRAMES);
    EXPECT_EQ(host.hashes, joiner.hashes);
}

// ---- Set-up

struct HostSide {
    HostListener listener;
    // Port 0 gives each test a free port of its own.
    static HostSide make() {
        auto l = HostListener::bind(0, VERSION);
        if (!l) std::abort();
        return HostSide{std::move(*l)};
    }
    SocketAddress v4_address() { return loopback4(listener.port()); }
    // accept() calls of 250 ms until something other than a time-out comes.
    AcceptOutcome wait(int calls = 20) {
        // The default of 20 calls waits five seconds in all and then returns TimedOut, which the
        // caller's check reports.
        AcceptOutcome out = TimedOut{};
        for (int i = 0; i < calls; ++i) {
            out = listener.accept(250ms);
            if (!std::holds_alternative<TimedOut>(out)) break;
        }
        return out;
    }
};

TEST(Setup, HostAndJoinerStartOneSession) {
    HostSide host = HostSide::make();
    std::uint16_t port = host.listener.port();
    // hello() and start() wait for the host's answers, so the joiner runs on its own thread while
    // this one plays the host. Errors come back through the future.
    auto joined_side = std::async(std::launch::async, [port]() -> std::expected<NetSession, ConnectError> {
        auto joiner = Joiner::create(fmt::format("127.0.0.1:{}", port), DEFAULT_PORT);
        if (!joiner) return std::unexpected(joiner.error());
        EXPECT_NE(joiner->session_value(), 0u);
        auto setup = joiner->hello(VERSION, Bytes{'t', '1'}, 5s);
        if (!setup) return std::unexpected(setup.error());
        EXPECT_EQ(*setup, (Bytes{'s', 'e', 't'}));
        // start() uses the joiner up, hence the move. The first argument has to equal the host's,
        // as a different one counts as different game files; the second is the frame length.
        return std::move(*joiner).start(0xABCDEF, 36);
    });
    auto outcome = host.wait();
    ASSERT_TRUE(std::holds_alternative<Joined>(outcome));
    Joined joined = std::get<Joined>(outcome);
    EXPECT_EQ(joined.team, (Bytes{'t', '1'}));
    // Sending the set-up uses the listener up too: from here on the host deals with this one
    // joiner.
    auto pending = std::move(host.listener).send_setup(joined, Bytes{'s', 'e', 't'});
    ASSERT_TRUE(pending);
    // Without a fixed delay the host derives one from the measured round trip, which is why a
    // round trip is expected below and the delay lies from 1 to 8.
    auto hosted = std::move(*pending).start(0xABCDEF, 36, std::nullopt);
    auto joiner = joined_side.get();
    ASSERT_TRUE(hosted) << hosted.error().to_string();
    ASSERT_TRUE(joiner) << joiner.error().to_string();
    EXPECT_EQ(hosted->side(), 0);
    EXPECT_EQ(joiner->side(), 1);
    EXPECT_EQ(hosted->delay(), joiner->delay());
    EXPECT_GE(hosted->delay(), 1u);
    EXPECT_LE(hosted->delay(), 8u);
    EXPECT_TRUE(hosted->round_trip());
    EXPECT_EQ(hosted->session_value(), joined.session);
    EXPECT_EQ(joiner->session_value(), joined.session);
}

TEST(Setup, AFixedDelayAbove255IsSentAs255) {
    HostSide host = HostSide::make();
    std::uint16_t port = host.listener.port();
    auto joined_side = std::async(std::launch::async, [port]() -> std::expected<NetSession, ConnectError> {
        auto joiner = Joiner::create(fmt::format("127.0.0.1:{}", port), DEFAULT_PORT);
        auto setup = joiner->hello(VERSION, {}, 5s);
        if (!setup) return std::unexpected(setup.error());
        return std::move(*joiner).start(1, 36);
    });
    auto outcome = host.wait();
    ASSERT_TRUE(std::holds_alternative<Joined>(outcome));
    auto pending = std::move(host.listener).send_setup(std::get<Joined>(outcome), Bytes{'x'});
    // The cut to 255 has to apply on both sides: were only the sent number cut, the host would
    // play with a delay of 300 and the joiner with 255.
    auto hosted = std::move(*pending).start(1, 36, 300);
    auto joiner = joined_side.get();
    ASSERT_TRUE(hosted && joiner);
    EXPECT_EQ(hosted->delay(), 255u);
    EXPECT_EQ(joiner->delay(), 255u);
}

TEST(Setup, DifferentStateHashesFailBothSides) {
    HostSide host = HostSide::make();
    std::uint16_t port = host.listener.port();
    auto joined_side = std::async(std::launch::async, [port]() -> std::expected<NetSession, ConnectError> {
        auto joiner = Joiner::create(fmt::format("127.0.0.1:{}", port), DEFAULT_PORT);
        auto setup = joiner->hello(VERSION, {}, 5s);
        if (!setup) return std::unexpected(setup.error());
        return std::move(*joiner).start(2, 36);
    });
    auto outcome = host.wait();
    ASSERT_TRUE(std::holds_alternative<Joined>(outcome));
    auto pending = std::move(host.listener).send_setup(std::get<Joined>(outcome), Bytes{'x'});
    // The host starts with 1 and the joiner with 2. Both have to end with the same error, rather
    // than one of them waiting for its limit.
    auto hosted = std::move(*pending).start(1, 36, std::nullopt);
    auto joiner = joined_side.get();
    const std::string text = "the two games' files differ (another edition, or other gameplay packs)";
    ASSERT_FALSE(hosted);
    ASSERT_FALSE(joiner);
    EXPECT_EQ(hosted.error().kind, ConnectError::Kind::FilesDiffer);
    EXPECT_EQ(joiner.error().kind, ConnectError::Kind::FilesDiffer);
    EXPECT_EQ(hosted.error().to_string(), text);
    EXPECT_EQ(joiner.error().to_string(), text);
}

TEST(Setup, AnotherVersionIsRefusedAndTheHostKeepsWaiting) {
    HostSide host = HostSide::make();
    std::uint16_t port = host.listener.port();
    auto old_joiner = std::async(std::launch::async, [port] {
        auto joiner = Joiner::create(fmt::format("127.0.0.1:{}", port), DEFAULT_PORT);
        // A refusal reaches the joiner as an error of hello(), while the host gets VersionRefused
        // from accept() and goes on listening with the same object.
        return joiner->hello("0.1.3/1", {}, 5s);
    });
    auto outcome = host.wait();
    ASSERT_TRUE(std::holds_alternative<VersionRefused>(outcome));
    EXPECT_EQ(std::get<VersionRefused>(outcome).version, "0.1.3/1");
    auto refused = old_joiner.get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "refused: the host plays version 0.1.4/1, you 0.1.3/1");

    auto good_joiner = std::async(std::launch::async, [port] {
        auto joiner = Joiner::create(fmt::format("localhost:{}", port), DEFAULT_PORT);
        return joiner->hello(VERSION, {}, 5s);
    });
    outcome = host.wait();
    EXPECT_TRUE(std::holds_alternative<Joined>(outcome));
    if (auto* j = std::get_if<Joined>(&outcome)) {
        // hello() on the other thread succeeds only once this text arrives, so it is sent before
        // the future is read.
        auto pending = std::move(host.listener).send_setup(*j, Bytes{'o', 'k'});
        ASSERT_TRUE(pending);
    }
    auto setup = good_joiner.get();
    ASSERT_TRUE(setup) << setup.error().to_string();
    EXPECT_EQ(*setup, (Bytes{'o', 'k'}));
}

TEST(Setup, ProbesAreAnsweredWithTheHostsInfo) {
    HostSide host = HostSide::make();
    host.listener.set_info(Bytes{'t', 'e', 'a', 'm'});
    UdpSocket checker = bound();
    send_message_to(checker, Probe{31}, 0, host.v4_address());
    // Probes are answered inside accept(), so it has to run for the reply to go out. It still
    // reports a time-out, because a probe is no joiner.
    EXPECT_TRUE(std::holds_alternative<TimedOut>(host.listener.accept(100ms)));
    auto got = receive_message(checker, 1s);
    ASSERT_TRUE(got);
    // Probe and answer belong to no session, which the value 0 says; the token 31 ties the two
    // together.
    EXPECT_EQ(got->session, 0u);
    EXPECT_EQ(std::get<Info>(got->message), (Info{VERSION, {'t', 'e', 'a', 'm'}, 31}));
}

TEST(Setup, FiveUnansweredPingsFailTheHost) {
    HostSide host = HostSide::make();
    UdpSocket fake = bound();
    send_message_to(fake, Hello{VERSION, 123, {}}, 123, host.v4_address());
    auto outcome = host.wait();
    ASSERT_TRUE(std::holds_alternative<Joined>(outcome));
    auto pending = std::move(host.listener).send_setup(std::get<Joined>(outcome), Bytes{'x'});
    ASSERT_TRUE(pending);
    std::atomic<bool> stop{false};
    std::thread joiner([&] {
        // Loads, but never answers a ping.
        while (!stop) {
            if (auto got = receive_message(fake, 50ms)) {
                // Loaded carries 5, the value the host starts with, so the host gets past the file
                // comparison and on to the pings.
                if (std::holds_alternative<SetupText>(got->message)) send_message_to(fake, Loaded{5}, 123, got->from);
            }
        }
    });
    SetupLimits limits;
    // Five pings of 40 ms each bring the failure after about 200 ms.
    limits.ping_wait = 40ms;
    auto hosted = std::move(*pending).start(5, 36, std::nullopt, limits);
    stop = true;
    joiner.join();
    ASSERT_FALSE(hosted);
    EXPECT_EQ(hosted.error().to_string(), "no answer: the joiner's answer to a ping");
}

TEST(Setup, PhaseThreeEndsAtItsLimitOnBothSides) {
    SetupLimits limits;
    limits.phase = 150ms;
    {
        HostSide host = HostSide::make();
        UdpSocket fake = bound();
        // This joiner says hello and then nothing more, so the host waits in vain for Loaded.
        send_message_to(fake, Hello{VERSION, 5, {}}, 5, host.v4_address());
        auto outcome = host.wait();
        ASSERT_TRUE(std::holds_alternative<Joined>(outcome));
        auto pending = std::move(host.listener).send_setup(std::get<Joined>(outcome), Bytes{'x'});
        auto hosted = std::move(*pending).start(5, 36, std::nullopt, limits);
        ASSERT_FALSE(hosted);
        EXPECT_EQ(hosted.error().to_string(), "no answer: the joiner's game to load the match");
    }
    {
        UdpSocket silent = bound();
        auto joiner = Joiner::create(address_of(silent).to_string(), DEFAULT_PORT);
        ASSERT_TRUE(joiner);
        // start() works without a hello() before it, so the wait for the host's Start can be
        // tested alone.
        auto started = std::move(*joiner).start(5, 36, limits);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().to_string(), "no answer: the host to start");
    }
}

// A window that waits for the other game can give the wait up: both sides
// stop at once and tell the peer that they left.
TEST(Setup, AGivenUpWaitEndsAtOnceAndTellsThePeer) {
    SetupLimits limits;
    int asked = 0;
    // The answers are yes, yes, no: the third question ends the wait.
    limits.keep_waiting = [&asked] { return ++asked < 3; };
    {
        HostSide host = HostSide::make();
        UdpSocket fake = bound();
        send_message_to(fake, Hello{VERSION, 5, {}}, 5, host.v4_address());
        auto outcome = host.wait();
        ASSERT_TRUE(std::holds_alternative<Joined>(outcome));
        auto pending = std::move(host.listener).send_setup(std::get<Joined>(outcome), Bytes{'x'});
        const auto began = Clock::now();
        auto hosted = std::move(*pending).start(5, 36, std::nullopt, limits);
        EXPECT_LT(Clock::now() - began, 2s);
        ASSERT_FALSE(hosted);
        EXPECT_EQ(hosted.error().kind, ConnectError::Kind::GivenUp);
        EXPECT_EQ(hosted.error().to_string(), "the wait for the other player was given up");
        bool told = false;
        while (auto got = receive_message(fake, 200ms))
            if (const auto* n = std::get_if<Notice>(&got->message)) told = told || n->text == "left the game";
        EXPECT_TRUE(told);
    }
    // The callback holds a reference to this count; left at 3, it would refuse on the first
    // question.
    asked = 0;
    {
        UdpSocket host = bound();
        auto joiner = Joiner::create(address_of(host).to_string(), DEFAULT_PORT);
        ASSERT_TRUE(joiner);
        const auto began = Clock::now();
        auto started = std::move(*joiner).start(5, 36, limits);
        EXPECT_LT(Clock::now() - began, 2s);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, ConnectError::Kind::GivenUp);
        bool told = false;
        while (auto got = receive_message(host, 200ms))
            if (const auto* n = std::get_if<Notice>(&got->message)) told = told || n->text == "left the game";
        EXPECT_TRUE(told);
    }
}

TEST(Setup, HelloIgnoresSetupTextsFromElsewhereAndOfOtherSessions) {
    UdpSocket fake_host = bound();
    UdpSocket stranger = bound();
    auto joiner = Joiner::create(address_of(fake_host).to_string(), DEFAULT_PORT);
    ASSERT_TRUE(joiner);
    std::uint32_t value = joiner->session_value();
    auto answered = std::async(std::launch::async, [&] {
        auto hello = receive_message(fake_host, 2s);
        if (!hello) return;
        SocketAddress at = hello->from;
        // Each wrong text differs in one point: the right value from another address, then the
        // right address with a value one too high. The pause lets them arrive first, so accepting
        // either would show in the result.
        send_message_to(stranger, SetupText{{'b', 'a', 'd'}}, value, at);
        send_message_to(fake_host, SetupText{{'o', 't', 'h'}}, value + 1, at);
        std::this_thread::sleep_for(20ms);
        send_message_to(fake_host, SetupText{{'g', 'o', 'o', 'd'}}, value, at);
    });
    auto setup = joiner->hello(VERSION, {}, 3s);
    answered.get();
    ASSERT_TRUE(setup);
    EXPECT_EQ(*setup, (Bytes{'g', 'o', 'o', 'd'}));

    // The same joiner can ask again. Nobody answers this time, and the limit of 100 ms brings the
    // time-out error.
    auto silent = joiner->hello(VERSION, {}, 100ms);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().to_string(), "no answer: the host (is it hosting, and can its port be reached?)");
}

// A wait for the host that is given up ends at once, before the limit.
TEST(Setup, HelloGivesTheWaitUpWhenAsked) {
    UdpSocket silent_host = bound();
    auto joiner = Joiner::create(address_of(silent_host).to_string(), DEFAULT_PORT);
    ASSERT_TRUE(joiner);
    int asked = 0;
    // The limit of a minute is not reached: the third question is answered with no, and asked == 3
    // shows that nothing is asked after that.
    auto setup = joiner->hello(VERSION, {}, 60s, [&asked] { return ++asked < 3; });
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().kind, ConnectError::Kind::GivenUp);
    EXPECT_EQ(asked, 3);
}

// Whatever answers from the host's address is named at once: an echo
// service, another protocol, or a host that plays another joiner already.
TEST(Setup, HelloNamesWhatAnswersInsteadOfAHost) {
    enum class Answer { Echo, Foreign, InAMatch };
    struct Case {
        Answer answer;
        ConnectError::Kind kind;
        std::string text;  // after the host's address, or the whole text
    };
    const Case cases[] = {
        {Answer::Echo, ConnectError::Kind::SetupFailed,
         " sends the joiner's own messages back (an echo service, not a host)"},
        {Answer::Foreign, ConnectError::Kind::SetupFailed, " answers, but not as a game of this kind"},
        {Answer::InAMatch, ConnectError::Kind::Refused, "refused: the host is in a match already"},
    };
    for (const Case& c : cases) {
        UdpSocket host = bound();
        UdpSocket player = bound();
        // For InAMatch the host socket goes into a real session with another player, which then
        // answers the joiner's hello itself.
        std::optional<NetSession> playing;
        if (c.answer == Answer::InAMatch)
            playing.emplace(std::move(host), address_of(player), 7, 0, Lockstep(4, 1));
        // The host socket has been moved away when a session plays, so its address cannot be read
        // from it; the target is then taken from a datagram that the session sends to its player.
        const SocketAddress at = playing ? SocketAddress{} : address_of(host);
        std::atomic<bool> done = false;
        std::thread answering([&] {
            std::vector<std::uint8_t> buffer(RECEIVE_BUFFER);
            while (!done) {
                if (playing) {
                    playing->poll();
                    std::this_thread::sleep_for(2ms);
                    continue;
                }
                // The 20 ms read time-out that bound() sets lets this loop notice `done`.
                auto got = recv_datagram(host, buffer);
                if (!got || !*got) continue;
                if (c.answer == Answer::Echo)
                    (void)host.send_to(std::span(buffer).first((*got)->size), (*got)->from);
                else
                    (void)host.send_to(Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '0', ' ', '4', '0', '0'}, (*got)->from);
            }
        });
        // The session's socket was bound on 127.0.0.1 too: the joiner finds it by the player's replies.
        SocketAddress target = at;
        if (playing) {
            playing->send_inputs();
            auto got = receive_message(player);
            ASSERT_TRUE(got);
            target = got->from;
        }
        auto joiner = Joiner::create(target.to_string(), DEFAULT_PORT);
        ASSERT_TRUE(joiner);
        auto setup = joiner->hello(VERSION, {}, 20s);
        done = true;
        answering.join();
        ASSERT_FALSE(setup);
        EXPECT_EQ(setup.error().kind, c.kind) << setup.error().to_string();
        // A refusal is shown without the address; the other two texts name the address that
        // answered.
        const std::string expected = c.kind == ConnectError::Kind::Refused
                                         ? c.text
                                         : "the match could not be set up: " + target.to_string() + c.text;
        EXPECT_EQ(setup.error().to_string(), expected);
        if (playing) EXPECT_FALSE(playing->end()) << "the match plays on";
    }
}

// The peer's texts are shown with their control characters escaped, so a
// notice cannot add or cut lines of whoever prints them.
TEST(Setup, PeerTextsAreShownWithTheirControlsEscaped) {
    const std::string hostile = "x\n@online end 99 0\x1b[2J\xe2\x80\xae";
    EXPECT_EQ((SessionEnd{SessionEnd::Kind::Left, hostile, 0}.to_string()),
              "the other player left (x\\x0a@online end 99 0\\x1b[2J\\u{202e})");
    EXPECT_EQ((ConnectError{ConnectError::Kind::Refused, hostile}.to_string()),
              "refused: x\\x0a@online end 99 0\\x1b[2J\\u{202e}");
}

// A peer's text of one long word (a notice fills its datagram) is cut as a
// printed line is, so the result file an online run writes from it holds
// no line past the cut either; a leading tab is escaped too. They were
// written whole.
TEST(Setup, LongPeerTextsAreCutWhereTheyAreShownMended) {
    const std::string word = "\t" + std::string(60000, 'w');
    // A cut text stays under the line cap, holds no raw tab and says that bytes were cut.
    const auto within = [](const std::string& text) {
        EXPECT_LT(text.size(), kro_os::print::LINE_CAP);
        EXPECT_EQ(text.find('\t'), std::string::npos);
        EXPECT_NE(text.find("bytes cut)"), std::string::npos) << text;
    };
    within(SessionEnd{SessionEnd::Kind::Left, word, 0}.to_string());
    within(ConnectError{ConnectError::Kind::Refused, word}.to_string());
    within(ConnectError{ConnectError::Kind::NoMachine, word}.to_string());
    // The cut leaves the beginning of the word in place, with the tab as its first character.
    EXPECT_TRUE((SessionEnd{SessionEnd::Kind::Left, word, 0}.to_string().starts_with("the other player left (\\x09www")));
}

TEST(Setup, ListenerBindsIPv6OnlyAndIPv4OnOnePort) {
    HostSide host = HostSide::make();
    if (!has_ipv6_loopback()) {
        // Without IPv6 the listener still works, with the IPv4 socket alone.
        EXPECT_EQ(host.listener.socket_count(), 1u);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_EQ(host.listener.socket_count(), 2u);
    EXPECT_TRUE(host.listener.has_ipv6());
    EXPECT_NE(host.listener.port(), 0);
    // An IPv4 joiner arrives on the IPv4 socket, an IPv6 one on the IPv6 socket.
    UdpSocket four = bound(), six = bound(loopback6());
    send_message_to(four, Hello{VERSION, 4, {}}, 4, host.v4_address());
    auto first = host.wait();
    ASSERT_TRUE(std::holds_alternative<Joined>(first));
    // The index tells on which socket the joiner arrived: the IPv6 socket comes first in the list,
    // so IPv4 is 1 here.
    EXPECT_EQ(std::get<Joined>(first).socket_index, 1u);
    send_message_to(six, Hello{VERSION, 6, {}}, 6, loopback6(host.listener.port()));
    auto second = host.wait();
    ASSERT_TRUE(std::holds_alternative<Joined>(second));
    EXPECT_EQ(std::get<Joined>(second).socket_index, 0u);
}

TEST(Setup, ATakenIPv4PortFailsTheListenerInsteadOfHidingIt) {
    // Binding port 0 finds a free port and keeps it taken. Only IPv4 holds it, so an IPv6 socket
    // might still bind there; the listener has to fail all the same.
    UdpSocket holder = bound(SocketAddress{IpAddress::v4(0, 0, 0, 0), 0});
    std::uint16_t port = address_of(holder).port;
    auto listener = HostListener::bind(port, VERSION);
    ASSERT_FALSE(listener);
    EXPECT_EQ(listener.error().code, std::make_error_code(std::errc::address_in_use));
}

TEST(Setup, PunchSendsAPingFromTheListener) {
    HostSide host = HostSide::make();
    UdpSocket target = bound();
    // The ping has to leave from the listening port itself, since a router that lets replies in
    // does so for the port that sent.
    host.listener.punch(address_of(target));
    auto got = receive_message(target, 1s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->session, 0u);
    EXPECT_EQ(std::get<Ping>(got->message).token, 0u);
    EXPECT_EQ(got->from.port, host.listener.port());
}

TEST(Setup, ParsePeerAddress) {
    std::vector<std::pair<std::string, std::uint16_t>> asked;
    Resolver fake = [&](const std::string& host, std::uint16_t port)
        -> std::expected<std::vector<SocketAddress>, std::string> {
        asked.emplace_back(host, port);
        if (host == "localhost") return std::vector{loopback6(port), loopback4(port)};
        return std::unexpected(std::string("unknown"));
    };
    struct Case {
        std::string text;
        std::optional<std::string> address;  // none: fails
        std::optional<std::pair<std::string, std::uint16_t>> resolved;
    } cases[] = {
        {"localhost", "127.0.0.1:20030", std::pair{std::string("localhost"), 20030}},
        {"localhost:7000", "127.0.0.1:7000", std::pair{std::string("localhost"), 7000}},
        {"localhost:+7001", "127.0.0.1:7001", std::pair{std::string("localhost"), 7001}},
        {"[2001:db8::1]", "[2001:db8::1]:20030", std::nullopt},
        {"  1.2.3.4 ", "1.2.3.4:20030", std::nullopt},
        {"[::1]:7000", "[::1]:7000", std::nullopt},
        {"localhost:99999", std::nullopt, std::pair{std::string("localhost:99999"), 20030}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, to check whether the resolver was asked: a numeric address must
        // not reach it. 99999 is no port, so localhost:99999 is looked up whole with the default
        // port and fails.
        asked.clear();
        auto a = parse_peer_address(c.text, DEFAULT_PORT, fake);
        if (c.address) {
            ASSERT_TRUE(a) << c.text;
            EXPECT_EQ(a->to_string(), *c.address) << c.text;
        } else {
            ASSERT_FALSE(a) << c.text;
            EXPECT_EQ(a.error().to_string(), "no machine at " + c.text);
        }
        if (c.resolved) {
            ASSERT_EQ(asked.size(), 1u) << c.text;
            EXPECT_EQ(asked[0], *c.resolved) << c.text;
        } else {
            EXPECT_TRUE(asked.empty()) << c.text;
        }
    }
    // The system resolver knows localhost from the hosts file.
    auto local = parse_peer_address("localhost", DEFAULT_PORT);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->to_string(), "127.0.0.1:20030");
}

// 0 marks datagrams outside a session, such as probes and punches, so no session may have it; a
// mixed result of 0 is replaced by 1.
TEST(Setup, SessionValueIsNeverZero) {
    // The finaliser of (pid << 32) ^ nanos is 0 for x = 0.
    EXPECT_EQ(session_value_from(0, 0), 1u);
    EXPECT_NE(session_value_from(1234, 5678), 0u);
}

}  // namespace
}  // namespace kro_net
