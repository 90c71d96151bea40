/*
 * Checks the reading of script text into blocks, each with a kind, a name and an ordered list of
 * key and value pairs. Literals go through parse as raw bytes, and the tests compare the resulting
 * blocks, including what is dropped when a block or an entry line is malformed.
 */
#include "kro_formats/cs_script.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kro_formats;
using Entries = std::vector<std::pair<std::string, std::string>>;

CsScript parse(std::string_view s) {
    return CsScript::parse(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(CsScript, BlocksKindsNamesAndLookups) {
    const CsScript s = parse(
        "intro text\n<Actor NAME = \"Hero One\">\n{\n  anim_name = run\n  MODEL_NAME = hero.fpm\n}\n"
        "between\r\n< camera\tNAME=\"cam\" >{FADE_OUT_SECS = 1.5\r\n}");
    ASSERT_EQ(s.blocks.size(), 2u);
    EXPECT_EQ(s.blocks[0].kind, "ACTOR");
    EXPECT_EQ(s.blocks[0].name, "Hero One");
    EXPECT_EQ(s.blocks[0].entries, (Entries{{"ANIM_NAME", "run"}, {"MODEL_NAME", "hero.fpm"}}));
    EXPECT_EQ(s.blocks[0].get("ANIM_NAME"), "run");
    // Keys are stored in capitals and get compares exactly, so a caller must ask in capitals.
    EXPECT_FALSE(s.blocks[0].get("anim_name"));
    EXPECT_EQ(s.blocks[1].kind, "CAMERA");
    EXPECT_EQ(s.blocks[1].get("FADE_OUT_SECS"), "1.5");
}

TEST(CsScript, EntryLines) {
    struct Case {
        std::string_view line;
        std::optional<std::pair<std::string, std::string>> entry;
    };
    using P = std::pair<std::string, std::string>;
    // A missing entry means the line is ignored. "KEY =" is ignored but "KEY = " gives an empty
    // value, so the space after the sign matters.
    const Case cases[] = {
        {"KEY = \"a b\"", P{"KEY", "a b"}},
        {"KEY = a, b", P{"KEY", "a, b"}},
        {"KEY = \"a\" b \"c\"", P{"KEY", "a\" b \"c"}},
        {"KEY = \"\"x\"\"", P{"KEY", "x"}},
        {"KEY =", std::nullopt},
        {"KEY = ", P{"KEY", ""}},
        {"  key=v  ", P{"KEY", "v"}},
        {"MY KEY = 1", std::nullopt},
        {"MY.KEY = 1", std::nullopt},
        {"= 1", std::nullopt},
        {"stra\xDF" "e = 1", P{"STRASSE", "1"}},
        {"\xFF\xB5\xE9k = 1", P{"\xC5\xB8\xCE\x9C\xC3\x89K", "1"}},  // y diaeresis, micro sign: beyond Latin-1
        {"KEY = a // b", P{"KEY", "a // b"}},
        {"KEY = a # b", P{"KEY", "a"}},
        {"KEY = a\xA0", P{"KEY", "a"}},        // U+00A0 is white space
        {"KEY = a\x1F", P{"KEY", "a\x1F"}},    // U+001F is not, here
        {"KEY = \xE9t\xE9", P{"KEY", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        // Doubled braces are how fmt writes a single one, so each line stands alone between the
        // braces of a block named b.
        const CsScript s = parse(fmt::format("<B NAME=\"b\">{{\n{}\n}}", c.line));
        ASSERT_EQ(s.blocks.size(), 1u) << c.line;
        const Entries expected = c.entry ? Entries{*c.entry} : Entries{};
        EXPECT_EQ(s.blocks[0].entries, expected) << c.line;
    }
}

TEST(CsScript, RepeatedKeyKeepsItsPlace) {
    // The third line's key is the first one again once in capitals, so its value 2 replaces 1
    // while the pair stays ahead of X.
    const CsScript s = parse("<B NAME=\"b\">{\nFADE_OUT_SECS = 1\nX = 0\nfade_out_secs = 2\n}");
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.blocks[0].entries, (Entries{{"FADE_OUT_SECS", "2"}, {"X", "0"}}));
}

TEST(CsScript, MalformedBlocks) {
    // NAME in small letters: no block.
    EXPECT_TRUE(parse("<B name=\"b\">{\nK = v\n}").blocks.empty());
    // A number sign in the quoted name cuts the block.
    EXPECT_TRUE(parse("<B NAME=\"a#b\">{\nK = v\n}").blocks.empty());
    // A missing closing brace runs on to the next one; the second block is lost.
    const CsScript s = parse("<A NAME=\"a\">{\nK = 1\n<B NAME=\"b\">{\nL = 2\n}\n<C NAME=\"c\">{\nM = 3\n");
    // Block a ends at the brace after L = 2, and the line that opens b gives no entry. Block c has
    // no brace after it and gives no block.
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.blocks[0].name, "a");
    EXPECT_EQ(s.blocks[0].entries, (Entries{{"K", "1"}, {"L", "2"}}));
    EXPECT_TRUE(parse("").blocks.empty());
}

}  // namespace
