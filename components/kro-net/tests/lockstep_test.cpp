/*
 * Each test drives one Lockstep directly, with no socket or clock: push_local supplies this side's
 * frames, receive hands over an Inputs as the peer would have sent it, and record_hash marks one
 * more frame as simulated. Frames carry no number of their own; it follows from the order of the
 * pushes, from the first number of a message, and for hashes from the order of the record_hash
 * calls. frame() repeats one fill value, so a result shows which frame it came from.
 */
#include "kro_net/lockstep.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "kro_net/session.hpp"

namespace kro_net {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frame(std::uint8_t fill, std::size_t length = 4) { return Bytes(length, fill); }

// With no fills the message carries only the acknowledgement, which counts the frames held: 40
// means that 0 to 39 arrived.
Inputs carrying(std::uint32_t first, std::initializer_list<std::uint8_t> fills, std::uint32_t ack = 0) {
    Inputs in;
    in.first = first;
    in.frame_size = 4;
    for (std::uint8_t f : fills) {
        Bytes b = frame(f);
        in.frames.insert(in.frames.end(), b.begin(), b.end());
    }
    in.ack = ack;
    return in;
}

TEST(Lockstep, DelayFramesAreNeutralAndTheFirstPushIsNumberDelay) {
    Lockstep l(4, 3);
    auto frames = l.next_frames();
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->first, frame(0));
    EXPECT_EQ(frames->second, frame(0));
    EXPECT_EQ(l.push_local(frame(9)), 3u);
    EXPECT_EQ(l.push_local(frame(9)), 4u);
}

TEST(Lockstep, DelayFromRoundTrip) {
    using namespace std::chrono;
    struct Case {
        nanoseconds rtt;
        std::uint32_t frames;
    } cases[] = {
        {0ns, 1}, {59'333'332ns, 1}, {59'333'334ns, 2}, {100ms, 2}, {200ms, 3}, {1s, 8},
    };
    // The two values around 59.333333 ms lie 2 ns apart and give one frame and two, so a slightly
    // different formula or rounding shows up here.
    for (const Case& c : cases) EXPECT_EQ(delay_from_round_trip(c.rtt), c.frames) << c.rtt.count();
}

TEST(Lockstep, FramesPerMessage) {
    EXPECT_EQ(frames_per_message(36), 31u);  // 1116 bytes
    EXPECT_EQ(frames_per_message(0), 255u);
    EXPECT_EQ(frames_per_message(1), 255u);
    // 1151 bytes is the longest frame that still fits, which is why 36-byte frames stop at 31: 32
    // of them would take 1152.
    EXPECT_EQ(frames_per_message(1151), 1u);
    EXPECT_EQ(frames_per_message(1152), 0u);
}

TEST(Lockstep, FramesAfterAGapWaitForTheResend) {
    Lockstep l(4, 0);
    l.receive(carrying(0, {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(l.remote_count(), 6u);
    // Frames past a gap are dropped, not stored, so the resend has to start at 6 and bring 7 to 9
    // again.
    l.receive(carrying(7, {7, 8, 9}));  // frame 6 missing
    EXPECT_EQ(l.remote_count(), 6u);
    l.receive(carrying(6, {6, 7, 8, 9}));
    ASSERT_EQ(l.remote_count(), 10u);
    l.receive(carrying(4, {4, 5, 6, 7, 8, 9, 10}));  // held ones skipped, the new one taken
    ASSERT_EQ(l.remote_count(), 11u);
    for (std::uint8_t n = 0; n < 11; ++n) {
        l.push_local(frame(0));
        auto f = l.next_frames();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->second, frame(n));
        l.record_hash(n);
    }
}

TEST(Lockstep, AcknowledgementsBeyondWhatWasMadeAreIgnored) {
    Lockstep l(4, 0);
    for (int i = 0; i < 40; ++i) l.push_local(frame(1));
    // A claim of 50 with only 40 frames made is dropped rather than cut down to 40.
    l.receive(carrying(0, {}, 50));
    EXPECT_EQ(l.peer_ack(), 0u);
    l.receive(carrying(0, {}, 40));
    EXPECT_EQ(l.peer_ack(), 40u);
}

TEST(Lockstep, AcknowledgedFramesStayUntilSimulated) {
    Lockstep l(4, 0);
    for (int i = 0; i < 5; ++i) l.push_local(frame(static_cast<std::uint8_t>(i)));
    l.receive(carrying(0, {0, 0, 0}, 5));
    EXPECT_EQ(l.local_base(), 0u);
    EXPECT_EQ(l.local_count(), 5u);
    // The arguments are hash values, not frame numbers: two calls mean that frames 0 and 1 are
    // simulated.
    l.record_hash(1);
    l.record_hash(2);
    EXPECT_EQ(l.local_base(), 2u);  // simulated and acknowledged
    auto [first, bytes] = l.unacked_frames(31);
    EXPECT_EQ(first, 5u);  // the peer holds them all
    EXPECT_TRUE(bytes.empty());
}

TEST(Lockstep, UnackedFramesStartAtThePeersAckAndStopAtTheCount) {
    Lockstep l(4, 2);
    for (int i = 0; i < 5; ++i) l.push_local(frame(static_cast<std::uint8_t>(10 + i)));
    // The two delay frames come first, so the pushes are numbers 2 to 6 and frame 3 holds fill 11.
    // A limit of two then gives frames 3 and 4.
    l.receive(carrying(0, {}, 3));
    auto [first, bytes] = l.unacked_frames(2);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(bytes, (Bytes{11, 11, 11, 11, 12, 12, 12, 12}));
}

TEST(Lockstep, DifferentHashOfOneFrameMarksOutOfStep) {
    Lockstep l(4, 0);
    for (std::uint64_t i = 0; i < 13; ++i) l.record_hash(i == 12 ? 0xBAD : i);
    Inputs in = carrying(0, {});
    in.hash = FrameHash{11, 11};
    l.receive(in);
    EXPECT_FALSE(l.out_of_step());
    in.hash = FrameHash{12, 12};
    l.receive(in);
    EXPECT_EQ(l.out_of_step(), 12u);
}

TEST(Lockstep, PeerHashOfAFrameNotYetSimulatedWaits) {
    Lockstep l(4, 0);
    Inputs in = carrying(0, {});
    in.hash = FrameHash{2, 99};
    l.receive(in);
    l.receive(in);  // the same pair is kept once
    EXPECT_EQ(l.peer_hashes().size(), 1u);
    l.record_hash(0);
    l.record_hash(1);
    EXPECT_EQ(l.peer_hashes().size(), 1u);
    // This is the hash of frame 2: 5 against the waiting 99.
    l.record_hash(5);
    EXPECT_TRUE(l.peer_hashes().empty());
    EXPECT_EQ(l.out_of_step(), 2u);
}

TEST(Lockstep, ReportsOlderThanTheHistoryAreNeverCompared) {
    Lockstep l(4, 0);
    for (std::uint64_t i = 0; i < 300; ++i) l.record_hash(i);
    EXPECT_EQ(l.history().size(), HASHES_KEPT);
    Inputs in = carrying(0, {});
    in.hash = FrameHash{10, 0xBAD};  // frame 10 left the history long ago
    l.receive(in);
    EXPECT_FALSE(l.out_of_step());
    EXPECT_TRUE(l.peer_hashes().empty());
}

TEST(Lockstep, InputsOfAnotherFrameSizeChangeNothing) {
    Lockstep l(4, 0);
    l.push_local(frame(1));
    Inputs in = carrying(0, {5, 6}, 1);
    // A wrong frame size discards the whole message, with its otherwise valid acknowledgement and
    // its hash.
    in.frame_size = 2;
    in.hash = FrameHash{0, 1};
    l.receive(in);
    EXPECT_EQ(l.remote_count(), 0u);
    EXPECT_EQ(l.peer_ack(), 0u);
    EXPECT_TRUE(l.peer_hashes().empty());
}

TEST(Lockstep, FramesBeyondTheWindowAheadOfSteppedAreRefusedUntilItMovesOn) {
    // Delay 2: the window ends 2 x 2 + 1 + slack past the stepped frame,
    // counting the two delay frames already held.
    Lockstep l(4, 2);
    const std::uint64_t limit = 2 * 2 + 1 + FRAMES_AHEAD_SLACK;
    ASSERT_EQ(l.remote_limit(), limit);
    // A peer that streams far ahead: batches of 200 frames from frame 2 on.
    for (std::uint32_t first = 2; first < 2000; first += 200) {
        Inputs in;
        in.first = first;
        in.frame_size = 4;
        for (std::uint32_t n = first; n < first + 200; ++n) {
            Bytes b = frame(static_cast<std::uint8_t>(n));
            in.frames.insert(in.frames.end(), b.begin(), b.end());
        }
        l.receive(in);
    }
    EXPECT_EQ(l.remote_base() + l.remote_count(), limit);
    // Stepping frees room for exactly as many more, and the resend of the
    // refused ones is taken in order.
    for (std::uint64_t i = 0; i < 3; ++i) {
        l.push_local(frame(0));
        ASSERT_TRUE(l.next_frames());
        l.record_hash(i);
    }
    // Five frames are offered and three are taken, one for each frame stepped above.
    l.receive(carrying(static_cast<std::uint32_t>(limit), {1, 2, 3, 4, 5}));
    EXPECT_EQ(l.remote_base() + l.remote_count(), limit + 3);
    EXPECT_LE(l.remote_count(), limit);
}

// EXPECT_DEATH runs the push in a child process and looks for the text in what that process prints
// to stderr.
TEST(LockstepDeathTest, AFrameOfAnotherLengthIsAProgrammingError) {
    Lockstep l(4, 0);
    EXPECT_DEATH(l.push_local(frame(1, 5)), "a frame of the session's length");
}

}  // namespace
}  // namespace kro_net
