// The commentary: the event gate, the values of the line choosing, the
// speech events triggered from world events, the fixed line sets, opening
// and speaking on the offline mixer.
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "kro_audio/mixer.hpp"
#include "kro_game/sound/commentary.hpp"
#include "kro_sim/event_fields.hpp"
#include "speech_fixture.hpp"

namespace kro_game_test {
namespace {

using kro_game::Commentary;
using kro_game::CommentaryMatch;
using kro_game::LoadedBank;
using kro_game::SpeechEngine;

// Each clip carries its own index as its number and `end` equals the clip count, so `bank(1, 8)`
// holds clips 0 to 7 and ends at 8. The first member of each clip stays empty, because these tests
// check which line is chosen, not its sound.
LoadedBank bank(std::uint16_t id, std::size_t clips) {
    LoadedBank b;
    b.id = id;
    b.name = "b.hdr";
    for (std::size_t i = 0; i < clips; ++i) b.clips.push_back({{}, static_cast<std::uint16_t>(i)});
    b.end = static_cast<std::uint16_t>(clips);
    return b;
}

// Builds a commentary without any files: one made-up bank with id 1 and the given events. Teams 6
// and 8 are fixed here, and later expectations depend on them: `team_bits` turns them into 32 and
// 128 in the intro parameters, and a mentioned player of team 1 is stored under 8. The match
// number goes to both the match and the speech engine.
Commentary commentary(std::uint32_t stadium, std::uint32_t match_number,
                      std::vector<kro_formats::SpeechEvent> events = {}) {
    CommentaryMatch m;
    m.stadium = stadium;
    m.match_number = match_number;
    m.team_a = 6;
    m.team_b = 8;
    return Commentary(m, SpeechEngine(std::move(events), {bank(1, 8)}, match_number));
}

// Each row is one sequence fed to a single commentary, so the expected answer depends on the steps
// before it. An empty `want` means refused; otherwise it is the exact value returned on admission.
// Event 0, for example, gives 2 at stadium 3 but 0 at stadiums 1 and 11, and event 43 passes for
// match numbers 1 and 3 but not for 0 and 2.
TEST(CommentaryGate, AdmitsByTheLastEventTheSeekerGameStadiumAndMatch) {
    struct Step {
        std::uint16_t event;
        std::optional<std::uint8_t> want;
    };
    struct Case {
        std::uint32_t stadium;
        std::uint32_t match_number;
        bool seeker_game;
        std::vector<Step> steps;
    };
    // A default-constructed optional is empty, so `no` in the table stands for a refusal and
    // differs from an admitted 0.
    const std::optional<std::uint8_t> no;
    const Case cases[] = {
        {3, 1, false, {{16, no}, {20, no}, {40, no}, {14, 0}}},
        {3, 1, false, {{30, 0}, {30, no}, {14, 0}, {14, no}}},
        {3, 1, false, {{4, 0}, {14, no}, {15, 0}, {14, no}, {30, no}}},
        {3, 1, false, {{0, 2}, {40, no}, {16, 0}, {20, 2}}},
        {1, 1, false, {{0, 0}, {16, 0}, {20, 0}}},
        {11, 1, false, {{0, 0}}},
        {3, 1, false, {{39, 0}, {40, 0}, {43, 0}, {44, 0}, {1000, 0}}},
        {3, 3, false, {{43, 0}}},
        {3, 0, false, {{43, no}}},
        {3, 2, false, {{43, no}}},
        {3, 1, false, {{31, 0}, {0, no}, {31, no}, {13, no}}},
        {3, 1, true, {{0, no}, {13, 0}, {31, no}, {21, 0}, {31, 0}, {21, no}}},
        {3, 1, true, {{22, 0}, {31, no}, {44, no}, {5, no}}},
    };
    for (const auto& c : cases) {
        // A new commentary per row keeps the last event of one sequence from deciding the next
        // one.
        auto com = commentary(c.stadium, c.match_number);
        com.seeker_game_started = c.seeker_game;
        std::optional<std::uint16_t> last;
        for (const auto& s : c.steps) {
            EXPECT_EQ(com.admit_event(s.event), s.want) << "stadium " << c.stadium << " event " << s.event;
            // `last` mirrors the rule under test: it moves only on an expected admission. In the
            // second row the second 30 is refused, so `last_event` must still be 30 when 14
            // arrives.
            if (s.want) last = s.event;
            EXPECT_EQ(com.last_event, last);  // a refusal leaves the last event
        }
    }
}

TEST(CommentaryValues, PassDirectionsGoalSituationsAndBits) {
    // The limit is inclusive: a squared length of exactly 484 still gives 2, and 484.01 gives 1.
    // Sideways passes of the same length give 8 or 4 depending on the sign of the second
    // coordinate.
    EXPECT_EQ(kro_game::pass_direction(22.0, 0.0, 1.0, 0.0), 2u);  // straight ahead, |d|^2 = 484
    EXPECT_EQ(kro_game::pass_direction(std::sqrt(484.01), 0.0, 1.0, 0.0), 1u);
    EXPECT_EQ(kro_game::pass_direction(0.0, 10.0, 1.0, 0.0), 8u);
    EXPECT_EQ(kro_game::pass_direction(0.0, -10.0, 1.0, 0.0), 4u);
    EXPECT_EQ(kro_game::pass_direction(0.0, 10.0, 0.0, 0.0), 2u);  // no velocity: s = 0

    // `before` holds both scores ahead of the goal, `a` and `b` the scores after it, and `team`
    // the side that scored. From 20-30 to 30-30 the goal levels the match and gives 4; from 20-40
    // to 30-40 the scorer is still behind and gets 2. The rows for team 1 mirror two of team 0, so
    // the result must follow the scorer and not the first column.
    struct Goal {
        std::size_t team;
        std::pair<std::int32_t, std::int32_t> before;
        std::int32_t a, b;
        std::uint32_t want;
    };
    for (const Goal& g : {Goal{0, {0, 0}, 10, 0, 1}, Goal{0, {20, 30}, 30, 30, 4}, Goal{0, {20, 40}, 30, 40, 2},
                          Goal{0, {30, 0}, 40, 0, 16}, Goal{0, {50, 0}, 60, 0, 8}, Goal{0, {40, 0}, 50, 0, 0},
                          Goal{1, {0, 30}, 0, 40, 16}, Goal{1, {0, 0}, 0, 10, 1}})
        EXPECT_EQ(kro_game::goal_situation(g.team, g.before, g.a, g.b), g.want) << g.a << "-" << g.b;

    // A lead of 50 is five tens and gives 16, or 1 << 4; a lead of 100 gives 512, or 1 << 9,
    // whichever side holds it. A lead of 110 and one of 15, which is no multiple of ten, both give
    // 0.
    EXPECT_EQ(kro_game::lead_bits(50, 0), 16u);
    EXPECT_EQ(kro_game::lead_bits(110, 0), 0u);
    EXPECT_EQ(kro_game::lead_bits(0, 100), 512u);
    EXPECT_EQ(kro_game::lead_bits(15, 0), 0u);
    // The order is not a plain shift: five goals give 32, which is 1 << 5, while six give 1 and
    // none gives 0.
    EXPECT_EQ(kro_game::goal_count_bits(6), 1u);
    EXPECT_EQ(kro_game::goal_count_bits(5), 32u);
    EXPECT_EQ(kro_game::goal_count_bits(0), 0u);
    // Entries 2 and 3 are swapped against a plain shift (4, then 2). From 4 to 13 the value is 1
    // << (i - 1), so team 6 gives 32; both 0 and 14 give no bit.
    const std::uint32_t bits[] = {0, 1, 4, 2, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 0};
    for (std::uint32_t i = 0; i < 15; ++i) EXPECT_EQ(kro_game::team_bits(i), bits[i]) << i;
}

TEST(CommentaryMatch, StadiumsTeamsAndBankPairs) {
    // A name that is not in the table gives index 0 instead of failing.
    EXPECT_EQ(kro_game::stadium_index("TKQ_Win"), 1u);
    EXPECT_EQ(kro_game::stadium_index("england"), 3u);
    EXPECT_EQ(kro_game::stadium_index("svault"), 11u);
    EXPECT_EQ(kro_game::stadium_index("moon"), 0u);
    // With a null crowd script the match is still created and its crowd text stays empty.
    const auto m = CommentaryMatch::create({"England", "nordic"}, "Spain", nullptr, 0, 0x100);
    EXPECT_EQ(m.team_a, 6u);
    EXPECT_EQ(m.team_b, 11u);
    EXPECT_EQ(m.stadium, 2u);
    EXPECT_EQ(m.human, 0x100);
    EXPECT_FALSE(m.crowd_text);

    // The crowd text changes only the second bank at stadium 3. Stadium 11 has a pair of its own
    // that takes precedence: the text is still "vogleur" when it is checked.
    CommentaryMatch c;
    c.stadium = 3;
    EXPECT_EQ(kro_game::bank_pair(c), (std::array<std::string, 2>{"RW", "WV"}));
    c.crowd_text = "JEUNE";
    EXPECT_EQ(kro_game::bank_pair(c), (std::array<std::string, 2>{"RW", "QY"}));
    c.crowd_text = "vogleur";
    EXPECT_EQ(kro_game::bank_pair(c), (std::array<std::string, 2>{"RW", "ZT"}));
    c.stadium = 11;
    EXPECT_EQ(kro_game::bank_pair(c), (std::array<std::string, 2>{"MK", "DN"}));

    const auto crowd = kro_game::ccs::parse_crowd_script(
        "ccs.addccscharacteritem CG1 jeune 0\r\n"
        "ccs.addccsrefereeitem REF CG1\r\n"
        "ccs.addccscmatchitem E FRA * * REF CG1 CG1 \"\" \"\"\r\n");
    // The rule in the script has stars in its last two places, so it matches although ENG is asked
    // for there. Its FRA then has to come through as the crowd code, even though the match is
    // played in England.
    const auto rule = crowd.matches("E", "FRA", "ENG", "ENG");
    ASSERT_TRUE(rule);
    const auto with_crowd = CommentaryMatch::create({"france", "england"}, "england", &crowd, rule, 0);
    EXPECT_EQ(with_crowd.crowd_code, 1u);  // FRA
}

// Players 0-6 team 0 (keeper, chasers 1-3, beaters 4-5, seeker 6), 7-13 team 1.
kro_sim::World world() {
    kro_sim::World w{};
    for (std::size_t i = 0; i < 14; ++i) {
        kro_sim::Player p;
        p.team = i / 7;
        const std::size_t r = i % 7;
        p.role = r == 0 ? kro_sim::Role::Keeper : r <= 3 ? kro_sim::Role::Chaser : r <= 5 ? kro_sim::Role::Beater
                                                                                           : kro_sim::Role::Seeker;
        w.players.push_back(p);
    }
    // These indices must agree with the roles given above. Player 9 is 7 * 1 + 2, so it has role
    // index 2 and is the second entry in team 1's chasers.
    for (std::size_t t = 0; t < 2; ++t) {
        w.teams[t].keeper = 7 * t;
        w.teams[t].chasers = {7 * t + 1, 7 * t + 2, 7 * t + 3};
        w.teams[t].beaters = {7 * t + 4, 7 * t + 5};
        w.teams[t].seeker = 7 * t + 6;
    }
    return w;
}

// Appends and never clears, because `choose_line` remembers how many events it has seen and
// handles only those added since. Values left out of the braces are zero, so `{2}` means 2, 0, 0,
// 0.
void push(kro_sim::World& w, kro_sim::EventKind kind, std::array<std::uint64_t, 4> values, std::uint8_t sub = 0) {
    kro_sim::Event e;
    e.kind = static_cast<std::uint8_t>(kind);
    e.sub = sub;
    e.values = values;
    w.events.push_back(e);
}

// Every event immediate, so choose_line returns what it triggers.
std::vector<kro_formats::SpeechEvent> immediate_events() {
    std::vector<kro_formats::SpeechEvent> out;
    // The flag 0x20 makes an event immediate; with 0 it would wait in the queue for `take_line`,
    // and the returned list would stay empty.
    for (std::uint16_t n = 0; n < 50; ++n) out.push_back(ev(n, 5, 0x20, 9, {var({seg(1)})}));
    return out;
}

std::vector<std::uint16_t> numbers(const std::vector<kro_game::SpeechLine>& lines) {
    std::vector<std::uint16_t> out;
    for (const auto& l : lines) out.push_back(l.number);
    return out;
}

TEST(ChooseLine, FirstChaserOnTheBallSaysKickOffOnly) {
    auto c = commentary(3, 1, immediate_events());
    auto w = world();
    push(w, kro_sim::EventKind::Catch, {2});
    // Only event 8 may come back: the first possession must not trigger the "on the ball" line as
    // well.
    EXPECT_EQ(numbers(kro_game::choose_line(c, w)), (std::vector<std::uint16_t>{8}));
    EXPECT_TRUE(c.kick_off_said);
    EXPECT_EQ(c.possession_team, 0u);
    // The same team again: "on the ball" (event 44) when its 1 in 2 passes.
    int said = 0;
    for (int i = 0; i < 40; ++i) {
        push(w, kro_sim::EventKind::Catch, {3});
        const auto n = numbers(kro_game::choose_line(c, w));
        if (!n.empty()) {
            EXPECT_EQ(n, (std::vector<std::uint16_t>{44}));
            ++said;
        }
    }
    // About 20 of the 40 catches should speak. The wide bounds only rule out a line that is said
    // nearly always or hardly ever, so they do not depend on an exact random sequence.
    EXPECT_GT(said, 5);
    EXPECT_LT(said, 35);
}

TEST(ChooseLine, TeamMovesNeedTheKindFlag) {
    auto c = commentary(3, 1, immediate_events());
    auto w = world();
    push(w, kro_sim::EventKind::SpecialMove, {0, 2, 0});
    push(w, kro_sim::EventKind::TeamMove, {1, 9, 0});
    EXPECT_TRUE(kro_game::choose_line(c, w).empty());
    c.match.kind_flag = 1;
    // The move has to be pushed again, since the first call already counted the earlier one as
    // seen even though it said nothing.
    push(w, kro_sim::EventKind::TeamMove, {1, 9, 0});
    const auto lines = kro_game::choose_line(c, w);
    EXPECT_EQ(numbers(lines), (std::vector<std::uint16_t>{35}));
    // Player 9 is team 1's second chaser.
    EXPECT_EQ(c.mentioned.entries[c.mentioned.pos], (kro_game::NamePair{8, 2}));
}

// Five events have been seen when a list of one arrives. The shorter list marks a new world, so
// the count drops to 1 and the catch already in it is skipped. The next catch is new and still
// gets the kick-off line, because none has been said.
TEST(ChooseLine, ANewShorterEventListReplaysNothing) {
    auto c = commentary(3, 1, immediate_events());
    auto w = world();
    for (int i = 0; i < 5; ++i) push(w, kro_sim::EventKind::Dodge, {1});
    kro_game::choose_line(c, w);
    EXPECT_EQ(c.events_seen, 5u);
    auto fresh = world();
    push(fresh, kro_sim::EventKind::Catch, {2});
    EXPECT_TRUE(kro_game::choose_line(c, fresh).empty());
    EXPECT_EQ(c.events_seen, 1u);
    push(fresh, kro_sim::EventKind::Catch, {2});
    EXPECT_EQ(numbers(kro_game::choose_line(c, fresh)), (std::vector<std::uint16_t>{8}));
}

TEST(ChooseLine, GoalsCountTheScorerAndSaySituationAndLead) {
    auto c = commentary(3, 1, immediate_events());
    auto w = world();
    push(w, kro_sim::EventKind::Shot, {0, 3, 0, 0});
    // The score is set by hand because pushing a goal event does not change the world, and
    // `last_scores` is expected to pick up 10-0 from it.
    w.teams[0].score = 10;
    push(w, kro_sim::EventKind::Goal, {0, 0});
    const auto n = numbers(kro_game::choose_line(c, w));
    // Searches for event 4 instead of comparing the whole list, because other lines may come along
    // with the goal. Player 3 is team 0's third chaser, hence the count in `goals[0][2]`.
    EXPECT_NE(std::find(n.begin(), n.end(), 4), n.end());
    EXPECT_EQ(c.goals[0][2], 1u);
    EXPECT_EQ(c.last_shooter[0], 3u);
    EXPECT_EQ(c.last_scores, (std::pair<std::int32_t, std::int32_t>{10, 0}));
}

TEST(ChooseLine, SeekerGameLeavesOnlySeekerLinesAndTheOutroAfterTheCatch) {
    // Queued events: the gate decides at take time.
    std::vector<kro_formats::SpeechEvent> evs;
    // Event 31 gets the lower priority 1 so that, when it is queued together with 22, the other
    // line is taken first.
    for (std::uint16_t n = 0; n < 40; ++n) evs.push_back(ev(n, n == 31 ? 1 : 5, 0, 9, {var({seg(1)})}));
    auto c = commentary(3, 1, evs);
    auto w = world();
    push(w, kro_sim::EventKind::Shot, {0, 2, 0, 0});
    push(w, kro_sim::EventKind::SeekerGameStart, {});
    for (int i = 0; i < 8; ++i) kro_game::choose_line(c, w);  // 1 in 2 for the shot line
    c.trigger(5, {});
    EXPECT_TRUE(c.seeker_game_started);
    auto first = c.take_line();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, 13);  // the shot lines were thrown away or dropped
    EXPECT_FALSE(c.take_line());

    // From here the queue has to follow the gate's order: 31 is refused after 22, admitted after
    // 21, and once it has been taken even 13 is refused.
    c.trigger(31, {});
    c.trigger(22, {});
    EXPECT_EQ(c.take_line()->number, 22);
    c.trigger(31, {});
    EXPECT_FALSE(c.take_line());  // not after 22
    c.trigger(21, {});
    EXPECT_EQ(c.take_line()->number, 21);
    c.trigger(31, {});
    EXPECT_EQ(c.take_line()->number, 31);
    c.trigger(13, {});
    EXPECT_FALSE(c.take_line());  // nothing after the outro
}

TEST(ChooseLine, IntroAndOutroLines) {
    // Queued intro: 0 first (highest), 16 only after 0, 20 only after 16.
    std::vector<kro_formats::SpeechEvent> evs{ev(0, 30, 0, 4, {var({seg(1)})}), ev(16, 20, 0, 2, {var({seg(1)})}),
                                              ev(20, 10, 0, 1, {var({seg(1)})}), ev(31, 5, 0x20, 6, {var({seg(1)})})};
    auto c = commentary(3, 1, evs);
    // The intro events are queued, not immediate, so nothing is returned and the lines have to be
    // looked up in the engine's slots.
    EXPECT_TRUE(kro_game::intro_lines(c).empty());
    // England (stadium bit 4), teams 6 and 8, the national voices (code 4).
    EXPECT_EQ(c.engine.slots[0]->params, (std::vector<std::uint32_t>{0, 4, 32, 128, 0}));
    // The parameters are the event number, the voice code and the stadium bit. Both of the latter
    // are 4 here; the school case below, with 8 and 1, shows which is which.
    EXPECT_EQ(c.engine.slots[1]->params, (std::vector<std::uint32_t>{16, 4, 4}));
    EXPECT_EQ(c.engine.slots[2]->params, (std::vector<std::uint32_t>{20, 0}));
    std::vector<std::uint16_t> taken;
    while (auto l = c.take_line()) taken.push_back(l->number);
    EXPECT_EQ(taken, (std::vector<std::uint16_t>{0, 16, 20}));

    // The outro of a computer-side winner names the loser.
    EXPECT_FALSE(kro_game::outro_line(c, 20, 20, false));
    EXPECT_TRUE(kro_game::outro_line(c, 30, 10, false));
    c.match.human = 0x100;  // team B is played by a person
    EXPECT_TRUE(kro_game::outro_line(c, 10, 30, true));

    // At the school the stadium line is left out and the voice code is 8.
    auto school = commentary(1, 1, evs);
    kro_game::intro_lines(school);
    EXPECT_EQ(school.engine.slots[0]->params, (std::vector<std::uint32_t>{0, 1, 32, 128, 8}));
    EXPECT_EQ(school.engine.slots[1]->params, (std::vector<std::uint32_t>{16, 8, 1}));
    EXPECT_EQ(school.engine.slots[2]->params, (std::vector<std::uint32_t>{20, 0}));
    auto own = commentary(11, 1, evs);
    kro_game::intro_lines(own);
    // At stadium 11 event 20 is not triggered at all, so the third slot stays empty.
    EXPECT_FALSE(own.engine.slots[2]);
}

TEST(ChooseLine, CutsceneNamesSelectTheirLines) {
    std::vector<kro_formats::SpeechEvent> evs{ev(0, 30, 0x20, 4, {var({seg(1)})}), ev(21, 5, 0x20, 4, {var({seg(1)})}),
                                              ev(31, 5, 0x20, 6, {var({seg(1)})})};
    auto c = commentary(3, 1, evs);
    auto w = world();
    // Cutscene names match in any letter case: "intintv1" and "WINTKQ" both find their lines. All
    // events here are immediate, so the returned list shows directly what a name selected.
    EXPECT_EQ(numbers(kro_game::cutscene_lines(c, "intintv1", w)), (std::vector<std::uint16_t>{0}));
    EXPECT_TRUE(kro_game::cutscene_lines(c, "OutroSch", w).empty());  // a draw has no outro
    w.teams[1].score = 30;
    EXPECT_EQ(numbers(kro_game::cutscene_lines(c, "OutroSch", w)), (std::vector<std::uint16_t>{31}));
    EXPECT_EQ(numbers(kro_game::cutscene_lines(c, "WINTKQ", w)), (std::vector<std::uint16_t>{31}));
    EXPECT_TRUE(kro_game::cutscene_lines(c, "INTINTV3", w).empty());
    EXPECT_TRUE(kro_game::cutscene_speech_lines(c, "ON_AUDIO_SPEECH_LDO01CATCHGQM", w).empty());  // no catch
    // The catch line needs a catching team that is not behind. At 0-30 a catch by team 1 gives
    // event 21, while one by team 0 gives nothing.
    c.catch_team = 1;
    // The five characters after the prefix do not matter: "xxxxx" works as well as "LDO01", and
    // the rest of the name selects the line.
    EXPECT_EQ(numbers(kro_game::cutscene_speech_lines(c, "ON_AUDIO_SPEECH_xxxxxcatchgqm", w)),
              (std::vector<std::uint16_t>{21}));
    c.catch_team = 0;
    EXPECT_TRUE(kro_game::cutscene_speech_lines(c, "ON_AUDIO_SPEECH_LDO01CATCHGQM", w).empty());  // behind
    EXPECT_EQ(numbers(kro_game::cutscene_speech_lines(c, "ON_AUDIO_SPEECH_LDO01INTROV3", w)),
              (std::vector<std::uint16_t>{0}));
    // This name ends inside those five characters, so there is no rest to look up and the result
    // must be empty.
    EXPECT_TRUE(kro_game::cutscene_speech_lines(c, "ON_AUDIO_SPEECH_LDO", w).empty());
}

struct SpokenData {
    // The member order matters: `make` writes files through `d` before `data` is opened from it,
    // and `lib` is opened from `data`. Members are initialised in the order of declaration, so
    // moving one would use another before it exists.
    SpeechData d;
    kro_assets::GameData data;
    kro_audio::SoundLibrary lib;

    static kro_assets::GameData make(SpeechData& d) {
        d.write_bank_store();
        TestBank lines;
        lines.frames = {400, 400, 400};
        TestBank names;
        names.dir = "WV";
        names.stem = "names";
        names.id = 2;
        d.write_banks({lines, names});
        // Events 2 and 3 have equal priority and are queued, so only their age can decide between
        // them. Event 1 alone is immediate.
        d.write_events("Audio/SpchCmn/Game/Events.evt",
                       {ev(1, 5, 0x20, 0, {var({seg(1)})}), ev(2, 5, 0, 0, {var({seg(1)})}),
                        ev(3, 5, 0, 0, {var({seg(2)})})});
        return d.open();
    }
    SpokenData() : data(make(d)), lib(*kro_audio::SoundLibrary::open(data)) {}
};

TEST(Commentary, OpensWithItsBankLineAndSpeaksOneLineAtATime) {
    SpokenData s;
    CommentaryMatch m;
    m.stadium = 3;
    m.match_number = 1;
    // The variable must be set before `create`, which is where the opening line is written, and it
    // is removed afterwards so that it does not leak into other tests.
    setenv("KRO_AUDIO_LOG", "", 1);
    testing::internal::CaptureStderr();
    auto c = Commentary::create(s.data, s.lib, m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "commentary: RW and WV, 2 banks\n");
    unsetenv("KRO_AUDIO_LOG");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->log);  // an empty value still counts
    c->log = false;

    const auto mixer = kro_audio::make_shared_mixer(44100);
    c->trigger(2, {});
    c->trigger(3, {});
    // An empty list means there is no immediate line, so `speak` takes the next one from the
    // queue.
    c->speak({}, s.lib, s.data, mixer);
    ASSERT_TRUE(c->voice);
    // Keeps a copy of the voice, since `c->voice` is replaced when the next line starts.
    const auto first = *c->voice;
    // The newer line (3) was taken; the older one went with it.
    EXPECT_EQ(c->engine.last_event, 3);
    EXPECT_TRUE(std::none_of(c->engine.slots.begin(), c->engine.slots.end(), [](const auto& x) { return x.has_value(); }));
    // While it plays the queue waits.
    c->trigger(2, {});
    c->speak({}, s.lib, s.data, mixer);
    EXPECT_EQ(c->voice, first);
    EXPECT_TRUE(c->engine.slots[0]);

    // An immediate line cuts the one that plays.
    const auto now = c->trigger(1, {});
    ASSERT_TRUE(now);
    c->speak({*now}, s.lib, s.data, mixer);
    ASSERT_TRUE(c->voice);
    {
        // The mixer is shared, so its state is read under its lock. The inner block releases that
        // lock before `stop` is called on the same mixer.
        std::lock_guard lock(mixer->lock);
        EXPECT_FALSE(mixer->mixer.is_playing(first));
        EXPECT_TRUE(mixer->mixer.is_playing(*c->voice));
    }
    c->stop(mixer);
    EXPECT_FALSE(c->voice);
    std::lock_guard lock(mixer->lock);
    EXPECT_EQ(mixer->mixer.voice_count(), 0u);
}

TEST(Commentary, NoEventsFileNoCommentary) {
    SpeechData d;
    d.write_bank_store();
    const auto data = d.open();
    auto lib = kro_audio::SoundLibrary::open(data);
    // The sound library opens normally here, so the empty result below comes from the commentary
    // itself.
    ASSERT_TRUE(lib);
    EXPECT_FALSE(Commentary::create(data, *lib, CommentaryMatch{}));
}

}  // namespace
}  // namespace kro_game_test
