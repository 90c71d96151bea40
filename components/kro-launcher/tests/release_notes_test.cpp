#include "kro_launcher/releases/release_notes.hpp"

#include <gtest/gtest.h>

namespace kro_launcher {
namespace {

using B = NoteBlock;
using Blocks = std::vector<NoteBlock>;

TEST(ReleaseNotes, LinesBecomeBlocks) {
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
    EXPECT_EQ(strip_inline_markup("a [b] c [d](e)"), "a b] c [d");
    EXPECT_EQ(strip_inline_markup("see [the notes](https://x/y) now"), "see the notes now");
    EXPECT_EQ(strip_inline_markup("[no target"), "[no target");
    EXPECT_EQ(strip_inline_markup("***x***"), "*x*");
    std::string block;
    append_note_text(block, "**a**");
    append_note_text(block, "b");
    EXPECT_EQ(block, "a b");
}

}  // namespace
}  // namespace kro_launcher
