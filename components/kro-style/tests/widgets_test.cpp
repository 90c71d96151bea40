/*
 * Runs the buttons, the combo and the text functions in frames of the GUI fixture and judges them
 * by their responses, the recorded `items` and the vertices they add. Widgets are called between
 * begin() and end(), with the pointer state set beforehand. One test compares the program's
 * AddText with the toolkit's own, which is reached by a `__real_` symbol, so this binary has to be
 * linked with that function wrapped.
 */
#include "kro_style/widgets.hpp"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"

// The toolkit's own ImDrawList::AddText, past the look's wrapper.
void toolkit_add_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 colour,
                      const char* begin, const char* end, float wrap_width, const ImVec4* clip)
    __asm__("__real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4");

namespace kro_style {
namespace {

using testing::GuiFixture;

struct Widgets : GuiFixture {
    // One frame with the pointer at `mouse` and the left button as given.
    Response frame_with_action(ImVec2 mouse, bool down, bool enabled, bool blue = false) {
        // The pointer state has to be in place before begin(), because a new frame takes its input
        // at the start.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        begin();
        // The same place in each frame keeps the button under the pointer from press to release;
        // it covers 100 to 300 across and 100 to 160 down.
        ImGui::SetCursorScreenPos({100, 100});
        const Response r = action_button(context, Art(), "PLAY", 200, 60, blue, 20, true, enabled);
        end();
        return r;
    }
};

TEST(ActionLook, StatesGiveTheirColours) {
    // The first two arguments are blue and enabled, the last two the pointer states. With enabled
    // false the pointer states bring neither glow nor pale outline. The fill is the enabled one
    // blended 0.6 towards grey: 47, 125, 58 becomes 43, 74, 47.
    const ActionLook disabled = action_look(false, false, true, true);
    EXPECT_EQ(disabled.top, opaque(43, 74, 47));
    EXPECT_EQ(disabled.bottom, opaque(33, 52, 37));
    EXPECT_EQ(disabled.outline, opaque(109, 90, 54));
    EXPECT_EQ(disabled.label, opaque(122, 115, 94));
    EXPECT_FALSE(disabled.glow);
    const ActionLook blue_off = action_look(true, false, false, false);
    EXPECT_EQ(blue_off.top, opaque(40, 47, 62));
    EXPECT_EQ(blue_off.bottom, opaque(35, 40, 50));
    const ActionLook pressed = action_look(false, true, true, true);
    // A press turns the gradient over: the darker green is on top and the lighter one below.
    EXPECT_EQ(pressed.top, opaque(23, 71, 32));
    EXPECT_EQ(pressed.bottom, opaque(47, 125, 58));
    EXPECT_EQ(pressed.outline, PALE_GOLD);
    EXPECT_TRUE(pressed.glow);
    const ActionLook idle = action_look(false, true, false, false);
    EXPECT_EQ(idle.outline, GOLD);
    EXPECT_EQ(idle.label, PALE_GOLD);
    EXPECT_FALSE(idle.glow);
}

TEST_F(Widgets, ActionButtonClicksOnlyWhenEnabled) {
    for (bool enabled : {true, false}) {
        items.clear();
        // A click takes several frames: the pointer starts outside, moves onto the button,
        // presses, and releases. Only the release reports the click. Starting outside with the
        // button up also separates the second round from the first.
        frame_with_action({10, 10}, false, enabled);
        frame_with_action({150, 130}, false, enabled);
        frame_with_action({150, 130}, true, enabled);
        const Response up = frame_with_action({150, 130}, false, enabled);
        EXPECT_EQ(up.clicked, enabled);
        // A disabled button still reports that the pointer is over it; only the click is withheld.
        EXPECT_TRUE(up.hovered);
        EXPECT_EQ(up.rect, (Rect{{100, 100}, {300, 160}}));
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().kind, "action");
        EXPECT_EQ(items.back().enabled, enabled);
        EXPECT_EQ(items.back().colour, enabled ? PALE_GOLD : opaque(122, 115, 94));
    }
}

TEST_F(Widgets, ActionButtonWithoutArtDrawsTheTriangleTenPointsOn) {
    ImDrawList* list = begin();
    ImGui::SetCursorScreenPos({100, 100});
    const int from = list->VtxBuffer.Size;
    action_button(context, Art(), "", 200, 60, false, 20, true, true);
    // The last three vertices are the triangle: half-height 0.495 x 20.
    const auto v = testing::vertices_since(list, from);
    ASSERT_GE(v.size(), 3u);
    // With an empty label no glyphs are drawn, so the triangle comes last. Vertices 0 and 2 are
    // its upper and lower corners and vertex 1 is the tip.
    const ImDrawVert* tri = &v[v.size() - 3];
    EXPECT_NEAR(tri[2].pos.y - tri[0].pos.y, 2 * 9.9f, 1e-3f);
    // An empty label: the content is the gap and the slot, centred.
    const float slot = 0.55f * 20, left = 100 + (200 - (10 + slot)) / 2;
    // The slot is 11 wide and the content 21, so `left` is 189.5. The tip is then at 189.5 + 10 +
    // 3.85 + 7.425 = 210.775.
    EXPECT_NEAR(tri[1].pos.x, left + 10 + 0.35f * slot + 0.75f * 0.9f * slot, 1e-3f);
    end();
}

TEST_F(Widgets, ArtButtonWithoutItsImageIsTheGoldButton) {
    const Button gold = gold_button("Install", 17);
    // A missing image is no error: the button falls back to its text with the gold fill, so its
    // action stays reachable.
    const Button art = art_button(Art(), "icon_download", "Install", 17);
    EXPECT_EQ(art.image, nullptr);
    EXPECT_EQ(art.label.text, gold.label.text);
    EXPECT_EQ(art.label.family, HEADING);
    EXPECT_EQ(art.label.colour, INK);
    EXPECT_EQ(art.fill, GOLD);
    EXPECT_EQ(art.radius, 6.0f);
    Art with;
    add_art(with, "icon_download", 8, 8);
    const Button shown = art_button(with, "icon_download", "Install", 17);
    EXPECT_NE(shown.image, nullptr);
    // With the image present, its side is the text size that was passed, and it takes the colour
    // the label would have had.
    EXPECT_EQ(shown.image_side, 17.0f);
    EXPECT_EQ(shown.image_tint, INK);
}

TEST_F(Widgets, ComboTakesArtArrowsOnlyWithBothImages) {
    Art up_only;
    add_art(up_only, "icon_up", 8, 8);
    // One image of the pair is not enough, so the two arrows cannot end up in different styles.
    EXPECT_FALSE(combo_uses_art(up_only));
    Art both = up_only;
    add_art(both, "icon_down", 8, 8);
    EXPECT_TRUE(combo_uses_art(both));
}

TEST_F(Widgets, ButtonsRecordTheirTextColourAndState) {
    Art art;
    add_art(art, "icon_delete", 8, 8);
    begin();
    add_button(context, gold_button("Upload", 16));
    icon_button_tip(context, art, "icon_delete", "Remove", "Delete the pack from the packs folder", false);
    // The empty Art has no icon, so the button shows its id as text instead.
    icon_button_tip(context, Art(), "icon_up", "Up", "Move the pack up (above wins)", true);
    end();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "Upload");
    EXPECT_EQ(items[0].colour, INK);
    // An icon button has no text to be found by, so its record keeps the id.
    EXPECT_EQ(items[1].id, "Remove");
    EXPECT_EQ(items[1].text, "");  // the icon alone
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[2].text, "Up");
    EXPECT_EQ(items[2].colour, PARCHMENT);
}

TEST_F(Widgets, TextWithoutASizeIsMeasuredAtTheBodySizeItIsDrawnAt) {
    // A size of 0 means that none was given. Measuring must fall back to the same body size as
    // drawing, or the measured box would not fit the text.
    const TextStyle none{PROPORTIONAL, 0.0f};
    const float body = context.look.theme.style(TextRole::Body).size;
    const LaidText unsized = layout_text(context, "Gameplay: pitch", none, WHITE, 0.0f);
    const LaidText sized = layout_text(context, "Gameplay: pitch", {PROPORTIONAL, body}, WHITE, 0.0f);
    EXPECT_GT(unsized.size.x, 0.0f);
    EXPECT_EQ(unsized.size.x, sized.size.x);
    EXPECT_EQ(unsized.font_size, body);
}

using Lines = std::vector<std::string>;

TEST_F(Widgets, WrappedLinesBreakAtSpacesThenInsideWordsWiderThanALine) {
    const TextStyle font{PROPORTIONAL, 17.0f};
    // Widths are measured with the font in use instead of being written as numbers, so the cases
    // do not depend on its metrics. The extra half point keeps rounding from deciding a break.
    const auto width_of = [&](std::string_view t) { return layout_text(context, t, font, WHITE, 0.0f).size.x; };
    struct Case {
        std::string text;
        float width;
        Lines lines;
    };
    // In the fourth case "x" stands alone because the long word does not fit beside it. The word
    // is then cut into "abcd", "efgh" and "ij", and "y" joins the last piece. The space at a break
    // is dropped. A line exactly as wide as the limit still fits, and an empty text gives one
    // empty line, not none.
    const Case cases[] = {
        {"aaaa bbbb cccc", width_of("aaaa bbbb") + 0.5f, {"aaaa bbbb", "cccc"}},
        {"aaaa bbbb cccc", width_of("aaaa bbbb cccc"), {"aaaa bbbb cccc"}},
        {"abcdefghij", width_of("abcd") + 0.5f, {"abcd", "efgh", "ij"}},
        {"x abcdefghij y", width_of("abcd") + 0.5f, {"x", "abcd", "efgh", "ij y"}},
        {"one\n\ntwo", 1000.0f, {"one", "", "two"}},
        {"", 100.0f, {""}},
        {"w", 0.5f, {"w"}},  // a character wider than the line still takes one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrap_lines(context, c.text, font, c.width), c.lines) << c.text;
    }
}

TEST_F(Widgets, AMegabyteWordWrapsIntoTheLinesItShows) {
    const TextStyle font{PROPORTIONAL, 17.0f};
    const float width = 400.0f;
    // The word is shortened before it is wrapped, so the number of lines follows the shown text
    // and not the megabyte.
    const Lines lines = wrap_lines(context, std::string(1 << 20, 'm') + " end", font, width);
    ASSERT_GE(lines.size(), 2U);
    for (const std::string& line : lines) EXPECT_LE(layout_text(context, line, font, WHITE, 0.0f).size.x, width);
    std::string joined;
    // The join puts a space at every break, also at those inside the long word. The check
    // therefore looks only at the tail, which has spaces of its own to break at.
    for (const std::string& line : lines) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_TRUE(joined.ends_with("bytes cut) end")) << joined;
}

TEST_F(Widgets, AComboPreviewIsDrawnAsOnePrintedLine) {
    // Each preview draws as the plain text beside it does.
    const struct {
        std::string preview;
        std::string drawn_as;
    } cases[] = {
        {"lang\x1b[2J\x07", "lang\\x1b[2J\\x07"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {"\xe2\x80\xae" "flipped \xff", "\\u{202e}flipped \\xff"},
    };
    const Art art;
    // Draws one combo in a frame of its own and returns the vertices it added. Id and width are
    // the same for each call, so a difference can only come from the preview's glyphs. end_combo()
    // may be called only when begin_combo() returned true.
    const auto vertices = [&](const std::string& preview) {
        ImDrawList* list = begin();
        const int from = list->VtxBuffer.Size;
        if (begin_combo(context, art, {"##choice", preview, 700.0f})) end_combo();
        const int n = list->VtxBuffer.Size - from;
        end();
        return n;
    };
    // Each call runs a complete frame, so it does not matter which of the two arguments is
    // evaluated first.
    for (const auto& c : cases) EXPECT_EQ(vertices(c.preview), vertices(c.drawn_as)) << c.drawn_as;
}

// The toolkit stops the program when one text puts more vertices into a draw
// command than 16-bit indices reach; a long text is drawn a line at a time,
// only what the window shows.
TEST_F(Widgets, TextsOfAHundredThousandCharactersDrawOnlyWhatShows) {
    std::string words;
    while (words.size() < 200'000) words += "word ";
    // At four vertices a glyph, the whole word would need 800,000, far past the 65,536 that 16-bit
    // indices reach.
    const std::string word(200'000, 'w');
    std::string lines;
    while (lines.size() < 200'000) lines += "line\n";
    struct Case {
        const char* what;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"wrapped words", [&] { ImGui::TextWrapped("%s", words.c_str()); }},
        {"wrapped word", [&] { ImGui::PushTextWrapPos(0); ImGui::TextUnformatted(word.data(), word.data() + word.size()); ImGui::PopTextWrapPos(); }},
        {"one line", [&] { ImGui::TextUnformatted(word.data(), word.data() + word.size()); }},
        {"many lines", [&] { ImGui::TextUnformatted(lines.data(), lines.data() + lines.size()); }},
        {"draw list", [&] { ImGui::GetWindowDrawList()->AddText({0, 0}, IM_COL32_WHITE, words.data(), words.data() + words.size()); }},
    };
    for (const Case& c : cases) {
        ImDrawList* list = begin();
        const int before = list->VtxBuffer.Size;
        // The cases are stored as functions because their calls need the window that begin()
        // opened.
        c.draw();
        const int drawn = list->VtxBuffer.Size - before;
        end();  // renders: the toolkit's check of the indices
        EXPECT_GT(drawn, 0) << c.what;
        EXPECT_LT(drawn, 65536) << c.what;
        // The list keeps its vertices after end() until the next frame begins, so they can still
        // be read here.
        for (int i = before; i < list->VtxBuffer.Size; ++i) {
            EXPECT_LT(list->VtxBuffer[i].pos.y, 700.0f) << c.what;
            // One vertex out of range is enough to fail; going on would print thousands of
            // messages.
            if (list->VtxBuffer[i].pos.y >= 700.0f) break;
        }
    }
}

// A text just past what one call draws puts its glyphs where the toolkit's
// one call puts them: fractional sizes and origins, forced one-character
// wraps of multi-byte characters, blanks after wraps.
TEST_F(Widgets, TextsJustPastOneCallDrawAsTheToolkitDrawsThem) {
    // Appends whole units until the text has at least 8300 bytes, so a multi-byte character is
    // never cut in half.
    const auto repeat = [](std::string_view unit) {
        std::string text;
        while (text.size() < 8300) text += unit;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        float size;
        ImVec2 pos;
        float wrap;
    };
    // A size of 0 takes the current font size, and a wrap of 0 means no wrapping. A wrap width of
    // 0.001 is narrower than any character and so forces each onto a line of its own.
    const Case cases[] = {
        {"lines", repeat("line of text\n"), 0.0f, {0, 0}, 0.0f},
        {"lines of a fractional size", repeat("line of text\n"), 12.5f, {0.3f, 0.7f}, 0.0f},
        {"wrapped words", repeat("word "), 0.0f, {0, 0}, 300.0f},
        {"wrapped words of a fractional size", repeat("word "), 12.5f, {10.6f, 3.3f}, 300.0f},
        {"multi-byte characters one a line", repeat("\xC3\xA9\xF0\x9F\x98\x80"), 0.0f, {0, 0}, 0.001f},
        {"one line", std::string(9000, 'a'), 0.0f, {0.5f, 0}, 0.0f},
        {"one wrapped word", std::string(9000, 'a'), 0.0f, {0, 0}, 700.0f},
        {"blanks after wraps", repeat("ab    \n  \n"), 0.0f, {0, 0}, 20.0f},
    };
    // Both calls get the same clip rectangle, so both may leave out the same glyphs.
    const ImVec4 clip{0, 0, 800, 600};
    for (const Case& c : cases) {
        ImDrawList* list = begin();
        const char* text = c.text.data();
        const int from = list->VtxBuffer.Size;
        // Both texts go into the same list, this one first and the toolkit's behind it. The
        // borders are kept as indices, because the second call may move the buffer when it grows.
        list->AddText(ImGui::GetFont(), c.size, c.pos, IM_COL32_WHITE, text, text + c.text.size(), c.wrap, &clip);
        const int middle = list->VtxBuffer.Size;
        toolkit_add_text(list, ImGui::GetFont(), c.size, c.pos, IM_COL32_WHITE, text, text + c.text.size(), c.wrap,
                         &clip);
        const std::vector<ImDrawVert> ours(list->VtxBuffer.begin() + from, list->VtxBuffer.begin() + middle);
        const std::vector<ImDrawVert> toolkit(list->VtxBuffer.begin() + middle, list->VtxBuffer.end());
        // The frame is closed before the first ASSERT, which leaves the test at once and would
        // otherwise leave the frame open.
        end();
        ASSERT_EQ(ours.size(), toolkit.size()) << c.what;
        EXPECT_FALSE(ours.empty()) << c.what;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Positions may differ by less than 0.01, which allows for rounding when lines are
            // placed separately. The texture coordinate must be equal, since it tells which glyph
            // was drawn.
            const bool same = std::abs(ours[i].pos.x - toolkit[i].pos.x) < 0.01f &&
                              std::abs(ours[i].pos.y - toolkit[i].pos.y) < 0.01f && ours[i].uv.x == toolkit[i].uv.x;
            EXPECT_TRUE(same) << c.what << ": vertex " << i << " at " << ours[i].pos.x << ", " << ours[i].pos.y
                              << ", the toolkit's at " << toolkit[i].pos.x << ", " << toolkit[i].pos.y;
            if (!same) break;
        }
    }
}

TEST_F(Widgets, CentredWrappedTextStaysInsideItsWidth) {
    begin();
    ImGui::SetCursorScreenPos({100, 100});
    const std::string text = "The game stopped with an error (exit code 3): see /a/rather/long/path/to/game.log";
    wrapped_text(context, {text, PROPORTIONAL, 0.0f, std::nullopt}, 200.0f, true);
    end();
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].rect.min.x, 100.0f);
    // The recorded box has the full width of 200 from the cursor on, not the width of the longest
    // line.
    EXPECT_EQ(items[0].rect.max.x, 300.0f);
    // More than three lines of 17 high, so the text did wrap; the path at its end has no space to
    // break at.
    EXPECT_GT(items[0].rect.height(), 3 * 17.0f);
}

}  // namespace
}  // namespace kro_style
