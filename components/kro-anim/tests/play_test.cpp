/*
 * Tests the playback clock below the layers: clips are pushed onto track queues and the playheads
 * advanced by a step in seconds. A step is cut into sub-steps at each clip end, so one call can
 * finish an item, report it and give the remaining time to the next item or loop pass. Ends come
 * back as notices in a caller-owned list. The last test covers the fade of scalar values after a
 * clip that drove them has ended.
 */
#include "kro_anim/play.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "kro_anim/control.hpp"

namespace kro_anim {
namespace {

// One track, one queue; clips of frames 0-30 at 30 fps unless told.
struct Player {
    // The second track lets a test check that trouble on one track doesn't disturb another's
    // timing.
    AnimController c = AnimController::create(1, 2);
    std::vector<PlayNotice> notices;

    ClipQueue& queue(std::size_t track = 0) { return c.tracks[track].queues[0]; }
    // The default clip is made anew on each call, so items don't share one. The default key 0x80
    // is clip index 1.
    void push(std::uint32_t flags, float speed = 1.0f, std::int32_t start = 0, std::int32_t end = 30, float fps = 30.0f,
              std::size_t track = 0, SharedClip clip = std::make_shared<Clip>(), std::uint32_t key = 0x80) {
        c.push_clip(c.tracks[track].queues[0].key, flags, speed, start, end, fps, key, 1, 0, std::move(clip), nullptr);
    }
    // Notices pile up over calls, so the counts in the tests cover all the steps so far.
    void advance(float dt) { c.advance(dt, nullptr, notices); }
};

TEST(ClipQueue, NewTracksAndQueueKeys) {
    AnimController c = AnimController::create(2, 2);
    ASSERT_EQ(c.tracks.size(), 4u);
    EXPECT_EQ(c.track_order, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(c.tracks[3].queues.size(), 1u);
    // A queue key holds the track index from bit 18 up, and for a track's first queue the lower 18
    // bits are all ones.
    EXPECT_EQ(c.tracks[3].queues[0].key, (3u << 18) | 0x3FFFFu);
    EXPECT_EQ(c.tracks[3].mode, 0u);
    EXPECT_FALSE(c.tracks[3].bone_weights);

    // The track is taken out and put in again right before the anchor, while the others keep their
    // relative order.
    c.move_track(3, Placement::Before, 1);
    EXPECT_EQ(c.track_order, (std::vector<std::size_t>{0, 3, 1, 2}));
    c.move_track(0, Placement::Last, 0);
    EXPECT_EQ(c.track_order, (std::vector<std::size_t>{3, 1, 2, 0}));
    c.move_track(2, Placement::Before, 2);  // anchor is itself: nothing
    EXPECT_EQ(c.track_order, (std::vector<std::size_t>{3, 1, 2, 0}));
    c.move_track(1, Placement::Before, 77);  // anchor not in the order: last
    EXPECT_EQ(c.track_order, (std::vector<std::size_t>{3, 2, 0, 1}));
}

TEST(ClipQueue, PushAndClearIgnoreMissingQueues) {
    Player p;
    auto clip = std::make_shared<Clip>();
    // Each track has a single queue, so queue 9 doesn't exist, and the next call names track 3 of
    // a two-track controller. Both pushes must drop the clip they were given.
    p.c.push_clip(handle::of_queue(0, 9), 0, 1.0f, 0, 30, 30.0f, 0x80, 1, 0, clip, nullptr);
    p.c.push_clip(handle::of_queue(3, 0), 0, 1.0f, 0, 30, 30.0f, 0x80, 1, 0, clip, nullptr);
    EXPECT_EQ(clip.use_count(), 1);  // released
    p.c.clear_queue(handle::of_queue(0, 9));

    p.push(play::LOOP | 0xF000'0000u);  // bits 28-31 are dropped
    EXPECT_EQ(p.queue().items[0].flags, play::LOOP);
    p.c.clear_queue(p.queue().key);
    EXPECT_TRUE(p.queue().items.empty());
}

TEST(ClipQueue, ZeroStepChangesNothing) {
    Player p;
    p.push(0);
    p.advance(0.0f);
    p.advance(-1.0f);
    EXPECT_EQ(p.queue().time, 0.0f);
    EXPECT_TRUE(p.notices.empty());
}

TEST(ClipQueue, EndReachedExactlyIsReportedOnTheNextCall) {
    Player p;
    p.push(0);
    p.advance(0.5f);
    EXPECT_EQ(p.queue().time, 15.0f);
    p.advance(0.5f);
    // The playhead rests on the last frame and the item stays queued, because an end is only
    // noticed when a later step has time left to spend.
    EXPECT_EQ(p.queue().time, 30.0f);
    EXPECT_TRUE(p.notices.empty());
    p.advance(0.01f);
    ASSERT_EQ(p.notices.size(), 1u);
    EXPECT_TRUE(p.notices[0].flags & play::ENDED);
    // ENDED and NOTIFY_END are separate bits, and reaching the end sets only the first.
    EXPECT_FALSE(p.notices[0].flags & play::NOTIFY_END);
    EXPECT_TRUE(p.queue().items.empty());
}

TEST(ClipQueue, SubStepsStopAtEveryEnd) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        float time;
        std::size_t items;
        std::uint32_t notice_bit;
    };
    const Case cases[] = {
        {"plain", 0, 30.0f, 0, play::ENDED},
        {"loop", play::LOOP, 15.0f, 1, play::ENDED},
        {"hold", play::HOLD_AT_END, 30.0f, 1, play::HELD},
    };
    for (const auto& c : cases) {
        Player p;
        p.push(c.flags);
        // All three clips last 1 s, so 0.5 s is left over: the loop uses it to reach frame 15, the
        // held item stays at 30 and the plain one is removed.
        p.advance(1.5f);
        EXPECT_EQ(p.queue().items.size(), c.items) << c.name;
        if (c.items) {
            EXPECT_EQ(p.queue().time, c.time) << c.name;
        }
        ASSERT_EQ(p.notices.size(), 1u) << c.name;
        EXPECT_TRUE(p.notices[0].flags & c.notice_bit) << c.name;
        // The notice combines the clip's lower 18 bits with the track bits of its queue.
        EXPECT_EQ(p.notices[0].key, (0x80u & 0x3FFFFu) | (p.queue().key & 0xFFFC0000u));
        if (c.flags == play::LOOP) {
            // The bit is set in the notice only. The looping item goes on without it into its next
            // pass.
            EXPECT_FALSE(p.queue().items[0].flags & play::ENDED);
        }
    }
}

TEST(ClipQueue, HeldItemStaysAndReportsOnce) {
    Player p;
    p.push(play::HOLD_AT_END);
    p.advance(1.5f);
    p.advance(1.0f);
    p.advance(2.0f);
    // The HELD bit on the item marks that its end has been reported, so the two later steps add
    // nothing.
    EXPECT_EQ(p.notices.size(), 1u);
    EXPECT_EQ(p.queue().time, 30.0f);
    EXPECT_TRUE(p.queue().items[0].flags & play::HELD);
}

TEST(ClipQueue, LoopReportsEveryEnd) {
    Player p;
    p.push(play::LOOP);
    // Ends at 1, 2 and 3 s each give a notice within this one call, and the last 0.5 s reaches
    // frame 15.
    p.advance(3.5f);
    EXPECT_EQ(p.notices.size(), 3u);
    EXPECT_FLOAT_EQ(p.queue().time, 15.0f);
}

TEST(ClipQueue, ReversePlaysFromTheEnd) {
    Player p;
    p.push(play::REVERSE);
    // Reverse is stored as a negative speed, with the playhead starting on the end frame.
    EXPECT_EQ(p.queue().items[0].speed, -1.0f);
    EXPECT_EQ(p.queue().time, 30.0f);
    p.advance(0.5f);
    EXPECT_EQ(p.queue().time, 15.0f);
    p.advance(1.0f);
    ASSERT_EQ(p.notices.size(), 1u);
    EXPECT_TRUE(p.queue().items.empty());

    Player loop;
    loop.push(play::REVERSE | play::LOOP);
    loop.advance(1.25f);
    EXPECT_EQ(loop.notices.size(), 1u);
    // The pass ends at frame 0 after 1 s and starts again at 30, and the other 0.25 s takes off
    // 7.5 frames.
    EXPECT_FLOAT_EQ(loop.queue().time, 22.5f);
}

TEST(ClipQueue, NextItemStartsWithinTheSameCall) {
    Player p;
    p.push(0, 1.0f, 0, 6);           // 0.2 s
    p.push(0, 1.0f, 10, 40);         // starts at 10
    EXPECT_EQ(p.queue().time, 0.0f);  // a push behind others leaves the playhead
    p.advance(0.5f);
    ASSERT_EQ(p.notices.size(), 1u);
    ASSERT_EQ(p.queue().items.size(), 1u);
    EXPECT_EQ(p.queue().items[0].start, 10);
    // The first clip uses 6 / 30 = 0.2 s. The other 0.3 s moves the second by 9 frames from its
    // own start at 10.
    EXPECT_NEAR(p.queue().time, 19.0f, 1e-4);
}

TEST(ClipQueue, LoopEndsWhenSomethingIsQueuedBehindIt) {
    Player p;
    p.push(play::LOOP);
    p.push(0, 1.0f, 0, 60);
    // The loop finishes its pass after 1 s and is then removed instead of starting over. The
    // waiting clip gets the last 0.5 s, or 15 frames.
    p.advance(1.5f);
    EXPECT_EQ(p.notices.size(), 1u);
    ASSERT_EQ(p.queue().items.size(), 1u);
    EXPECT_EQ(p.queue().items[0].end, 60);
    EXPECT_NEAR(p.queue().time, 15.0f, 1e-4);
}

TEST(ClipQueue, SimultaneousEndsOnTwoTracksShareOneSubStep) {
    Player p;
    p.push(0, 1.0f, 0, 30, 30.0f, 0);
    // Twice the frames at twice the speed also takes 1 s, so both ends fall at the same moment and
    // neither may be lost.
    p.push(0, 2.0f, 0, 60, 30.0f, 1);
    p.advance(2.0f);
    EXPECT_EQ(p.notices.size(), 2u);
    EXPECT_TRUE(p.queue(0).items.empty());
    EXPECT_TRUE(p.queue(1).items.empty());
}

TEST(ClipQueue, DegenerateLoopsDoNotHang) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        float speed;
        std::int32_t start, end;
        float fps;
    };
    // These loops either reach their end without using up time or can't move at all, so cutting
    // the step at each end could go on forever. At most one notice per call is allowed.
    const Case cases[] = {
        {"zero-length loop", play::LOOP, 1.0f, 12, 12, 30.0f},
        {"zero-length reverse loop", play::LOOP | play::REVERSE, 1.0f, 12, 12, 30.0f},
        {"speed 0", play::LOOP, 0.0f, 0, 30, 30.0f},
        {"speed 0 reverse", play::LOOP | play::REVERSE, 0.0f, 0, 30, 30.0f},
        {"rate 0", play::LOOP, 1.0f, 0, 30, 0.0f},
        {"huge speed", play::LOOP, 1e30f, 0, 30, 30.0f},
    };
    for (const auto& c : cases) {
        Player p;
        p.push(c.flags, c.speed, c.start, c.end, c.fps);
        p.push(0, 1.0f, 0, 30, 30.0f, 1);  // another track keeps its timing
        for (int i = 0; i < 3; ++i) p.advance(0.25f);
        EXPECT_LE(p.notices.size(), 3u) << c.name;
        EXPECT_EQ(p.queue(0).items.size(), 1u) << c.name;
        // Three steps of 0.25 s at 30 frames per second give 22.5, so the stuck loop must not eat
        // time meant for the other track.
        EXPECT_FLOAT_EQ(p.queue(1).time, 22.5f) << c.name;
    }
}

TEST(ClipQueue, InfiniteStepFinishes) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::uint32_t flags;
        float fps;
    };
    // An infinite step never runs down as ends are subtracted from it, and infinity times a rate
    // of 0 is not a number. Each call must still return, with at most one notice.
    const Case cases[] = {
        {"held item", play::HOLD_AT_END, 30.0f},
        {"loop", play::LOOP, 30.0f},
        {"rate 0", 0, 0.0f},
    };
    for (const auto& c : cases) {
        Player p;
        p.push(c.flags, 1.0f, 0, 30, c.fps);
        p.advance(inf);
        p.advance(inf);
        EXPECT_LE(p.notices.size(), 2u) << c.name;
    }
}

TEST(ClipQueue, ScalarFadeRescalesAndEnds) {
    Player p;
    auto clip = std::make_shared<Clip>();
    ScalarTrack t;
    t.bone = 1;
    t.streamed_values = std::vector<float>{1.0f};
    clip->scalars.push_back(t);
    Pose pose = Pose::create({{0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}, {});
    pose.scalars = {{}, {0.6f, 0.0f, -0.3f}};

    p.push(0, 1.0f, 0, 3, 30.0f, 0, clip);
    p.c.advance(0.1f, &pose, p.notices);  // ends exactly: no fade yet
    // The pending end is noticed here, and because the clip has a scalar track for bone 1, that
    // bone's fade starts.
    p.c.advance(0.01f, &pose, p.notices);
    ASSERT_EQ(p.c.scalar_fade.active, 1u);
    EXPECT_EQ(p.c.scalar_fade.bone, 1u);
    // The fade takes the whole dt of the call that started it.
    const float level = 1.0f - 0.01f * 1.3333334f;
    EXPECT_FLOAT_EQ(p.c.scalar_fade.level, level);

    // Level and values are put back to round starting points, so the next step can be checked by
    // itself: 1 - 0.5 * 4/3 = 1/3.
    p.c.scalar_fade.level = 1.0f;
    pose.scalars[1] = {0.6f, 0.0f, -0.3f};
    p.c.advance(0.5f, &pose, p.notices);
    EXPECT_FLOAT_EQ(p.c.scalar_fade.level, 0.33333331f);
    EXPECT_FLOAT_EQ(pose.scalars[1][0], 0.6f * 0.33333331f);
    EXPECT_EQ(pose.scalars[1][1], 0.0f);
    p.c.advance(0.25f, &pose, p.notices);
    EXPECT_EQ(p.c.scalar_fade.level, 0.0f);
    // The step that brings the level to 0 still leaves the fade marked active.
    EXPECT_EQ(p.c.scalar_fade.active, 1u);
    EXPECT_EQ(pose.scalars[1], (std::vector<float>{0.0f, 0.0f, 0.0f}));

    // A push of a clip with scalar channels cuts a running fade at once.
    p.c.scalar_fade = ScalarFade{1, 1, 0.5f};
    pose.scalars[1] = {0.2f};
    // The push needs the pose here, since it zeroes the values of the fading bone itself instead
    // of waiting for the next step.
    p.c.push_clip(p.queue().key, 0, 1.0f, 0, 3, 30.0f, 0x80, 1, 0, clip, &pose);
    EXPECT_EQ(p.c.scalar_fade.active, 0u);
    EXPECT_EQ(p.c.scalar_fade.level, 0.0f);
    EXPECT_EQ(pose.scalars[1][0], 0.0f);
}

}  // namespace
}  // namespace kro_anim
