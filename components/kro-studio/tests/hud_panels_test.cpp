/*
 * Checks the HUD panels and shared controls by drawing them in a headless GUI and inspecting what
 * comes out: vertex counts, recorded item rectangles and changed fields. Text with control bytes
 * is compared with its escaped spelling drawn the same way, so no stored image is needed. Clicks
 * are imitated by setting ImGui's mouse state between frames. The placement and tree row tests
 * check returned values directly and need no window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include <imgui.h>

#include "kro_studio/hud_panels.hpp"
#include "kro_style/host.hpp"

namespace kro_studio {
namespace {

HudDocument doc_with(std::vector<kro_hud::Element> elements) {
    HudDocument d;
    d.pack_file = nullptr;
    d.set_scene("t", kro_hud::Scene{});
    d.scene.elements = std::move(elements);
    return d;
}

// A scene's value names are drawn in the values panel as printed lines:
// the same vertices as the plain names beside them.
TEST(ValuesPanel, ValueNamesAreDrawnAsPrintedLines) {
    kro_style::HeadlessGui gui(1200, 600);
    kro_style::Context look;
    const auto vertices = [&](const std::string& name) {
        HudDocument d = doc_with({});
        kro_hud::Param p;
        p.name = name;
        d.scene.params = {p};
        int n = 0;
        // The count starts over on each pass, so the second frame's is returned, once ImGui has
        // the layout measured in the first.
        for (int f = 0; f < 2; ++f) {
            gui.new_frame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1200, 600});
            ImGui::Begin("values");
            values_panel(look, d, {}, 0.0);
            ImGui::End();
            gui.end_frame();
            n = 0;
            for (const ImDrawList* list : std::span(ImGui::GetDrawData()->CmdLists, ImGui::GetDrawData()->CmdListsCount))
                n += list->VtxBuffer.Size;
        }
        return n;
    };
    // Equal counts mean equally many visible glyphs, as ImGui draws each one as a quad. The third
    // literal is split because the f of "flipped" is a hex digit and would otherwise be read as
    // part of the escape before it. A byte that is not valid UTF-8 is shown as a byte escape, a
    // whole character by its code point.
    const struct {
        std::string name;
        std::string drawn_as;
    } cases[] = {
        {"score\x1b[2J\x07", "score\\x1b[2J\\x07"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {"\xe2\x80\xae" "flipped \xff", "\\u{202e}flipped \\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(vertices(c.name), vertices(c.drawn_as)) << c.drawn_as;
}

TEST(HierarchyPanel, PlacesNewElementsCentredInTheirContainer) {
    // 1920 x 1080 screen over a 640 x 480 design scaled by the shorter side.
    HudDocument d = doc_with({});
    auto frame = kro_hud::draw_scene(d.scene, {1920, 1080}, d.values, true);
    auto g = place_new_element(d, frame, new_group(), {200, 100});
    // The scale is 1080 / 480 = 2.25, so the screen is 1920 / 2.25 = 853.33 design units wide.
    // Centring gives (853.33 - 200) / 2 = 326.67, rounded to 327, and (480 - 100) / 2 = 190.
    EXPECT_EQ(g.position, (kro_hud::Pair{327, 190}));
    EXPECT_EQ(g.size, (kro_hud::Pair{200, 100}));

    kro_hud::Element group = new_group();
    group.position = {10, 10};
    group.size = {300, 200};
    kro_hud::Element image;
    image.kind = kro_hud::Image{};
    image.size = {50, 50};
    group.children = {image};
    d = doc_with({group});
    // Drawn again because the document was replaced, and placement needs a frame that matches it.
    frame = kro_hud::draw_scene(d.scene, {640, 480}, d.values, true);
    d.selection = kro_hud::ElementPath{0};
    const kro_hud::Element number = new_number();
    const auto& n = std::get<kro_hud::Number>(number.kind);
    // The digits advance by step, and the last one adds its full glyph width instead of another
    // step.
    const kro_hud::Pair size{(n.digits - 1) * n.step + n.glyph[0], n.glyph[1]};
    EXPECT_NEAR(size[0], 129.2f, 1e-4);
    auto num = place_new_element(d, frame, new_number(), size);
    // The position is relative to the group, so the group's own offset of 10 is not added: (300 -
    // 129.2) / 2 = 85.4 becomes 85, and (200 - 54.4) / 2 = 72.8 becomes 73.
    EXPECT_EQ(num.position, (kro_hud::Pair{std::round((300 - size[0]) / 2), std::round((200 - 54.4f) / 2)}));
    EXPECT_EQ(num.layer, 54u);
    // A non-group selection: centred in its parent (the group here).
    d.selection = kro_hud::ElementPath{0, 0};
    EXPECT_EQ(place_new_element(d, frame, new_group(), {100, 50}).position, (kro_hud::Pair{100, 75}));
}

TEST(HierarchyPanel, RowsFoldByPositionAndShowNotes) {
    kro_hud::Element a = new_group();
    a.name = "A";
    a.children = {new_group(), new_group()};
    kro_hud::Element b = new_group();
    b.name = "B";
    b.repeat.count = "lives";
    b.show_if = "!cards.left";
    kro_hud::Driver d1, d2;
    d1.value = "power.left";
    d2.value = "clock";
    b.drivers = {d1, d2};
    kro_hud::Scene s;
    s.elements = {a, b};
    auto rows = tree_rows(s, {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].path, (kro_hud::ElementPath{0, 0}));
    EXPECT_EQ(rows[1].depth, 2);
    // Folding is keyed by path, not by name. With path {0} folded, A keeps its row but its two
    // children lose theirs, and B comes next.
    rows = tree_rows(s, {{0}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].path, (kro_hud::ElementPath{1}));
    // Each kind of note has one entry, so both drivers share the last one. The negation mark in
    // the condition is kept as written.
    EXPECT_EQ(row_notes(b), (std::vector<std::string>{"x lives", "if !cards.left", "~ power.left, clock"}));
    EXPECT_TRUE(row_notes(a).empty());
}

}  // namespace
}  // namespace kro_studio

#include <imgui.h>

#include "kro_studio/panels.hpp"
#include "kro_style/host.hpp"

namespace kro_studio {
namespace {

TEST(HudControls, ParamPickerShowsTheNoneLabelAndReportsEveryChoice) {
    kro_style::HeadlessGui gui(800, 600);
    kro_style::Context look;
    std::vector<kro_style::Item> items;
    // The control reports what it draws, with its text and rectangle, into this list. Each frame
    // empties it first, so that a click never aims at a position from an earlier frame.
    look.recorder = &items;
    std::string field;
    const std::vector<std::string> names = {"score.left", "score.right"};
    int changes = 0;
    const auto frame = [&] {
        items.clear();
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 400});
        ImGui::Begin("details");
        if (param_picker(look, "show if", field, names, "always")) ++changes;
        ImGui::End();
        gui.end_frame();
    };
    // The first match wins, which matters when a name can be on the picker's face and in its open
    // list at once. A missing text is reported with ADD_FAILURE because the fatal assertions
    // return without a value and cannot be used in a lambda that returns one.
    const auto rect_of = [&](std::string_view text) {
        for (const auto& i : items)
            if (i.text == text) return i.rect;
        ADD_FAILURE() << text;
        return kro_style::Rect{};
    };
    // ImGui takes in the mouse state at the start of a frame, so hovering, pressing and releasing
    // each get a frame of their own. The leading frame refreshes the rectangles after whatever the
    // previous click changed.
    const auto click = [&](std::string_view text) {
        frame();
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = rect_of(text).centre();
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    };
    frame();
    EXPECT_EQ(items.back().kind, "picker");
    EXPECT_EQ(items.back().text, "always");
    click("always");  // opens the list
    click("score.right");
    EXPECT_EQ(field, "score.right");
    EXPECT_EQ(changes, 1);
    click("score.right");  // the closed face
    click("score.right");  // the same entry again still reports a change
    EXPECT_EQ(changes, 2);
    click("score.right");
    click("always");
    // The none label is only displayed: choosing it empties the field instead of storing the word.
    EXPECT_EQ(field, "");
    EXPECT_EQ(changes, 3);
}

// A check box's label wider than its panel wraps within it, and a click on
// the label ticks the box.
TEST(HudControls, ALongCheckBoxLabelWrapsInsideItsPanelAndTicksOnAClick) {
    kro_style::HeadlessGui gui(800, 600);
    kro_style::Context look;
    std::vector<kro_style::Item> items;
    look.recorder = &items;
    const char* text = "Everything in this pack is our own work, or used with permission and credited below";
    bool value = false;
    const auto frame = [&] {
        items.clear();
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({220, 300});
        ImGui::Begin("form");
        check_box(look, text, value);
        ImGui::End();
        gui.end_frame();
    };
    frame();
    frame();
    ASSERT_EQ(items.size(), 1u);
    const kro_style::Rect r = items[0].rect;
    EXPECT_LE(r.max.x, 220.0f);
    EXPECT_GT(r.max.y - r.min.y, 2 * ImGui::GetFrameHeight()) << "wrapped onto lines of its own";
    ImGuiIO& io = ImGui::GetIO();
    // This point is near the right end of the label's first line, well away from the box itself,
    // so a tick proves that the label takes clicks.
    io.MousePos = {r.max.x - 30, r.min.y + 8};
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_TRUE(value);
}

// Outside text in a coloured line (a finding quoting a pack's names, a
// shader's error) is drawn as the plain text beside it, in the same box: a
// megabyte name once went to the toolkit as one wrapped text, four vertices
// a character, and the frame aborted past what a draw list indexes.
TEST(HudControls, AColouredLineShowsOutsideTextEscapedAndCut) {
    kro_style::HeadlessGui gui(800, 600);
    kro_style::Context look;
    std::vector<kro_style::Item> items;
    look.recorder = &items;
    // Draws one line in a window of fixed width and returns its recorded box, so two texts that
    // wrap alike give equal boxes.
    const auto box_of = [&](const std::string& text) {
        items.clear();
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({320, 600});
        ImGui::Begin("findings");
        coloured_line(look, text, {200, 80, 60, 255});
        ImGui::End();
        const ImDrawData* data = gui.end_frame();
        // The bound stays well below the 65,536 vertices that ImGui's default 16-bit indexes can
        // reach. Drawn whole, the megabyte name would need over four million.
        EXPECT_LT(data->TotalVtxCount, 20000) << text.substr(0, 20);
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? kro_style::Rect{} : items[0].rect;
    };
    std::string bells, lines;
    // Each bell byte is drawn as four characters, so 69 of them take 276. One more would make 280,
    // beyond the 278 characters that the long name keeps in the cases below.
    for (int i = 0; i < 69; ++i) bells += "\\x07";
    for (int i = 0; i < 5000; ++i) lines += "line\n";
    // The cut mark counts source bytes, not drawn characters: 100000 - 69 = 99931. In the long
    // name the cut falls inside the word, and the text after it is still shown.
    const struct {
        std::string text;
        std::string drawn_as;
    } cases[] = {
        {"names esc\x1b[2J\x1b]0;t\x07 here", "names esc\\x1b[2J\\x1b]0;t\\x07 here"},
        {"bidi\xe2\x80\xae" "flipped \xff", "bidi\\u{202e}flipped \\xff"},
        {"names " + std::string(1 << 20, 'w') + " which is not there",
         "names " + std::string(278, 'w') + "\u2026(" + std::to_string((1 << 20) - 278) + " bytes cut) which is not there"},
        {std::string(100000, '\a'), bells + "\u2026(99931 bytes cut)"},
    };
    for (const auto& c : cases) {
        const kro_style::Rect box = box_of(c.text);
        const kro_style::Rect plain = box_of(c.drawn_as);
        EXPECT_EQ(box.width(), plain.width()) << c.text.substr(0, 20);
        EXPECT_EQ(box.height(), plain.height()) << c.text.substr(0, 20);
    }
    // 5,000 lines: the first 199 and a mark.
    const kro_style::Rect tall = box_of(lines);
    // The result is 200 lines high. The upper bound includes line spacing and the lower one leaves
    // it out, so the check holds whether or not the wrapped lines are spaced.
    EXPECT_LT(tall.height(), 201 * ImGui::GetTextLineHeightWithSpacing());
    EXPECT_GT(tall.height(), 199 * ImGui::GetTextLineHeight());
}

// A button's label naming a pack ("name  (id)") is drawn as one printed
// line: the same vertices as the plain text beside it.
TEST(HudControls, APlainButtonShowsItsLabelAsAPrintedLine) {
    kro_style::HeadlessGui gui(800, 600);
    kro_style::Context look;
    const auto vertices = [&](const std::string& text) {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 600});
        ImGui::Begin("packs");
        // Counting from here leaves out the window's background and title, so the difference
        // covers the button alone.
        const int from = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        plain_button(look, text.c_str());
        const int n = ImGui::GetWindowDrawList()->VtxBuffer.Size - from;
        ImGui::End();
        gui.end_frame();
        return n;
    };
    // The line breaks must appear as escapes, or the label would spread over several lines. The
    // two spaces before the id are kept.
    const struct {
        std::string text;
        std::string drawn_as;
    } cases[] = {
        {"esc\x1b[2J\x07  (hostile.one)", "esc\\x1b[2J\\x07  (hostile.one)"},
        {"two\nlines\r  (hostile.two)", "two\\x0alines\\x0d  (hostile.two)"},
        {"\xe2\x80\xae" "flipped \xff", "\\u{202e}flipped \\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(vertices(c.text), vertices(c.drawn_as)) << c.drawn_as;
}

}  // namespace
}  // namespace kro_studio
