/*
 * Exercises an animation controller by playing named clips on layers and reading its public state
 * afterwards. A play call finds a clip by name, takes a slot from a pool shared by the layers and
 * queues the clip on that slot's track. After that, update takes milliseconds and moves weights,
 * fades and layer states, while sample takes seconds and moves playheads. Both append to a
 * caller-owned event list, so the tests clear it between steps to compare just the events of the
 * step under test.
 */
#include "kro_anim/control.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace kro_anim {
namespace {

// The entry's name and the clip's own name are separate: with no name given, the clip is called
// "anon" while the entry stays unnamed. The clip's name must be set before the optional is moved
// into the entry.
ClipEntry entry(std::optional<std::string> name, std::int32_t start = 0, std::int32_t end = 30, float rate = 30.0f) {
    auto clip = std::make_shared<Clip>();
    clip->name = name.value_or("anon");
    clip->end = static_cast<std::uint32_t>(end);
    clip->rate = rate;
    return ClipEntry{std::move(name), std::move(clip), start, end, rate};
}

// Clip handles depend on the order of these entries: Walk is index 0, Run 1, Jump 2. The defaults
// give 2 * 2 = 4 slots in one pool.
AnimController controller(std::size_t layers = 2, std::size_t per_layer = 2) {
    AnimController c = AnimController::create(layers, per_layer);
    ClipLibrary lib;
    lib.entries = {entry("Walk"), entry("Run"), entry("Jump", 10, 40, 30.0f), entry(std::nullopt), entry("Short", 0, 3)};
    c.clip_groups.push_back(lib);
    return c;
}

// Takes the mode ahead of the flags, the reverse of the controller's own order. As the tests below
// show, mode 0 cross-fades, 1 queues and 2 restarts the layer.
PlayHandle play(AnimController& c, const char* name, std::uint8_t mode, std::size_t layer = 0,
                std::uint32_t flags = 0, std::optional<ListenerRequest> listener = std::nullopt, float pos = 0.0f) {
    return c.play(name, flags, mode, layer, listener, 1.0f, pos);
}

TEST(AnimController, FindsClipsIgnoringAsciiCase) {
    AnimController c = controller();
    const auto run = c.find_clip("rUN");
    ASSERT_TRUE(run);
    // The clip index sits from bit 7 up, and bits 18-31 are all ones because no track is named
    // yet: Run is 1, so the handle is 0xFFFC0080.
    EXPECT_EQ(run->handle, (1u << 7) | 0xFFFC0000u);
    EXPECT_FALSE(c.find_clip("Runs"));
    // Lookup goes by the entry's name, so the unnamed entry can't be found through its clip's
    // name.
    EXPECT_FALSE(c.find_clip("anon"));
    EXPECT_FALSE(c.find_clip(""));
    // The length comes from the entry's range: (40 - 10) / 30 = 1 second, not 40 / 30 from the
    // clip's end.
    EXPECT_EQ(c.clip_seconds("jump"), 1.0f);
    EXPECT_FALSE(c.clip_seconds("nothing"));
    EXPECT_EQ(play(c, "nothing", 0), NO_HANDLE);
    // A layer out of range returns the handle and starts nothing.
    EXPECT_EQ(play(c, "walk", 2, 9), (0u << 7) | 0xFFFC0000u);
    EXPECT_EQ(c.free_slots.size(), 4u);
}

TEST(AnimController, CrossFadeWeights) {
    AnimController c = controller();
    std::vector<AnimEvent> events;
    play(c, "Walk", 2);
    // Lets the restart report its Started event now, so that clearing the list leaves only what
    // the cross-fade adds.
    c.update(16, events);
    events.clear();

    play(c, "Run", 0);
    // A layer lists slot indices with the newest at the back, and each slot names the track it
    // drives.
    const std::size_t fresh = c.layers[0].slots.back();
    EXPECT_EQ(c.slots[fresh].weight, 0.0f);
    EXPECT_EQ(c.tracks[c.slots[fresh].track].mode, blend::BLEND);
    EXPECT_EQ(c.layers[0].state, layer_state::CROSS_FADING);

    // A cross-fade lasts 500 ms, so 250 ms gives 0.5. The slot's weight is copied to its track,
    // and the older slot stays until the fade is done.
    c.update(250, events);
    EXPECT_EQ(c.slots[fresh].weight, 0.5f);
    EXPECT_EQ(c.tracks[c.slots[fresh].track].weight, 0.5f);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(c.layers[0].slots.size(), 2u);

    c.update(250, events);
    EXPECT_EQ(c.slots[fresh].weight, 1.0f);
    EXPECT_EQ(events, (std::vector<AnimEvent>{LayerEvent{0, LayerEventKind::CrossFaded}}));
    EXPECT_EQ(c.layers[0].state, layer_state::PLAYING);
    // At full weight the new clip hides the old one, so Walk's slot goes back to the pool: 4 slots
    // less 1 leaves 3 free.
    EXPECT_EQ(c.layers[0].slots, (std::vector<std::size_t>{fresh}));
    EXPECT_EQ(c.tracks[c.slots[fresh].track].mode, blend::REPLACE);
    EXPECT_EQ(c.free_slots.size(), 3u);
}

TEST(AnimController, CrossFadeReleasesTheUnstartedSlotFirst) {
    AnimController c = controller(1, 2);
    std::vector<AnimEvent> events;
    play(c, "Walk", 0);
    c.update(100, events);  // Walk at 0.2
    play(c, "Run", 0);      // Run at 0
    const std::size_t walk = c.layers[0].slots.front();
    EXPECT_TRUE(c.free_slots.empty());
    // The pool is empty, so this play has to evict a slot of its own layer. Run is still at weight
    // 0 and goes, although Walk is older.
    play(c, "Jump", 0);
    ASSERT_EQ(c.layers[0].slots.size(), 2u);
    EXPECT_EQ(c.layers[0].slots.front(), walk);
    // The mask drops the track bits 18-31 and leaves the clip index part, here 2 for Jump.
    EXPECT_EQ(c.slots[c.layers[0].slots.back()].current & 0x3FFFFu, 2u << 7);

    // With both slots weighted, the lighter one is evicted.
    c.update(50, events);  // Jump at 0.1, Walk at 0.2
    play(c, "Run", 0);
    EXPECT_EQ(c.layers[0].slots.front(), walk);
    EXPECT_EQ(c.slots[c.layers[0].slots.back()].current & 0x3FFFFu, 1u << 7);
}

TEST(AnimController, CrossFadeInAddModeFadesOlderSlotsOut) {
    AnimController c = controller();
    std::vector<AnimEvent> events;
    // Set before the first play, since a new track takes its blend mode from the layer.
    c.set_layer_mode(0, blend::ADD);
    play(c, "Walk", 2);
    c.update(10, events);
    const std::size_t walk = c.layers[0].slots.front();
    EXPECT_EQ(c.slots[walk].weight, 1.0f);
    play(c, "Run", 0);
    EXPECT_EQ(c.slots[walk].fade, fade::OUT);
    EXPECT_EQ(c.tracks[c.slots[c.layers[0].slots.back()].track].mode, blend::ADD);
    // Added clips would sum to more than full weight if the old one stayed, so it falls as the new
    // one rises: 250 of 500 ms gives 0.5 each.
    c.update(250, events);
    EXPECT_EQ(c.slots[walk].weight, 0.5f);
    EXPECT_EQ(c.slots[c.layers[0].slots.back()].weight, 0.5f);
}

TEST(AnimController, LayerFades) {
    AnimController c = controller();
    std::vector<AnimEvent> events;
    play(c, "Walk", 2);
    c.update(0, events);
    events.clear();
    c.fade_out(0, 200);
    // A layer that replaces can't be partly faded, so the fade switches both the layer and its
    // track to blending.
    EXPECT_EQ(c.layers[0].mode, blend::BLEND);
    EXPECT_EQ(c.tracks[c.slots[c.layers[0].slots[0]].track].mode, blend::BLEND);
    // Half of the 200 ms has passed, so the layer is at 0.5, and the track gets the slot's weight
    // 1 times 0.5.
    c.update(100, events);
    EXPECT_FLOAT_EQ(c.layers[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(c.tracks[c.slots[c.layers[0].slots[0]].track].weight, 0.5f);
    EXPECT_TRUE(events.empty());
    c.update(100, events);
    EXPECT_EQ(c.layers[0].weight, 0.0f);
    EXPECT_EQ(events, (std::vector<AnimEvent>{LayerEvent{0, LayerEventKind::FadedOut}}));
    events.clear();

    c.fade_in(0, 0);
    c.update(0, events);  // a zero step leaves the weight a number
    EXPECT_EQ(c.layers[0].weight, 0.0f);
    EXPECT_TRUE(events.empty());
    // With a fade length of 0, the first step above zero completes the fade, and the mode from
    // before the fade-out comes back.
    c.update(16, events);
    EXPECT_EQ(c.layers[0].weight, 1.0f);
    EXPECT_EQ(events, (std::vector<AnimEvent>{LayerEvent{0, LayerEventKind::FadedIn}}));
    EXPECT_EQ(c.layers[0].mode, blend::REPLACE);
    EXPECT_EQ(c.tracks[c.slots[c.layers[0].slots[0]].track].mode, blend::REPLACE);
}

TEST(AnimController, RestartAndQueueModes) {
    AnimController c = controller();
    std::vector<AnimEvent> events;
    play(c, "Walk", 0);
    play(c, "Run", 0);
    c.update(100, events);
    events.clear();

    // A restart drops both cross-fading slots and starts one at full weight, with no fade.
    play(c, "Jump", 2);
    ASSERT_EQ(c.layers[0].slots.size(), 1u);
    const std::size_t s = c.layers[0].slots[0];
    EXPECT_EQ(c.slots[s].weight, 1.0f);
    EXPECT_EQ(c.free_slots.size(), 3u);
    // The layer stays in this state until the next update, which sends the Started event.
    EXPECT_EQ(c.layers[0].state, layer_state::STARTED);
    c.update(10, events);
    EXPECT_EQ(events, (std::vector<AnimEvent>{LayerEvent{0, LayerEventKind::Started}}));

    // Queued behind Jump on the same slot; Jump's playhead moves, clamped to 10-40.
    play(c, "Walk", 1, 0, 0, std::nullopt, 99.0f);
    // A reference to the live queue, so the later checks see what each further play does to it.
    const ClipQueue& q = c.tracks[c.slots[s].track].queues[0];
    ASSERT_EQ(q.items.size(), 2u);
    EXPECT_EQ(q.time, 40.0f);
    EXPECT_EQ(c.slots[s].queued, 2u);
    play(c, "Walk", 1, 0, 0, std::nullopt, -5.0f);
    EXPECT_EQ(q.time, 10.0f);

    // Queue mode on an idle layer restarts it.
    play(c, "Run", 1, 1);
    EXPECT_EQ(c.layers[1].state, layer_state::STARTED);
    EXPECT_EQ(c.layers[1].slots.size(), 1u);
}

TEST(AnimController, TrackOrderFollowsTheLayers) {
    AnimController c = controller(3, 1);
    play(c, "Walk", 2, 2);
    play(c, "Run", 2, 0);
    play(c, "Jump", 2, 1);
    // Played in the order 2, 0, 1, yet the tracks must come out by layer index, whichever layer
    // started first.
    const std::size_t t0 = c.slots[c.layers[0].slots[0]].track;
    const std::size_t t1 = c.slots[c.layers[1].slots[0]].track;
    const std::size_t t2 = c.slots[c.layers[2].slots[0]].track;
    EXPECT_EQ(c.track_order, (std::vector<std::size_t>{t0, t1, t2}));
}

TEST(AnimController, NothingStartsWhenEverySlotIsBusy) {
    // Two layers with one slot each share two slots. The per-layer number only sizes the pool, so
    // layer 0 may take both.
    AnimController c = controller(2, 1);
    std::vector<AnimEvent> events;
    play(c, "Walk", 0, 0);
    c.update(100, events);
    play(c, "Run", 0, 0);  // both slots on layer 0
    EXPECT_TRUE(c.free_slots.empty());
    play(c, "Jump", 2, 1);
    EXPECT_TRUE(c.layers[1].slots.empty());
    events.clear();
    c.update(10, events);
    EXPECT_EQ(c.layers[1].state, layer_state::IDLE);
    EXPECT_TRUE(events.empty());
}

TEST(AnimController, ListenersReportEachEndOfTheirClip) {
    AnimController c = controller();
    std::vector<AnimEvent> events;
    const PlayHandle h = play(c, "Walk", 2, 0, play::LOOP, ListenerRequest{7, 0});
    play(c, "Run", 2, 1, play::LOOP, ListenerRequest{8, 1});
    c.layers[1].listeners[2] = Listener{9, (0u << 7)};  // Walk's index in another layer: no notice there
    c.update(0, events);
    events.clear();
    // Five half-second steps run 2.5 s of a 1 s loop. An end reached exactly is reported by the
    // next step, so steps 3 and 5 report.
    for (int i = 0; i < 5; ++i) c.sample(0.5f, events);
    std::vector<AnimEvent> expect;
    for (int i = 0; i < 2; ++i) {
        // The reported key joins the clip index of the handle with the track bits of the queue
        // that played it.
        expect.push_back(ListenerEvent{0, 7, (h & 0x3FFFFu) | (c.tracks[c.slots[c.layers[0].slots[0]].track].queues[0].key & 0xFFFC0000u), play::LOOP | play::ENDED | play::ENDS_THIS_STEP});
        expect.push_back(ListenerEvent{1, 8, (1u << 7) | (c.tracks[c.slots[c.layers[1].slots[0]].track].queues[0].key & 0xFFFC0000u), play::LOOP | play::ENDED | play::ENDS_THIS_STEP});
    }
    EXPECT_EQ(events, expect);

    // A listener index of 8 or more is ignored.
    play(c, "Run", 2, 1, 0, ListenerRequest{3, 8});
    EXPECT_EQ(c.layers[1].listeners[1]->id, 8u);
}

TEST(AnimController, SlotsWhoseClipsEndedLeaveTheLayer) {
    AnimController c = controller();
    std::vector<AnimEvent> events;
    play(c, "Short", 2);
    c.update(0, events);
    events.clear();
    // Short lasts 3 / 30 = 0.1 s, so this step passes its end. Sampling empties the slot, but only
    // the next update takes it off the layer.
    c.sample(0.2f, events);
    const std::size_t s = c.layers[0].slots[0];
    EXPECT_EQ(c.slots[s].queued, 0u);
    EXPECT_EQ(c.slots[s].current, NO_HANDLE);
    c.update(10, events);
    EXPECT_TRUE(c.layers[0].slots.empty());
    EXPECT_EQ(c.layers[0].state, layer_state::IDLE);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(c.free_slots.back(), s);
    // The field stays 1 after the release, so the free list is what shows here that the slot is
    // available.
    EXPECT_EQ(c.slots[s].in_use, 1u);
}

}  // namespace
}  // namespace kro_anim

namespace kro_anim {
namespace {

TEST(AnimControllerLayerRate, SetsTheNewestSlotsClipRateOnly) {
    AnimController c = AnimController::create(2, 2);
    ClipLibrary lib;
    auto clip = std::make_shared<Clip>();
    clip->end = 30;
    clip->rate = 30.0f;
    lib.entries.push_back(ClipEntry{"walk", clip, 0, 30, 30.0f});
    c.clip_groups = {lib};
    c.set_layer_rate(0, 2.0f);  // no slot: nothing
    c.play("walk", play::LOOP, play_mode::RESTART, 0, std::nullopt, 1.0f, 0.0f);
    c.set_layer_rate(0, 2.5f);
    // The rate lands on the front item of the newest slot's queue, the one now playing.
    const auto& q = c.tracks[c.slots[c.layers[0].slots.back()].track].queues.front();
    EXPECT_EQ(q.items.front().speed, 2.5f);
    EXPECT_TRUE(c.layers[1].slots.empty());
}

}  // namespace
}  // namespace kro_anim
