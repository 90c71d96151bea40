/*
 * Plays a small branching score through Music and a shared mixer. The fixture writes a score of
 * nodes, events and tracks plus its segment file; an event leads to a node, the node's segment
 * becomes a mixer voice, and Music keeps one further segment queued behind it. Rendering uses that
 * queue up and update refills it, so the tests alternate the two as a running program would. The
 * mixer state is shared, and the tests hold its lock whenever they touch the mixer directly.
 */
#include "kro_audio/music.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "kro_testkit/mpf_writer.hpp"
#include "kro_testkit/sound_stream_writer.hpp"
#include "sound_fixture.hpp"

namespace {

using namespace kro_audio;
using kro_audio_test::Bytes;
using kro_audio_test::DataDir;
using kro_audio_test::tone;

// Segments count from 1. The fixture uses 0 and 0xFFFF for nodes that play nothing and only route
// onwards.
kro_formats::MpfNode node(std::uint16_t segment, std::vector<kro_formats::MpfBranch> branches) {
    kro_formats::MpfNode n;
    n.sample = segment;
    n.branches = std::move(branches);
    return n;
}

kro_formats::MpfEvent event(std::vector<std::array<std::uint8_t, 16>> actions) {
    kro_formats::MpfEvent e;
    e.actions = std::move(actions);
    return e;
}

// Stores the target in bytes 12 and 13, low byte first: node 4 gives 04 00. The value 0xFFFF names
// no node in this score, which makes it a go-to that leads nowhere.
std::array<std::uint8_t, 16> go_to(std::uint16_t target) {
    std::array<std::uint8_t, 16> a{};
    a[12] = static_cast<std::uint8_t>(target);
    a[13] = static_cast<std::uint8_t>(target >> 8);
    a[14] = 0xFF;
    return a;
}

// Sets the flag that makes play_event cut the current voice. It is an action of its own and works
// together with a go-to in the same event.
std::array<std::uint8_t, 16> at_once() {
    std::array<std::uint8_t, 16> a{};
    a[15] = 1;
    return a;
}

constexpr std::uint16_t DEFAULT = 0x7F00;  // control byte 0x7F

// Nodes: 0 plays 1 then goes to 1; 1 routes (its default branch, the second,
// to 2); 2 plays 2 and loops on itself; 3 routes to itself; 4 plays 4 and
// ends. Tracks of 3 and 2 segments; segment 5 lies past the file's end.
struct Music_ : ::testing::Test {
    DataDir dir;
    std::vector<kro_testkit::XaMonoStream> segs;

    void SetUp() override {
        // Each segment has 56 frames, but its own tone, so the decoded samples tell which one is
        // playing.
        for (int i = 0; i < 4; ++i)
            segs.push_back(kro_testkit::xa_mono_stream(tone(56, 0.1 * (i + 1), 3000 + 1000 * i), 22050));
        std::vector<Bytes> bytes;
        for (const auto& s : segs) bytes.push_back(s.bytes);
        const auto mus = kro_testkit::write_mus(bytes);
        kro_formats::Mpf mpf;
        mpf.nodes = {node(1, {{1, 0}}), node(0, {{4, 0}, {2, DEFAULT}}), node(2, {{2, DEFAULT}}),
                     node(0xFFFF, {{3, DEFAULT}}), node(4, {})};
        // Event 2 holds two go-tos, to show that the later one counts. Events 3 and 5 give no
        // usable target: one points nowhere, the other has no actions.
        mpf.events = {event({go_to(0)}),         event({go_to(3)}), event({go_to(4), go_to(0)}),
                      event({go_to(0xFFFF)}),    event({at_once(), go_to(4)}), event({})};
        // Rounds the file size down to units of 128 and adds four, which puts the offset more than
        // 384 bytes past the end. A file of 1000 bytes gives (7 + 4) * 128 = 1408.
        const auto past = static_cast<std::uint32_t>((mus.bytes.size() / 128 + 4) * 128);
        mpf.tracks = {{{mus.offsets[0], 0}, {mus.offsets[1], 0}, {mus.offsets[2], 0}},
                      {{mus.offsets[3], 0}, {past, 0}}};
        dir.put("Audio/Music/FE/fe.mpf", kro_testkit::write_mpf(mpf));
        dir.put("Audio/Music/krofe.mus", mus.bytes);
    }

    Music load() {
        const auto data = dir.open();
        auto score = Music::load(data, "Fe");
        EXPECT_TRUE(score) << score.error().to_string();
        return Music(std::move(*score));
    }
};

// What the voice plays now and how many sounds wait behind it.
std::size_t queued(SharedMixerState& m, const Music& music) {
    // Takes the lock itself, so the tests call it outside their own locked blocks. The result 99
    // stands for no voice and cannot pass for a real queue length here.
    std::lock_guard lock(m.lock);
    return music.voice() ? m.mixer.queued(*music.voice()).value_or(99) : 99;
}

TEST_F(Music_, ScoresByNameIgnoringCase) {
    const auto data = dir.open();
    for (const char* name : {"FE", "fe", "Fe"}) {
        const auto s = Music::load(data, name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->name, "FE");
        EXPECT_EQ(s->segment_file, "Audio/Music/krofe.mus");
    }
    // Two different failures: "front" is not a known score name, while "zn" is known and turned
    // into a path, but its file is not in this tree.
    const auto front = Music::load(data, "front");
    ASSERT_FALSE(front);
    EXPECT_EQ(front.error().to_string(), "not found: score front");
    const auto zn = Music::load(data, "zn");
    ASSERT_FALSE(zn);
    EXPECT_EQ(zn.error().to_string(), "Audio/Music/ZN/KRO_ZN.mpf: not found in the game data");
}

TEST_F(Music_, SegmentsCountAcrossTracks) {
    Music music = load();
    // segment_sound decodes on first use and keeps the result, so it needs a score that can be
    // changed, while music hands out a const one.
    auto& score = const_cast<MusicScore&>(music.score());
    // The first track holds segments 1 to 3, so segment 4 is the first of the second track,
    // segs[3]. Segment 6 is one past 3 + 2.
    const auto s4 = score.segment_sound(4);
    ASSERT_TRUE(s4) << s4.error().to_string();
    EXPECT_EQ((*s4)->samples, segs[3].decoded);
    EXPECT_EQ(*score.segment_sound(4), *s4);  // decoded once
    EXPECT_EQ(score.segment_sound(6).error().to_string(), "not found: segment 6 of score FE");
    EXPECT_EQ(score.segment_sound(0).error().to_string(), "not found: segment 0 of score FE");
    // Segment 5 is a valid number with an offset past the file's end, so the error comes from
    // reading and names the file, not the segment.
    const auto past = score.segment_sound(5);
    ASSERT_FALSE(past);
    EXPECT_TRUE(past.error().to_string().starts_with("Audio/Music/krofe.mus at 0x")) << past.error().to_string();
}

TEST_F(Music_, StartQueuesOneAheadAndASelfLoopRepeats) {
    Music music = load();
    // The mixer runs at the segments' own rate, so one output frame is one sample and the join can
    // be compared exactly.
    auto mixer = make_shared_mixer(22050);
    ASSERT_TRUE(music.start_event(*mixer, 0));
    ASSERT_TRUE(music.playing());
    EXPECT_EQ(queued(*mixer, music), 1u);  // segment 2, reached through the routing node
    // The cursor is the node to visit next, not the one playing: node 2 is already queued, and its
    // branch leads back to 2.
    EXPECT_EQ(music.cursor(), 2u);
    ASSERT_TRUE(music.update(*mixer));
    EXPECT_EQ(queued(*mixer, music), 1u);  // nothing added while one waits

    // A block of 60 frames is a little longer than a segment of 56. Each of the four blocks
    // crosses one join, at 56, 112, 168 and 224, so each empties the queue and the update has to
    // refill it.
    std::vector<float> block(2 * 60);
    std::vector<float> heard;
    for (int i = 0; i < 4; ++i) {
        {
            std::lock_guard lock(mixer->lock);
            mixer->mixer.render(block);
        }
        heard.insert(heard.end(), block.begin(), block.end());
        ASSERT_TRUE(music.update(*mixer));
        EXPECT_EQ(queued(*mixer, music), 1u) << i;
    }
    // Segment 1 then segment 2 without a gap.
    EXPECT_FLOAT_EQ(heard[2 * 56], static_cast<float>(segs[1].decoded[0]) / 32768.0f);
    EXPECT_FLOAT_EQ(heard[2 * 57], static_cast<float>(segs[1].decoded[1]) / 32768.0f);
}

TEST_F(Music_, RoutingLoopEndsAndUnusableEventsAreErrors) {
    Music music = load();
    auto mixer = make_shared_mixer(22050);
    // Node 3 routes to itself without playing, so following branches must stop at some point
    // instead of hanging. The start still succeeds, with no voice and no cursor.
    ASSERT_TRUE(music.start_event(*mixer, 1));
    EXPECT_FALSE(music.playing());
    EXPECT_FALSE(music.cursor());
    // start_event reports an event without a usable target as an error, whether it points nowhere,
    // has no actions or does not exist. play_event accepts the same events quietly.
    for (std::size_t e : {3u, 5u, 9u}) {
        const auto r = music.start_event(*mixer, e);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), fmt::format("not found: event {} of FE", e));
    }
}

TEST_F(Music_, EventsSwitchAtOnceOrAfterTheSegment) {
    Music music = load();
    auto mixer = make_shared_mixer(22050);
    // No voice: at once even without the flag; the later go-to wins (node 0).
    ASSERT_TRUE(music.play_event(*mixer, 2));
    ASSERT_TRUE(music.playing());
    const auto first = *music.voice();
    // Without the flag: the same voice; its queued segment is replaced by
    // node 0's, and the cursor moves on from there.
    ASSERT_TRUE(music.play_event(*mixer, 0));
    EXPECT_EQ(*music.voice(), first);
    EXPECT_EQ(queued(*mixer, music), 1u);
    // Node 0 is now queued and its one branch leads to node 1.
    EXPECT_EQ(music.cursor(), 1u);
    // With the flag: a new voice at once, the old one cut.
    ASSERT_TRUE(music.play_event(*mixer, 4));
    EXPECT_NE(*music.voice(), first);
    {
        std::lock_guard lock(mixer->lock);
        EXPECT_FALSE(mixer->mixer.is_playing(first));
        EXPECT_EQ(mixer->mixer.voice_count(), 1u);
    }
    // Out of range or without actions: nothing happens; a go-to nowhere stops.
    const auto voice = music.voice();
    ASSERT_TRUE(music.play_event(*mixer, 5));
    ASSERT_TRUE(music.play_event(*mixer, 99));
    EXPECT_EQ(music.voice(), voice);
    ASSERT_TRUE(music.play_event(*mixer, 3));
    EXPECT_FALSE(music.playing());
    // The go-to nowhere must also remove the voice from the mixer; clearing only the score's own
    // record would leave the segment sounding.
    std::lock_guard lock(mixer->lock);
    EXPECT_EQ(mixer->mixer.voice_count(), 0u);
}

TEST_F(Music_, TheVoicePlaysOutAndTheNextUpdateClearsIt) {
    Music music = load();
    auto mixer = make_shared_mixer(22050);
    ASSERT_TRUE(music.play_node(*mixer, 4));
    ASSERT_TRUE(music.playing());
    // Node 4 has no branches, so nothing waits behind its 56 frames, and 100 frames are enough to
    // run the voice out.
    std::vector<float> block(2 * 100);
    {
        std::lock_guard lock(mixer->lock);
        mixer->mixer.render(block);
    }
    // The mixer drops the voice while rendering, but Music learns of it here, so playing() is
    // checked after an update.
    ASSERT_TRUE(music.update(*mixer));
    EXPECT_FALSE(music.playing());
}

}  // namespace
