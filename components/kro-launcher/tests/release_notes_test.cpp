/*
 * Pins down how release note text becomes blocks and how inline markup is taken out of it. One
 * table compares release_notes_blocks with exact block lists, and a plain piece-by-piece stripper
 * is the reference that strip_inline_markup must match on generated strings. The remaining tests
 * put a time limit on very large inputs and check that notes beyond MAX_NOTE_BLOCKS end in one
 * paragraph counting the bytes left out.
 */
#include "kro_launcher/releases/release_notes.hpp"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

namespace kro_launcher {
namespace {

using B = NoteBlock;
using Blocks = std::vector<NoteBlock>;

TEST(ReleaseNotes, LinesBecomeBlocks) {
    // Two leading spaces make one bullet level, so four give level 2. A line without a mark of its
    // own joins the block before it with a space, even after a quote, while a blank line ends the
    // block.
    struct Case {
        const char* text;
        Blocks want;
    } cases[] = {
        {"", {}},
        {"\n  \n\t\n", {}},
        {"one\ntwo", {{B::Paragraph{"one two"}}}},
        {"one\n\ntwo\n", {{B::Paragraph{"one"}}, {B::Paragraph{"two"}}}},
        {"## Title\nplain", {{B::Heading{"Title"}}, {B::Paragraph{"plain"}}}},
        {"- item\n  more\n    * deep", {{B::Bullet{"item more", 0}}, {B::Bullet{"deep", 2}}}},
        {"> a\n>\n> b", {{B::Quote{"a"}}, {B::Quote{"b"}}}},
        {"> [!NOTE]\n> Read this.", {{B::Quote{"Read this."}}}},
        {"> [!NOTE]\n\nafter", {{B::Paragraph{"after"}}}},
        {"> [!NOTE]\n", {}},
        {"> quoted\nplain", {{B::Quote{"quoted plain"}}}},
        {"> # not a heading", {{B::Quote{"# not a heading"}}}},
        {"#- not a bullet", {{B::Heading{"- not a bullet"}}}},
        {"a **bold** `code`\r\nb", {{B::Paragraph{"a bold code b"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(release_notes_blocks(c.text), c.want) << c.text;
}

TEST(ReleaseNotes, InlineMarkupIsStrippedByPosition) {
    // The first "[" pairs with the first "](" after it, which belongs to "[d](e)". So the bracket
    // before b goes and the one before d stays.
    EXPECT_EQ(strip_inline_markup("a [b] c [d](e)"), "a b] c [d");
    EXPECT_EQ(strip_inline_markup("see [the notes](https://x/y) now"), "see the notes now");
    EXPECT_EQ(strip_inline_markup("[no target"), "[no target");
    // Pairs are taken from the left: each run of three stars loses two and keeps one.
    EXPECT_EQ(strip_inline_markup("***x***"), "*x*");
    std::string block;
    append_note_text(block, "**a**");
    append_note_text(block, "b");
    EXPECT_EQ(block, "a b");
}

// The markup taken out one piece at a time, each time from the start: what
// strip_inline_markup must give in one pass.
std::string stripped_one_at_a_time(std::string_view text) {
    std::string s(text);
    // All the double stars go before the backticks, so "*`*" ends as "**" and is not looked at
    // again.
    for (const std::string_view mark : {"**", "`"})
        for (std::size_t at = 0; (at = s.find(mark, at)) != std::string::npos;) s.erase(at, mark.size());
    for (;;) {
        const auto open = s.find('[');
        // A failed search hands its npos on to the next step, so the single test of close covers
        // all three.
        const auto target = open == std::string::npos ? open : s.find("](", open);
        const auto close = target == std::string::npos ? target : s.find(')', target);
        if (close == std::string::npos) return s;
        // The target goes first because it lies behind the bracket; erasing the bracket first
        // would shift target and close by one.
        s.erase(target, close - target + 1);
        s.erase(open, 1);
    }
}

TEST(ReleaseNotes, InlineMarkupIsStrippedInOnePassAsPieceByPiece) {
    // The fixed seed gives the same texts on each run, so a mismatch can be reproduced.
    std::uint32_t seed = 7;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (int i = 0, len = static_cast<int>(seed % 20); i < len; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after a short period, so the character is
            // picked from the upper half.
            text += "[]()*`x"[(seed >> 16) % 7];
        }
        ASSERT_EQ(strip_inline_markup(text), stripped_one_at_a_time(text)) << text;
    }
}

TEST(ReleaseNotes, AMegabyteOfMarkupIsStrippedInAFrame) {
    // Taken piece by piece, each of these moved the rest of the text once a
    // piece: seconds each frame the notes were drawn.
    std::string links, nested;
    for (int i = 0; i < 100000; ++i) links += "[a](b)";
    nested = std::string(100000, '[');
    // Each "[" finds a target, so nothing at all is left of this text.
    for (int i = 0; i < 100000; ++i) nested += "](x)";
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {std::string(1 << 20, '`'), ""},
        {std::string((1 << 20) + 1, '*'), "*"},
        {links, std::string(100000, 'a')},
        {nested, ""},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(strip_inline_markup(c.text), c.want) << c.text.substr(0, 12);
        // A bullet whose text strips to nothing still counts as a block. This call falls within
        // the same second as the one above.
        EXPECT_EQ(release_notes_blocks("- " + c.text), (Blocks{{B::Bullet{c.want, 0}}}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.text.substr(0, 12);
    }
}

TEST(ReleaseNotes, NotesPastTheLastBlockKeptAreOneMark) {
    // Two million bullets (a feed's ten megabytes) were two million blocks
    // drawn every frame: a second a frame.
    std::string many;
    for (int i = 0; i < 2000000; ++i) many += "- a\n";
    // Each bullet is four bytes long, newline included, so the kept ones account for 4 *
    // MAX_NOTE_BLOCKS bytes.
    const std::string rest = std::to_string(many.size() - 4 * MAX_NOTE_BLOCKS);
    std::string kept_then_one_more = "# Title\n";
    // Counting starts at 1 because the heading is the first block. The "more" lines join their
    // bullets, which makes exactly MAX_NOTE_BLOCKS blocks and no mark.
    for (std::size_t i = 1; i < MAX_NOTE_BLOCKS; ++i) kept_then_one_more += "- a\n  more\n";
    const std::string last_line = "- the first one cut\n";
    const struct {
        std::string text;
        std::size_t kept;   // blocks before the mark
        std::string mark;   // the last block's text, "" for none
    } cases[] = {
        {many, MAX_NOTE_BLOCKS, "\u2026(" + rest + " bytes cut)"},
        {kept_then_one_more, MAX_NOTE_BLOCKS, ""},
        {kept_then_one_more + last_line, MAX_NOTE_BLOCKS, "\u2026(" + std::to_string(last_line.size()) + " bytes cut)"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Blocks blocks = release_notes_blocks(c.text);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        ASSERT_EQ(blocks.size(), c.kept + (c.mark.empty() ? 0 : 1)) << c.text.substr(0, 20);
        EXPECT_EQ(blocks.front(), (c.text.starts_with('#') ? B{B::Heading{"Title"}} : B{B::Bullet{"a", 0}}));
        if (!c.mark.empty()) {
            EXPECT_EQ(blocks.back(), (B{B::Paragraph{c.mark}}));
        }
    }
}

}  // namespace
}  // namespace kro_launcher
