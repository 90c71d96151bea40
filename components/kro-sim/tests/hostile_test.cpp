// Hostile tuning scripts and stadium values: every one is neutralised where
// the world is built, so the match stays finite and still ends.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/guard.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"
#include "stadium_fixture.hpp"

namespace {

using namespace kro_sim;
using kro_sim_fixture::Stadium;

// The n-th number of the heightmap text replaced by a word.
void replace_sample(Stadium& s, std::size_t n, std::string_view word) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) at = s.heightmap_csv.find_first_of(",\n", at) + 1;
    while (s.heightmap_csv[at] == '\r' || s.heightmap_csv[at] == '\n') ++at;
    const std::size_t end = s.heightmap_csv.find_first_of(",\r\n", at);
    s.heightmap_csv.replace(at, end - at, word);
}

// The first waypoint position of the database replaced.
void replace_waypoint(Stadium& s, std::string_view pos) {
    const std::size_t at = s.formotion_db.find("pos = ") + 6;
    const std::size_t end = s.formotion_db.find(';', at);
    s.formotion_db.replace(at, end - at, pos);
}

struct Case {
    const char* name;
    const char* script;
    std::function<void(Stadium&)> edit;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"keeper speed 0", "Keeper.Speed 0", {}},
        {"pass number base 1e30", "Passing.PassAI.PassNumberBase 1e30", {}},
        {"near player refresh -1e30", "SeekerGame.AI.NearPlayerRefresh -1e30", {}},
        {"chase glimlet refresh nan", "SeekerGame.AI.ChaseGlimletRefresh nan", {}},
        {"pass help lead -inf", "Passing.PassHelp.Lead -inf", {}},
        {"pass help max distance -inf", "Passing.PassHelp.MaxDistance -inf", {}},
        {"defence accuracy nan", "AI.Defense.Accuracy blockside nan", {}},
        {"trail width 0", "SeekerGame.TrailWidth 0", {}},
        {"max speed 0", "Handling.MaxSpeed 0", {}},
        {"max speed nan", "Handling.MaxSpeed nan", {}},
        {"acceleration inf", "Handling.Acceleration inf", {}},
        {"scale goals nan", "Pitch.ScaleGoals nan", {}},
        {"scale goals 1e308", "Pitch.ScaleGoals 1e308", {}},
        {"goal height nan", "Pitch.GoalHeight nan", {}},
        {"height map height inf", "Pitch.HeightMapHeight inf", {}},
        {"height graph sin nan", "HeightGraph.Sin nan nan", {}},
        {"height graph max height 1e308", "HeightGraph.HeightGraphMaxHeight 1e308", {}},
        {"chart damp vel inf", "HeightGraph.ChartDampVel inf", {}},
        // Large but below the tuning limit: the integer paths saturate.
        {"pass number base 1e14", "Passing.PassAI.PassNumberBase 1e14", {}},
        {"near player refresh -1e14", "SeekerGame.AI.NearPlayerRefresh -1e14", {}},
        {"chase glimlet refresh 1e14", "SeekerGame.AI.ChaseGlimletRefresh 1e14", {}},
        {"keeper speed 1e-300", "Keeper.Speed 1e-300", {}},
        {"heightmap sample nan", "", [](Stadium& s) { replace_sample(s, 37, "nan"); }},
        {"heightmap sample inf", "", [](Stadium& s) { replace_sample(s, 250, "inf"); }},
        {"heightmap sample 1e300", "", [](Stadium& s) { replace_sample(s, 455, "1e300"); }},
        {"formotion waypoint", "", [](Stadium& s) { replace_waypoint(s, "3e38 -3e38 nan"); }},
        {"race path point", "",
         [](Stadium& s) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             s.race_path[5] = {nan, 0, 0, 1, 3e38f, -3e38f, nan, 0};
             for (int k = 0; k < 4; ++k) s.race_path[9][k] = 0;  // a quaternion of no length
         }},
    };
    return table;
}

TEST(Hostile, EveryCaseStaysFiniteAndTheMatchEnds) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Stadium s = kro_sim_fixture::demo_stadium();
        s.script = c.script;
        if (c.edit) c.edit(s);
        World w = kro_sim_fixture::build_world(s, 7);
        prime_power_bars(w);
        std::uint32_t i = 0;
        bool finite = true;
        for (; i < 20000 && !w.over && finite; ++i) {
            w.step();
            finite = kro_sim_fixture::all_finite(w);
        }
        EXPECT_TRUE(finite) << "not finite at tick " << i;
        EXPECT_TRUE(w.over) << "after " << i << " ticks";
    }
}

}  // namespace

namespace {

// An empty race path is ignored, as the path file reader refuses an empty
// track; priming the power bars then has no path to race along.
TEST(Hostile, EmptyRacePathIsIgnored) {
    World w = World::create(Console::create(), 3);
    w.set_race_path(RacePath{});
    EXPECT_FALSE(w.race_path);
    EXPECT_EQ(w.seeker_params, (std::array<double, 2>{0, 0}));
    prime_power_bars(w);
    EXPECT_FALSE(w.race);
    for (int i = 0; i < 50; ++i) w.step();
}

// Legitimate values pass unchanged, bit for bit: a script of ordinary
// values builds the same world as one without the guard's work to do.
TEST(Hostile, GuardLeavesOrdinaryValuesAlone) {
    Console c = Console::create();
    c.run_script(std::string_view("Handling.MaxSpeed 23.5\nPitch.ScaleGoals 1.25\nKeeper.Speed 0.75\n"
                                  "SeekerGame.TrailWidth 1e-3\nAI.Defense.Accuracy blockside 0.3\n"));
    Console guarded = c;
    EXPECT_TRUE(guard_console(guarded).empty());
    for (std::size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(guarded.entries[i].lists, c.entries[i].lists) << i;
    EXPECT_EQ(guarded.records, c.records);
}

// A bad set of a recorded entry is dropped and the entry keeps what the
// sets before it left; a bad value of another entry gets its default back.
TEST(Hostile, GuardUndoesOnlyTheBadSets) {
    Console c = Console::create();
    c.run_script(std::string_view("Pitch.ScaleGoals 1.5\nPitch.ScaleGoals nan\nHandling.MaxSpeed -inf\n"
                                  "Handling.Acceleration 2\n"));
    const std::vector<std::string> notes = guard_console(c);
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_EQ(c.get("Pitch.ScaleGoals", false), (std::vector{ConsoleValue::number(1.5)}));
    EXPECT_EQ(c.get("Pitch.ScaleGoals", true), (std::vector{ConsoleValue::number(1.5)}));
    EXPECT_EQ(c.get("Handling.MaxSpeed", false), (std::vector{ConsoleValue::number(20.0)}));
    EXPECT_EQ(c.get("Handling.Acceleration", false), (std::vector{ConsoleValue::number(2.0)}));
    std::size_t scale_sets = 0;
    for (const ConsoleRecord& r : c.records) scale_sets += ENTRY_DEFS[r.entry].name == "Pitch.ScaleGoals";
    EXPECT_EQ(scale_sets, 1u);
}

}  // namespace
