/*
 * Draws release notes in a headless window and checks the items the recorder caught: their kind,
 * text, colour and box, in drawing order. The fixture owns the recorded list, and a test that
 * draws again empties it first. Text from outside is checked by drawing its expected escaped and
 * shortened form as well and comparing the two boxes.
 */
#include "kro_launcher/widgets/release_notes_view.hpp"

#include <gtest/gtest.h>

#include "kro_style/host.hpp"
#include "kro_style/theme.hpp"

namespace kro_launcher {
namespace {

using namespace kro_style;

struct NotesGui : ::testing::Test {
    HeadlessGui gui{600, 400};
    RecordingTextures textures;
    Context context;
    std::vector<Item> items;
    NotesGui() {
        // The context is given the addresses of fixture members, so these must live as long as it
        // draws.
        context.textures = &textures;
        context.recorder = &items;
        context.look.fonts = FontBook::install(ImGui::GetIO(), FontDefinitions::defaults());
        context.look.theme = theme_values(false);
    }
    void draw(std::string_view notes) {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        // The fixed origin and width let the tests compare item boxes with plain numbers such as
        // 300.
        ImGui::SetNextWindowSize({300, 400});
        ImGui::Begin("notes", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_release_notes(context, notes, TEXT, ACCENT, 18.0f);
        ImGui::End();
        gui.end_frame();
    }
    static constexpr Colour TEXT = opaque(239, 228, 204);
    static constexpr Colour ACCENT = opaque(232, 187, 92);
};

TEST_F(NotesGui, BlocksDrawInOrderWithTheirMarksIndentsAndColours) {
    draw("## Fixes\n- one\n  - deeper\n> quoted\n\nplain words");
    // Five blocks give seven items, since a bullet records its mark and its text separately.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].kind, "heading");
    EXPECT_EQ(items[0].text, "Fixes");
    EXPECT_EQ(items[1].text, "\u2022");
    EXPECT_EQ(items[2].text, "one");
    EXPECT_EQ(items[3].text, "\u2013");
    EXPECT_EQ(items[4].text, "deeper");
    EXPECT_EQ(items[5].text, "quoted");
    EXPECT_EQ(items[6].text, "plain words");
    // Item 5 is the quote, the one block drawn in the accent colour.
    for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u}) EXPECT_EQ(items[i].colour, TEXT) << i;
    EXPECT_EQ(items[5].colour, ACCENT);
    // A deeper bullet starts its mark 20 points further right per level, and
    // each block sits below the one before.
    EXPECT_GT(items[3].rect.min.x - items[1].rect.min.x, 19.0f);
    EXPECT_GT(items[1].rect.min.y, items[0].rect.max.y - 0.5f);
    EXPECT_GT(items[6].rect.min.y, items[5].rect.max.y - 0.5f);
}

TEST_F(NotesGui, LongParagraphWrapsWithinTheWindowAndEmptyNotesDrawNothing) {
    draw(std::string(400, 'x').insert(200, " "));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_LE(items[0].rect.max.x, 300.0f);
    // More than one and a half font sizes high means at least two lines.
    EXPECT_GT(items[0].rect.height(), ImGui::GetFontSize() * 1.5f);
    items.clear();
    draw("");
    EXPECT_TRUE(items.empty());
}

TEST_F(NotesGui, OutsideTextIsDrawnEscapedAndCut) {
    // Each drawn as the plain text beside it is: the same box. A megabyte
    // word or a paragraph of 100,000 characters once went to the toolkit
    // whole, four vertices a character, past what one draw list indexes.
    std::string words, bells;
    // Single newlines do not end a paragraph, so these 50,000 lines become one.
    for (int i = 0; i < 50000; ++i) words += "a\n";
    // 69 escapes of four characters make 276. One more would make 280, past the 278 letters kept
    // of the long word, so an escape is left out whole rather than split. The cut count is in
    // source bytes: 100,000 - 69 = 99,931.
    for (int i = 0; i < 69; ++i) bells += "\\x07";
    const struct {
        std::string notes;
        std::string drawn_as;
    } cases[] = {
        {"esc\x1b[2J\x1b]0;title\x07 here", "esc\\x1b[2J\\x1b]0;title\\x07 here"},
        {"tab\tdel\x7f end", "tab\\x09del\\x7f end"},
        {"bidi\u202eflipped", "bidi\\u{202e}flipped"},
        {std::string(1 << 20, 'w'), std::string(278, 'w') + "\u2026(" + std::to_string((1 << 20) - 278) + " bytes cut)"},
        {std::string(100000, '\a'), bells + "\u2026(99931 bytes cut)"},
        {words, ""},
    };
    for (const auto& c : cases) {
        items.clear();
        draw(c.notes);
        ASSERT_EQ(items.size(), 1u);
        const ImDrawData* data = ImGui::GetDrawData();
        EXPECT_LT(data->TotalVtxCount, 20000) << c.notes.substr(0, 20);
        // The many short words have no counterpart to draw; for them the item count and the vertex
        // limit are the whole check.
        if (c.drawn_as.empty()) continue;
        // Copied, because clearing the list destroys the item it comes from.
        const Rect box = items[0].rect;
        items.clear();
        draw(c.drawn_as);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].rect.width(), box.width()) << c.notes.substr(0, 20);
        EXPECT_EQ(items[0].rect.height(), box.height()) << c.notes.substr(0, 20);
    }
}

}  // namespace
}  // namespace kro_launcher
