/*
 * Drives a PuppetController step by step and checks the values it moves by itself: level, mix and
 * the pose's scalars. Level and mix travel towards their targets at a rate per second, with steps
 * given in milliseconds, and together they set the weights of layers 0 and 1. When mix arrives, a
 * new target is drawn from a random state that the caller owns and passes in. Expected numbers
 * therefore depend on the seed and on the order of the updates.
 */
#include <gtest/gtest.h>

#include "kro_anim/control.hpp"

namespace kro_anim {
namespace {

TEST(PuppetController, Creation) {
    const PuppetController p = PuppetController::create();
    EXPECT_EQ(p.anim.layers.size(), 13u);
    EXPECT_EQ(p.anim.slots.size(), 26u);
    EXPECT_EQ(p.anim.layers[0].mode, blend::BLEND);
    EXPECT_EQ(p.anim.layers[1].mode, blend::BLEND);
    EXPECT_EQ(p.anim.layers[1].weight, 0.0f);
    EXPECT_EQ(p.mix, 0.1f);
    EXPECT_EQ(p.mix_target, 0.1f);
}

TEST(PuppetController, FirstUpdateDrawsATarget) {
    PuppetController p = PuppetController::create();
    std::uint32_t random = 1;
    std::vector<AnimEvent> events;
    p.update(16, random, events);
    // One generator step from seed 1: 1 * 214013 + 2531011 = 2745024. Its bits from 16 up give 41,
    // and 41 * 3.0518509e-5 * 0.5 is the target below.
    EXPECT_EQ(random, 2745024u);
    EXPECT_EQ(p.mix_target, 0.00062562944f);
    // Mix starts on its target, so this update only draws; the movement begins with the next one.
    EXPECT_EQ(p.mix, 0.1f);
}

TEST(PuppetController, WithoutLevelTheMixHasNoEffect) {
    PuppetController p = PuppetController::create();
    std::uint32_t random = 12345;
    std::vector<AnimEvent> events;
    std::uint32_t draws = 0;
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t before = random;
        p.update(50, random, events);
        if (random != before) ++draws;
        // Level stays 0 here, so layer 0 keeps full weight however far mix wanders.
        EXPECT_EQ(p.anim.layers[0].weight, 1.0f);
        EXPECT_EQ(p.anim.layers[1].weight, 0.0f);
        EXPECT_GE(p.mix_target, 0.0f);
        EXPECT_LE(p.mix_target, 0.5f);
    }
    // At 0.2 per second a 50 ms step moves 0.01, so even the widest distance of 0.5 takes about 50
    // updates. With the immediate first draw, 200 updates leave room for at least four.
    EXPECT_GT(draws, 3u);
}

TEST(PuppetController, MixMovesAtItsRateAndRedrawsOnArrival) {
    PuppetController p = PuppetController::create();
    p.mix = 0.0f;
    p.mix_target = 0.1f;
    // With level at 1 the weight of layer 1 equals mix, and layer 0 gets the rest.
    p.level = 1.0f;
    p.level_target = 1.0f;
    std::uint32_t random = 1;
    std::vector<AnimEvent> events;
    p.update(250, random, events);  // 0.05 of the way
    EXPECT_FLOAT_EQ(p.mix, 0.05f);
    EXPECT_EQ(random, 1u);
    EXPECT_FLOAT_EQ(p.anim.layers[1].weight, 0.05f);
    EXPECT_FLOAT_EQ(p.anim.layers[0].weight, 0.95f);
    // Unclamped, 500 ms would add 0.1 and reach 0.15.
    p.update(500, random, events);  // passes the target: clamped, new target drawn
    EXPECT_EQ(p.mix, 0.1f);
    EXPECT_EQ(random, 2745024u);
    EXPECT_EQ(p.mix_target, 0.00062562944f);
    p.update(100, random, events);  // now moving down
    // The new target lies below, so 100 ms takes off 0.02.
    EXPECT_FLOAT_EQ(p.mix, 0.08f);
}

TEST(PuppetController, LevelRisesToItsTarget) {
    PuppetController p = PuppetController::create();
    p.level_target = 1.0f;
    // The rate is signed and per second: 2.0 over 100 ms adds 0.2, and the fall further down needs
    // a negative rate.
    p.level_rate = 2.0f;
    std::uint32_t random = 7;
    std::vector<AnimEvent> events;
    const float expect[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f};
    for (const float e : expect) {
        p.update(100, random, events);
        EXPECT_NEAR(p.level, e, 1e-6);
    }
    // Exact equality holds because arrival stores the target itself, not a sum with rounding
    // error.
    EXPECT_EQ(p.level, 1.0f);
    p.level_target = 0.0f;
    p.level_rate = -4.0f;
    p.update(100, random, events);
    EXPECT_FLOAT_EQ(p.level, 0.6f);
    // From 0.6 in steps of 0.4: 0.2, then clamped at 0, where it stays.
    for (int i = 0; i < 3; ++i) p.update(100, random, events);
    EXPECT_EQ(p.level, 0.0f);
}

TEST(PuppetController, ScalarValuesDecay) {
    PuppetController p = PuppetController::create();
    p.anim.pose = Pose::create({{0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}, {});
    p.anim.pose->scalars = {{0.03f, -0.5f}, {0.5f, -0.03f, 0.0f}};
    std::uint32_t random = 1;
    std::vector<AnimEvent> events;
    // An update moves each scalar 1/24 towards zero, so 0.5 becomes 0.4583333. Values nearer than
    // that, such as 0.03, stop at 0 instead of changing sign.
    p.update(1000, random, events);
    EXPECT_EQ(p.anim.pose->scalars[0][0], 0.0f);
    EXPECT_NEAR(p.anim.pose->scalars[0][1], -0.4583333f, 1e-6);
    EXPECT_NEAR(p.anim.pose->scalars[1][0], 0.4583333f, 1e-6);
    EXPECT_EQ(p.anim.pose->scalars[1][1], 0.0f);
    p.update(0, random, events);  // the same decay whatever the step
    EXPECT_NEAR(p.anim.pose->scalars[0][1], -0.4166667f, 1e-6);
}

// Both controllers advance one state, so swapping the two updates would swap their targets.
TEST(PuppetController, SharedRandomStateDrawsInUpdateOrder) {
    PuppetController a = PuppetController::create(), b = PuppetController::create();
    std::uint32_t random = 1;
    std::vector<AnimEvent> events;
    a.update(16, random, events);
    b.update(16, random, events);
    std::uint32_t x = 1;
    x = x * 214013u + 2531011u;
    // The product is compared exactly, so the order of the float multiplications matters.
    EXPECT_EQ(a.mix_target, static_cast<float>((x >> 16) & 0x7FFF) * 3.0518509e-5f * 0.5f);
    x = x * 214013u + 2531011u;
    EXPECT_EQ(b.mix_target, static_cast<float>((x >> 16) & 0x7FFF) * 3.0518509e-5f * 0.5f);
    EXPECT_EQ(random, x);
}

TEST(PuppetController, NegativeStepSkipsTheControllerButMovesLevelAndMix) {
    PuppetController p = PuppetController::create();
    p.level = 0.5f;
    p.level_target = 1.0f;
    p.level_rate = 1.0f;
    p.mix_target = 0.3f;
    std::uint32_t random = 1;
    std::vector<AnimEvent> events;
    p.anim.play("missing", 0, play_mode::RESTART, 0, std::nullopt, 1.0f, 0.0f);
    p.update(-100, random, events);
    // The signed step runs the movement backwards, away from the targets: 0.5 - 0.1 = 0.4 for
    // level and 0.1 - 0.02 = 0.08 for mix. Nothing arrives, so nothing is drawn.
    EXPECT_FLOAT_EQ(p.level, 0.4f);
    EXPECT_FLOAT_EQ(p.mix, 0.08f);
    EXPECT_EQ(random, 1u);
}

}  // namespace
}  // namespace kro_anim
