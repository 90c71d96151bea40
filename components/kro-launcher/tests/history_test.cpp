/*
 * Checks how the launcher reads matches.ron, which has one match on each line, and the rules file
 * kept beside a save. Reading is forgiving: a line that doesn't read is skipped, and a missing or
 * unusable file gives an empty result, not an error. It is also bounded, since only the last
 * MATCH_TAIL bytes count and overlong fields drop their match. The tests write numbered lines with
 * match_line and recognise what came back by the first score.
 */
#include "kro_launcher/files/history.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The number goes into both the seconds and the first score, so score[0] tells which line a match
// came from: 7 gives "18-05-07" and (7,0).
std::string match_line(int n, std::string_view rules = "[]") {
    return fmt::format(R"((when:"2025-03-14 18-05-{:02}",stadium:"england",teams:("england","france"),score:({},0),kind:"morvd",rules:{}))",
                       n, n, rules);
}

TEST(LoadMatches, NewestFirstWithinTheLimit) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 12; ++i) text += match_line(i) + "\n";
    write_file(dir.path() / "matches.ron", text);
    const auto ten = load_matches(dir.path() / "matches.ron", 10);
    ASSERT_EQ(ten.size(), 10U);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ten[i].score[0], 12 - i);
    const auto one = load_matches(dir.path() / "matches.ron", 1);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(one[0].score[0], 12);
    EXPECT_TRUE(load_matches(dir.path() / "matches.ron", 0).empty());
    EXPECT_TRUE(load_matches(dir.path() / "none.ron", 5).empty());
}

TEST(LoadMatches, LinesThatDoNotReadAreSkipped) {
    TempDir dir;
    const std::string lacking_rules =
        R"((when:"x",stadium:"s",teams:("a","b"),score:(1,2),kind:"k"))";
    const std::string text = match_line(1) + "\r\n\n" + match_line(2, R"([("pitch","1.0")])") + " trailing\n" +
                             match_line(3) + "\r\n" + match_line(4) + "\n" + lacking_rules + "\n" + match_line(5);
    write_file(dir.path() / "matches.ron", text);
    const auto all = load_matches(dir.path() / "matches.ron", 10);
    ASSERT_EQ(all.size(), 4U);
    EXPECT_EQ(all[0].score[0], 5);  // no final line feed
    EXPECT_EQ(all[1].score[0], 4);
    EXPECT_EQ(all[2].score[0], 3);  // CRLF
    EXPECT_EQ(all[3].score[0], 1);
    EXPECT_EQ(all[0].teams[1], "france");
}

TEST(LoadMatches, AFileThatIsNotUtf8IsEmpty) {
    TempDir dir;
    write_file(dir.path() / "matches.ron", match_line(1) + "\n\xff\xfe\n" + match_line(2) + "\n");
    // Unlike a line that doesn't parse, bytes that can't be UTF-8 spoil the whole file: the good
    // lines before and after them are lost too.
    EXPECT_TRUE(load_matches(dir.path() / "matches.ron", 10).empty());
}

TEST(LoadMatches, OnlyTheFilesEndIsReadAndAbsurdFieldsAreDropped) {
    TempDir dir;
    const fs::path file = dir.path() / "matches.ron";
    // Old matches well past the tail, then one line that crosses its start,
    // then the newest three, one of them with a kind past the cap.
    std::string text;
    while (text.size() < MATCH_TAIL + 200'000) text += match_line(1) + "\n";
    const std::string newest = match_line(7) + "\n" +
                               fmt::format(R"((when:"2025",stadium:"s",teams:("a","b"),score:(8,0),kind:"{}",rules:[]))",
                                           std::string(MAX_MATCH_TEXT + 1, 'k')) +
                               "\n" + match_line(9) + "\n";
    const std::string crossing =
        fmt::format(R"((when:"2025",stadium:"s",teams:("a","b"),score:(6,0),kind:"{}",rules:[]))", std::string(200, 'c'));
    text += crossing + "\n";
    // Places the start of the tail inside the crossing line. The newest lines and the filler take
    // up MATCH_TAIL less half of that line, so the last MATCH_TAIL bytes begin about halfway
    // through it. The remaining half is no match, and its score of 6 must not appear.
    const std::size_t filler = MATCH_TAIL - newest.size() - crossing.size() / 2;
    write_file(file, text + std::string(filler, '\n') + newest);
    const auto read = load_matches(file, 100);
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read[0].score[0], 9);
    EXPECT_EQ(read[1].score[0], 7);  // the capped one and everything before the tail are left out

    // A 20 MB field: the line is dropped, not drawn, and not all read.
    const std::string huge =
        fmt::format(R"((when:"{}",stadium:"s",teams:("a","b"),score:(3,0),kind:"k",rules:[]))", std::string(20 << 20, '2'));
    // Match 2 lies more than 20 MB before the end, outside the tail, and the tail itself holds
    // only a piece of the huge line, so nothing is left.
    write_file(file, match_line(2) + "\n" + huge + "\n");
    EXPECT_TRUE(load_matches(file, 10).empty());
    write_file(file, match_line(2) + "\n" + huge + "\n" + match_line(4) + "\n");
    const auto after = load_matches(file, 10);
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after[0].score[0], 4);
    // A match played with many Gameplay packs on is kept with all of them.
    for (const int count : {64, 65, 300}) {
        kro_records::Rules many;
        for (int i = 0; i < count; ++i) many.emplace_back(fmt::format("author{}.gameplay-tweak", i), "1.0");
        std::vector<std::string> pairs;
        for (const auto& [id, v] : many) pairs.push_back(fmt::format(R"(("{}","{}"))", id, v));
        const std::string rules = fmt::format("[{}]", fmt::join(pairs, ","));
        write_file(file, match_line(4) + "\n" + match_line(5, rules) + "\n");
        const auto read = load_matches(file, 10);
        ASSERT_EQ(read.size(), 2U) << count;
        EXPECT_EQ(read[0].score[0], 5) << count;
        EXPECT_EQ(read[0].rules, many) << count;
    }
    // Rule packs with ids as long as a pack's folder name may be, and longer
    // than any other text of a match.
    const std::string long_id = "author." + std::string(59, 'r');
    // "a." and 253 letters make 255 characters, the usual limit for one file name on Linux.
    const std::string longest_id = "a." + std::string(253, 'z');
    ASSERT_EQ(long_id.size(), 66U);
    write_file(file, match_line(6, fmt::format(R"([("{}","1.0.0"),("{}","2.0.0")])", long_id, longest_id)) + "\n" +
                         match_line(8, fmt::format(R"([("{}","1.0.0")])", std::string(MAX_RULE_TEXT + 1, 'x'))) + "\n");
    const auto kept = load_matches(file, 10);
    // One rule text a single character over MAX_RULE_TEXT drops the whole match, not just that
    // rule; otherwise match 8 would be shown with an incomplete list. Match 6 stays.
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].score[0], 6);
    EXPECT_EQ(kept[0].rules, (kro_records::Rules{{long_id, "1.0.0"}, {longest_id, "2.0.0"}}));
}

TEST(HistoryStamp, ChangesWithTheFileOnly) {
    TempDir dir;
    const fs::path file = dir.path() / "matches.ron";
    EXPECT_EQ(history_stamp(file), std::nullopt);
    EXPECT_EQ(history_stamp(dir.path()), std::nullopt);  // not a regular file
    write_file(file, match_line(1) + "\n");
    const auto first = history_stamp(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(history_stamp(file), first);
    // The new text is longer, so the change doesn't show in the write time alone, which could be
    // equal for two writes in quick succession.
    write_file(file, match_line(1) + "\n" + match_line(2) + "\n");
    EXPECT_NE(history_stamp(file), first);
}

TEST(SideFile, NameAndRules) {
    EXPECT_EQ(side_file_path("/s/G/G"), fs::path("/s/G/G.remaster.ron"));
    // The suffix is added to the full name. Replacing the extension would turn A.B into
    // A.remaster.ron, which a save named A would share.
    EXPECT_EQ(side_file_path("/s/A.B"), fs::path("/s/A.B.remaster.ron"));
    TempDir dir;
    const fs::path save = dir.path() / "G";
    // The last three texts fail as a whole: a second value after the first, a missing closing
    // bracket and a byte that isn't UTF-8. Each gives no rules at all, even though a rule could
    // have been picked out.
    struct Case {
        std::optional<std::string> text;  // none: no side file
        kro_records::Rules rules;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"(\r\n    rules: [\r\n        (\"pitch\", \"1.2.0\"),\r\n        (\"wind\", \"0.3.0\"),\r\n    ],\r\n)\r\n",
         {{"pitch", "1.2.0"}, {"wind", "0.3.0"}}},
        {"(rules: [])", {}},
        {"()", {}},
        {"(rules: [(\"a\", \"1\")]) (rules: [])", {}},
        {"(rules: [(\"a\", \"1\")]", {}},
        {"(rules: [(\"\xff\", \"1\")])", {}},
    };
    for (const Case& c : cases) {
        // Clears the file of the case before, so that a case without text really runs without one.
        // Removing an absent file is no error.
        fs::remove(side_file_path(save));
        if (c.text) write_file(side_file_path(save), *c.text);
        EXPECT_EQ(load_save_rules(save), c.rules) << c.text.value_or("(none)");
    }
}

}  // namespace
}  // namespace kro_launcher
