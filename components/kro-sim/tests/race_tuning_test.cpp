/*
 * Checks how console variables become the tuning structures for the seeker and for the defence.
 * Each test builds a Console, with its defaults, from a small script or with entries written
 * directly, then passes it to SeekerTuning::read or read_defence_tuning and compares the result
 * exactly. The script has to run before the read, since the reader only sees the Console it is
 * handed.
 */
#include "kro_sim/race_tuning.hpp"

#include <gtest/gtest.h>

#include "kro_sim/defence.hpp"

namespace {

using namespace kro_sim;

// A script that reports anything fails the test, but the check is non-fatal, so the Console is
// still returned and the later checks run too.
Console console_with(std::string_view script) {
    Console c = Console::create();
    EXPECT_TRUE(c.run_script(script).empty()) << script;
    return c;
}

TEST(SeekerTuning, DefaultsNarrowedThroughF32) {
    const SeekerTuning t = SeekerTuning::read(Console::create());
    EXPECT_EQ(t.trail_width, 1.25);
    // Equality is exact: 0.98 rounded to a float and widened again gives 0.9800000190734863, so a
    // value kept as a double throughout would fail here.
    EXPECT_EQ(t.ai_initial_speed, 0.9800000190734863);
    EXPECT_EQ(t.start_boost_cost, 0.00800000037997961);
    EXPECT_EQ(t.ai_always_chase_glimlet_after_time, -1.0);
    EXPECT_EQ(t.grab_glimlet_stance_distance, static_cast<double>(1.8f));
    EXPECT_EQ(t.ai_keep_distance, 0.0);
    EXPECT_EQ(t.catch_rules.max_grab_lateral_offset, 99.0f);
    EXPECT_EQ(t.catch_rules.spline_base_scale, 0.015f);
    EXPECT_TRUE(t.catch_rules.can_catch);
    EXPECT_TRUE(t.catch_rules.ai_can_catch);
    EXPECT_TRUE(t.ai_keep_behind_when_opponent_boost);
    EXPECT_FALSE(t.ai_leave_me_alone);
}

TEST(SeekerTuning, ScriptValues) {
    EXPECT_FALSE(SeekerTuning::read(console_with("SeekerGame.CanCatchGlimlet 0\n")).catch_rules.can_catch);
    // The script reader only takes 0 and 1 for a Bool; any nonzero number counts as true.
    Console half = Console::create();
    half.entries[*half.find("SeekerGame.CanCatchGlimlet")].lists[0] = {ConsoleValue::number(0.5)};
    EXPECT_TRUE(SeekerTuning::read(half).catch_rules.can_catch);
    half.entries[*half.find("SeekerGame.AI.LeaveMeAlone")].lists[0] = {ConsoleValue::text("x")};
    EXPECT_FALSE(SeekerTuning::read(half).ai_leave_me_alone);
    // Zero differs from the default of -1, so an explicit 0 must come through and not be taken for
    // unset.
    EXPECT_EQ(SeekerTuning::read(console_with("SeekerGame.AI.AlwaysChaseGlimletAfterTime 0\n"))
                  .ai_always_chase_glimlet_after_time,
              0.0);
    EXPECT_EQ(SeekerTuning::read(console_with("SeekerGame.AI.MaxLead 1.1\n")).ai_max_lead, static_cast<double>(1.1f));
}

TEST(DefenceTuning, RecordsOverwriteTheDefaults) {
    struct Case {
        const char* script;
        std::array<double, 3> select;
        std::array<double, 3> accuracy;
    };
    // Names match without regard to case and the last record wins, so 0.9 followed by 0.2 leaves
    // 0.2. A record without a number or with an unknown name changes nothing, and a second number
    // such as 7 is ignored.
    const Case cases[] = {
        {"", {0.35, 0.65, 0.0}, {1.0, 1.0, 0.5}},
        {"AI.Defense.Select BlockSide 0.9\nAI.Defense.Select blockside 0.2\n", {0.35, 0.2, 0.0}, {1.0, 1.0, 0.5}},
        {"AI.Defense.Accuracy <NULL> 0.25\n", {0.35, 0.65, 0.0}, {1.0, 1.0, 0.25}},
        {"AI.Defense.Select blockside\nAI.Defense.Select sideblock 0.1\n", {0.35, 0.65, 0.0}, {1.0, 1.0, 0.5}},
        {"AI.Defense.Select DirectFrontal 0.1 7\n", {0.1, 0.65, 0.0}, {1.0, 1.0, 0.5}},
    };
    for (const Case& c : cases) {
        const DefenceTuning t = read_defence_tuning(console_with(c.script));
        EXPECT_EQ(t.select, c.select) << c.script;
        EXPECT_EQ(t.accuracy, c.accuracy) << c.script;
    }
}

}  // namespace
