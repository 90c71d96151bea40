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
        context.textures = &textures;
        context.recorder = &items;
        context.look.fonts = FontBook::install(ImGui::GetIO(), FontDefinitions::defaults());
        context.look.theme = theme_values(false);
    }
    void draw(std::string_view notes) {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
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
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].kind, "heading");
    EXPECT_EQ(items[0].text, "Fixes");
    EXPECT_EQ(items[1].text, "\u2022");
    EXPECT_EQ(items[2].text, "one");
    EXPECT_EQ(items[3].text, "\u2013");
    EXPECT_EQ(items[4].text, "deeper");
    EXPECT_EQ(items[5].text, "quoted");
    EXPECT_EQ(items[6].text, "plain words");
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
    EXPECT_GT(items[0].rect.height(), ImGui::GetFontSize() * 1.5f);
    items.clear();
    draw("");
    EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace kro_launcher
