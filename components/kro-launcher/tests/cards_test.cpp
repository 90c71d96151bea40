/*
 * Tests the launcher's cards, headings, version note, resize grips, caption edge and window frame
 * through the values they return and the vertices ImGui stores for them. The tests that draw share
 * one fixture, whose constructor wires textures, fonts and theme into a single context. Its
 * begin() opens a frame and a window and end() closes both, so drawing belongs between the two.
 * Texts drawn through the context gather in items, which nothing empties during a test.
 */
#include "kro_launcher/widgets/cards.hpp"

#include <gtest/gtest.h>

#include "kro_launcher/window/window_frame.hpp"
#include "kro_style/host.hpp"

namespace kro_launcher {
namespace {

using namespace kro_style;

struct Gui : ::testing::Test {
    HeadlessGui gui{1000, 800};
    RecordingTextures textures;
    Context context;
    std::vector<Item> items;
    Gui() {
        context.textures = &textures;
        context.recorder = &items;
        context.look.fonts = FontBook::install(ImGui::GetIO(), FontDefinitions::defaults());
        context.look.theme = theme_values(false);
        // Anti-aliasing adds transparent fringe vertices around a shape. The colour runs and
        // first-vertex checks below would meet those beside the plain fills.
        ImGui::GetStyle().AntiAliasedFill = false;
        ImGui::GetStyle().AntiAliasedLines = false;
    }
    void add(Art& art, std::string_view name) {
        art.insert(name, textures.upload("t", 32, 8, std::vector<std::uint8_t>(32 * 8 * 4, 255), {}));
    }
    // Starts a frame with an undecorated window over the whole 1000 x 800 display. NoBackground
    // keeps the window's own fill out of the returned draw list. Each call needs its end() before
    // the next frame.
    ImDrawList* begin() {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1000, 800});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        return ImGui::GetWindowDrawList();
    }
    void end() {
        ImGui::End();
        gui.end_frame();
    }
};

// The gold look needs both images under these exact names. One alone, or gold_line beside a corner
// of another name, falls back to the plain look with its fill and outline.
TEST_F(Gui, CardLookIsGoldLineOnlyWithSimpleCornerAndGoldLine) {
    Art corner_only, line_only, plain_corner, both;
    add(corner_only, "corner_simple");
    add(line_only, "gold_line");
    add(plain_corner, "corner");
    add(plain_corner, "gold_line");
    add(both, "corner_simple");
    add(both, "gold_line");
    for (const Art* art : {&corner_only, &line_only, &plain_corner}) {
        const CardLook look = card_look(*art);
        EXPECT_FALSE(look.gold_line);
        EXPECT_EQ(look.margin_left, 18);
        EXPECT_EQ(look.fill, opaque(42, 33, 25));
        EXPECT_EQ(look.outline_width, 1);
    }
    const CardLook gold = card_look(both);
    EXPECT_TRUE(gold.gold_line);
    EXPECT_EQ(gold.margin_left, 26);
    EXPECT_EQ(gold.margin_top, 20);
    EXPECT_FALSE(gold.fill);
    EXPECT_EQ(gold.outline_width, 0);
}

TEST_F(Gui, ShowCardPutsTheCutBackgroundBeneathContentsAndTheBorderOver) {
    Art art;
    add(art, "corner_simple");
    add(art, "gold_line");
    ImDrawList* list = begin();
    ImGui::SetCursorScreenPos({100, 100});
    int calls = 0;
    const int from = list->IdxBuffer.Size;
    const Response r = show_card(context, art, [&] {
        ++calls;
        // A marker in a colour of its own, inside the contents, which start at 126, 120. Raw
        // drawing takes no layout room, so the Dummy alone gives the card its 200 x 50.
        ImGui::GetWindowDrawList()->AddRectFilled({130, 130}, {140, 140}, IM_COL32(1, 2, 3, 255));
        ImGui::Dummy({200, 50});
    });
    EXPECT_EQ(calls, 1);
    // 200 x 50 of contents inside margins of 26 and 20.
    EXPECT_EQ(r.rect, (Rect{{100, 100}, {352, 190}}));
    // Drawing order is the order of the indices (vertices are stored as made).
    std::vector<ImU32> order;
    // Neighbouring indices of one colour collapse into one entry, so order lists the layers from
    // the bottom up, however many triangles each took.
    for (int i = from; i < list->IdxBuffer.Size; ++i) {
        const ImU32 col = list->VtxBuffer[list->IdxBuffer[i]].col;
        if (order.empty() || order.back() != col) order.push_back(col);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], to_im(opaque(42, 33, 25)));  // the background, first although made last
    EXPECT_EQ(order[1], IM_COL32(1, 2, 3, 255));     // then the contents
    EXPECT_EQ(order[2], IM_COL32_WHITE);            // then the frame's images
    // The background's corners are cut by 30 x 11/64.
    const ImDrawVert& first = list->VtxBuffer[list->IdxBuffer[from]];
    EXPECT_NEAR(first.pos.x, 100 + 5.15625f, 1e-3f);
    EXPECT_EQ(first.pos.y, 100);
    // The layout continues below the card.
    EXPECT_EQ(ImGui::GetCursorScreenPos().y, 190 + ImGui::GetStyle().ItemSpacing.y);
    end();
}

TEST_F(Gui, PlainCardFillsAndOutlinesBeneathContents) {
    ImDrawList* list = begin();
    ImGui::SetCursorScreenPos({0, 0});
    const int from = list->VtxBuffer.Size;
    const Response r = show_card(context, Art(), [&] { ImGui::Dummy({100, 20}); });
    // Across, 138 is 100 of contents plus a margin of 18 and an outline of 1 on both sides.
    EXPECT_EQ(r.rect, (Rect{{0, 0}, {138, 50}}));
    EXPECT_EQ(list->VtxBuffer[from].col, to_im(opaque(42, 33, 25)));
    end();
}

TEST_F(Gui, PlayPageCardLeavesItsBodyBelowTheTitle) {
    begin();
    for (PlayCardLook look : {PlayCardLook::Dark, PlayCardLook::Parchment}) {
        // The body is inset by 18 at the sides (10 + 18 = 28, 410 - 18 = 392) and by 12 at the
        // foot (220 - 12 = 208). Its top hangs on the title's height, so h is measured and not
        // written down.
        const Rect body = play_page_card(context, Art(), {{10, 20}, {410, 220}}, "LAST PLAYED", look);
        const float h = layout_text(context, "LAST PLAYED", {HEADING, 14}, INK, 1.5f).size.y;
        EXPECT_EQ(body, (Rect{{28, 20 + 16 + h + 7 + 12}, {392, 208}}));
    }
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].colour, PALE_GOLD);
    EXPECT_EQ(items[1].colour, opaque(46, 36, 24));
    end();
}

TEST(GoldHeading, SizesDifferOnlyInSize) {
    const RichText a = gold_heading("Saves", 23), b = gold_heading("Saves", 36);
    EXPECT_EQ(a.colour, opaque(212, 166, 74));
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.family, b.family);
    EXPECT_NE(a.size, b.size);
}

CollectionItem item(std::string name, std::string engine, bool listed) {
    CollectionItem i;
    i.name = std::move(name);
    i.engine = std::move(engine);
    i.listed = listed;
    return i;
}

// A requirement that is no version range, such as "someday", counts as refused, and a blank one as
// no requirement. Unlisted packs are passed over even when they refuse. With no pack to name there
// is no note at all, not an empty one.
TEST(VersionNote, NamesListedPacksWhoseRequirementRefusesThisVersion) {
    struct Case {
        std::vector<CollectionItem> items;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{item("Fits", ">=0.1", true), item("Blank", "   ", true)}, std::nullopt},
        // Blank is blank in any white space, as the store's own check reads it.
        {{item("Wide blank", "\xE3\x80\x80\xC2\xA0", true)}, std::nullopt},
        {{item("A", ">=0.2", true), item("B", "someday", true)},
         "Needs another remaster version: A (>=0.2), B (someday)."},
        {{item("Hidden", ">=9", false), item("Shown", "<0.1", true)}, "Needs another remaster version: Shown (<0.1)."},
    };
    for (const Case& c : cases) {
        Collection col;
        col.items = c.items;
        EXPECT_EQ(version_requirement_note(col), c.note);
    }
}

// The band along an edge is 5 deep: y 595 is 5 from the bottom and grips, 594 is 6 away and does
// not. Where two bands meet the corner wins, so 3, 4 gives NorthWest, not West or North.
TEST(ResizeGrip, EdgesDecideCursorAndDirection) {
    const Rect screen{{0, 0}, {800, 600}};
    using D = ResizeDirection;
    struct Case {
        ImVec2 at;
        std::optional<Grip> grip;
    };
    const Case cases[] = {
        {{3, 4}, Grip{ImGuiMouseCursor_ResizeNWSE, D::NorthWest}},
        {{3, 598}, Grip{ImGuiMouseCursor_ResizeNESW, D::SouthWest}},
        {{2, 300}, Grip{ImGuiMouseCursor_ResizeEW, D::West}},
        {{797, 1}, Grip{ImGuiMouseCursor_ResizeNESW, D::NorthEast}},
        {{797, 597}, Grip{ImGuiMouseCursor_ResizeNWSE, D::SouthEast}},
        {{795, 300}, Grip{ImGuiMouseCursor_ResizeEW, D::East}},
        {{400, 5}, Grip{ImGuiMouseCursor_ResizeNS, D::North}},
        {{400, 595}, Grip{ImGuiMouseCursor_ResizeNS, D::South}},
        {{400, 300}, std::nullopt},
        {{400, 594}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(resize_grip(screen, c.at, false), c.grip) << c.at.x << "," << c.at.y;
    EXPECT_EQ(resize_grip(screen, ImVec2{3, 4}, true), std::nullopt);
    EXPECT_EQ(resize_grip(screen, std::nullopt, false), std::nullopt);
}

// For a bar 1000 wide with its bottom at 60, the curve starts 172 from the right on the bar's top
// and ends 142 from it at y 64, 4 below the bar. A straight run to the right edge adds the last
// point, so the curve's end is the last but one.
TEST(CaptionPlate, EdgeRunsFromTheCurveStartToTheBarsCorner) {
    const auto edge = caption_edge({{0, 10}, {1000, 60}});
    ASSERT_GE(edge.size(), 4u);
    EXPECT_EQ(edge.front().x, 828);
    EXPECT_EQ(edge.front().y, 10);
    EXPECT_EQ(edge[edge.size() - 2].x, 858);
    EXPECT_EQ(edge[edge.size() - 2].y, 64);
    EXPECT_EQ(edge.back().x, 1000);
    EXPECT_EQ(edge.back().y, 64);
    // A tolerance of 0.3 keeps the curve to a few dozen points.
    EXPECT_LT(edge.size(), 40u);
}

TEST_F(Gui, MaximisedWindowFrameHasSquareCornersAndNoGrips) {
    begin();
    ImGui::GetIO().MousePos = {3, 4};
    HostFrame frame;
    frame.maximised = true;
    window_frame_layer(context, Art(), frame);
    EXPECT_FALSE(frame.begin_resize);
    const ImDrawList* fg = ImGui::GetForegroundDrawList();
    ASSERT_GT(fg->VtxBuffer.Size, 0);
    // Starts huge, so the check below also fails when no vertex lies within 2 of the top.
    float min_x = 1e9f, min_y = 1e9f;
    for (const ImDrawVert& v : fg->VtxBuffer)
        if (v.pos.y < 2) min_x = std::min(min_x, v.pos.x), min_y = std::min(min_y, v.pos.y);
    EXPECT_LT(min_x, 1.0f);  // the top edge reaches the corner
    end();
}

TEST_F(Gui, WindowFramePressOnAGripStartsAResize) {
    ImGui::GetIO().MousePos = {3, 4};
    // ImGui finds a click by comparing the button with the frame before, so a whole frame passes
    // with it up first.
    begin();
    end();
    ImGui::GetIO().MouseDown[0] = true;
    begin();
    HostFrame frame;
    window_frame_layer(context, Art(), frame);
    EXPECT_EQ(frame.begin_resize, ResizeDirection::NorthWest);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeNWSE);
    end();
    ImGui::GetIO().MouseDown[0] = false;
}

}  // namespace
}  // namespace kro_launcher
