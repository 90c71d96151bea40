/*
 * Pins down how a scene is written as RON text, how an element's rectangle follows from its
 * anchors, and how the scene tree is addressed and compared. The writer tests build scenes by
 * hand, call `to_ron` and compare either the exact text or the scene that `Scene::parse` reads
 * back from it. The geometry tests use edge positions that can be worked out on paper, then change
 * anchors or alignment and require the same rectangle. The tree tests hand index paths to the
 * lookups, including empty and out of range ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"

namespace kro_hud {
namespace {

// Puts a carriage return before each line feed, so the raw string literals below can be typed with
// plain line ends. The input must hold no `\r\n` yet, or the carriage return would be doubled.
std::string crlf(std::string_view lf_text) {
    std::string out;
    for (char c : lf_text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Its fields are picked to show up in the output: the fractions of `uv` are exact in binary and
// print in full, while the fields left at their defaults show what the writer omits.
Element image_element() {
    Element e;
    e.name = "Box fill";
    Image img;
    img.texture = "topbar_white_alpha";
    img.uv = {0.0f, 0.0f, 0.5546875f, 0.671875f};
    e.kind = img;
    e.position = {64.4f, 47.2f};
    e.size = {113.1f, 38.9f};
    e.layer = 50;
    e.tint = "colour.left";
    return e;
}

// Fixes the writer's layout down to the byte: four spaces per level and a comma after the last
// item of a list or record. Fields such as `hint`, `pivot` and `opacity` are left out while they
// hold their defaults, but `position` is written even at zero. `alignment` appears on the bar,
// which sets it, and not on the image, which doesn't.
TEST(SceneWriter, WorkedExampleByteForByte) {
    Scene s;
    s.params = {Param{"power.left", Value::scalar(0.35f), {0.0f, 1.0f}, {}, "The home team's power (its bar's fill)"}};
    Element bar;
    bar.name = "Top bar";
    bar.anchors = {{0.5f, 0.0f}, {0.5f, 0.0f}};
    bar.size = {640.0f, 120.0f};
    bar.alignment = {0.5f, 0.0f};
    bar.children = {image_element()};
    s.elements = {bar};
    // The closing `))` has no line end inside the literal, and a bare `\n` is added after the
    // conversion: lines are parted by CRLF, but the text ends in a single LF.
    const std::string want = crlf(R"x(#![enable(unwrap_variant_newtypes)]
(
    design: (640.0, 480.0),
    scale: ShortestSide,
    params: [
        (
            name: "power.left",
            value: Scalar(0.35),
            range: (0.0, 1.0),
            note: "The home team's power (its bar's fill)",
        ),
    ],
    elements: [
        (
            name: "Top bar",
            kind: Group,
            anchors: (
                min: (0.5, 0.0),
                max: (0.5, 0.0),
            ),
            position: (0.0, 0.0),
            size: (640.0, 120.0),
            alignment: (0.5, 0.0),
            layer: 52,
            children: [
                (
                    name: "Box fill",
                    kind: Image(
                        texture: "topbar_white_alpha",
                        uv: (0.0, 0.0, 0.5546875, 0.671875),
                        fill: 1.0,
                        crop: true,
                    ),
                    anchors: (
                        min: (0.0, 0.0),
                        max: (0.0, 0.0),
                    ),
                    position: (64.4, 47.2),
                    size: (113.1, 38.9),
                    layer: 50,
                    tint: "colour.left",
                ),
            ],
        ),
    ],
))x") + "\n";
    EXPECT_EQ(s.to_ron(), want);
}

TEST(SceneWriter, EmptySceneIsSevenLines) {
    EXPECT_EQ(Scene{}.to_ron(), "#![enable(unwrap_variant_newtypes)]\r\n(\r\n    design: (640.0, 480.0),\r\n"
                                "    scale: ShortestSide,\r\n    params: [],\r\n    elements: [],\r\n)\n");
}

TEST(SceneWriter, BuiltInScenesAndOddValuesReadBack) {
    // The built-in scenes are compared as parsed scenes, not as text, since the writer ends its
    // text with LF and the built-in texts end with CRLF.
    for (std::string_view name : {"match", "challenge"}) {
        const Scene s = *Scene::parse(*scene_text(name));
        auto text = s.to_ron();
        ASSERT_TRUE(text);
        auto back = Scene::parse(*text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, s) << name;
    }
    Scene s;
    // A quote in a string forces the raw form, with one more `#` than the longest run of them in
    // the text: `##` is a run of two, so three are written, and `q"uote`, having none, gets one.
    // The reversed range has to survive unchanged as well.
    s.params = {Param{"q\"uote", Value::text("a \"#\" and ## and \\"), {5.0f, -2.0f}, {Hint::Kind::TeamColour, "t\\x"}, "it's\nthere"},
                Param{"c", Value::colour({0.1f, 0.2f, 0.3f, 0.5f}), {}, {Hint::Kind::Texture, ""}, ""}};
    Element e = image_element();
    auto& img = std::get<Image>(e.kind);
    img.flip = {false, true};
    img.fill_from = Edge::Bottom;
    img.crop = false;
    e.colour = {1, 1, 1, 0.5f};
    e.opacity = 0.999f;
    e.hidden = true;
    e.layer = 0;
    // Negative zero equals the default zero, so the field is omitted. It reads back as positive
    // zero and still compares equal.
    e.alignment = {-0.0f, 0.0f};
    // One changed member is enough for the whole `repeat` record to be written, with the empty
    // `count` in it.
    e.repeat.max = 11;
    // Empty keys must be written out as `[]`. A driver without the field reads as two flat keys,
    // so omitting it would change the scene on the way back.
    e.drivers = {Driver{"v", Property::Fill, {}}, Driver{}};
    Element n;
    Number num;
    num.digits = 12;
    n.kind = num;
    // Very large and very small numbers are written as plain decimals, without an exponent.
    n.size = {1e10f, 1e-7f};
    e.children = {n};
    s.elements = {e};
    const std::string text = *s.to_ron();
    EXPECT_NE(text.find("name: r#\"q\"uote\"#,"), std::string::npos) << text;
    EXPECT_NE(text.find("value: Text(r###\"a \"#\" and ## and \\\"###),"), std::string::npos) << text;
    // The line feed inside a string stays a lone LF. Turning it into CRLF like the line ends
    // around it would alter the note.
    EXPECT_NE(text.find("note: \"it's\nthere\","), std::string::npos);
    EXPECT_NE(text.find("colour: (1.0, 1.0, 1.0, 0.5),"), std::string::npos);
    EXPECT_NE(text.find("opacity: 0.999,"), std::string::npos);
    EXPECT_NE(text.find("layer: 0,"), std::string::npos);
    EXPECT_NE(text.find("repeat: (\r\n"), std::string::npos);
    EXPECT_NE(text.find("count: \"\","), std::string::npos);
    EXPECT_NE(text.find("keys: [],"), std::string::npos);
    EXPECT_NE(text.find("size: (10000000000.0, 0.0000001),"), std::string::npos);
    EXPECT_EQ(text.find("alignment"), std::string::npos);
    EXPECT_TRUE(text.ends_with(")\n") && !text.ends_with("\r\n"));
    auto back = Scene::parse(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
}

TEST(SceneWriter, SceneNestedPastTheBudgetIsRefused) {
    // Builds a chain of `depth` elements from the inside out, so a depth of 1 means no parent at
    // all. The driver sits on the innermost element and adds its own nesting below the chain,
    // which counts towards the limit.
    auto nest = [](int depth) {
        Scene s;
        Element e;
        e.drivers = {Driver{}};
        for (int i = 1; i < depth; ++i) {
            Element parent;
            parent.children = {std::move(e)};
            e = std::move(parent);
        }
        s.elements = {e};
        return s;
    };
    EXPECT_TRUE(nest(61).to_ron());
    // The writer reports the depth as an error instead of returning text. Depths 61 and 63 lie on
    // either side of the limit; 62 is not asserted.
    const auto deep = nest(63).to_ron();
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "the scene nests deeper than 128 levels");
}

TEST(ElementGeometry, RectanglesAndKeepingThem) {
    // With both anchors on one spot, `position` is the offset from it and `size` the extent.
    // Across a width of 200 the anchor is at 100, the offset gives 110, and half of the width 40
    // lies to the left: 90 to 130.
    Element point;
    point.anchors = {{0.5f, 0.0f}, {0.5f, 0.0f}};
    point.alignment = {0.5f, 0.5f};
    point.position = {10, 0};
    point.size = {40, 20};
    EXPECT_EQ(point.rect({200, 100})[0], 90.0f);
    EXPECT_EQ(point.rect({200, 100})[2], 130.0f);

    // With the anchors apart, `position` and `size` become insets from the two edges on that axis:
    // 0 + 8 = 8 and 200 - 8 = 192. The alignment of 0.25 has no effect on x here.
    Element stretch;
    stretch.anchors = {{0.0f, 0.0f}, {1.0f, 0.0f}};
    stretch.position = {8, 0};
    stretch.size = {8, 10};
    stretch.alignment = {0.25f, 0.0f};
    EXPECT_EQ(stretch.rect({200, 100})[0], 8.0f);
    EXPECT_EQ(stretch.rect({200, 100})[2], 192.0f);
    EXPECT_EQ(stretch.rect({100, 100})[2], 92.0f);
    Element moved = stretch;
    moved.set_anchors_keep_rect({{0.5f, 0.0f}, {0.5f, 0.0f}}, {200, 100});
    EXPECT_EQ(moved.size[0], 184.0f);
    // Back on a single anchor the alignment counts again: left edge 8, plus a quarter of 184,
    // minus the anchor at 100, gives -46.
    EXPECT_EQ(moved.position[0], 8.0f + 184.0f * 0.25f - 100.0f);
    EXPECT_EQ(moved.rect({200, 100}), stretch.rect({200, 100}));
    Element aligned = point;
    aligned.set_alignment_keep_rect({1.0f, 0.0f}, {200, 100});
    EXPECT_EQ(aligned.rect({200, 100}), point.rect({200, 100}));
    // Alignment 1 measures from the right edge, so the offset is 130 - 100 = 30.
    EXPECT_EQ(aligned.position[0], 30.0f);
    Element wide = stretch;
    // An inset of 300 in a width of 200 puts the right edge at -100, left of the left edge at 8.
    wide.size = {300, 0};
    const auto r = wide.rect({200, 100});
    EXPECT_LT(r[2], r[0]) << "reversed, not clamped";
}

TEST(SceneTree, PathsSiblingsAndParams) {
    Scene s;
    Element group;
    group.children = {Element{}, Element{}, Element{}};
    s.elements = {group, Element{}};
    // `siblings_mut` resolves just the parent, so the last index may lie past the end of the list:
    // {0, 5} still yields the group's three children and {7} the top-level list. `element_mut`
    // needs each index to exist. An empty path names neither an element nor a list.
    const std::uint32_t deep[] = {0, 5}, one[] = {7}, child[] = {0, 2};
    EXPECT_EQ(s.element_mut(deep), nullptr);
    EXPECT_EQ(s.siblings_mut(deep), &s.elements[0].children);
    EXPECT_EQ(s.siblings_mut(one), &s.elements);
    EXPECT_EQ(s.element_mut(child), &s.elements[0].children[2]);
    EXPECT_EQ(s.element_mut({}), nullptr);
    EXPECT_EQ(s.siblings_mut({}), nullptr);
    s.params = {Param{"a", Value::scalar(1)}, Param{"a", Value::scalar(2)}};
    ASSERT_NE(s.param("a"), nullptr);
    // The first of two params with one name is found here, whereas `ParamValues` built from a
    // scene keeps the last.
    EXPECT_EQ(s.param("a")->value, Value::scalar(1));
    EXPECT_EQ(s.param("b"), nullptr);
    ParamValues p;
    p.set("x", Value::scalar(2.5f));
    p.set("y", Value::scalar(2.0f));
    EXPECT_EQ(p.text("x"), "2.5");
    EXPECT_EQ(p.text("y"), "2");
    EXPECT_EQ(p.text("z"), "");
    Scene nan = s;
    // Scenes compare by float equality, so a scene holding NaN differs even from itself and can't
    // be used in a round trip by `==`.
    nan.design[0] = std::nanf("");
    EXPECT_NE(nan, nan);
    Scene swapped = s;
    std::swap(swapped.elements[0], swapped.elements[1]);
    EXPECT_NE(swapped, s);
    EXPECT_EQ(Driver::new_driver().keys, (std::vector<Pair>{{0, 0}, {1, 0}}));
    EXPECT_EQ(Element::new_element(), Element{});
}

}  // namespace
}  // namespace kro_hud
