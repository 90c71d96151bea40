/*
 * Feeds short match description texts to matchdesc::parse, which splits them into named blocks of
 * key and value pairs, and to matchdesc::read_all, which takes the match type, players and balls
 * from such blocks. The tests pin down two levels of strictness: a line that does not fit the
 * block structure fails with its line number, while a number that cannot be read just leaves its
 * field empty or 0. Texts go in through bytes_of, and error_of reduces a parse result to one
 * string so that good and bad inputs fit one table.
 */
#include "kro_formats/matchdesc.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kro_formats;

Bytes bytes_of(std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

std::string error_of(std::string_view text) {
    auto r = matchdesc::parse(bytes_of(text));
    return r ? std::string("ok") : r.error().to_string();
}

TEST(MatchDesc, EmptyFileGivesDefaults) {
    const auto d = matchdesc::read_all(bytes_of(""));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, MatchDescription{});
    EXPECT_EQ(d->match_type, "Skyvault");
    EXPECT_FALSE(d->match_subtype);
}

TEST(MatchDesc, MatchTypeAndSubtype) {
    struct Case {
        std::string_view subtype_line;
        std::optional<std::uint32_t> subtype;
    };
    // The value starts after the first equals sign, so "= =3" yields "=3", which is no number.
    // 4294967295 is the largest 32-bit value, and one more gives no subtype instead of wrapping to
    // 0.
    const Case cases[] = {
        {"matchsubtype = +3", 3},
        {"MatchSubType=3", 3},
        {"matchsubtype = 4294967295", 4294967295u},
        {"matchsubtype = 4294967296", std::nullopt},
        {"matchsubtype = -3", std::nullopt},
        {"matchsubtype = 3x", std::nullopt},
        {"matchsubtype = =3", std::nullopt},
        {"matchsubtype = +", std::nullopt},
        {"matchsubtype = -", std::nullopt},
        {"matchsubtype =", std::nullopt},
        {"matchsubtype = 3 4", std::nullopt},
        {"other = 3", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text =
            fmt::format("<MATCH_DESCRIPTION>\n{{\nmatchtype = Challenge\n{}\n}}\n", c.subtype_line);
        const auto d = matchdesc::read_all(bytes_of(text));
        // An unreadable subtype must not fail the whole read.
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(d->match_type, "Challenge") << c.subtype_line;
        EXPECT_EQ(d->match_subtype, c.subtype) << c.subtype_line;
    }
    EXPECT_TRUE(matchdesc::is_challenge("Challenge"));
    EXPECT_TRUE(matchdesc::is_challenge("CHALLENGE"));
    EXPECT_FALSE(matchdesc::is_challenge("challenges"));
    EXPECT_FALSE(matchdesc::is_challenge("Skyvault"));
}

TEST(MatchDesc, OnlyTheFirstDescriptionBlockAndFirstKeyCount) {
    const auto d = matchdesc::read_all(bytes_of(
        "< match_description >\n{\nMATCHTYPE = Race\nmatchtype = Other\n}\n"
        "<MATCH_DESCRIPTION>\n{\nmatchtype = Challenge\nmatchsubtype = 2\n}\n"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->match_type, "Race");
    EXPECT_FALSE(d->match_subtype);  // the second block is ignored
}

TEST(MatchDesc, PlayersAndBalls) {
    // Team 7 wins over the later 9, 256 does not fit and gives 0, and "+1" reads as 1. A ball
    // without a type still adds an empty string, so the list keeps its length.
    const auto d = matchdesc::read_all(bytes_of(
        "<Player>\n{\ntype = eKeeper\nsubtypeindex = 2\nteam = 7\nTeam = 9\n}\n"
        "<PLAYER>\n{\nteam = 256\nsubtypeindex = x\n}\n"
        "<player>\n{\nteam = +1\n}\n"
        "<  ball  >\n{\ntype = ePellock\n}\n"
        "<ball>\n{\nsize = 3\n}\n"
        "<>\n{\ntype = ignored\n}\n"));
    ASSERT_TRUE(d) << d.error().to_string();
    ASSERT_EQ(d->players.size(), 3u);
    EXPECT_EQ(d->players[0], (DescPlayer{"eKeeper", 2, 7}));
    EXPECT_EQ(d->players[1], (DescPlayer{"", std::nullopt, 0}));
    EXPECT_EQ(d->players[2].team, 1);
    EXPECT_EQ(d->balls, (std::vector<std::string>{"ePellock", ""}));
}

TEST(MatchDesc, BlocksKeepNamesAndEntries) {
    // A header may lack a body, before another header as with a or at the end of the text, and
    // gives a block without entries. A line with a lone equals sign is a pair of empty strings.
    const auto blocks = matchdesc::parse(bytes_of(
        "  < ball >  \r\n\r\n{\r\n k = v = w \r\n =\r\n}\r\n<a>\n<b>\n{\n}\n<\xE9>\n"));
    ASSERT_TRUE(blocks) << blocks.error().to_string();
    ASSERT_EQ(blocks->size(), 4u);
    EXPECT_EQ((*blocks)[0], (DescBlock{"ball", {{"k", "v = w"}, {"", ""}}}));
    EXPECT_EQ((*blocks)[1], (DescBlock{"a", {}}));
    EXPECT_EQ((*blocks)[2], (DescBlock{"b", {}}));
    EXPECT_EQ((*blocks)[3].name, "\xC3\xA9");  // Latin-1 e acute
}

TEST(MatchDesc, ParseErrors) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Errors quote the line with its spaces but without its line ending. A carriage return counts
    // as part of the ending when a newline follows, so the last "bad\r" keeps it. Blank lines are
    // counted too.
    const Case cases[] = {
        {"<a>\n{\n}\n{\n", "matchdesc line 4: {"},
        {"key = value\n", "matchdesc line 1: key = value"},
        {"\n\n  key = value  \r\n", "matchdesc line 3:   key = value  "},
        {"<a>\n{\nk = v\n", "matchdesc: unterminated block"},
        {"<a>\n{\n<b>\n}\n", "matchdesc line 3: <b>"},
        {"<a>\n{\n{\n", "matchdesc line 3: {"},
        {"}\n", "matchdesc line 1: }"},
        {"{\n", "matchdesc line 1: {"},
        {"<a>\n{\nnot a pair\n}\n", "matchdesc line 3: not a pair"},
        {"<a>\r\n{\r\nbad\r\n}\r\n", "matchdesc line 3: bad"},
        {"<a>\n{\n}\nbad\r", "matchdesc line 4: bad\r"},
        {"<a\n", "matchdesc line 1: <a"},
        {"<a>\n{\n}\n", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

}  // namespace
