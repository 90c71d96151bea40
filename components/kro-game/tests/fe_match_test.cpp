/*
 * Takes a front-end match from its stored settings to its written results. MatchSpec::from_store
 * reads globals and load sets through a FrontEndPort, start() assembles an FeMatch from them, and
 * fematch_flow then advances that match one front-end tick per call. FakeFront is both the source
 * of the settings and the place where scores come back, so a test must fill it before start() and
 * can read it after the flow. The later tests run the real SessionPort over a synthetic session,
 * and check GoalBreak and the fade on their own.
 */
#include "kro_game/frontend/fe_match.hpp"

#include <bit>
#include <map>

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_game/frontend/fe_match_session.hpp"
#include "kro_records/match.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/event_fields.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kro_game::fematch;
using kro_formats::name_hash;
using kro_sim::EventKind;

// An in-memory port whose public fields the tests change between ticks. Globals and arrays are
// keyed by name hash, as the flow asks for them, and a key that is absent is different from one
// that holds 0.
class FakeFront : public FrontEndPort {
public:
    std::map<std::uint32_t, std::uint32_t> globals;
    std::map<std::uint32_t, std::vector<std::uint16_t>> arrays;
    std::vector<kro_formats::LoadSet> sets;
    bool is_paused = false;
    // A match takes the screen shown at its start as its start_screen, so matches here begin on 4
    // unless a test changes this.
    std::optional<std::uint64_t> screen = 4;
    int wakes = 0;

    void set(std::string_view name, std::uint32_t v) { globals[name_hash(name)] = v; }
    std::optional<std::uint32_t> get(std::string_view name) const { return global(name_hash(name)); }
    // The slot is the id that load_set searches for. Entries keep their order and may repeat a
    // key; the folder test depends on both.
    void add_set(std::uint32_t slot, std::vector<std::pair<std::string, std::string>> entries) {
        sets.push_back({"set", std::move(entries), slot, 0});
    }

    std::optional<std::uint32_t> global(std::uint32_t hash) const override {
        auto it = globals.find(hash);
        if (it == globals.end()) return std::nullopt;
        return it->second;
    }
    // An index past the end gives nullopt, just as a missing array does, so short arrays cannot be
    // read out of bounds.
    std::optional<std::uint16_t> global_at(std::uint32_t hash, std::uint32_t index) const override {
        auto it = arrays.find(hash);
        if (it == arrays.end() || index >= it->second.size()) return std::nullopt;
        return it->second[index];
    }
    // Writes only to globals that already exist. A test that expects a result must therefore set
    // the global first, even to 0.
    void set_global(std::uint32_t hash, std::uint32_t value) override {
        if (auto it = globals.find(hash); it != globals.end()) it->second = value;
    }
    // The pointer leads into the sets vector, so a later add_set may leave it dangling. With equal
    // slots the first set wins.
    const kro_formats::LoadSet* load_set(std::uint32_t id) const override {
        for (const auto& s : sets)
            if (s.slot == id) return &s;
        return nullptr;
    }
    bool paused() const override { return is_paused; }
    std::optional<std::uint64_t> current_screen() const override { return screen; }
    void wake_screen() override { ++wakes; }
};

kro_sim::World fresh_world() {
    kro_sim::World w = kro_sim::World::create(kro_sim::Console::create(), 5);
    w.reset_for_kickoff();
    return w;
}

// The spec and the start screen are taken from the front here, so later changes to its settings do
// not reach the finished match. The print callback keeps the lines pointer, so that vector must
// outlive the match.
FeMatch start(FakeFront& front, FlowEnv env, std::vector<std::string>* lines = nullptr,
              kro_sim::World world = fresh_world()) {
    StartSources sources;
    sources.env = std::move(env);
    if (lines) sources.print = [lines](std::string_view l) { lines->emplace_back(l); };
    return assemble_fe_match(front, MatchSpec::from_store(front), std::move(world), std::move(sources));
}


TEST(FeMatchRequest, NoLoadSetsGiveTheDefaults) {
    FakeFront front;
    const MatchSpec request = MatchSpec::from_store(front);
    EXPECT_EQ(debug_text(request),
              "MatchSpec { stadium: \"england\", hoops: \"hoopnorm\", teams: [\"england\", \"france\"], skill: 0, "
              "music: \"Intl\", sounds: None, desc: \"morvd\" }");
}

TEST(FeMatchRequest, FoldersComeFromTheLoadSets) {
    FakeFront front;
    front.set("StadiumLoadSet", 11);
    front.set("Team1LoadSet", 40);
    front.set("Team2LoadSet", 41);
    front.set("MatchDesc", 50);
    // Only the low byte counts: 0x0302 gives skill 2.
    front.set("SkillLevel", 0x0302);
    // The folder after "stadium" is used in lower case. HoopGold has the hoop prefix and becomes
    // the hoops; Japan is the first folder without it and wins over "later". The music keeps its
    // case and only the last part of its path, the sounds keep the whole path with forward
    // slashes.
    front.add_set(11, {{"gfx", "Stadium\\HoopGold\\gfx"},
                       {"gfx", "STADIUM\\Japan\\GFX"},
                       {"gfx", "stadium\\later\\gfx"},
                       {"Music", "Audio\\Music\\Jpn_Theme"},
                       {"AUDIO", "Audio\\Stadium\\Japan"}});
    front.add_set(40, {{"x", "sound\\ger"}, {"team", "Teams\\GER\\gfx"}});
    // No folder follows "teams", so the second team stays at its default, "france".
    front.add_set(41, {{"team", "teams"}});
    front.add_set(50, {{"other", "x\\y"}, {"MatchDesc", "MatchDesc\\WCFinal\\a"}});
    const MatchSpec request = MatchSpec::from_store(front);
    EXPECT_EQ(request.stadium, "japan");
    EXPECT_EQ(request.hoops, "hoopgold");
    EXPECT_EQ(request.teams, (std::array<std::string, 2>{"ger", "france"}));
    EXPECT_EQ(request.skill, 2u);
    EXPECT_EQ(request.music, "Jpn_Theme");
    EXPECT_EQ(request.sounds, "Audio/Stadium/Japan");
    EXPECT_EQ(request.desc, "wcfinal");

    // Only hoop folders: the default stadium with that hoop.
    FakeFront hoops_only;
    hoops_only.set("StadiumLoadSet", 3);
    hoops_only.add_set(3, {{"gfx", "stadium\\hoopbig\\gfx"}});
    const MatchSpec h = MatchSpec::from_store(hoops_only);
    EXPECT_EQ(h.stadium, "england");
    EXPECT_EQ(h.hoops, "hoopbig");
}

TEST(FeMatchRequest, MatchSpeedWords) {
    struct Case {
        std::optional<std::string> text;
        std::uint32_t speed;
    };
    // Accepted is one optional plus followed by digits and nothing else; other text, a trailing
    // space included, gives 0. Values above the limit are cut to MAX_MATCH_SPEED. 4294967295 still
    // fits in 32 bits and is cut, while 4294967296 no longer fits and gives 0.
    const Case cases[] = {
        {std::nullopt, 0}, {"+3", 3},  {"3", 3},    {"fast", 0},     {"", 0},           {"+", 0},
        {"-3", 0},         {"3 ", 0},  {"++3", 0},  {"64", 64},      {"1000000", MAX_MATCH_SPEED},
        {"4294967295", MAX_MATCH_SPEED}, {"4294967296", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_match_speed(c.text), c.speed) << c.text.value_or("(unset)");
}

TEST(FeMatchRequest, UberWordOfATeamDescription) {
    struct Case {
        const char* text;
        std::optional<std::string> word;
    };
    // The first line starting with "uber" in either case decides, even when it has no "=" and a
    // later line would have a value. "UberMove" shows that the prefix is enough, and only the
    // first "=" splits the line. Quotes and outer spaces are dropped, and an empty word counts as
    // none.
    const Case cases[] = {
        {"name = x\r\nUBER = \" whirl \"\r\nuber = later\n", "whirl"},
        {"uber\nuber = later", std::nullopt},
        {"Uber=\"\"", std::nullopt},
        {"UberMove = spin = fast", "spin = fast"},
        {"no such line", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(uber_word_of(c.text), c.word) << c.text;
}

TEST(FeMatchStart, PlayersSpeedAndMatchCode) {
    struct Case {
        std::optional<std::uint32_t> players;
        bool reverse;
        std::optional<std::string> speed;
        std::array<bool, 2> human;
        std::uint32_t steps;
    };
    // One player controls team 0, or team 1 when the teams are reversed; two control both, and 3
    // leaves both to the computer. A readable speed such as "+3" takes the teams away from the
    // players, while "fast" reads as 0 and leaves an ordinary match with one step a tick.
    const Case cases[] = {
        {1, false, std::nullopt, {true, false}, 1}, {1, true, std::nullopt, {false, true}, 1},
        {2, false, std::nullopt, {true, true}, 1},  {3, false, std::nullopt, {false, false}, 1},
        {2, false, "+3", {false, false}, 3},        {1, true, "fast", {false, true}, 1},
    };
    for (const Case& c : cases) {
        FakeFront front;
        if (c.players) front.set("NumberOfPlayers", *c.players);
        // Both values have a higher bit set, so the flag has to come from the low byte alone:
        // 0x100 means not reversed.
        front.set("ReverseTeams", c.reverse ? 0x101 : 0x100);
        const FeMatch m = start(front, FlowEnv{.match_speed = c.speed});
        EXPECT_EQ(m.world.teams[0].human, c.human[0]);
        EXPECT_EQ(m.world.teams[1].human, c.human[1]);
        EXPECT_EQ(m.match_speed, c.steps);
        EXPECT_EQ(m.start_screen, 4u);
    }
    // Types 2 to 5 have their own letters, and everything else falls back to "T", a missing global
    // included. 0x104 is read by its low byte, 4, and so gives "W".
    const std::pair<std::optional<std::uint32_t>, const char*> codes[] = {
        {2, "P"}, {3, "E"}, {4, "W"}, {5, "Q"}, {0, "T"}, {1, "T"}, {6, "T"}, {0x104, "W"}, {std::nullopt, "T"}};
    for (const auto& [type, code] : codes) {
        FakeFront front;
        if (type) front.set("MatchType", *type);
        EXPECT_EQ(start(front, {}).match_code, code);
    }
}

TEST(FeMatchStart, UnlocksFromTheCards) {
    const auto cards_hash = name_hash("SkyvaultCards");
    {
        FakeFront front;
        const FeMatch m = start(front, FlowEnv{.match_speed = {}, .unlock_all = true});
        // Even with everything unlocked the fourth entry stays off.
        EXPECT_EQ(m.world.power_bar.unlocked, (kro_sim::Bools4{true, true, true, false}));
        EXPECT_EQ(m.world.power_bar.uber, (kro_sim::Bools2{true, true}));
        EXPECT_TRUE(m.world.special_moves_on);
    }
    {
        // Team 0 "england" is human: its card is element 9; the computer
        // team's uber needs bit 8 of element 3.
        FakeFront front;
        front.set("NumberOfPlayers", 1);
        std::vector<std::uint16_t> cards(16, 0);
        cards[0] = 8;
        cards[9] = 0x1C;
        cards[3] = 0;
        front.arrays[cards_hash] = cards;
        const FeMatch m = start(front, {});
        EXPECT_EQ(m.world.power_bar.unlocked, (kro_sim::Bools4{true, false, true, false}));
        EXPECT_EQ(m.world.power_bar.uber, (kro_sim::Bools2{true, false}));
        // Going from 0x1C to 0x18 clears bit 4 of the human team's card, which turns its uber off,
        // while element 3 gains the bit that the computer team needs.
        cards[9] = 0x18;
        cards[3] = 8;
        // The front holds its own copy of the cards, so the changed values have to be stored again
        // before the next start.
        front.arrays[cards_hash] = cards;
        const FeMatch n = start(front, {});
        EXPECT_EQ(n.world.power_bar.uber, (kro_sim::Bools2{false, true}));
    }
}

class FeMatchFlow : public ::testing::Test {
protected:
    void record_into_library(FeMatch& m) {
        m.history.library = dir_;
        m.history.rules = {{"fast.play", "1.0"}};
        // A fixed clock makes the "when" text of the history predictable: the value lies 32700
        // seconds past midnight UTC, which is 09:05:00.
        m.history.clock = [] { return std::chrono::sys_seconds{std::chrono::seconds{1709283900}}; };
    }
    kro_testkit::TempDir tmp_{"kro-fematch"};
    // Initialised from tmp_, so it has to stay declared after it.
    const fs::path dir_ = tmp_.path;
    FakeFront front_;
    std::vector<std::string> lines_;
};

TEST_F(FeMatchFlow, MatchSpeedStepsTheWorldThatManyTimesATick) {
    FeMatch m = start(front_, FlowEnv{.match_speed = "+3"}, &lines_);
    const std::uint32_t before = m.world.tick;
    // One call makes three world steps; the tick passed in, 10, is the front end's count and is
    // separate from the world's own.
    EXPECT_TRUE(fematch_flow(m, front_, 10, {-1.0, 0.0}));
    EXPECT_EQ(m.world.tick, before + 3);
    EXPECT_DOUBLE_EQ(m.match_time, m.world.tick / 24.0);
    // At a set match speed both teams belong to the computer, so no player input is kept.
    EXPECT_FALSE(m.input.has_value());

    // Paused, or another screen shown: the match waits.
    front_.is_paused = true;
    EXPECT_FALSE(fematch_flow(m, front_, 11, {-1.0, 0.0}));
    front_.is_paused = false;
    // The match started on screen 4, so it waits as long as 5 is shown.
    front_.screen = 5;
    EXPECT_FALSE(fematch_flow(m, front_, 12, {-1.0, 0.0}));
    EXPECT_FALSE(m.on_match_screen);
    EXPECT_EQ(m.world.tick, before + 3);

    FeMatch one = start(front_, FlowEnv{.match_speed = "fast"}, &lines_);
    front_.screen = 5;
    // With the shown screen and the start screen equal again, the flow runs, and the unreadable
    // speed gives a single step.
    one.start_screen = 5;
    EXPECT_TRUE(fematch_flow(one, front_, 1, {-1.0, 0.0}));
    EXPECT_EQ(one.world.tick, 1u);
}

TEST_F(FeMatchFlow, ResultsAreWritten72TicksAfterFullTime) {
    // The flow can only overwrite existing globals, so both scores must be present before the
    // match ends.
    front_.set("Team1Score", 0);
    front_.set("Team2Score", 0);
    FeMatch m = start(front_, {}, &lines_);
    record_into_library(m);
    m.world.teams[0].score = 30;
    m.world.teams[1].score = -10;
    m.world.over = true;
    // The first tick that finds the world over, 100, becomes end_tick. Results are due when 72
    // ticks have passed: 171 - 100 = 71 is still too early, 172 - 100 = 72 is not.
    for (std::uint64_t tick = 100; tick < 172; ++tick) {
        EXPECT_FALSE(fematch_flow(m, front_, tick, {-1.0, 0.0}));
        ASSERT_EQ(front_.get("Team1Score"), 0u) << tick;
    }
    EXPECT_EQ(m.end_tick, 100u);
    EXPECT_FALSE(fs::exists(dir_ / "matches.ron"));
    EXPECT_FALSE(fematch_flow(m, front_, 172, {-1.0, 0.0}));
    EXPECT_EQ(front_.get("Team1Score"), 30u);
    // Globals are unsigned 32-bit words, so a negative score comes back as its two's complement.
    EXPECT_EQ(front_.get("Team2Score"), static_cast<std::uint32_t>(-10));
    EXPECT_EQ(front_.wakes, 1);
    // The flow keeps being called after the end, and these ticks must neither write the results
    // nor wake the screen a second time.
    for (std::uint64_t tick = 173; tick < 300; ++tick) fematch_flow(m, front_, tick, {-1.0, 0.0});
    EXPECT_EQ(front_.wakes, 1);
    EXPECT_EQ(kro_testkit::read_text(dir_ / "matches.ron"),
              "(when:\"2024-03-01 09-05-00\",stadium:\"england\",teams:(\"england\",\"france\"),score:(30,-10),"
              "kind:\"morvd\",rules:[(\"fast.play\",\"1.0\")])\n");
    // Missing score globals stay missing.
    EXPECT_FALSE(FakeFront{}.get("Team1Score"));
}

TEST_F(FeMatchFlow, HistoryThatCannotBeWrittenIsReportedAndTheScoresStillGoBack) {
    // Starts at 9 so that the final 0 proves the score was written.
    front_.set("Team1Score", 9);
    FeMatch m = start(front_, {}, &lines_);
    kro_testkit::write_text(dir_ / "file", "x");
    // A plain file in place of the folder makes writing the history fail.
    m.history.library = dir_ / "file";
    m.world.over = true;
    for (std::uint64_t tick = 0; tick <= 72; ++tick) fematch_flow(m, front_, tick, {-1.0, 0.0});
    EXPECT_EQ(front_.get("Team1Score"), 0u);
    ASSERT_FALSE(lines_.empty());
    EXPECT_TRUE(lines_.back().starts_with("match log: ")) << lines_.back();
}

TEST_F(FeMatchFlow, CupFinalCheck) {
    struct Case {
        std::uint32_t match_type;
        std::uint32_t round;
        bool no_cutscenes;
        std::optional<std::string> line;
    };
    // The check is printed only for match type 4 in round 18 with cutscenes allowed; each further
    // case changes one of these three.
    const Case cases[] = {
        {4, 18, false, "WINCHECK: WinWorld: player 12, opponent 12, others 12"},
        {4, 17, false, std::nullopt},
        {4, 18, true, std::nullopt},
        {2, 18, false, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeFront front;
        front.set("MatchType", c.match_type);
        front.set("WCRoundNumber", c.round);
        // The stored points lack this match's score: 10 + 2 and 11 + 1 both reach 12, level with
        // the others.
        front.set("WCFinalRoundPlayerPoints", 10);
        front.set("WCFinalRoundOpponentPoints", 11);
        front.set("WCFinalRoundOtherPoints", 12);
        std::vector<std::string> lines;
        FeMatch m = start(front, FlowEnv{.match_speed = {}, .no_cutscenes = c.no_cutscenes}, &lines);
        m.world.teams[0].score = 2;
        m.world.teams[1].score = 1;
        m.world.over = true;
        // A single call is enough, because the check is printed on the first tick after the end
        // and does not wait for the 72 ticks.
        fematch_flow(m, front, 0, {-1.0, 0.0});
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], *c.line);
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
    // The tournament's final, with the scores counted in.
    FakeFront front;
    front.set("TCFinalMatch", 0x201);
    // The sum is kept as an unsigned word: -5 + 3 = -2 prints as 4294967294. The two points
    // globals not set here count as 0.
    front.set("TCFinalRoundPlayerPoints", static_cast<std::uint32_t>(-5));
    std::vector<std::string> lines;
    FeMatch m = start(front, {}, &lines);
    m.world.teams[0].score = 3;
    m.world.over = true;
    fematch_flow(m, front, 0, {-1.0, 0.0});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WINCHECK: WinTkq: player 4294967294, opponent 0, others 0");
}

TEST_F(FeMatchFlow, SpecialMoveGoalQueuesItsCutscenesAndNotTheGoalCutscene) {
    FeMatch m = start(front_, FlowEnv{.match_speed = "1"}, &lines_);
    m.crowd = kro_game::ccs::Crowd{};
    kro_sim::World& w = m.world;
    // The slot name counts from 1, so chasers[1] appears as "chaser2" below.
    const std::size_t shooter = w.teams[1].chasers[1];
    const std::uint64_t special[] = {1, shooter, 2};
    w.push_event(static_cast<std::uint8_t>(EventKind::SpecialMove), 1, 0, special);
    const std::uint64_t goal_cutscene[] = {1};
    w.push_event(static_cast<std::uint8_t>(EventKind::GoalCutscene), 3, 0, goal_cutscene);
    // The two players named in the event fill slot_a and slot_b in this order, first the beater of
    // team 0 and then the seeker of team 1.
    const std::uint64_t tackle[] = {0, w.teams[0].beaters[0], w.teams[1].seeker};
    w.push_event(static_cast<std::uint8_t>(EventKind::SpecialTackle), 1, 0, tackle);
    ASSERT_TRUE(fematch_flow(m, front_, 0, {-1.0, 0.0}));
    // Only a lower bound, because the same call also steps the world, which may add events of its
    // own.
    ASSERT_GE(m.cutscenes.size(), 3u);
    EXPECT_EQ(m.cutscenes[0].name, "shvol");
    EXPECT_EQ(m.cutscenes[0].slot_a, "chaser2");
    EXPECT_TRUE(std::holds_alternative<placement::HoopsShot>(m.cutscenes[0].placement));
    EXPECT_EQ(m.cutscenes[1].name, "Score2");
    EXPECT_EQ(m.cutscenes[1].team, 1u);
    EXPECT_EQ(m.cutscenes[2].name, "takick");
    EXPECT_EQ(m.cutscenes[2].slot_a, "beater1");
    EXPECT_EQ(m.cutscenes[2].slot_b, "seeker");
    // The count has reached the end of the event list, so these events are not queued again on the
    // next tick.
    EXPECT_EQ(m.events_seen, m.world.events.size());

    // A celebration with no recorded shooter: "Score2" at (0, 25, 0), no slot.
    FeMatch c = start(front_, FlowEnv{.match_speed = "1"}, &lines_);
    c.crowd = kro_game::ccs::Crowd{};
    c.world.push_event(static_cast<std::uint8_t>(EventKind::GoalCutscene), 3, 0, goal_cutscene);
    ASSERT_TRUE(fematch_flow(c, front_, 0, {-1.0, 0.0}));
    ASSERT_EQ(c.cutscenes.size(), 1u);
    EXPECT_EQ(c.cutscenes[0].placement, Placement(placement::At{{0.0, 25.0, 0.0}, 1}));
    EXPECT_FALSE(c.cutscenes[0].slot_a);

    // Without a crowd set the requests are dropped.
    FeMatch n = start(front_, FlowEnv{.match_speed = "1"}, &lines_);
    n.world.push_event(static_cast<std::uint8_t>(EventKind::GoalCutscene), 3, 0, goal_cutscene);
    ASSERT_TRUE(fematch_flow(n, front_, 0, {-1.0, 0.0}));
    EXPECT_TRUE(n.cutscenes.empty());
}

TEST_F(FeMatchFlow, ChallengeWaitsRunsWithBlockedInputAndWritesItsResult) {
    // These two globals are known here by hash alone, so they are written straight into the map
    // and not through set().
    const std::uint32_t hold = 0x7DA5B162, points = 0x51E4112A;
    front_.globals[hold] = 1;
    front_.set("CurrentChallengeNum", 7);
    front_.set("Challenge_Time", 0);
    front_.globals[points] = 0;
    FeMatch m = start(front_, FlowEnv{.match_speed = {}, .flow_log = true}, &lines_);
    record_into_library(m);
    m.challenge = kro_sim::Challenge::create(1);
    kro_game::LocalInput& pad = m.local_inputs[0];
    pad.pad.present = 1;

    // Held back by the scripts: nothing happens.
    EXPECT_FALSE(fematch_flow(m, front_, 0, {-1.0, 0.0}));
    EXPECT_FALSE(m.challenge_number_taken);
    EXPECT_FALSE(m.team_chosen);
    // Only the low byte holds the challenge back, so 0x100 lets it go.
    front_.globals[hold] = 0x100;
    // The intro is queued once and the start waits for it; the team is
    // reported chosen with the kind's request number (kind 1: 0).
    EXPECT_FALSE(fematch_flow(m, front_, 1, {-1.0, 0.0}));
    EXPECT_EQ(m.challenge_number, 7u);
    EXPECT_EQ(m.team_chosen, 0u);
    m.team_chosen.reset();  // taken by the host
    ASSERT_EQ(m.cutscenes.size(), 1u);
    EXPECT_EQ(m.cutscenes[0].name, "chpass");
    m.cutscenes.pop_front();
    // Plays the host's part: it takes the cutscene from the queue and reports it as running, which
    // keeps the challenge in Ready on the next tick.
    m.cutscene_playing = true;
    EXPECT_FALSE(fematch_flow(m, front_, 2, {-1.0, 0.0}));
    m.cutscene_playing = false;
    EXPECT_EQ(m.challenge->state, kro_sim::ChallengeState::Ready);
    EXPECT_FALSE(m.team_chosen) << "reported once";

    // A button held through the countdown keeps the input at zero until
    // it is let go.
    pad.pad.buttons = 1u << kro_game::element::ACTION;
    std::uint64_t tick = 3;
    // With the queue empty and nothing playing, this tick leaves Ready, and the input is blocked
    // from here on.
    EXPECT_TRUE(fematch_flow(m, front_, tick++, {-1.0, 0.0}));
    EXPECT_NE(m.challenge->state, kro_sim::ChallengeState::Ready);
    EXPECT_TRUE(m.input_blocked);
    // The limit of 400 ends the loop if the countdown never does; the check after it then fails.
    while (m.challenge->state == kro_sim::ChallengeState::Countdown && tick < 400)
        ASSERT_TRUE(fematch_flow(m, front_, tick++, {-1.0, 0.0}));
    ASSERT_EQ(m.challenge->state, kro_sim::ChallengeState::Running);
    // Running alone does not lift the block: the button is still down from the countdown, so the
    // action must not reach the match.
    EXPECT_TRUE(fematch_flow(m, front_, tick++, {-1.0, 0.0}));
    EXPECT_TRUE(m.input_blocked);
    EXPECT_FALSE(m.input->action_held);
    pad.pad.buttons = 0;
    EXPECT_TRUE(fematch_flow(m, front_, tick++, {-1.0, 0.0}));
    EXPECT_FALSE(m.input_blocked);
    // A fresh press after the release is passed on.
    pad.pad.buttons = 1u << kro_game::element::ACTION;
    EXPECT_TRUE(fematch_flow(m, front_, tick++, {-1.0, 0.0}));
    EXPECT_TRUE(m.input->action_held);

    // Timed out: the world runs on without input; the result comes 72 ticks later.
    m.challenge->state = kro_sim::ChallengeState::Failed;
    // 240 ticks at 24 a second are 10 seconds.
    m.challenge->tick = 240;
    // The challenge has already run for some ticks, so the counters are fixed here to make the
    // pass time exact: 40.0, which is 30 above the elapsed time.
    m.challenge->greens = 2;
    m.challenge->yellows = 0;
    m.challenge->misses = 0;
    m.challenge->target_misses = 1;
    m.challenge->slow_goals = 0;
    const std::uint64_t end = tick;
    // Covers end to end + 71. Unlike an ordinary finished match, which returns false while it
    // waits, a finished challenge keeps returning true.
    for (; tick < end + 72; ++tick) {
        EXPECT_TRUE(fematch_flow(m, front_, tick, {-1.0, 0.0}));
        EXPECT_FALSE(m.input.has_value());
    }
    EXPECT_EQ(m.end_tick, end);
    EXPECT_EQ(front_.wakes, 0);
    const std::size_t before = lines_.size();
    EXPECT_TRUE(fematch_flow(m, front_, tick++, {-1.0, 0.0}));
    EXPECT_EQ(front_.wakes, 1);
    const float elapsed = m.challenge->elapsed_secs();
    ASSERT_EQ(lines_.size(), before + 2);
    EXPECT_EQ(lines_[before], fmt::format("morvd: TimedOut in 10.00 s ({} passes)", m.challenge->count));
    EXPECT_EQ(lines_[before + 1], "challenge end: Challenge_Time Some(10.0) CurrentChallengeNum Some(7) PassTime Some(40.0)");
    // Times are stored as the bits of a float in a 32-bit global, not as a rounded number.
    EXPECT_EQ(front_.get("Challenge_Time"), std::bit_cast<std::uint32_t>(elapsed));
    EXPECT_EQ(front_.globals[points], std::bit_cast<std::uint32_t>(40.0f));
    EXPECT_EQ(kro_records::read_match_history_file(dir_ / "matches.ron").size(), 1u);
    // One more tick must not deliver the result again.
    EXPECT_TRUE(fematch_flow(m, front_, tick++, {-1.0, 0.0}));
    EXPECT_EQ(front_.wakes, 1);
}

// The match's port over a session of the synthetic front end.
TEST(FeMatchSession, PortReadsAndWritesTheSessionsGlobals) {
    const kro_testkit::TempDir tmp("kro-fematch-session");
    const fs::path& root = tmp.path;
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end()) kro_testkit::write_bytes(root / path, bytes);
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data.has_value());
    auto session = kro_frontend::open_session(*data, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(session.has_value()) << session.error();
    // After two updates the session has a current screen and dFE_Visits reads 1, which the checks
    // below need.
    for (int i = 0; i < 2; ++i) session->screens.update(session->front_end, session->vm);

    kro_game::fematch::SessionPort port(*session);
    EXPECT_EQ(kro_game::fematch::global(port, "dFE_Visits"), 1u);
    EXPECT_FALSE(kro_game::fematch::global(port, "NoSuchGlobal"));
    port.set_global(name_hash("dFE_Visits"), 41);
    EXPECT_EQ(port.global(name_hash("dFE_Visits")), 41u);
    // A write to an unknown name is dropped and creates nothing, the same rule that FakeFront
    // follows.
    port.set_global(name_hash("NoSuchGlobal"), 1);
    EXPECT_FALSE(port.global(name_hash("NoSuchGlobal")));
    EXPECT_EQ(port.current_screen(), session->screens.current);
    EXPECT_TRUE(port.current_screen().has_value());
    EXPECT_FALSE(port.paused());
    // The pause state is a flag on the port itself, which its owner sets.
    port.paused_flag = true;
    EXPECT_TRUE(port.paused());
    EXPECT_EQ(port.key_bindings()->size(), session->front_end.key_bindings.codes.size());
    EXPECT_EQ(port.load_set(12345), nullptr);
    port.wake_screen();
}

TEST(FeGoalBreak, StatesAfterAGoal) {
    kro_sim::World w = kro_sim::World::create(kro_sim::Console::create(), 1);
    GoalBreak b;
    const std::uint64_t goal[] = {0, 3};
    w.push_event(static_cast<std::uint8_t>(EventKind::Goal), 0, 0, goal);
    EXPECT_FALSE(b.update(w, false));
    EXPECT_EQ(b.state, 1u);
    // State 1 lasts 18 updates after the one that saw the goal: 17 here stay in it, and the next
    // moves on to state 2.
    for (int i = 0; i < 17; ++i) EXPECT_FALSE(b.update(w, false));
    EXPECT_EQ(b.state, 1u);
    EXPECT_FALSE(b.update(w, false));
    EXPECT_EQ(b.state, 2u);
    EXPECT_FALSE(b.update(w, false));  // no kick-off yet
    const std::uint64_t kick[] = {1};
    w.push_event(static_cast<std::uint8_t>(EventKind::KickOff), 0, 0, kick);
    // The kick-off is remembered although the cutscenes hold the break back, so it need not be
    // sent again.
    EXPECT_FALSE(b.update(w, true));  // cutscenes still busy
    EXPECT_TRUE(b.kick_off_seen);
    // True is returned on the step from state 2 to 3, not while waiting before it or during the 12
    // updates that follow.
    EXPECT_TRUE(b.update(w, false));
    EXPECT_EQ(b.state, 3u);
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(b.update(w, false));
    EXPECT_EQ(b.state, 0u);

    // A goal by a special move goes straight to state 2.
    const std::uint64_t special[] = {0, 1, 3};
    w.push_event(static_cast<std::uint8_t>(EventKind::SpecialMove), 1, 0, special);
    w.push_event(static_cast<std::uint8_t>(EventKind::Goal), 0, 0, goal);
    b.update(w, false);
    EXPECT_EQ(b.state, 2u);
}

TEST(FeMatchFade, GoalBreakAndChallengeEnd) {
    FeMatch m;
    EXPECT_EQ(m.fade(), 0.0f);
    m.goal_break.state = 1;
    // State 1 fades in over its 18 updates: 9 / 18 = 0.5.
    m.goal_break.count = 9;
    EXPECT_EQ(m.fade(), 0.5f);
    m.goal_break.state = 3;
    // State 3 fades back out over its 12 updates: 1 - 3 / 12 = 0.75.
    m.goal_break.count = 3;
    EXPECT_EQ(m.fade(), 0.75f);
    // With the goal break idle, the fade comes from the ended challenge.
    m.goal_break.state = 0;
    m.challenge = kro_sim::Challenge::create(1);
    m.challenge->state = kro_sim::ChallengeState::Failed;
    m.end_tick = 100;
    // 60 ticks after the end the fade is half done, 12 ticks before the results are due.
    m.last_tick = 160;
    EXPECT_EQ(m.fade(), 0.5f);
    // A last tick before the end tick must give no fade; 90 - 100 would wrap to a huge number in
    // unsigned arithmetic.
    m.last_tick = 90;
    EXPECT_EQ(m.fade(), 0.0f);
}

}  // namespace
