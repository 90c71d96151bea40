/*
 * Checks how text definition files become records: named blocks with key and value entries,
 * texture groups made of stages, and console lines. Two helpers run the parser on a literal and
 * unwrap the block or group alternative of its result, so the tests compare plain vectors. The
 * block cases show a lenient reader that drops or absorbs broken input, while the group cases show
 * a strict one that answers with an error text. Since a lost block raises no error, the block
 * tests check counts as well as contents.
 */
#include "kro_formats/text_defs.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace kro_formats;
using One = TextValue::One;
using List = TextValue::List;

Bytes bytes_of(std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// ASSERT_TRUE can't be used here because it returns void. A failed parse is recorded by
// EXPECT_TRUE and gives an empty list, so callers assert the size before they index.
std::vector<TextBlock> blocks_of(std::string_view file, TextKind kind = TextKind::Pot) {
    auto defs = text_defs::parse(kind, bytes_of(file));
    EXPECT_TRUE(defs);
    if (!defs) return {};
    return std::get<TextDefs::Blocks>(defs->value).blocks;
}

// Passes the parser's error on as a value, since the error tests need its text.
std::expected<std::vector<TextureGroup>, std::string> groups_of(std::string_view file) {
    auto defs = text_defs::parse(TextKind::Gro, bytes_of(file));
    if (!defs) return std::unexpected(defs.error());
    return std::get<TextDefs::Groups>(defs->value).groups;
}

TEST(TextKind, FromExtension) {
    EXPECT_EQ(TextKind::from_extension("gro"), TextKind(TextKind::Gro));
    EXPECT_EQ(TextKind::from_extension("trl"), TextKind(TextKind::Trl));
    EXPECT_EQ(TextKind::from_extension("GRO"), std::nullopt);
    EXPECT_EQ(TextKind::from_extension("txt"), std::nullopt);
}

TEST(TextDefs, BlockEntriesAndValues) {
    const auto blocks = blocks_of(
        "<Material name=\"Sky\">{\n texture = sky.tga\n}\n"
        "junk between\n"
        "< effect\tNAME = \"Two words\" >\n{\n"
        "colour = 255, 128 ,64\n"
        "title = \"a b\"\n"
        "empty =\n"
        "Speed = 3 = 4\n"
        "= 5\n"
        "plain line  \n"
        "  \n"
        "q = \"\" x\n"
        "odd = \"abc\n"
        "}\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (TextBlock{"MATERIAL", "Sky", {{"texture", {One{"sky.tga"}}}}, {}}));
    const TextBlock& b = blocks[1];
    EXPECT_EQ(b.kind, "EFFECT");
    EXPECT_EQ(b.name, "Two words");
    // Keys are lower-cased and the first '=' splits the line, so a later one is a word of the
    // value. One word or quoted text gives One, several or none give a List. An unclosed quote
    // runs to the end of its line.
    const std::vector<TextEntry> want{
        {"colour", {List{{"255", "128", "64"}}}},
        {"title", {One{"a b"}}},
        {"empty", {List{}}},
        {"speed", {List{{"3", "=", "4"}}}},
        {"q", {List{{"", "x"}}}},
        {"odd", {One{"abc"}}},
    };
    EXPECT_EQ(b.entries, want);
    // A line without a key or without '=' is kept here as trimmed text, and the blank line is
    // dropped.
    EXPECT_EQ(b.lines, (std::vector<std::string>{"= 5", "plain line"}));
    // A name may span lines.
    const auto spanning = blocks_of("<a name=\"two\nlines\">{}");
    ASSERT_EQ(spanning.size(), 1u);
    EXPECT_EQ(spanning[0].name, "two\nlines");
}

TEST(TextDefs, CommentsAndLostBlocks) {
    // The comment inside the quoted name cuts it: that block is lost.
    const auto blocks = blocks_of(
        "<a name=\"x#y\">{ k = 1 }\n"
        "<b name=\"ok\">{ k = 2 // two\n # whole line\n}\n"
        "<c name=\"open\">{ k = 3\n"
        "<d name=\"next\">{ k = 4 }\n"
        "<e name=\"never\">{ k = 5\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].name, "ok");
    EXPECT_EQ(blocks[0].entries, (std::vector<TextEntry>{{"k", {One{"2"}}}}));
    // The missing brace runs on into the next block, whose header becomes body text.
    EXPECT_EQ(blocks[1].name, "open");
    // The body of "open" ends at the first closing brace, the one meant for "next". The header
    // line is then split at its first '=', which makes "<d name" a key. The last block finds no
    // closing brace and is lost.
    EXPECT_EQ(blocks[1].entries, (std::vector<TextEntry>{{"k", {One{"3"}}}, {"<d name", {List{{"next", ">{", "k", "=", "4"}}}}}));
}

TEST(TextDefs, LineEndsGiveSameRecords) {
    const auto lf = blocks_of("<m name=\"n\">{\na = 1\nb = 2\n}\n");
    EXPECT_EQ(blocks_of("<m name=\"n\">{\r\na = 1\r\nb = 2\r\n}\r\n"), lf);
    EXPECT_EQ(blocks_of("<m name=\"n\">{\ra = 1\rb = 2\r}\r"), lf);
    // Without this check the comparisons above would also hold if all three forms gave no blocks.
    ASSERT_EQ(lf.size(), 1u);
    EXPECT_EQ(lf[0].entries.size(), 2u);
}

TEST(TextDefs, Latin1BytesFollowUnicodeClasses) {
    // 0xA0 and 0x85 are white space, 0xE9 and 0xDF word characters; 0x1F is
    // no pattern white space but is trimmed and breaks no line.
    const auto blocks = blocks_of("<\xA0pi\xE8""ce\xDF\x85name=\"N\xE9\">{\x85k\xC9y = v\xA0w\x1F}");
    // Case mapping goes through Unicode and ends in UTF-8: 0xDF becomes "SS" in the kind, and 0xC9
    // in the key becomes the two bytes of its small letter.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].kind, "PI\xC3\x88""CESS");
    EXPECT_EQ(blocks[0].name, "N\xC3\xA9");
    EXPECT_EQ(blocks[0].entries, (std::vector<TextEntry>{{"k\xC3\xA9y", {List{{"v", "w"}}}}}));
    // 0x1C breaks a body line; 0xD7 is no word character.
    EXPECT_TRUE(blocks_of("<a\xD7 name=\"n\">{k=1}").empty());
    const auto split = blocks_of("<a name=\"n\">{x = 1\x1Cy = 2}");
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].entries.size(), 2u);
}

TEST(TextDefs, EmptyOrCommentOnlyFiles) {
    for (std::string_view file : {"", "# only\n// comments\n"}) {
        EXPECT_TRUE(blocks_of(file).empty());
        auto groups = groups_of(file);
        ASSERT_TRUE(groups);
        EXPECT_TRUE(groups->empty());
    }
}

TEST(TextDefs, ConsoleKindReadsConsoleLines) {
    auto defs = text_defs::parse(TextKind::Cli, bytes_of("Passing.Speed   1.5 2.0\r\n# note\r\nflag\r\n"));
    ASSERT_TRUE(defs);
    // Unlike block keys, a console name keeps its case. The value is the rest of the line with its
    // inner spaces, and a name alone has no value rather than an empty one.
    const auto& lines = std::get<TextDefs::ConsoleLines>(defs->value).lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "Passing.Speed");
    EXPECT_EQ(lines[0].value, "1.5 2.0");
    EXPECT_EQ(lines[1].value, std::nullopt);
    // Any kind but console lines and groups reads blocks.
    defs = text_defs::parse(TextKind(std::uint8_t{9}), bytes_of("<a name=\"b\">{c=d}"));
    ASSERT_TRUE(defs);
    EXPECT_EQ(std::get<TextDefs::Blocks>(defs->value).blocks.size(), 1u);
}

TEST(TextDefs, TextureGroups) {
    auto groups = groups_of(
        "sky { map sky.tga }\n"
        "flag {\n  {\n    map a\n\tblend   add\n  }\n  tcmod scroll 1 0 // moving\n}\n"
        "empty { {} }\n"
        "bare {}\n"
        "sky { map other }\n");
    ASSERT_TRUE(groups) << groups.error();
    // Loose lines of a group form a stage of their own, so "flag" has two. "empty" holds one stage
    // without lines and "bare" has no stage. A repeated name gives a second group, not a merge.
    const std::vector<TextureGroup> want{
        {"sky", {{"map sky.tga"}}},
        {"flag", {{"map a", "blend   add"}, {"tcmod scroll 1 0"}}},
        {"empty", {{}}},
        {"bare", {}},
        {"sky", {{"map other"}}},
    };
    EXPECT_EQ(*groups, want);
}

TEST(TextDefs, TextureGroupErrors) {
    struct Case {
        std::string_view file;
        std::string error;
    };
    // Tokens are braces and the trimmed text between them, so "b c" is one token. In "a { } b c"
    // it has index 3, after the name and two braces. The message quotes the tokens from there on,
    // with quotes and backslashes escaped.
    const Case cases[] = {
        {"{ map a }", "expected 'name {' at token 0: [\"{\", \"map a\", \"}\"]"},
        {"a { } b c", "expected 'name {' at token 3: [\"b c\"]"},
        {"x { }\nsay\"hi\\ }", "expected 'name {' at token 3: [\"say\\\"hi\\\\\", \"}\"]"},
        {"lonely", "expected 'name {' at token 0: [\"lonely\"]"},
        {"g { map a", "unterminated .gro block"},
        {"g {", "unterminated .gro block"},
        {"g { { map a", "unterminated .gro block"},
        {"g { { map a { } } }", "nested block in stage of g"},
    };
    for (const auto& c : cases) {
        auto groups = groups_of(c.file);
        ASSERT_FALSE(groups) << c.file;
        EXPECT_EQ(groups.error(), c.error) << c.file;
    }
}

TEST(TextDefs, PatternsAreSharedAcrossThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so no slot moves while they run. Each thread writes only its
    // own slot, and the counts are read after the joins, so no lock is needed.
    std::vector<std::size_t> counts(4);
    for (std::size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&counts, t] {
            auto g = groups_of("a { map x }\nb { map y }");
            counts[t] = g ? g->size() : 0;
        });
    for (auto& t : threads) t.join();
    for (auto c : counts) EXPECT_EQ(c, 2u);
}

}  // namespace
