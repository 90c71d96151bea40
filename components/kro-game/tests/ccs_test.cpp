// Crowd rules: the script's tables, the match-item checks, the questions
// asked of them, and the team and stadium codes.
#include <set>

#include <gtest/gtest.h>

#include "kro_game/sound/ccs.hpp"
#include "program.hpp"

namespace kro_game::ccs {
namespace {

// The script is read top to bottom, and a match item is checked against what was read before it.
// ClearAllTables drops the two rows above it, though it is written in another case. Of the five
// match items after it three stay: the second goal row repeats the first but for case, and the GER
// row names LATE one line before LATE is added.
TEST(CrowdScript, ReadsTheTablesWithTheirChecks) {
    const Crowd c = parse_crowd_script(
        "ccs.addccsitem OLD old.wav\n"
        "ccs.addccscmatchitem goal * * ENG\n"
        "CCS.ClearAllTables\n"
        "// a comment line\n"
        "ccs.addccsitem CHEER \"big cheer.wav\" third # trailing comment\n"
        "ccs.addccscharacteritem CG1 NA x\n"
        "ccs.addccscharacteritem CG2 fan_b x\n"
        "ccs.addccsrefereeitem REF TK2\n"
        "ccs.unknown a b c\n"
        "ccs.addccscmatchitem save * * * REF TK1 tk2 CG2 \"\" \"\" \"\" CHEER\n"
        "ccs.addccscmatchitem GOAL eng * eng\n"
        "ccs.addccscmatchitem goal ENG * ENG\n"                                      // a case duplicate
        "ccs.addccscmatchitem goal GER * * \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" LATE\n"  // LATE comes later
        "ccs.addccsitem LATE late.wav\n"
        "ccs.addccscmatchitem kick \"open\n");
    ASSERT_EQ(c.items.size(), 2u);
    EXPECT_EQ(c.items[0], (CrowdItem{"CHEER", "big cheer.wav", "third"}));
    EXPECT_EQ(c.items[1], (CrowdItem{"LATE", "late.wav", ""}));
    EXPECT_EQ(c.referee_items, (std::vector<RefereeItem>{{"REF", "TK2"}}));
    ASSERT_EQ(c.match_items.size(), 3u);
    EXPECT_EQ(c.match_items[0][0], "save");
    // Counting from 0, the event is column 0, the cast columns are 4 to 8 and the item names start
    // at column 9. Fields quoted as empty hold their places, which puts CHEER in column 11.
    EXPECT_EQ(c.match_items[0][11], "CHEER");
    EXPECT_EQ(c.match_items[1][1], "eng");
    EXPECT_EQ(c.match_items[2][0], "kick");
    EXPECT_EQ(c.match_items[2][1], "open");  // an unclosed quote takes the rest of the line
    EXPECT_EQ(c.match_items[2][18], "");

    // The answer is an index into match_items. The codes are compared in order with columns 1 to
    // 3, without case, and * takes anything: GOAL eng * eng passes ENG, GER, eng but not FRA, GER,
    // ENG.
    EXPECT_EQ(c.matches("GOAL", "ENG", "GER", "eng"), std::optional<std::size_t>(1));
    EXPECT_EQ(c.matches("save", "x", "y", "z"), std::optional<std::size_t>(0));
    EXPECT_EQ(c.matches("goal", "FRA", "GER", "ENG"), std::nullopt);

    // TK1 reads CG1 (NA: none); TK2 reads CG2.
    const auto slots = c.group_of(c.match_items[0]);
    // Slot 0 goes the longest way: column 4 holds REF, the referee table turns it into TK2, TK2
    // reads CG2, and CG2 gives fan_b. Slot 4 has no value because column 8 is empty.
    EXPECT_EQ(slots[0], std::optional<std::string>("fan_b"));
    EXPECT_EQ(slots[1], std::nullopt);
    EXPECT_EQ(slots[2], std::optional<std::string>("fan_b"));
    EXPECT_EQ(slots[3], std::optional<std::string>("fan_b"));
    EXPECT_EQ(slots[4], std::nullopt);
    EXPECT_EQ(slots[6], std::nullopt);
    EXPECT_EQ(c.resolve_character("tk1"), std::nullopt);
    EXPECT_EQ(c.item_value("cheer"), std::optional<std::string>("big cheer.wav"));
    EXPECT_EQ(c.item_value("nothing"), std::nullopt);
}

TEST(CrowdScript, EveryItemNameNeedsAnItem) {
    // Here f and x fall in item columns 9 and 10, and no item has those names, so the row is
    // dropped. Cast columns are not held to this: the next test keeps a rule that casts NOBODY.
    EXPECT_TRUE(parse_crowd_script("ccs.addccscmatchitem goal * * * a b c d e f x\n").match_items.empty());
    EXPECT_EQ(parse_crowd_script("ccs.addccscmatchitem goal * * *\n").match_items.size(), 1u);
}

// The casts over the rules are what group_of gives rule by rule, for the
// rules of the events asked about, each cast once.
TEST(CrowdScript, CastsAreGroupOfEveryRuleOfTheEvents) {
    // The * rule casts fan_a first because OTHER goes through TK1 to CG1. The E rule has just one
    // name, in the third place, since NOBODY is in no table. The W rule reaches the cast of H
    // through other names.
    const Crowd c = parse_crowd_script(
        "ccs.addccscharacteritem CG1 fan_a x\n"
        "ccs.addccscharacteritem cg1 fan_late x\n"  // a later item of the same name is not read
        "ccs.addccscharacteritem CG2 NA x\n"
        "ccs.addccscharacteritem CG3 fan_c x\n"
        "ccs.addccscharacteritem BIG ref_big x\n"
        "ccs.addccsrefereeitem REF BIG\n"
        "ccs.addccsrefereeitem ref CG3\n"  // as above
        "ccs.addccsrefereeitem OTHER TK1\n"
        "ccs.addccscmatchitem H * * * REF TK1 TK2 CG3 CG1\n"
        "ccs.addccscmatchitem * ENG * * OTHER CG3 \"\" \"\" \"\"\n"
        "ccs.addccscmatchitem E FRA * * NOBODY NOBODY CG1\n"
        "ccs.addccscmatchitem W GER * * REF CG1 NA CG3 CG1\n"  // the first rule's cast again
        "ccs.addccscmatchitem T * * * REF BIG BIG BIG BIG\n");  // not an event asked about
    ASSERT_EQ(c.match_items.size(), 5u);
    // Works the casts out a second way, keeping rule order and the first of equal casts, so casts
    // must agree in order as well as content. Team columns are not looked at: the ENG, FRA and GER
    // rules count whoever plays.
    const auto expected = [&](std::string_view events) {
        std::vector<CastPlaces> casts;
        for (const MatchItem& m : c.match_items) {
            const bool passes = m[0] == "*" || (m[0].size() == 1 && events.find(m[0][0]) != std::string_view::npos);
            if (!passes) continue;
            const auto slots = c.group_of(m);
            CastPlaces cast;
            std::copy(slots.begin(), slots.begin() + 5, cast.begin());
            if (std::find(casts.begin(), casts.end(), cast) == casts.end()) casts.push_back(cast);
        }
        return casts;
    };
    const Casts all = c.casts("HEWQP", 64);
    EXPECT_FALSE(all.cut);
    EXPECT_EQ(all.casts, expected("HEWQP"));
    // Four rules pass for these letters, but H and W share a cast, which leaves three.
    ASSERT_EQ(all.casts.size(), 3u);
    EXPECT_EQ(all.casts[0], (CastPlaces{"ref_big", "fan_a", std::nullopt, "fan_c", "fan_a"}));
    EXPECT_EQ(all.casts[1], (CastPlaces{"fan_a", "fan_c", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(all.casts[2], (CastPlaces{std::nullopt, std::nullopt, "fan_a", std::nullopt, std::nullopt}));
    EXPECT_EQ(c.casts("T", 64).casts, expected("T"));
    // A rule of every event counts for any.
    EXPECT_EQ(c.casts("Z", 64).casts, expected("Z"));
    // Past the casts asked for: cut, none past it kept.
    const Casts two = c.casts("HEWQP", 2);
    EXPECT_TRUE(two.cut);
    EXPECT_EQ(two.casts, std::vector<CastPlaces>(all.casts.begin(), all.casts.begin() + 2));
}

TEST(CrowdSetup, ReadsTheGameDataScript) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_text(tmp.path / "other.txt", "");
    auto bare = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(crowd_setup(*bare).has_value());
    // The byte ff is never valid in UTF-8, so it is read as the replacement character, whose bytes
    // are ef bf bd. The carriage return before each line feed must not stay on the value d.
    kro_game_test::write_text(tmp.path / "root/CCSCLI/CSCrowd.cli",
                              "ccs.addccsitem A\xff b\r\nccs.addccsitem C d\r\n");
    // Opened afresh, so the result does not hang on whether a GameData already open would see the
    // new file.
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data.has_value());
    const auto crowd = crowd_setup(*data);
    ASSERT_TRUE(crowd.has_value());
    ASSERT_EQ(crowd->items.size(), 2u);
    EXPECT_EQ(crowd->items[0].name, "A\xef\xbf\xbd");
    EXPECT_EQ(crowd->items[1], (CrowdItem{"C", "d", ""}));
}

TEST(CrowdPick, DrawsOnlyForTwoOrMoreNames) {
    MatchItem item{};
    item[9] = "ONE";
    item[13] = "A";
    item[14] = "B";
    std::uint32_t state = 7;
    // With one name or none there is nothing to draw and the state must not move: an extra step
    // would shift every later draw made from it.
    EXPECT_EQ(pick_match_item(item, 0, state), std::optional<std::string>("ONE"));
    EXPECT_EQ(state, 7u);
    EXPECT_EQ(pick_match_item(item, 1, state), std::nullopt);
    EXPECT_EQ(state, 7u);
    for (std::uint32_t seed : {0u, 1u, 7u, 12345u, 0xffffffffu}) {
        state = seed;
        // The step in 32-bit unsigned arithmetic, which wraps. For seed 7 next is 7 * 214013 +
        // 2531011 = 4029102, the draw is its bits 16 to 30, which is 61, and 2 * 61 / 32767 is 0,
        // so A is picked. B starts at a draw of 16384.
        const std::uint32_t next = seed * 214013u + 2531011u;
        const std::uint32_t draw = (next >> 16) & 0x7fff;
        const auto pick = pick_match_item(item, 3, state);
        EXPECT_EQ(state, next);
        EXPECT_EQ(pick, std::optional<std::string>(2 * draw / 32767 == 0 ? "A" : "B")) << seed;
    }
    EXPECT_EQ(pick_match_item(item, 5, state), std::nullopt);
}

TEST(CrowdPick, TeamAlternative) {
    MatchItem item{};
    item[17] = "HOME";
    // ENG does not fall back to column 17 when column 18 is empty; it gets no name. The code is
    // compared with its case, so eng counts as another team and takes column 17.
    EXPECT_EQ(pick_team_alternative(item, "ENG"), std::nullopt);
    EXPECT_EQ(pick_team_alternative(item, "GER"), std::optional<std::string>("HOME"));
    EXPECT_EQ(pick_team_alternative(item, "eng"), std::optional<std::string>("HOME"));
    item[18] = "AWAY";
    EXPECT_EQ(pick_team_alternative(item, "OYN"), std::optional<std::string>("AWAY"));
}

TEST(Codes, FolderNamesToCodes) {
    struct Case {
        std::string_view folder;
        std::string_view stadium;
        std::optional<std::string> team;
    };
    // Each folder goes through both functions, which fail differently: an unknown stadium is XXX,
    // an unknown team has no value. A folder can have one code without the other, as tkq_sum and
    // Vorne do, and the whole name must match, so englandx has neither.
    const Case cases[] = {
        {"england", "ENG", "ENG"}, {"ENGLAND", "ENG", "ENG"},   {"englandx", "XXX", std::nullopt},
        {"", "XXX", std::nullopt}, {"tkq_sum", "TKS", std::nullopt}, {"TKQ_WIN", "TKW", std::nullopt},
        {"Vorne", "XXX", "VNR"},  {"baskle", "XXX", "BSQ"},    {"olvaneclo", "XXX", "OLV"},
        {"\xc3\xa9ngland", "XXX", std::nullopt},  // only A to Z fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stadium_code(c.folder), c.stadium) << c.folder;
        EXPECT_EQ(team_code(c.folder), c.team) << c.folder;
    }
}

}  // namespace
}  // namespace kro_game::ccs
