/*
 * Checks the painters by the vertices, colours and texture uploads they leave behind, not by
 * comparing pixels. Where drawing is checked, a test opens a frame with begin(), notes the size of
 * the vertex buffer, paints, and reads what was added through vertices_since() before end() closes
 * the frame. Helpers that only compute geometry, colours or text are called with plain values and
 * need no draw list.
 */
#include "kro_style/paint.hpp"

#include <gtest/gtest.h>

#include "gui_fixture.hpp"

namespace kro_style {
namespace {

using testing::GuiFixture;
using testing::vertices_since;

// Both differences must be strictly below `eps`, so a NaN coordinate counts as not near.
bool near(ImVec2 a, ImVec2 b, float eps = 1e-3f) { return std::abs(a.x - b.x) < eps && std::abs(a.y - b.y) < eps; }

struct Painters : GuiFixture {
    // The art with which cut_corners() does cut; an empty Art stands for the opposite case.
    Art corner_art() {
        Art art;
        add_art(art, "corner_simple", 32, 32);
        add_art(art, "corner", 32, 32);
        add_art(art, "gold_line", 16, 4);
        return art;
    }
};

TEST_F(Painters, CutCornersCutElevenOfSixtyFourOnlyWithCornerArt) {
    const Rect r{{0, 0}, {200, 100}};
    // At size 64 the cut is 11. The eight points run clockwise from the top edge: it starts at x =
    // 11, the right edge ends at y = 100 - 11 = 89, and the last point is on the left edge at y =
    // 11.
    const CutOutline cut = cut_corners(r, corner_art(), 64, true);
    EXPECT_TRUE(near(cut[0], {11, 0}));
    EXPECT_TRUE(near(cut[3], {200, 89}));
    EXPECT_TRUE(near(cut[7], {0, 11}));
    // Missing art or a size of 0 is enough to prevent the cut. The outline still has eight points
    // then, with two of them on the same corner, so callers can rely on one shape of data.
    for (const auto& [art, size] : {std::pair{Art(), 64.0f}, std::pair{corner_art(), 0.0f}}) {
        const CutOutline plain = cut_corners(r, art, size, true);
        EXPECT_TRUE(near(plain[0], {0, 0}) && near(plain[7], {0, 0}));
        EXPECT_TRUE(near(plain[1], {200, 0}) && near(plain[2], {200, 0}));
        // The plain outline clips nothing away.
        const auto clipped = clip_to_outline(plain, r);
        // The clip merges the doubled points, which leaves the four corners; the outline with real
        // cuts keeps all eight.
        EXPECT_EQ(clipped.size(), 4u);
    }
    EXPECT_EQ(clip_to_outline(cut, r).size(), 8u);
}

TEST_F(Painters, ClippedFillIsAFanWithMappedTextureCoordinates) {
    ImDrawList* list = begin();
    // Counts are taken before painting so that whatever the list already holds stays out of the
    // comparison.
    const int from = list->VtxBuffer.Size, idx_from = list->IdxBuffer.Size;
    const Rect r{{100, 100}, {300, 200}};
    paint_clipped(cut_outline(r, 10), painter(list), r, reinterpret_cast<ImTextureID>(7), {0, 0}, {1, 0.5f}, GOLD);
    const auto v = vertices_since(list, from);
    ASSERT_EQ(v.size(), 8u);
    // A fan over 8 points has 8 - 2 = 6 triangles of three indices each.
    EXPECT_EQ(list->IdxBuffer.Size - idx_from, 18);  // six triangles
    EXPECT_TRUE(near(v[0].pos, {110, 100}));
    // The first point lies 10 into a width of 200, so u = 10 / 200 = 0.05 of the range 0 to 1; at
    // the top edge v stays 0.
    EXPECT_TRUE(near(v[0].uv, {0.05f, 0}));
    for (const ImDrawVert& x : v) EXPECT_EQ(x.col, to_im(GOLD));
    end();
}

TEST_F(Painters, GradientsAreBuiltOncePerColoursAndDirection) {
    ImDrawList* list = begin();
    const Rect r{{0, 0}, {50, 50}};
    // Thirty paints with the same colours and direction must share one texture. The rounded fill
    // below has the same colours but the other direction, which makes the second upload.
    for (int i = 0; i < 30; ++i) paint_gradient(cut_outline(r, 0), painter(list), r, GOLD, INK, true);
    paint_gradient_rounded(painter(list), r, 4, GOLD, INK, false);
    end();
    ASSERT_EQ(textures.uploads.size(), 2u);
    const auto& g = textures.uploads[0];
    EXPECT_EQ(g.name, "kro gradient");
    EXPECT_EQ(g.width, 1u);
    EXPECT_EQ(g.height, 64u);
    EXPECT_EQ((std::array{g.rgba[0], g.rgba[1], g.rgba[2]}), (std::array<std::uint8_t, 3>{212, 166, 74}));
    // Byte 252 = 63 x 4 starts the last of the 64 pixels, so the strip begins with exactly the
    // first colour and ends with exactly the second.
    EXPECT_EQ((std::array{g.rgba[252], g.rgba[253], g.rgba[254]}), (std::array<std::uint8_t, 3>{21, 16, 11}));
    EXPECT_EQ(textures.uploads[1].width, 64u);
}

TEST(LerpColour, BlendsBytesThenPremultiplies) {
    const Colour grey = opaque(40, 40, 40);
    struct Case {
        Colour a, b;
        float t;
        Colour want;
    };
    // In the first case 125 moves 0.6 of the way to 40: 125 - 51 = 74. In the sixth only alpha
    // differs, and halfway it is 128; the blended 200 is then scaled by 128 / 255 to 100. Without
    // that last step the result would keep 200 and 100 beside an alpha of 128.
    const Case cases[] = {
        {opaque(47, 125, 58), grey, 0.6f, opaque(43, 74, 47)},
        {opaque(23, 71, 32), grey, 0.6f, opaque(33, 52, 37)},
        {opaque(40, 58, 94), grey, 0.6f, opaque(40, 47, 62)},
        {opaque(27, 39, 64), grey, 0.6f, opaque(35, 40, 50)},
        {GOLD, grey, 0.6f, opaque(109, 90, 54)},
        {opaque(200, 100, 0), Colour{200, 100, 0, 0}, 0.5f, Colour{100, 50, 0, 128}},
        {opaque(10, 10, 10), TRANSPARENT, 1.0f, TRANSPARENT},
    };
    for (const Case& c : cases) EXPECT_EQ(lerp_colour(c.a, c.b, c.t), c.want);
}

TEST(CoverUv, ShowsTheMiddleOfAWideImage) {
    // To cover 100 x 100 the image is scaled to 200 x 100, so half its width shows, from 0.25 to
    // 0.75, and its full height.
    const auto [uv0, uv1] = cover_uv({100, 100}, {1024, 512});
    EXPECT_TRUE(near(uv0, {0.25f, 0}));
    EXPECT_TRUE(near(uv1, {0.75f, 1}));
}

TEST_F(Painters, ImageFadeShowsTheRightPartWithoutFadeWhenNarrower) {
    ImDrawList* list = begin();
    const auto tex = texture(400, 100);
    const Rect narrow{{0, 0}, {100, 100}};
    int from = list->VtxBuffer.Size;
    paint_image_fade(cut_outline(narrow, 0), painter(list), *tex, narrow, 0.2f);
    auto v = vertices_since(list, from);
    ASSERT_EQ(v.size(), 4u);  // one fan, no fade strip
    // At a height of 100 the image is 400 wide and only its last 100 fit, so u starts at 300 / 400
    // = 0.75.
    EXPECT_NEAR(v[0].uv.x, 0.75f, 1e-5f);
    EXPECT_EQ(v[0].col, IM_COL32_WHITE);
    // Wider: the image against the right edge, its left fifth fading in.
    const Rect wide{{0, 0}, {1000, 100}};
    from = list->VtxBuffer.Size;
    paint_image_fade(cut_outline(wide, 0), painter(list), *tex, wide, 0.2f);
    v = vertices_since(list, from);
    ASSERT_EQ(v.size(), 8u);
    // The image keeps its width of 400 and starts at 1000 - 400 = 600. The fade covers 0.2 x 400 =
    // 80 of it and ends at 680, where u = 80 / 400 = 0.2. The strip and the opaque rest have four
    // vertices each.
    EXPECT_NEAR(v[0].pos.x, 600.0f, 1e-3f);
    EXPECT_EQ(v[0].col, IM_COL32(0, 0, 0, 0));
    EXPECT_NEAR(v[1].pos.x, 680.0f, 1e-3f);
    EXPECT_EQ(v[1].col, IM_COL32_WHITE);
    EXPECT_NEAR(v[1].uv.x, 0.2f, 1e-5f);
    end();
}

TEST(ThreeSlice, StopsKeepCapsAndMiddleOrStretchWhenNarrow) {
    const auto stops = three_slice_stops({{0, 0}, {200, 20}}, {80, 40}, 12, 34);
    ASSERT_EQ(stops.size(), 6u);
    // The height gives the scale 20 / 40 = 0.5. Each cap is 12 x 0.5 = 6 wide and takes 12 / 80 =
    // 0.15 of the image. The middle is 34 x 0.5 = 17 wide and centred on 100, from 91.5 to 108.5,
    // with u from 23 / 80 to 57 / 80. Only the two parts between caps and middle stretch.
    const std::pair<float, float> want[] = {{0, 0}, {6, 0.15f}, {91.5f, 0.2875f}, {108.5f, 0.7125f}, {194, 0.85f}, {200, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(stops[i].first, want[i].first, 1e-4f) << i;
        EXPECT_NEAR(stops[i].second, want[i].second, 1e-5f) << i;
    }
    // (2 x 12 + 34) x 0.5 = 29 is wider than 28.
    EXPECT_EQ(three_slice_stops({{0, 0}, {28, 20}}, {80, 40}, 12, 34).size(), 2u);
    // At exactly 29 the caps and the middle just fit, so the limit belongs to the six-stop form.
    EXPECT_EQ(three_slice_stops({{0, 0}, {29, 20}}, {80, 40}, 12, 34).size(), 6u);
}

TEST(Glow, EightRingsFromAFifthToNineAndAHalfPoints) {
    const auto rings = glow_rings(4, GOLD, 10);
    // Eight rings share the 10 points, 1.25 apart, each in the middle of its share: 0.5 x 1.25 =
    // 0.625 for the first and 7.5 x 1.25 = 9.375 for the last. The width of 1.85 is more than that
    // distance, so neighbouring rings overlap.
    EXPECT_FLOAT_EQ(rings[0].grow, 0.625f);
    EXPECT_FLOAT_EQ(rings[7].grow, 9.375f);
    for (const GlowRing& r : rings) EXPECT_FLOAT_EQ(r.width, 1.85f);
    EXPECT_FLOAT_EQ(rings[0].radius, 5.0f);   // round(4.625)
    EXPECT_FLOAT_EQ(rings[7].radius, 13.0f);  // round(13.375)
    // 0.55 x 0.9375^2 = 48.3 %: each byte scaled, plus a half, cut.
    EXPECT_EQ(rings[0].colour, (Colour{102, 80, 36, 123}));
}

TEST_F(Painters, GlowOuterRingIsCentredOnTheGrownEdge) {
    ImDrawList* list = begin();
    const int from = list->VtxBuffer.Size;
    paint_glow(painter(list), {{100, 100}, {200, 150}}, 0, GOLD, 10);
    float min_x = 1e9f;
    for (const ImDrawVert& v : vertices_since(list, from)) min_x = std::min(min_x, v.pos.x);
    // The last ring's centre line lies 9.375 outside the edge at x = 100, and half its stroke
    // reaches 0.925 further, to 89.7.
    EXPECT_NEAR(min_x, 100 - 9.375f - 1.85f / 2, 1e-3f);
    end();
}

TEST_F(Painters, FadedLineRampsAtBothQuarters) {
    ImDrawList* list = begin();
    const int from = list->VtxBuffer.Size;
    faded_line(painter(list), 0, 100, 50, 2, GOLD);
    const auto v = vertices_since(list, from);
    // Four stops at 0, 25, 75 and 100, each with an upper and a lower vertex. The thickness of 2
    // is split around y = 50, which gives 49 and 51.
    ASSERT_EQ(v.size(), 8u);
    const float xs[] = {0, 0, 25, 25, 75, 75, 100, 100};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(v[i].pos.x, xs[i]);
    EXPECT_FLOAT_EQ(v[0].pos.y, 49);
    EXPECT_FLOAT_EQ(v[1].pos.y, 51);
    EXPECT_EQ(v[0].col >> IM_COL32_A_SHIFT, 0u);
    EXPECT_EQ(v[2].col, to_im(GOLD));
    end();
}

TEST_F(Painters, LaidTextMeasuresLetterSpacing) {
    begin();
    const LaidText plain = layout_text(context, "ABC", {PROPORTIONAL, 13}, PARCHMENT, 0);
    const LaidText spaced = layout_text(context, "ABC", {PROPORTIONAL, 13}, PARCHMENT, 1.5f);
    // Three letters have two gaps, 2 x 1.5 = 3; no spacing follows the last letter.
    EXPECT_NEAR(spaced.size.x - plain.size.x, 3.0f, 1e-3f);
    EXPECT_EQ(layout_text(context, "A\nB", {PROPORTIONAL, 13}, PARCHMENT, 0).size.y, 26.0f);
    end();
}


// Counts every byte that does not continue a UTF-8 character (10xxxxxx), so the three bytes of an
// ellipsis count as one. The caps checked below are in characters, not bytes.
std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The parts are views into `s`, which has to outlive them. There is always at least one part: an
// empty text gives one empty part, and so does the end of a text that closes with the separator.
std::vector<std::string_view> split(std::string_view s, char at) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find(at, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

TEST(ShownText, ControlsEscapedAndOverlongWordsLinesAndTextsCut) {
    std::string many_lines;
    for (int i = 0; i < 5000; ++i) many_lines += "line\n";
    std::string many_words;
    for (int i = 0; i < 600; ++i) many_words += "word ";
    const std::string long_word = std::string(1 << 20, 'x');
    struct Case {
        std::string text;
        std::string starts;  // what the shown text starts with
        std::string ends;    // and ends with
    };
    // A word of 300 letters stays whole, while the megabyte word keeps 278 and its note counts the
    // other 1,048,298 bytes. What follows a cut word is still shown.
    const Case cases[] = {
        {"Saved pack.ron", "Saved pack.ron", "Saved pack.ron"},
        {"two\nlines", "two\nlines", "two\nlines"},
        {"a\x1b[2Jb\tc", "a\\x1b[2Jb\\x09c", "c"},
        {"bad \xff byte", "bad \\xff byte", "byte"},
        {"\xe2\x80\xae" "flipped", "\\u{202e}flipped", "flipped"},
        {long_word + " after", std::string(278, 'x') + "…(" + std::to_string((1 << 20) - 278) + " bytes cut) after",
         "after"},
        {std::string(300, 'y') + " kept", std::string(300, 'y') + " kept", "kept"},
        {many_words, "word word", " bytes cut)"},
        {many_lines, "line\nline\n", " bytes cut)"},
    };
    for (const Case& c : cases) {
        // Escapes are ordinary printable characters and their backslash is not escaped again,
        // which the repeated call at the end of the loop relies on.
        const std::string shown = shown_text(c.text);
        EXPECT_TRUE(shown.starts_with(c.starts)) << shown.substr(0, 80);
        EXPECT_TRUE(shown.ends_with(c.ends)) << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 80));
        const auto lines = split(shown, '\n');
        EXPECT_LE(lines.size(), SHOWN_LINES_CAP);
        for (const std::string_view line : lines) {
            // The caps hold for the finished text, with the escapes and the cut notes counted in.
            EXPECT_LE(characters(line), SHOWN_LINE_CAP);
            for (const std::string_view word : split(line, ' ')) EXPECT_LE(characters(word), SHOWN_WORD_CAP) << word;
            // Newlines were taken out by split(), so no other control byte may be left, not even a
            // tab.
            for (const char b : line) EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7f);
        }
        // Shown again, a shown text stays as it is.
        EXPECT_EQ(shown_text(shown), shown) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace kro_style
