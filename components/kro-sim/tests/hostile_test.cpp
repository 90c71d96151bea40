// Hostile tuning scripts and stadium values: every one is neutralised where
// the world is built, so the match stays finite and still ends.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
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
        // Inside the general bound, outside the entries' own ranges.
        {"acceleration 9e14", "Handling.Acceleration 9e14", {}},
        {"max speed 1e-300", "Handling.MaxSpeed 1e-300", {}},
        {"trail width 1e-300", "SeekerGame.TrailWidth 1e-300", {}},
        {"aim point brake 9e14", "SeekerGame.AI.AimPointBrake 9e14", {}},
        {"speed change rate -9e14", "SeekerGame.AI.SpeedChangeRate -9e14", {}},
        {"initial speed 9e14", "SeekerGame.AI.InitialSpeed 9e14", {}},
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

// Every narrowed range names a catalogue entry, once, as the catalogue
// writes it, and holds the entry's defaults, so an untouched console passes
// the guard unchanged.
TEST(Hostile, NarrowedRangesNameCatalogueEntriesAndHoldTheirDefaults) {
    const Console c = Console::create();
    std::vector<std::string_view> seen;
    for (const NamedRange& r : narrowed_ranges()) {
        SCOPED_TRACE(std::string(r.entry));
        const auto i = c.find(r.entry);
        ASSERT_TRUE(i);
        const EntryDef& def = ENTRY_DEFS[*i];
        EXPECT_EQ(def.name, r.entry);
        EXPECT_NE(def.scope, EntryScope::Ignored);
        EXPECT_LE(r.range.lo, r.range.hi);
        EXPECT_GE(r.range.lo, -TUNING_LIMIT);
        EXPECT_LE(r.range.hi, TUNING_LIMIT);
        if (!def.recorded)
            for (const double d : {def.default_first, def.default_second}) {
                EXPECT_GE(d, r.range.lo);
                EXPECT_LE(d, r.range.hi);
            }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), r.entry), 0);
        seen.push_back(r.entry);
    }
    Console guarded = c;
    EXPECT_TRUE(guard_console(guarded).empty());
}

// Each entry's range by its meaning: its ends pass unchanged, bit for bit;
// just beyond them the entry gets its default back with one line.
TEST(Hostile, EntryRangesKeepTheirEndsAndUndoWhatLiesBeyond) {
    struct Case {
        const char* line;
        const char* note;  // empty: the value passes unchanged
    };
    const Case cases[] = {
        {"SeekerGame.AI.NearPlayerRefresh 60", ""},
        {"SeekerGame.AI.NearPlayerRefresh -60", ""},
        {"SeekerGame.AI.NearPlayerRefresh 60.5", "SeekerGame.AI.NearPlayerRefresh 60.5 is out of range: the default is kept"},
        {"SeekerGame.AI.AimPointBrake 10", ""},
        {"SeekerGame.AI.AimPointBrake 0", ""},
        {"SeekerGame.AI.AimPointBrake 9e14", "SeekerGame.AI.AimPointBrake 900000000000000 is out of range: the default is kept"},
        {"SeekerGame.AI.SpeedChangeRate 1", ""},
        {"SeekerGame.AI.SpeedChangeRate -0.01", "SeekerGame.AI.SpeedChangeRate -0.01 is out of range: the default is kept"},
        {"SeekerGame.VelDamping 1.01", "SeekerGame.VelDamping 1.01 is out of range: the default is kept"},
        {"SeekerGame.TrailWidth 1e-3", ""},
        {"SeekerGame.TrailWidth 1e-300", "SeekerGame.TrailWidth 1e-300 is out of range: the default is kept"},
        {"Handling.MaxSpeed 1", ""},
        {"Handling.MaxSpeed 1e-300", "Handling.MaxSpeed 1e-300 is out of range: the default is kept"},
        {"Handling.Acceleration 20", ""},
        {"Handling.Acceleration 9e14", "Handling.Acceleration 900000000000000 is out of range: the default is kept"},
        {"Handling.Acceleration 25", "Handling.Acceleration 25 is more than Handling.MaxSpeed 20: the default is kept"},
        {"Handling.MaxSpeed 2\nHandling.Acceleration 2", ""},
        {"Passing.PassHelp.MaxDistance -1", "Passing.PassHelp.MaxDistance -1 is out of range: the default is kept"},
        {"Passing.PassAI.WindUpBase 1440", ""},
        {"Passing.PassAI.WindUpBase 1441", "Passing.PassAI.WindUpBase 1441 is out of range: the default is kept"},
        {"Pitch.ScaleGoals 100", ""},
        {"Pitch.ScaleGoals 101", "Pitch.ScaleGoals 101 is out of range: that set is ignored"},
        {"SeekerGame.PlayerHeadingBias -0.5", "SeekerGame.PlayerHeadingBias -0.5 is out of range: the default is kept"},
        // Entries without a narrower need keep the general bound.
        {"Keeper.Speed 1e15", ""},
        {"Keeper.Speed -1.5e15", "Keeper.Speed -1500000000000000 is out of range: that set is ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Console given = Console::create();
        ASSERT_TRUE(given.run_script(std::string_view(c.line)).empty());
        Console guarded = given;
        const std::vector<std::string> notes = guard_console(guarded);
        if (*c.note == 0) {
            EXPECT_TRUE(notes.empty()) << notes.front();
            for (std::size_t i = 0; i < given.entries.size(); ++i)
                EXPECT_EQ(guarded.entries[i].lists, given.entries[i].lists) << ENTRY_DEFS[i].name;
            EXPECT_EQ(guarded.records, given.records);
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], c.note);
        const std::string name(std::string_view(c.line).substr(0, std::string_view(c.line).find(' ')));
        const EntryDef& def = ENTRY_DEFS[*given.find(name)];
        if (!def.recorded) EXPECT_EQ(guarded.get(name, false), (std::vector{ConsoleValue::number(def.default_first)}));
        else EXPECT_TRUE(guarded.get(name, false).empty());
    }
}

}  // namespace

namespace {

// ---- The whole catalogue at its extremes ----

// The longest a flight, a timed move or a knock-out may be planned for: a
// minute of match time. Ordinary ones last a few seconds.
constexpr std::uint32_t LONGEST_PLAN = 24 * 60;
// Ticks of each probe match: the kick-off, the first passes and the start of
// the Seekers' race (the power bars are primed).
constexpr std::uint32_t PROBE_TICKS = 480;

bool finite3(const std::array<double, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

template <std::size_t N>
bool same_bits(const std::array<double, N>& a, const std::array<double, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

// Everything World::create reads from the console: the state text (flyers,
// teams, power bar) and the tuning the world keeps outside it.
bool same_world(const World& a, const World& b, const std::string& b_text) {
    const Pitch& p = a.pitch;
    const Pitch& q = b.pitch;
    const HeightGraph& g = a.height_graph;
    const HeightGraph& h = b.height_graph;
    return a.state_text() == b_text && same_bits(p.goal_height, q.goal_height) &&
           same_bits(p.height_map_height, q.height_map_height) && same_bits(p.scale_goals, q.scale_goals) &&
           same_bits(p.max_height, q.max_height) && p.maps == q.maps && p.map == q.map && p.wide == q.wide &&
           same_bits(g.kicks, h.kicks) && same_bits(g.table, h.table) && same_bits(g.max_vel, h.max_vel) &&
           same_bits(g.damp_vel, h.damp_vel) && a.bounds == b.bounds && a.seeker_tuning == b.seeker_tuning &&
           a.rammet_tuning == b.rammet_tuning && same_bits(a.defence_select, b.defence_select) &&
           same_bits(a.defence_accuracy, b.defence_accuracy) && same_bits(a.goal_cs_celeb, b.goal_cs_celeb) &&
           same_bits(a.goal_cs_crowd, b.goal_cs_crowd) &&
           same_bits(a.pass_help_max_distance, b.pass_help_max_distance) &&
           same_bits(a.pass_help_lead, b.pass_help_lead) && same_bits(a.max_speed, b.max_speed) &&
           a.handling == b.handling && same_bits(a.scale_joy_kick, b.scale_joy_kick) &&
           same_bits(a.scale_ai_kick, b.scale_ai_kick) && a.hoops == b.hoops && same_bits(a.goal_scale, b.goal_scale);
}

// What is wrong with the world after a tick, or nothing.
std::string fault_of(const World& w) {
    if (!kro_sim_fixture::all_finite(w)) return "a position or velocity is not finite";
    if (w.race) {
        for (const Seeker& s : w.race->seekers)
            if (!finite3(s.pos) || !finite3(s.vel) || !std::isfinite(s.param)) return "a Seeker is not finite";
        if (!finite3(w.race->glimlet.pos) || !std::isfinite(w.race->glimlet.param))
            return "the Glimlet is not finite";
        for (const Brain& b : w.race->brains)
            if (b.timer > static_cast<std::int32_t>(LONGEST_PLAN) || b.timer < -static_cast<std::int32_t>(LONGEST_PLAN))
                return fmt::format("a Seeker's timer of {} ticks", b.timer);
    }
    if (w.flight && !std::holds_alternative<flight::Toss>(w.flight->kind) &&
        w.flight->end_tick - w.flight->start_tick > LONGEST_PLAN)
        return fmt::format("a flight of {} ticks", w.flight->end_tick - w.flight->start_tick);
    for (const Player& p : w.players) {
        if (p.cmd && p.cmd->end - p.cmd->start > LONGEST_PLAN)
            return fmt::format("a timed move of {} ticks", p.cmd->end - p.cmd->start);
        if (p.knocked > w.tick && p.knocked - w.tick > LONGEST_PLAN)
            return fmt::format("knocked out for {} ticks", p.knocked - w.tick);
    }
    return {};
}

// The words that set every value of an entry to `v`: numbers where the entry
// takes numbers, a word it knows where it takes a word. Nothing when a kind
// cannot take v (a Bool other than 0 or 1, an Int that is not whole).
std::optional<std::string> value_text(const EntryDef& def, double v) {
    std::string out;
    for (const ValueKind k : def.kinds) {
        if (!out.empty()) out += ' ';
        switch (k) {
            case ValueKind::Float: out += fmt::format("{}", v); break;
            case ValueKind::Int:
                if (v != std::trunc(v)) return std::nullopt;
                out += fmt::format("{}", static_cast<std::int64_t>(v));
                break;
            case ValueKind::Bool:
                if (v != 0.0 && v != 1.0) return std::nullopt;
                out += v == 0.0 ? "0" : "1";
                break;
            default: out += def.name.starts_with("AI.Defense.") ? "blockside" : "x"; break;
        }
    }
    return out;
}

bool takes_numbers(const EntryDef& def) {
    if (def.scope == EntryScope::Ignored) return false;
    for (const ValueKind k : def.kinds)
        if (k == ValueKind::Int || k == ValueKind::Float || k == ValueKind::Bool) return true;
    return false;
}

// Every entry that takes numbers at the largest values the guard lets in,
// at the smallest magnitudes, at 0 and at 1, and at the ends of its own range:
// each world that the value changes plays a short match in which every
// position stays finite and no flight, move or timer is planned for longer
// than a minute.
TEST(Hostile, EveryCatalogueEntryAtItsExtremesKeepsTheMatchFinite) {
    // The stadium read once; each probe builds its world from the copies, in
    // the set-up's order.
    const Stadium stadium = kro_sim_fixture::demo_stadium();
    const auto maps = kro_formats::read_heightmap_csv(kro_sim_fixture::bytes_of(stadium.heightmap_csv));
    ASSERT_TRUE(maps);
    const std::vector<HeightMap> heights = height_maps_from(*maps);
    const auto path = RacePath::create(stadium.race_path, 1.0);
    ASSERT_TRUE(path);
    const auto db = kro_formats::formotion::parse(kro_sim_fixture::bytes_of(stadium.formotion_db));
    ASSERT_TRUE(db);
    World prepared = World::create(Console::create(), 7);
    prepared.set_formotions(*db, {nullptr, nullptr});
    const std::optional<std::array<FormationSide, 2>> formotions = prepared.formotions;
    const auto build = [&](const Console& c) {
        World w = World::create(c, 7);
        w.set_height_maps(heights);
        w.set_race_path(*path);
        w.formotions = formotions;
        w.reset_for_kickoff();
        prime_power_bars(w);
        return w;
    };
    const Console defaults = Console::create();
    const World base = build(defaults);
    const std::string base_text = base.state_text();

    // The worlds a value changes play their probe matches a batch at a time,
    // on a few threads; each match is deterministic on its own.
    struct Probe {
        std::string label;
        World world;
    };
    std::vector<Probe> batch;
    std::vector<std::string> faults;
    std::mutex faults_lock;
    std::size_t probed = 0, played = 0;
    const auto play_batch = [&] {
        std::atomic<std::size_t> next = 0;
        const auto worker = [&] {
            for (std::size_t k = next++; k < batch.size(); k = next++) {
                World& w = batch[k].world;
                std::string fault;
                for (std::uint32_t t = 0; t < PROBE_TICKS && fault.empty() && !w.over; ++t) {
                    w.step();
                    fault = fault_of(w);
                }
                if (fault.empty()) continue;
                const std::lock_guard hold(faults_lock);
                faults.push_back(fmt::format("{}: {} at tick {}", batch[k].label, fault, w.tick));
            }
        };
        std::vector<std::thread> threads(std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1);
        for (std::thread& t : threads) t = std::thread(worker);
        worker();
        for (std::thread& t : threads) t.join();
        batch.clear();
    };
    for (std::size_t i = 0; i < ENTRY_DEFS.size(); ++i) {
        const EntryDef& def = ENTRY_DEFS[i];
        if (!takes_numbers(def)) continue;
        // The general bound, the smallest magnitudes, 0 and 1, and the ends of
        // the entry's own range (the hardest values that pass unchanged).
        const EntryRange range = entry_range(def.name);
        std::vector<double> values = {TUNING_LIMIT, -TUNING_LIMIT, 1e-300, -1e-300, 0.0, 1.0, range.lo, range.hi};
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        for (const double v : values) {
            const std::optional<std::string> text = value_text(def, v);
            if (!text) continue;
            Console c = defaults;
            for (const std::size_t team : {0u, 1u}) {
                c.team = team;
                ASSERT_TRUE(c.set(def.name, *text)) << def.name << " " << *text;
            }
            c.team = 0;
            ++probed;
            testing::internal::CaptureStderr();
            World w = build(c);
            const std::string notes = testing::internal::GetCapturedStderr();
            EXPECT_LE(std::count(notes.begin(), notes.end(), '\n'), 1) << def.name << " " << *text << ": " << notes;
            if (same_world(w, base, base_text)) continue;
            ++played;
            batch.push_back({fmt::format("{} {}", def.name, *text), std::move(w)});
            if (batch.size() == 64) play_batch();
        }
    }
    play_batch();
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << fmt::format("{}", fmt::join(faults, "\n"));
    // The comparison with the untouched world lets through the entries the
    // world reads (some 130, most at several values).
    EXPECT_GT(played, 200u) << probed << " probes";
}

}  // namespace
