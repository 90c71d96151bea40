/*
 * Checks that pass tuning is read separately for each side and that a pass plan uses an exact
 * number of random draws. The draw tests start two generators from one seed, pass one through
 * PassPlan::draw or redraw and step the other by hand. Both must end equal, so an extra or missing
 * draw fails even when the plan itself looks right.
 */
#include "kro_sim/passing.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kro_sim;

PassAi defaults() { return PassAi::read(Console::create(), 0); }

Rand after(Rand r, int n) {
    for (int i = 0; i < n; ++i) r.next();
    return r;
}

TEST(PassAi, ReadsEachSide) {
    Console c = Console::create();
    // The side is set before the script runs, so both values land on side 1 and side 0 keeps its
    // defaults.
    c.team = 1;
    ASSERT_TRUE(c.run_script("Passing.PassAI.ComboProb 0.5\nPassing.PassAI.WindUpBase 30\n").empty());
    const PassAi a0 = PassAi::read(c, 0);
    const PassAi a1 = PassAi::read(c, 1);
    EXPECT_EQ(a0.combo_prob, 0.0f);
    EXPECT_EQ(a1.combo_prob, 0.5f);
    EXPECT_EQ(a1.wind_up_base, 30);
    EXPECT_EQ(a0.wind_up_base, 12);
    EXPECT_EQ(a0.pass_out_range, 3.0f);
    EXPECT_EQ(a0.prob_super_passing_mode, 0.25f);
}

TEST(PassPlan, DrawWithDefaults) {
    const PassAi ai = defaults();
    for (std::uint32_t seed : {0u, 1u, 77u, 123456u, 0xdeadbeefu}) {
        Rand r{seed};
        Rand probe{seed};
        const double d1 = probe.next(), d2 = probe.next(), d3 = probe.next();
        // The fourth draw is the combo test. It fails at probability 0, so no fifth draw follows
        // and combo_left keeps the 9 set below.
        probe.next();
        PassPlan plan;
        plan.combo_left = 9;
        PassPlan::draw(ai, r, true, plan);
        EXPECT_EQ(r, probe) << "four draws: no combo with the default probability";
        // The factor is 1 / 32767, which scales a draw to 0 to 1.
        const bool super = d2 * 3.051850947599719e-05 < 0.25;
        EXPECT_EQ(plan.super_passing, super);
        EXPECT_EQ(plan.passes_left, static_cast<int>(2.0 + (3.051850947599719e-05 * d1) * 2.0));
        const double base = super ? 0.25 : 1.0, range = super ? 0.5 : 3.0;
        // The base is cut to whole ticks before the random part is added: 6 plus up to 12 in super
        // passing, otherwise 24 plus up to 72.
        EXPECT_EQ(plan.hold, static_cast<int>(static_cast<int>(base * 24) + (range * (d3 * 3.051850947599719e-05)) * 24));
        EXPECT_EQ(plan.combo_left, 9);
    }
}

TEST(PassPlan, DrawStartsACombo) {
    PassAi ai = defaults();
    ai.combo_prob = 1.0f;
    Rand r{5};
    PassPlan plan;
    // With false as the third argument even a probability of 1 starts no combo, yet the fourth
    // draw is still taken.
    PassPlan::draw(ai, r, false, plan);
    EXPECT_EQ(r, after(Rand{5}, 4));
    EXPECT_EQ(plan.combo_left, 0);
    Rand r2{5};
    PassPlan::draw(ai, r2, true, plan);
    Rand probe = after(Rand{5}, 4);
    const double d5 = probe.next();
    EXPECT_EQ(r2, probe);
    EXPECT_EQ(plan.combo_left, static_cast<int>(1.0 + 5.0 * (d5 * 3.051850947599719e-05)));
}

TEST(PassPlan, RedrawDrawCounts) {
    const PassAi ai = defaults();
    Rand r{99};
    PassPlan plan;
    PassPlan::redraw(ai, r, true, plan);
    // Two draws, one for the hold (range 72 or 12 ticks), one combo test.
    Rand probe{99};
    probe.next();
    const double d2 = probe.next();
    const std::uint32_t d3 = probe.next();
    probe.next();
    EXPECT_EQ(r, probe);
    const bool super = 0.25 > d2 * 3.051850947599719e-05;
    EXPECT_EQ(plan.hold, super ? 6 + static_cast<int>(d3 % 12) : 24 + static_cast<int>(d3 % 72));
    plan.combo_left = 2;
    Rand r2{99};
    PassPlan::redraw(ai, r2, true, plan);
    // A combo with passes left skips the combo test, so one draw fewer.
    EXPECT_EQ(r2, after(Rand{99}, 3));
    EXPECT_EQ(plan.combo_left, 2);
    PassAi flat = ai;
    // Both ranges are zeroed because the seed decides which mode applies. A range of 0 takes no
    // hold draw, which leaves two.
    flat.pass_out_range = 0.0f;
    flat.pass_out_range_gp = 0.0f;
    Rand r3{99};
    PassPlan::redraw(flat, r3, false, plan);
    EXPECT_EQ(r3, after(Rand{99}, 2));
}

TEST(PassPlan, SuperPassingProbabilityEnds) {
    PassAi ai = defaults();
    ai.prob_super_passing_mode = 0.0f;
    for (std::uint32_t s = 0; s < 200; ++s) {
        Rand r{s};
        PassPlan plan;
        PassPlan::draw(ai, r, false, plan);
        EXPECT_FALSE(plan.super_passing);
    }
    ai.prob_super_passing_mode = 1.0f;
    for (std::uint32_t s = 0; s < 200; ++s) {
        Rand r{s};
        Rand probe{s};
        probe.next();
        // The comparison is strict: a draw of 32767 scales to 1, which is not below a probability
        // of 1.
        const bool top = probe.next() == 32767;
        PassPlan plan;
        PassPlan::draw(ai, r, false, plan);
        EXPECT_EQ(plan.super_passing, !top);
    }
}

}  // namespace
