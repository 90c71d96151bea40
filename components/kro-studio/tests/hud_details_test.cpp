// The HUD mode's details and values panels: the rules behind their
// controls, then headless frames of the whole studio clicking them, each
// main edit becoming one undo step.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

#include "kro_studio/app.hpp"
#include "kro_studio/hud_details.hpp"
#include "kro_studio/hud_editor.hpp"
#include "kro_style/host.hpp"

namespace kro_studio {
namespace {

using kro_hud::Element;
using kro_hud::Pair;

// The range is the pair of ends the value runs between; it matters to the numbers among the
// values.
kro_hud::Param param(std::string name, kro_hud::Value value, Pair range = {0, 1}) {
    kro_hud::Param p;
    p.name = std::move(name);
    p.value = std::move(value);
    p.range = range;
    return p;
}

// The image starts with no texture, so a test can tell which element a later pick wrote to.
Element image_named(std::string name, Pair position = {0, 0}) {
    Element e = Element::new_element();
    e.name = std::move(name);
    e.kind = kro_hud::Image{};
    e.position = position;
    return e;
}

TEST(ElementFields, PositionAndSizeLabelsNameTheInsets) {
    struct Case {
        kro_hud::Anchors anchors;
        std::string_view position, size;
    };
    // An axis whose two anchors differ is stretched, and its fields then hold insets from the
    // parent's edges. The NaN case has the same anchor twice but still counts as stretched,
    // because NaN is not equal to itself.
    const Case cases[] = {
        {{{0, 0}, {0, 0}}, "Position", "Size"},
        {{{0, 0}, {0, 1}}, "Position X / Top", "Size X / Bottom"},
        {{{0, 0}, {1, 0}}, "Left / Position Y", "Right / Size Y"},
        {{{0, 0}, {1, 1}}, "Left / Top", "Right / Bottom"},
        {{{std::nanf(""), 0}, {std::nanf(""), 0}}, "Left / Position Y", "Right / Size Y"},
    };
    for (const Case& c : cases) {
        const auto l = slot_labels(anchors_apart(c.anchors.min[0], c.anchors.max[0]),
                                   anchors_apart(c.anchors.min[1], c.anchors.max[1]));
        EXPECT_EQ(l.position, c.position);
        EXPECT_EQ(l.size, c.size);
    }
    EXPECT_EQ(row_text(Row::Layer).label, "Layer");
    EXPECT_EQ(row_text(Row::NumberStep).hover, "From one numeral to the next");
}

TEST(ElementFields, PresetsKeepTheRectAndShiftPutsItAtTheAnchor) {
    // The first argument picks the vertical preset and the second the horizontal one: 0 start, 1
    // middle, 2 end, 3 stretched. So (0, 3) is along the top and (3, 2) down the right side.
    EXPECT_EQ(preset_anchors(0, 3), (kro_hud::Anchors{{0, 0}, {1, 0}}));
    EXPECT_EQ(preset_anchors(3, 2), (kro_hud::Anchors{{1, 0}, {1, 1}}));
    const Pair parent{640, 480};
    Element e = image_named("a", {40, 30});
    e.size = {100, 50};
    const auto rect = e.rect(parent);

    Element plain = e;
    apply_anchor_preset(plain, preset_anchors(1, 1), parent, false);
    EXPECT_EQ(plain.anchors, (kro_hud::Anchors{{0.5f, 0.5f}, {0.5f, 0.5f}}));
    EXPECT_EQ(plain.rect(parent), rect);
    // The rectangle stays where it was, so the position is rewritten from the new anchor at (320,
    // 240), half of the parent.
    EXPECT_EQ(plain.position, (Pair{40 - 320, 30 - 240}));

    Element shifted = e;
    // With shift, the alignment follows the preset and the position becomes zero. The 100 by 50
    // box then lies 50 and 25 to each side of (320, 240).
    apply_anchor_preset(shifted, preset_anchors(1, 1), parent, true);
    EXPECT_EQ(shifted.alignment, (Pair{0.5f, 0.5f}));
    EXPECT_EQ(shifted.position, (Pair{0, 0}));
    EXPECT_EQ(shifted.rect(parent), (std::array<float, 4>{270, 215, 370, 265})) << "in the parent's middle";

    Element top_right = e;
    // Alignment (1, 0) puts the box's own top-right corner on the anchor, so it ends at 640 and
    // starts at 540 instead of running off the parent.
    apply_anchor_preset(top_right, preset_anchors(0, 2), parent, true);
    EXPECT_EQ(top_right.alignment, (Pair{1, 0}));
    EXPECT_EQ(top_right.rect(parent), (std::array<float, 4>{540, 0, 640, 50}));

    Element across = e;
    apply_anchor_preset(across, preset_anchors(0, 3), parent, true);
    EXPECT_EQ(across.alignment, (Pair{0, 0}));
    EXPECT_EQ(across.position, (Pair{40, 0})) << "the stretched axis keeps its inset";
    // On a stretched axis the size field is the right inset: the box ended at 40 + 100 = 140,
    // which leaves 500 to the parent's edge.
    EXPECT_EQ(across.size[0], 640 - 140);
}

TEST(ElementFields, ShowIfSplitsOffEveryBangAndJoinsWithOne) {
    struct Case {
        std::string_view show_if, name;
        bool when_false;
    };
    // Two bangs do not cancel out; one or more of them sets when_false. A lone bang gives an empty
    // name with when_false still set.
    for (const Case c : {Case{"", "", false}, Case{"flag", "flag", false}, Case{"!flag", "flag", true},
                         Case{"!!flag", "flag", true}, Case{"!", "", true}}) {
        const ShowIf s = split_show_if(c.show_if);
        EXPECT_EQ(s.name, c.name) << c.show_if;
        EXPECT_EQ(s.when_false, c.when_false) << c.show_if;
    }
    EXPECT_EQ(join_show_if("flag", true), "!flag");
    EXPECT_EQ(join_show_if("flag", false), "flag");
    EXPECT_EQ(join_show_if("", true), "") << "never a lone !";
}

TEST(ElementFields, KindsStartAtTheirDefaultsAndSizeRequestsKeepTheTopLeft) {
    Element e = image_named("a");
    // The texture is set to something other than the default so that the switch to Number and back
    // shows whether it was carried over.
    std::get<kro_hud::Image>(e.kind).texture = "topbar";
    e.position = {7, 8};
    set_element_kind(e, 2);
    EXPECT_EQ(std::get<kro_hud::Number>(e.kind), kro_hud::Number{});
    set_element_kind(e, 1);
    EXPECT_EQ(std::get<kro_hud::Image>(e.kind), kro_hud::Image{}) << "not the old texture";
    EXPECT_EQ(e.position, (Pair{7, 8}));
    const Element before = e;
    set_element_kind(e, 1);
    EXPECT_EQ(e, before);

    kro_hud::Number n;
    EXPECT_NEAR(numerals_box(n)[0], 129.2f, 1e-4);
    n.digits = 1;
    EXPECT_EQ(numerals_box(n), (Pair{54.4f, 54.4f}));
    // No digits measures the same as one, so the box never shrinks to nothing.
    n.digits = 0;
    EXPECT_EQ(numerals_box(n), (Pair{54.4f, 54.4f}));

    kro_hud::Image img;
    // The horizontal coordinates run from 0.5 down to 0, a mirrored image. The box takes the
    // distance between them, 0.5 * 256 = 128, so it cannot come out negative.
    img.uv = {0.5f, 0, 0, 1};
    EXPECT_EQ(pixels_box(img, {256, 64}), (Pair{128, 64})) << "right to left measures the same";

    const Pair parent{640, 480};
    Element point = image_named("p", {50, 60});
    // With a centred alignment the position marks the middle of the box. A new size alone would
    // grow it on both sides, so the request must also move the position to hold the top-left
    // corner.
    point.alignment = {0.5f, 0.5f};
    point.anchors = {{0.5f, 0.5f}, {0.5f, 0.5f}};
    const auto r = point.rect(parent);
    apply_size_request(point, parent, {128, 64});
    EXPECT_EQ(point.rect(parent), (std::array<float, 4>{r[0], r[1], r[0] + 128, r[1] + 64}));

    Element stretched = image_named("s", {20, 0});
    stretched.anchors = {{0, 0}, {1, 0}};
    stretched.size = {300, 40};
    apply_size_request(stretched, parent, {100, 40});
    EXPECT_EQ(stretched.position[0], 20);
    // The right inset makes up the rest: 640 - 20 - 100 = 520. The left inset of 20 is what keeps
    // the start edge in place.
    EXPECT_EQ(stretched.size[0], 520);
}

TEST(ImageSection, TexturePathsPixelsAndPickerNames) {
    kro_hud::Scene s;
    s.params = {param("team.left", kro_hud::Value::text("France"))};
    const kro_hud::ParamValues values(s);
    EXPECT_EQ(kro_hud::hud_fsh_path(expanded_texture("teams/{team.left}/bar", values)), "teams/France/bar.fsh");
    // A # stands for a digit and expands to 0 here. A name without a folder is looked for under
    // root/HUD, while one with a folder is used as it is.
    EXPECT_EQ(kro_hud::hud_fsh_path(expanded_texture("icon_#", values)), "root/HUD/icon_0.fsh");
    // A name that no value has expands to nothing, and the text around it is kept.
    EXPECT_EQ(expanded_texture("a{nobody}b", values), "ab");

    EXPECT_EQ(pixel_corner(0, 0, {256, 128}), "0.0, 0.0");
    // Texture coordinates are shown in pixels: 0.5 * 256 = 128 and 0.25 * 128 = 32.
    EXPECT_EQ(pixel_corner(0.5f, 0.25f, {256, 128}), "128.0, 32.0");
    // The format has as many decimals as the number needs, up to the limit given: none for 1, two
    // for 0.25, and five for 0.123456 though it has six.
    EXPECT_EQ(decimals_format(1.0f, 4), "%.0f");
    EXPECT_EQ(decimals_format(0.25f, 4), "%.2f");
    EXPECT_EQ(decimals_format(0.123456f, 5), "%.5f");

    const std::vector<std::string> names = {"clock", "topbar", "topbar_white_alpha"};
    // The search ignores case, matches anywhere in a name and keeps the list's order.
    EXPECT_EQ(picker_names(names, "BAR"), (std::vector<std::string>{"topbar", "topbar_white_alpha"}));
    EXPECT_TRUE(picker_names(names, "zzz").empty());
    EXPECT_EQ(picker_names(names, "").size(), 3u);
    EXPECT_EQ(picker_caption("abcdefghijklmnop"), "abcdefghijklmnop");
    // Sixteen characters fit. A longer name keeps its first fifteen and ends with a ~, so captions
    // stay at sixteen.
    EXPECT_EQ(picker_caption("abcdefghijklmnopq"), "abcdefghijklmno~");
}

TEST(TexturePicker, APickFollowsItsElementThroughTreeEdits) {
    HudDocument doc;
    doc.pack_file = nullptr;
    kro_hud::Scene s;
    s.elements = {image_named("A"), image_named("B"), image_named("C")};
    doc.set_scene("t", s);
    // The target holds the element's tag id and not its path, since a path names whatever stands
    // at that index after the tree changes.
    const PickTarget target = PickForElement{doc.scene.elements[1].tag.id};

    // B is duplicated and its copy moved above it, then A is deleted: B is
    // now at index 1 again only by chance of the copy; the old path would
    // name the copy.
    doc.selection = kro_hud::ElementPath{1};
    doc.duplicate_selected(false);
    // The copy needs an id of its own before a pick is applied, or it could be taken for B.
    tag_elements(doc.scene, doc.next_tag);
    // The copy is what is selected after duplicating, so it is the one that moves. The order goes
    // from A, B, B copy, C to A, B copy, B, C, and deleting A leaves B at index 1.
    doc.move_among_siblings(-1);
    doc.selection = kro_hud::ElementPath{0};
    doc.delete_selected();
    ASSERT_EQ(doc.scene.elements.size(), 3u);
    EXPECT_EQ(doc.scene.elements[0].name, "B copy");
    apply_pick(doc, target, "clock", {}, nullptr);
    EXPECT_EQ(std::get<kro_hud::Image>(doc.scene.elements[1].kind).texture, "clock");
    EXPECT_EQ(doc.scene.elements[1].name, "B");
    EXPECT_EQ(std::get<kro_hud::Image>(doc.scene.elements[0].kind).texture, "");
    EXPECT_EQ(std::get<kro_hud::Image>(doc.scene.elements[2].kind).texture, "");

    // Its element no longer an image, or gone: the pick is dropped.
    set_element_kind(doc.scene.elements[1], 0);
    const kro_hud::Scene before = doc.scene;
    apply_pick(doc, target, "topbar", {}, nullptr);
    EXPECT_EQ(doc.scene, before);
    // B is still at index 1 although its kind has changed. After this no element carries the
    // target's id.
    doc.selection = kro_hud::ElementPath{1};
    doc.delete_selected();
    apply_pick(doc, target, "topbar", {}, nullptr);
    // std::get throws if an element is not an image, so this also shows that the two left over
    // kept their kind.
    for (const Element& e : doc.scene.elements) EXPECT_EQ(std::get<kro_hud::Image>(e.kind).texture, "");

    // A value's pick sets its preview only.
    const kro_hud::Scene scene = doc.scene;
    // The pick goes into the document's preview values. The scene needs no value named logo for
    // this and is not changed by it.
    apply_pick(doc, PickForValue{"logo"}, "topbar", {}, nullptr);
    EXPECT_EQ(doc.values.text("logo"), "topbar");
    EXPECT_EQ(doc.scene, scene);
}

// Headless frames of the studio in the HUD mode, tall enough that every
// section of the details panel is on screen.
struct HudPanels : ::testing::Test {
    // Members are destroyed in reverse order, so the app, declared last, goes first while the gui,
    // the look and the recorder it uses still exist. Keep it last.
    kro_style::HeadlessGui gui{1600, 2000};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    std::vector<kro_style::Item> items;
    // Points into an editor that the app owns, so it is valid for as long as app is.
    HudEditor* hud = nullptr;
    std::unique_ptr<StudioApp> app;

    void SetUp() override {
        look.textures = &textures;
        // The recorder has to be in place before the app is built, because the look goes in with
        // its first frame. From then on each control drawn adds its id, kind, text and rectangle
        // to items.
        look.recorder = &items;
        kro_style::HostFrame first;
        first.look = &look;
        std::array<std::unique_ptr<Editor>, 4> editors;
        auto h = std::make_unique<HudEditor>("match");
        h->document().pack_file = nullptr;
        // Taken before the move: ownership passes to the array and then to the app, but the editor
        // itself stays at the same address.
        hud = h.get();
        editors[0] = std::move(h);
        app = std::make_unique<StudioApp>(first, StudioStart{"match", std::nullopt, Mode::Hud}, std::move(editors));
    }
    HudDocument& doc() { return hud->document(); }
    // The selection is set after the scene because its path refers to the new elements. Opening
    // leaves no undo step, so the counts in the tests start from zero. The frame at the end fills
    // items and the canvas's frame.
    void open(kro_hud::Scene s, std::optional<kro_hud::ElementPath> selection = std::nullopt) {
        doc().set_scene("t", std::move(s));
        doc().selection = selection;
        frame();
    }
    void frame() {
        // Items are appended as controls are drawn, so without this find() could return a control
        // from an earlier frame. Clearing also ends the life of any pointer that find() gave out
        // before.
        items.clear();
        gui.new_frame();
        kro_style::HostFrame f;
        f.look = &look;
        app->update(f);
        gui.end_frame();
    }
    // Returns the first match, and an empty kind matches any kind. Controls may share an id, as a
    // value's slider and its sweep button do, so give the kind where that matters. The pointer is
    // good until the next frame().
    const kro_style::Item* find(std::string_view id, std::string_view kind = {}) const {
        for (const auto& i : items)
            if (i.id == id && (kind.empty() || i.kind == kind)) return &i;
        return nullptr;
    }
    // Clicks a control as a user would, over several frames. The first frame brings the rectangles
    // up to date with whatever the test changed.
    void click(std::string_view id, std::string_view kind = {}, bool shift = false) {
        frame();
        const kro_style::Item* at = find(id, kind);
        // A failed ASSERT leaves this function and not the test that called it, so later checks in
        // that test still run.
        ASSERT_NE(at, nullptr) << id;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at->rect.centre();
        io.KeyShift = shift;
        // Hover, press and release each get a frame of their own, since ImGui compares the mouse
        // with the frame before. A press and release within one frame would not be seen as a
        // click.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.KeyShift = false;
        // The pointer leaves the window so that the next frame, the one tests read, has no control
        // hovered.
        io.MousePos = {-1, -1};
        frame();
    }
    // Counts committed changes, which is how the tests see that an edit made one step, or none.
    std::size_t steps() { return doc().undo_stack.size(); }
};

TEST_F(HudPanels, SceneDetailsShowTheSceneAndTheScaleRuleIsOneStep) {
    kro_hud::Scene s;
    s.elements = {image_named("A"), image_named("B")};
    open(s);
    frame();
    ASSERT_NE(find("t.ron in no pack: turn one on, or make one, in the Packs mode"), nullptr);
    ASSERT_NE(find("Select an element on the canvas or in the hierarchy to edit it."), nullptr);
    bool counted = false;
    // Searched by text because find() looks at the id.
    for (const auto& i : items) counted = counted || i.text == "2 elements, 0 values";
    EXPECT_TRUE(counted);
    // The first click opens the list and the second takes a row from it. The two together count as
    // one step.
    click("scale rule");
    click("Fit", "row");
    EXPECT_EQ(doc().scene.scale, kro_hud::ScaleRule::Fit);
    EXPECT_EQ(steps(), 1u);
    ASSERT_NE(find("The largest scale at which the whole design fits on the screen"), nullptr);
    doc().undo();
    EXPECT_EQ(doc().scene.scale, kro_hud::ScaleRule::ShortestSide);
}

TEST_F(HudPanels, PresetClicksGoThroughTheKeptRectAndShiftPutsItOnTheAnchor) {
    kro_hud::Scene s;
    Element e = image_named("A", {40, 30});
    e.size = {100, 50};
    s.elements = {e};
    open(s, kro_hud::ElementPath{0});
    // The extent comes from the canvas's last frame, which open() has drawn.
    const Pair parent = parent_extent(doc().scene, hud->canvas().frame, {0});
    click("preset 1 1");
    const Element& a = doc().scene.elements[0];
    EXPECT_EQ(a.anchors, preset_anchors(1, 1));
    EXPECT_EQ(a.rect(parent), e.rect(parent));
    EXPECT_EQ(steps(), 1u);
    click("preset 0 2", "preset", true);
    // Read again from the scene and not through the reference above, since an edit or an undo may
    // have replaced the elements it referred to.
    EXPECT_EQ(doc().scene.elements[0].alignment, (Pair{1, 0}));
    EXPECT_EQ(doc().scene.elements[0].position, (Pair{0, 0}));
    EXPECT_EQ(steps(), 2u);
    doc().undo();
    EXPECT_EQ(doc().scene.elements[0].anchors, preset_anchors(1, 1));
}

TEST_F(HudPanels, KindButtonsAndTheShowsRow) {
    kro_hud::Scene s;
    s.params = {param("flag", kro_hud::Value::flag(true))};
    Element e = image_named("A");
    // A spelling the row itself would not write, used to show that drawing the panel leaves it
    // alone.
    e.show_if = "!!flag";
    s.elements = {e};
    open(s, kro_hud::ElementPath{0});
    frame();
    const kro_style::Item* picker = find("show if");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->text, "flag");
    ASSERT_TRUE(find("when false")->enabled);
    EXPECT_EQ(doc().scene.elements[0].show_if, "!!flag") << "kept until the row is used";
    click("when false");
    // Both bangs went at once: !!flag reads as ticked, so the click unticks it and writes the bare
    // name. The next click ticks it and writes a single bang.
    EXPECT_EQ(doc().scene.elements[0].show_if, "flag") << "it was ticked";
    click("when false");
    EXPECT_EQ(doc().scene.elements[0].show_if, "!flag");
    click("show if");
    click("always");
    EXPECT_EQ(doc().scene.elements[0].show_if, "");
    frame();
    // With no name there is nothing to negate, so the box cannot be used.
    EXPECT_FALSE(find("when false")->enabled);
    // Two clicks on the box and the choice of always, one step each. Opening the list adds none.
    EXPECT_EQ(steps(), 3u);

    click("Number", "kind");
    EXPECT_TRUE(std::holds_alternative<kro_hud::Number>(doc().scene.elements[0].kind));
    EXPECT_EQ(steps(), 4u);
    click("Number", "kind");
    EXPECT_EQ(steps(), 4u) << "the current kind changes nothing";
    frame();
    EXPECT_NE(find("number value"), nullptr);
    click("Box to the numerals");
    // The same width that numerals_box gives for a default Number, now reached through the button.
    EXPECT_NEAR(doc().scene.elements[0].size[0], 129.2f, 1e-4);
    EXPECT_EQ(steps(), 5u);
}

TEST_F(HudPanels, TheTexturesWindowPicksForItsElementAfterATreeEdit) {
    hud->textures().emplace(nullptr);
    // The names are filled in by hand, so the window has cells to click without an archive.
    hud->textures()->archive_names = {"clock", "topbar", "topbar_white_alpha"};
    kro_hud::Scene s;
    s.elements = {image_named("A"), image_named("B"), image_named("C")};
    open(s, kro_hud::ElementPath{1});
    click("Pick");
    ASSERT_TRUE(hud->texture_pick());
    frame();
    ASSERT_NE(find("pick for"), nullptr);
    EXPECT_EQ(find("pick for")->text, "for the image");
    EXPECT_NE(find("No root/HUD/.fsh"), nullptr) << "no texture named yet";
    // The tree changes while the window is open: A goes, so the old path
    // names C.
    doc().selection = kro_hud::ElementPath{0};
    doc().delete_selected();
    frame();
    // Counted after the deletion, which is a step itself, so that the pick's own step can be told
    // apart.
    const std::size_t before = steps();
    click("topbar", "cell");
    EXPECT_FALSE(hud->texture_pick());
    ASSERT_EQ(doc().scene.elements.size(), 2u);
    // B has moved from index 1 to 0 and still gets the texture; C, now at the old index, stays
    // empty.
    EXPECT_EQ(std::get<kro_hud::Image>(doc().scene.elements[0].kind).texture, "topbar");
    EXPECT_EQ(std::get<kro_hud::Image>(doc().scene.elements[1].kind).texture, "");
    EXPECT_EQ(steps(), before + 1);

    // This target makes a new element. With nothing selected it goes to the end of the top level,
    // takes the texture's name and becomes the selection.
    doc().pick = PickNewImage{};
    doc().selection.reset();
    click("clock", "cell");
    ASSERT_EQ(doc().scene.elements.size(), 3u);
    EXPECT_EQ(doc().scene.elements[2].name, "clock");
    EXPECT_EQ(doc().scene.elements[2].size, (Pair{64, 64})) << "a texture that does not load";
    EXPECT_EQ(doc().selection, (kro_hud::ElementPath{2}));
}

TEST_F(HudPanels, DriversAddOneStepAndKeyAtTheCurrentValue) {
    kro_hud::Scene s;
    // The text value comes first on purpose: a driver needs a number, so the new one must pass
    // over label and take power.
    s.params = {param("label", kro_hud::Value::text("x")),
                param("power", kro_hud::Value::scalar(0.35f))};
    s.elements = {image_named("A")};
    open(s, kro_hud::ElementPath{0});
    click("Add a driver");
    ASSERT_EQ(doc().scene.elements[0].drivers.size(), 1u);
    EXPECT_EQ(doc().scene.elements[0].drivers[0].value, "power");
    EXPECT_EQ(steps(), 1u);
    frame();
    ASSERT_NE(find("readout"), nullptr);
    // A new driver adds zero until its keys are changed, so adding one does not move the element.
    EXPECT_EQ(find("readout")->text, "now power = 0.350: +0.000");
    click("Key at 0.350");
    // The driver starts with two keys and the button adds a third at the value's present number,
    // which its label shows to three decimals.
    EXPECT_EQ(doc().scene.elements[0].drivers[0].keys.size(), 3u);
    EXPECT_EQ(steps(), 2u);
    click("remove key 0");
    EXPECT_EQ(doc().scene.elements[0].drivers[0].keys.size(), 2u);
    click("remove driver 0");
    EXPECT_TRUE(doc().scene.elements[0].drivers.empty());
    // Adding the driver, adding the key, removing a key and removing the driver are one step each.
    EXPECT_EQ(steps(), 4u);
}

TEST_F(HudPanels, TheValuesListAddsResetsKindsAndOffersTeamColours) {
    kro_hud::Scene s;
    s.params = {param("score", kro_hud::Value::scalar(5)),
                param("team.left", kro_hud::Value::text("England"))};
    open(s);
    click("edit the list");
    ASSERT_TRUE(doc().editing_values);
    click("Add a value");
    ASSERT_EQ(doc().scene.params.size(), 3u);
    EXPECT_EQ(doc().scene.params[2].name, "value2");
    EXPECT_EQ(steps(), 1u);
    // The trailing number in these ids is the value's index in the list, so this opens the kind
    // list of score.
    click("kind 0");
    click("Number", "row");
    // Taking the kind it already has is still an edit here: 5 goes back to 0 and a step is added.
    // An element's kind button, by contrast, does nothing when its kind is current.
    EXPECT_EQ(doc().scene.params[0].value, kro_hud::Value::scalar(0)) << "the same kind resets the value";
    EXPECT_EQ(steps(), 2u);
    click("hint 0");
    std::vector<std::string> hints;
    // The list opened by the last click is still open, and items holds the latest frame, so the
    // recorded rows are the choices on offer.
    for (const auto& i : items)
        if (i.kind == "row") hints.push_back(i.text);
    EXPECT_EQ(hints, (std::vector<std::string>{"-", "a team", "a texture", "team.left's colour"}));
    click("team.left's colour", "row");
    // The hint stores the name of the value whose team gives the colour, not its index.
    EXPECT_EQ(doc().scene.params[0].hint, (kro_hud::Hint{kro_hud::Hint::Kind::TeamColour, "team.left"}));
    click("remove value 1");
    EXPECT_EQ(doc().scene.params.size(), 2u);
    EXPECT_EQ(steps(), 4u);
}

TEST_F(HudPanels, ThePreviewKeepsControlsClearOfTheSweepButtons) {
    kro_hud::Scene s;
    // Two numbers and a flag, so that the sweep of all can be seen to leave out what is not a
    // number.
    s.params = {param("a", kro_hud::Value::scalar(0)),
                param("b", kro_hud::Value::scalar(0), {0, 20}),
                param("c", kro_hud::Value::flag(false))};
    open(s);
    frame();
    const kro_style::Item* slider = nullptr;
    const kro_style::Item* sweep = nullptr;
    // The slider and its sweep button share the id a, so they are told apart by kind.
    for (const auto& i : items) {
        if (i.kind == "slider" && i.id == "a") slider = &i;
        if (i.kind == "toggle" && i.id == "a") sweep = &i;
    }
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(sweep, nullptr);
    // The slider must end before the button begins, or a click meant for one could land on the
    // other.
    EXPECT_LE(slider->rect.max.x, sweep->rect.min.x);
    click("a", "toggle");
    // A value has an entry here while it is being swept, and the second click takes the entry out
    // again.
    EXPECT_TRUE(doc().value_states.contains("a"));
    click("a", "toggle");
    EXPECT_FALSE(doc().value_states.contains("a"));
    click("sweep all", "toggle");
    EXPECT_EQ(doc().value_states.size(), 2u) << "the numbers, not the flag";
    click("Reset");
    EXPECT_TRUE(doc().value_states.empty());
    // Reset stops the sweeps and also puts the preview back to the scene's own values, 0 for b.
    EXPECT_EQ(doc().values.number("b"), 0.0f);
    EXPECT_EQ(steps(), 0u) << "sweeps are no scene change";
    // This changes the preview alone. The button then copies it into the scene, and that is the
    // first undo step of the test.
    doc().values.set("a", kro_hud::Value::scalar(0.75f));
    click("Keep as the scene's");
    EXPECT_EQ(doc().scene.params[0].value, kro_hud::Value::scalar(0.75f));
    EXPECT_EQ(steps(), 1u);
}

}  // namespace
}  // namespace kro_studio
