/*
 * Checks how tuning text becomes a FlyingPosition and how a Flyer turns motion into animation
 * layers, weights and event sequences. Flyers here come from a made-up clip library, so clip
 * lengths are known and times can be worked out by hand. Flyer::update takes one tick of movement
 * and settles speed blend, flight state and cooldown; animate_flyer then advances clips and fades
 * by a time step in seconds. Several tests write fields such as bank or prev_speed directly to
 * reach a state without playing through to it.
 */
#include "kro_match/flyer.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace kro_match {
namespace {

using kro_anim::ClipEntry;
using kro_anim::ClipLibrary;

// Duration is frames / fps, so the defaults give one second. The name is copied into the clip
// first, because the return statement moves it away.
ClipEntry entry(std::string name, std::int32_t frames = 30, float fps = 30.0f) {
    auto clip = std::make_shared<kro_anim::Clip>();
    clip->name = name;
    clip->end = static_cast<std::uint32_t>(frames);
    clip->rate = fps;
    return ClipEntry{std::move(name), std::move(clip), 0, frames, fps};
}

// Every flight clip of every set, one second long, plus two event clips.
ClipLibrary library() {
    ClipLibrary lib;
    for (ClipSet set : {ClipSet::Common, ClipSet::Seeker, ClipSet::Beater})
        for (bool variant : {false, true})
            for (std::size_t row = 0; row < 18; ++row) {
                const std::string name(clip_name(set, variant, row));
                bool have = false;
                // Different sets, variants or rows may give the same clip name; the search keeps
                // one entry per name.
                for (const auto& e : lib.entries) have = have || *e.name == name;
                if (!have) lib.entries.push_back(entry(name));
            }
    lib.entries.push_back(entry("throw", 30));
    lib.entries.push_back(entry("catch", 15));
    return lib;
}

Flyer flyer(const FlyingPosition& t = {}) { return Flyer::create(library(), std::nullopt, ClipSet::Common, t); }

constexpr Vec3d FWD{0, 0, 1};
constexpr Vec3d SIDE{1, 0, 0};

Vec3d along_z(double speed) { return {0, 0, speed}; }

TEST(FlyingPosition, LinesApplyAsWritten) {
    struct Case {
        const char* text;
        float boost;
        std::int32_t blend;
    };
    // Each row starts from fresh defaults, so 1.0 and 500 mean the text changed nothing. Together
    // the rows fix these rules: keys are case-sensitive, a # ends the line even right after the
    // value, words after the value are ignored, and the last assignment wins. Integers drop their
    // fraction towards zero (250.9 gives 250, -3.5 gives -3) and stop at the 32-bit limits, while
    // nan leaves the default.
    const Case cases[] = {
        {"", 1.0f, 500},
        {"# only a comment\n\n   \n", 1.0f, 500},
        {"AnimCtrl.BOOST_VEL_FACTOR 2 # faster\n", 2.0f, 500},
        {"AnimCtrl.BOOST_VEL_FACTOR\n", 1.0f, 500},
        {"AnimCtrl.BOOST_VEL_FACTOR fast\n", 1.0f, 500},
        {"animctrl.BOOST_VEL_FACTOR 2\n", 1.0f, 500},
        {"AnimCtrl.boost_vel_factor 2\n", 1.0f, 500},
        {"# AnimCtrl.BOOST_VEL_FACTOR 2\n", 1.0f, 500},
        {"AnimCtrl.BOOST_VEL_FACTOR 2#x\n", 2.0f, 500},
        {"AnimCtrl.BOOST_VEL_FACTOR 2\r\nAnimCtrl.ANIM_EVENT_BLEND_TIME_MS 300\r\n", 2.0f, 300},
        {"AnimCtrl.BOOST_VEL_FACTOR 2\nAnimCtrl.BOOST_VEL_FACTOR 3", 3.0f, 500},
        {"AnimCtrl.ANIM_EVENT_BLEND_TIME_MS 250.9", 1.0f, 250},
        {"AnimCtrl.ANIM_EVENT_BLEND_TIME_MS -3.5", 1.0f, -3},
        {"AnimCtrl.ANIM_EVENT_BLEND_TIME_MS 1e12", 1.0f, 2147483647},
        {"AnimCtrl.ANIM_EVENT_BLEND_TIME_MS -1e12", 1.0f, -2147483647 - 1},
        {"AnimCtrl.ANIM_EVENT_BLEND_TIME_MS nan", 1.0f, 500},
        {"\tAnimCtrl.BOOST_VEL_FACTOR   +1.5e0 extra words\n", 1.5f, 500},
    };
    for (const Case& c : cases) {
        FlyingPosition p;
        parse_anim_ctrl(p, c.text);
        EXPECT_EQ(p.BOOST_VEL_FACTOR, c.boost) << c.text;
        EXPECT_EQ(p.ANIM_EVENT_BLEND_TIME_MS, c.blend) << c.text;
    }
    FlyingPosition untouched;
    // Neither an unknown key nor an empty one may touch a field, which comparing the whole struct
    // proves.
    parse_anim_ctrl(untouched, "AnimCtrl.NOT_A_KEY 4\nAnimCtrl. 4\n");
    EXPECT_EQ(untouched, FlyingPosition{});
}

TEST(FlyingPositionTuning, ValuesThatAreNotFiniteAreRefusedInOneLine) {
    // A NaN playback speed took flyers out of the picture without a word;
    // such a value now keeps the default and says so. Huge finite values pass.
    for (const char* line : {"AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED nan", "AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED inf",
                             "AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED -1e39", "AnimCtrl.ANIM_EVENT_BLEND_TIME_MS -inf"}) {
        FlyingPosition p;
        std::vector<std::string> refused;
        parse_anim_ctrl(p, line, &refused);
        // -1e39 is refused as well because it lies beyond the float range of about 3.4e38 and
        // becomes infinite. An integer key refuses -inf too, although a finite -1e12 is clamped.
        EXPECT_EQ(p, FlyingPosition{}) << line;
        EXPECT_EQ(refused, std::vector<std::string>{std::string("root/CLI/AnimCtrl.cli: ") + line +
                                                    ": not a finite number; ignored"});
    }
    // 1e38 still fits in a float, so it is stored as written and nothing is reported.
    for (const auto& [line, speed] : {std::pair{"AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED 1e38", 1e38f},
                                      std::pair{"AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED 2", 2.0f}}) {
        FlyingPosition p;
        std::vector<std::string> refused;
        parse_anim_ctrl(p, line, &refused);
        EXPECT_EQ(p.ANIM_GLOBAL_PLAYBACK_SPEED, speed) << line;
        EXPECT_TRUE(refused.empty()) << line;
    }
}

TEST(Flyer, NewFlyerStartsBaseCyclesOnTheirLayers) {
    Flyer f = flyer();
    EXPECT_EQ(f.side_row, std::optional<std::size_t>(4));
    EXPECT_EQ(f.controller.layers[3].weight, 0.0f);
    EXPECT_EQ(f.controller.layers[7].weight, 1.0f);
    EXPECT_EQ(f.controller.layers[2].mode, 2u);
    EXPECT_EQ(f.controller.layers[9].mode, 1u);
    // These layers hold clips before the first update. Layers 3, 4 and 5 are not among them, as
    // they take the event sequences.
    for (std::size_t l : {0, 1, 2, 6, 7, 10}) EXPECT_FALSE(f.controller.layers[l].slots.empty()) << l;
}

TEST(Flyer, SpeedTargetFollowsSpeedAndAcceleration) {
    Flyer f = flyer();
    f.update(along_z(10.0), SIDE, FWD, false, false, {});  // no previous speed: accel 0, target 0.5
    // Each tick keeps nine tenths of the old blend and adds a tenth of the target, here 0.1 × 0.5
    // = 0.05. The expression repeats the float arithmetic step by step because the comparison is
    // exact.
    const float first = 0.9f * 0.0f + (1.0f - 0.9f) * 0.5f;
    EXPECT_EQ(f.speed_blend, first);
    f.update(along_z(10.3), SIDE, FWD, false, false, {});
    const float accel = 10.3f - 10.0f;
    // The target is speed × 0.05, scaled by 1 + 2 × (accel - 0.05) when speeding up: 0.515 × 1.5 =
    // 0.7725. With no acceleration the factor is 1, as the first tick's target of 0.5 shows.
    const float t = 10.3f * 0.05f * (1.0f + 2.0f * (accel - 0.05f));
    EXPECT_NEAR(t, 0.7725f, 1e-5);  // 10 × 0.05 × 1.5 at speed 10; here a little faster
    EXPECT_EQ(f.speed_blend, 0.9f * first + (1.0f - 0.9f) * t);

    Flyer g = flyer();
    g.update(along_z(10.0), SIDE, FWD, false, false, {});
    g.speed_blend = 0.0f;
    // Setting the previous speed by hand makes the acceleration 0.3 at exactly speed 10, so the
    // target is 0.75 and one tick from zero reaches 0.075.
    g.prev_speed = 10.0f - 0.3f;
    g.update(along_z(10.0), SIDE, FWD, false, false, {});
    EXPECT_NEAR(g.speed_blend, 0.1f * 0.75f, 1e-6);

    Flyer h = flyer();
    // 20 × 0.05 gives a target of 1. After 200 ticks the remaining gap is 0.9 to the power 200,
    // far below the tolerance.
    for (int i = 0; i < 200; ++i) h.update(along_z(20.0), SIDE, FWD, false, false, {});
    EXPECT_NEAR(h.speed_blend, 1.0f, 1e-5);
}

TEST(Flyer, EventSequencesTakeLayersFourFiveThree) {
    Flyer f = flyer();
    const FlyingPosition t;
    std::vector<std::size_t> layers;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(f.play_clip({{"throw", 1.0f, 0.0f}}, 500, t));
        layers.push_back(f.event_layer);
    }
    EXPECT_EQ(layers, (std::vector<std::size_t>{4, 5, 3}));
    // The refusal shows that a sequence still fading out keeps its layer occupied.
    EXPECT_FALSE(f.play_clip({{"throw", 1.0f, 0.0f}}, 500, t));  // all three busy
    // Slot i plays on layer 3 + i, so slot 1 is the first sequence, pushed out by later ones, and
    // slot 0 is the newest, on layer 3.
    EXPECT_EQ(f.slots[1]->state, SlotState::FadingOut);
    EXPECT_EQ(f.slots[0]->state, SlotState::FadingIn);
    // Starting an event also fades the base cycles out; the pending flag records that they still
    // have to be brought back.
    EXPECT_EQ(f.hover_state, BaseState::FadingOut);
    EXPECT_TRUE(f.handover_pending);

    Flyer g = flyer();
    // An empty sequence or one naming an unknown clip is refused before any slot is taken.
    EXPECT_FALSE(g.play_clip({}, 500, t));
    EXPECT_FALSE(g.play_clip({{"no_such_clip", 1.0f, 0.0f}}, 500, t));
    EXPECT_TRUE(g.all_idle());
}

TEST(Flyer, ClipDurationUsesRateStartAndOverrides) {
    Flyer f = flyer();
    EXPECT_FLOAT_EQ(f.clip_ms({"throw", 1.0f, 0.0f}), 1000.0f);
    // From frame 15 of 30 there are 15 frames left, 500 ms at 30 fps, and double speed halves that
    // to 250.
    EXPECT_FLOAT_EQ(f.clip_ms({"throw", 2.0f, 15.0f}), 250.0f);
    // This clip has the same 30 frames as the others, so the longer time comes from a playback
    // speed of 0.3 tied to its name.
    EXPECT_FLOAT_EQ(f.clip_ms({"med_na_na_cape_slow_brake", 1.0f, 0.0f}), 1000.0f / 0.3f);
    EXPECT_EQ(f.clip_ms({"unknown", 1.0f, 0.0f}), 0.0f);
    // A speed of zero counts as 0.001, which keeps the division finite: 1000 ms becomes 1,000,000
    // ms.
    EXPECT_FLOAT_EQ(f.clip_ms({"throw", 0.0f, 0.0f}), 1000.0f * 1000.0f);
}

TEST(Flyer, BrakeNeedsLowCooldownAndLevelFlight) {
    const FlyingPosition t;
    Flyer f = flyer();
    f.update(along_z(10.0), SIDE, FWD, false, false, t);
    // Dropping from 10 to 9 in one tick is the slowing that sets off the brake and loads the
    // cooldown with 8.
    f.update(along_z(9.0), SIDE, FWD, false, false, t);
    EXPECT_EQ(f.flight_state, FlightState::Braking);
    EXPECT_EQ(f.brake_cooldown, 8u);
    EXPECT_TRUE(f.cape_braking);
    EXPECT_EQ(f.event_layer, 4u);
    // Braking holds down to half the minimum speed while still slowing.
    f.update(along_z(8.95), SIDE, FWD, false, false, t);
    EXPECT_EQ(f.flight_state, FlightState::Braking);
    f.update(along_z(8.95), SIDE, FWD, false, false, t);  // accel 0 ends it
    EXPECT_EQ(f.flight_state, FlightState::Normal);
    EXPECT_FALSE(f.cape_braking);
    EXPECT_EQ(f.slots[1]->state, SlotState::FadingOut);
    // The count loses one per tick, so two ticks after the brake began it has gone from 8 to 6.
    EXPECT_EQ(f.brake_cooldown, 6u);

    Flyer banked = flyer();
    banked.update(along_z(10.0), SIDE, FWD, false, false, t);
    banked.bank = 0.5f;
    banked.update(along_z(9.0), SIDE, FWD, false, false, t);
    EXPECT_EQ(banked.flight_state, FlightState::Normal);
    // The slowing loads the cooldown even though the bank keeps the brake from starting, so flying
    // level again does not release it at once.
    EXPECT_EQ(banked.brake_cooldown, 8u);
    EXPECT_TRUE(banked.all_idle());
    // The cooldown blocks the next brake until it is below 2 at the tick's start.
    banked.bank = 0.0f;
    // Each pass speeds up once and slows once. Six passes are twelve ticks, enough for a count of
    // 8 to run down, provided blocked slowing does not load it again.
    for (int i = 0; i < 6; ++i) {
        banked.update(along_z(10.0), SIDE, FWD, false, false, t);
        banked.update(along_z(9.0), SIDE, FWD, false, false, t);
        if (banked.flight_state == FlightState::Braking) break;
    }
    EXPECT_EQ(banked.flight_state, FlightState::Braking);
}

TEST(Flyer, BoostAndEventStates) {
    const FlyingPosition t;
    Flyer f = flyer();
    f.flight_state = FlightState::Event;
    // The last two flags are the variant and the boost.
    f.update(along_z(5.0), SIDE, FWD, false, true, t);
    EXPECT_EQ(f.flight_state, FlightState::Event);  // the boost sequence is busy
    EXPECT_FALSE(f.all_idle());
    // A second sequence would move on from layer 4 to layer 5, so an unchanged layer proves that
    // none was started.
    const std::size_t layer = f.event_layer;
    f.update(along_z(5.0), SIDE, FWD, false, true, t);
    EXPECT_EQ(f.event_layer, layer);  // boost with an event busy does nothing

    Flyer g = flyer();
    g.play_clip({{"throw", 1.0f, 0.0f}}, 500, t);
    // This has to be a copy taken before the update, as the layer itself may change. The variant
    // flag follows the input at once, but the side cycle must not be restarted under a playing
    // event.
    const auto side_before = g.controller.layers[0].slots;
    g.update(along_z(5.0), SIDE, FWD, true, false, t);
    EXPECT_TRUE(g.variant);
    EXPECT_EQ(g.controller.layers[0].slots, side_before);  // no restart during an event
}

TEST(Flyer, HandoverStartsInsideTheEarlyWindow) {
    const FlyingPosition t;
    Flyer f = flyer();
    ASSERT_TRUE(f.play_clip({{"throw", 1.0f, 0.0f}}, 100, t));
    std::vector<kro_anim::AnimEvent> events;
    float handed_over_at = -1.0f;
    // The limit of 30 steps, 1250 ms, outlasts the one-second clip, so a handover that never comes
    // fails the checks below instead of looping forever.
    for (int i = 0; i < 30 && handed_over_at < 0.0f; ++i) {
        animate_flyer(f, 1.0f / 24.0f, t, events);
        if (!f.handover_pending) handed_over_at = f.slots[1]->elapsed;
    }
    // Steps last 41.67 ms and the eighteenth lands on 750 ms; the spare millisecond absorbs
    // rounding in the summed time.
    EXPECT_GT(handed_over_at, 750.0f - 1.0f);
    EXPECT_LT(handed_over_at, 1000.0f);
    EXPECT_EQ(f.slots[1]->state, SlotState::FadingOut);
    EXPECT_EQ(f.hover_state, BaseState::On);  // faded in within the step
    // The layer fades out over the event blend time and the slot finishes.
    for (int i = 0; i < 14; ++i) animate_flyer(f, 1.0f / 24.0f, t, events);
    EXPECT_EQ(f.slots[1]->state, SlotState::Finished);
    EXPECT_TRUE(f.all_idle());
}

TEST(Flyer, FadingOutSlotMovesOnButNeverHandsOver) {
    const FlyingPosition t;
    Flyer f = flyer();
    ASSERT_TRUE(f.play_clip({{"catch", 1.0f, 0.0f}, {"throw", 1.0f, 0.0f}}, 100, t));
    f.slots[1]->state = SlotState::FadingOut;
    f.controller.layers[4].weight = 1.0f;
    // The fade is made far longer than the simulated time, so the layer never reaches zero weight
    // and the slot cannot finish early.
    f.controller.fade_out(4, 100000);
    std::vector<kro_anim::AnimEvent> events;
    // Thirteen steps are about 542 ms, just past the 500 ms of the first clip, so the sequence is
    // on its second.
    for (int i = 0; i < 13; ++i) animate_flyer(f, 1.0f / 24.0f, t, events);
    EXPECT_EQ(f.slots[1]->index, 1u);
    // Another 1250 ms runs past the end of the second clip as well, and still the handover stays
    // pending because the slot was fading out throughout.
    for (int i = 0; i < 30; ++i) animate_flyer(f, 1.0f / 24.0f, t, events);
    EXPECT_TRUE(f.handover_pending);
}

TEST(Flyer, ZeroStepKeepsWeightsAndSwish) {
    const FlyingPosition t;
    Flyer f = flyer();
    f.bank = 0.5f;
    std::vector<kro_anim::AnimEvent> events;
    // With no time passing, the side weight cannot move towards the bank of 0.5. Rows are still
    // chosen and layer weights still written from the current swish values, which the checks below
    // rely on.
    animate_flyer(f, 0.0f, t, events);
    EXPECT_EQ(f.side_weight, 0.0f);
    EXPECT_EQ(f.hair.up_down.value, 0.8f);
    EXPECT_EQ(f.hair.left_right.value, 0.0f);
    EXPECT_EQ(f.hair.up_down.row, std::optional<std::size_t>(12));  // hair_down at 0.8
    EXPECT_EQ(f.controller.layers[8].weight, 0.8f);
    EXPECT_EQ(f.broom.up_down.row, std::optional<std::size_t>(16));  // broomtail_up at 0
    EXPECT_EQ(f.controller.layers[11].weight, 0.0f);
}

TEST(Flyer, SideClipSwitchesOneStepLate) {
    const FlyingPosition t;
    Flyer f = flyer();
    std::vector<kro_anim::AnimEvent> events;
    const float dt = 1.0f / 24.0f;
    f.bank = 0.5f;
    animate_flyer(f, dt, t, events);
    EXPECT_EQ(f.side_weight, 0.5f);
    EXPECT_EQ(f.side_row, std::optional<std::size_t>(4));
    f.bank = -0.5f;
    // The row is chosen from the side weight of the step before, here +0.5, while the weight
    // itself already follows the new bank.
    animate_flyer(f, dt, t, events);
    EXPECT_EQ(f.side_weight, -0.5f);
    EXPECT_EQ(f.side_row, std::optional<std::size_t>(4));  // the last side weight was still positive
    // Now the remembered weight is -0.5, so the row changes from 4 to 3. The same step sets both
    // weights to zero, so the new clip starts without any pull.
    animate_flyer(f, dt, t, events);
    EXPECT_EQ(f.side_row, std::optional<std::size_t>(3));
    EXPECT_EQ(f.side_weight, 0.0f);
    EXPECT_EQ(f.last_side_weight, 0.0f);
    EXPECT_EQ(f.controller.layers[2].slots.size(), 2u);  // cross-fading to the left clip
}

TEST(Flyer, FlyWeightFollowsOverride) {
    FlyingPosition t;
    Flyer f = flyer(t);
    f.speed_blend = 0.3f;
    std::vector<kro_anim::AnimEvent> events;
    animate_flyer(f, 1.0f / 24.0f, t, events);
    EXPECT_EQ(f.fly_weight, 1.0f);
    // The default override holds the fly weight at 1 whatever the speed blend; a negative value
    // switches it off and lets 0.3 through. Tuning is passed on each call, so the same flyer picks
    // up the change at its next step.
    t.FLYING_POSITION_BLEND_FACTOR_OVERRIDE = -1.0f;
    animate_flyer(f, 1.0f / 24.0f, t, events);
    EXPECT_EQ(f.fly_weight, 0.3f);
    EXPECT_EQ(f.controller.layers[1].weight, 0.3f);
}

}  // namespace
}  // namespace kro_match

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "kro_assets/vfs.hpp"

namespace kro_match {
namespace {

TEST(FlyingPosition, ReadsTheGameDataFileOverTheDefaults) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directories.
    const fs::path root = fs::temp_directory_path() / ("kro-flyer-" + std::to_string(::getpid()));
    fs::create_directories(root / "root" / "CLI");
    {
        // Binary mode writes the line endings and odd bytes unchanged. The enclosing block closes
        // the stream, and so flushes it, before the data is opened.
        std::ofstream out(root / "root" / "CLI" / "AnimCtrl.cli", std::ios::binary);
        // The middle line is not valid UTF-8; the key after it must still be read, so one bad line
        // cannot cost the rest of the file.
        out << "AnimCtrl.BANKING_ROLL_FACTOR 2.5\r\n\xff\xfe bad bytes\r\nAnimCtrl.CLOAK_ANIM_BLEND_TIME_MS 42\r\n";
    }
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data.has_value());
    const FlyingPosition p = FlyingPosition::read(*data);
    EXPECT_EQ(p.BANKING_ROLL_FACTOR, 2.5f);
    EXPECT_EQ(p.CLOAK_ANIM_BLEND_TIME_MS, 42);
    EXPECT_EQ(p.BOOST_VEL_FACTOR, 1.0f);
    fs::remove_all(root);

    const fs::path empty = fs::temp_directory_path() / ("kro-flyer-empty-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    auto none = kro_assets::GameData::open(empty);
    ASSERT_TRUE(none.has_value());
    // A game directory without the file is no error: it opens, and reading gives the defaults.
    EXPECT_EQ(FlyingPosition::read(*none), FlyingPosition{});
    fs::remove_all(empty);
}

}  // namespace
}  // namespace kro_match
