/*
 * Checks drawing and the scene reader by what a frame holds: boxes for elements, items with
 * texture, rectangle, uv and colour, the scale, and the cut message when a cap was reached. Small
 * helpers build elements and draw them at 640 by 480, with ParamValues supplying the named inputs.
 * Tests on oversized scenes do their work in a child process under resource limits and report
 * through stderr and the exit code. The built-in scenes are held against positions worked out in
 * the tests and against golden text files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "kro_hud/draw.hpp"
#include "kro_testkit/limited_child.hpp"

#ifndef KRO_HUD_TESTS_DIR
#error "KRO_HUD_TESTS_DIR names the folder of the golden dumps"
#endif

namespace kro_hud {
namespace {

// name must be one that scene_text knows, as its result is dereferenced at once. A scene that does
// not parse is reported, and an empty one is returned so that the calling test runs on.
Scene builtin(std::string_view name) {
    auto s = Scene::parse(*scene_text(name));
    EXPECT_TRUE(s);
    return s ? *s : Scene{};
}

// Leaves anchors, pivot, layer and the rest at Element's defaults; tests change those fields on
// the result.
Element image(std::string texture, Pair position, Pair size) {
    Element e;
    Image img;
    img.texture = std::move(texture);
    e.kind = img;
    e.position = position;
    e.size = size;
    return e;
}

// Leaves size and numerals at their defaults, so tests that look at the row's place or the texture
// names set them afterwards.
Element number(std::string value, std::uint32_t digits) {
    Element e;
    Number n;
    n.value = std::move(value);
    n.digits = digits;
    e.kind = n;
    return e;
}

// Uses a fresh Scene, whose design gives a scale of 1 at this viewport: the tests below expect
// element sizes to come back unchanged as rectangle sizes.
SceneFrame draw(const std::vector<Element>& elements, const ParamValues& p = {}, bool hide_hidden = false) {
    Scene s;
    s.elements = elements;
    return draw_scene(s, {640.0f, 480.0f}, p, hide_hidden);
}

// The four numbers are edges, left, top, right and bottom, and not a position and a size. A
// mismatch prints the index of the edge.
void expect_rect(const Rect& r, Rect want, float eps = 1e-3f) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], want[i], eps) << i;
}

TEST(DrawScene, ScaleRules) {
    Scene s = builtin("match");
    // The design is 640 by 480, so the width ratio is 1920 / 640 = 3 and the height ratio 1080 /
    // 480 = 2.25. At 2.25 the view measures 1920 / 2.25 = 853.33 by 480 in design units.
    const SceneFrame f = draw_scene(s, {1920.0f, 1080.0f}, ParamValues(s), false);
    EXPECT_EQ(f.scale, (Pair{2.25f, 2.25f}));
    EXPECT_NEAR(f.view[0], 853.33f, 0.01f);
    EXPECT_EQ(f.view[1], 480.0f);
    struct Case {
        ScaleRule rule;
        Pair scale;
    };
    // Expected from the ratios 3 and 2.25: Fit takes the smaller, Fill the larger, and Stretch
    // keeps one for each axis, which makes it the one case with unequal scales.
    const Case cases[] = {{ScaleRule::LongestSide, {3, 3}}, {ScaleRule::Width, {3, 3}},   {ScaleRule::Height, {2.25f, 2.25f}},
                          {ScaleRule::Fit, {2.25f, 2.25f}}, {ScaleRule::Fill, {3, 3}},    {ScaleRule::Stretch, {3, 2.25f}}};
    for (const Case& c : cases) {
        s.scale = c.rule;
        EXPECT_EQ(draw_scene(s, {1920.0f, 1080.0f}, {}, false).scale, c.scale) << static_cast<int>(c.rule);
    }
    // A design side of zero or less must not lead to a division by zero or a negative scale. The
    // expected 20 is the shorter viewport side divided by 1.
    Scene zero;
    zero.design = {0.0f, -5.0f};
    EXPECT_EQ(draw_scene(zero, {30.0f, 20.0f}, {}, false).scale, (Pair{20.0f, 20.0f}));
}

TEST(DrawScene, AnchorsAlignmentAndInsets) {
    Scene s;
    // Anchored at the middle of the top edge, with the alignment moving it left by half its width:
    // 853.33 / 2 - 640 / 2 = 106.67 design units.
    Element centred = image("t", {0, 0}, {640, 120});
    centred.anchors = {{0.5f, 0.0f}, {0.5f, 0.0f}};
    centred.alignment = {0.5f, 0.0f};
    Element cover = image("t", {0, 0}, {0, 0});
    cover.anchors = {{0, 0}, {1, 1}};
    // Anchors from 0 to 1 stretch the element over its parent, and position and size then act as
    // insets from the near and the far edge. Ten units at scale 2.25 are 22.5 pixels on every
    // side.
    Element inset = cover;
    inset.position = {10, 10};
    inset.size = {10, 10};
    s.elements = {centred, cover, inset};
    const SceneFrame f = draw_scene(s, {1920.0f, 1080.0f}, {}, false);
    ASSERT_EQ(f.boxes.size(), 3u);
    // Rectangles are in viewport pixels, so the left edge is divided by the scale before it is
    // compared with design units.
    EXPECT_NEAR(f.boxes[0].rect[0] / 2.25f, 106.67f, 0.01f);
    expect_rect(f.boxes[1].rect, {0, 0, 1920, 1080});
    expect_rect(f.boxes[2].rect, {22.5f, 22.5f, 1920 - 22.5f, 1080 - 22.5f});
}

TEST(DrawScene, MirroredElementKeepsItsRectangleAndDigitsReadLeftToRight) {
    Element group;
    group.size = {200, 100};
    // A negative x scale mirrors the group about its pivot. With the default pivot in the middle,
    // the group's own rectangle stays 0 to 200.
    group.scale = {-1.0f, 1.0f};
    Element pic = image("pic", {0, 0}, {100, 100});
    Element digits = number("n", 3);
    digits.position = {0, 0};
    digits.size = {200, 100};
    group.children = {pic, digits};
    ParamValues p;
    p.set("n", Value::scalar(123));
    const SceneFrame f = draw({group}, p);
    // Three boxes for the group, the picture and the number, but four items: the group draws
    // nothing itself and the number gives one item per digit.
    ASSERT_EQ(f.boxes.size(), 3u);
    expect_rect(f.boxes[0].rect, {0, 0, 200, 100});
    ASSERT_EQ(f.items.size(), 4u);
    EXPECT_EQ(f.items[0].texture, "pic");
    // The picture lay at 0 to 100 in the group and lands at 100 to 200. Its rectangle keeps left
    // before right; the mirroring shows in the swapped u values.
    expect_rect(f.items[0].rect, {100, 0, 200, 100});
    EXPECT_EQ(f.items[0].uv, (Four{1, 0, 0, 1}));
    std::string order;
    for (std::size_t i = 1; i < 4; ++i) {
        // Character 16 of the default numeral texture name is the digit. The digits must run 1, 2,
        // 3 from left to right with plain uv, although the group around them is mirrored.
        order += f.items[i].texture.substr(16, 1);
        EXPECT_EQ(f.items[i].uv, (Four{0, 0, 1, 1}));
        if (i > 1) EXPECT_GT(f.items[i].rect[0], f.items[i - 1].rect[0]);
    }
    EXPECT_EQ(order, "123");
}

TEST(DrawScene, OpacityDriverBelowZeroKeepsTheBoxAndFadesChildren) {
    Element e = image("t", {0, 0}, {10, 10});
    // The input of -3 lies below the first key and drives the opacity under zero. The alpha must
    // come out as 0 for the element and its child, while both keep their boxes and items.
    e.drivers = {Driver{"fade", Property::Opacity, {{0, -1}, {1, 0}}}};
    e.children = {image("c", {0, 0}, {5, 5})};
    ParamValues p;
    p.set("fade", Value::scalar(-3));
    const SceneFrame f = draw({e}, p);
    EXPECT_EQ(f.boxes.size(), 2u);
    ASSERT_EQ(f.items.size(), 2u);
    EXPECT_EQ(f.items[0].colour[3], 0.0f);
    EXPECT_EQ(f.items[1].colour[3], 0.0f);
}

TEST(DrawScene, RepeatCounts) {
    // {n} names a param that is not set and expands to nothing, while # becomes the instance
    // index, so the textures are b0, b1 and so on.
    Element e = image("b{n}#", {0, 0}, {10, 10});
    e.repeat = Repeat{"count", 4, {12, 0}};
    struct Case {
        std::optional<float> count;
        std::size_t drawn;
    };
    // An unset count draws nothing, 2.5 rounds up to 3, 2.4 down to 2, 9 is cut to the max of 4,
    // and negative or NaN counts give none.
    const Case cases[] = {{std::nullopt, 0}, {2.5f, 3}, {2.4f, 2}, {9, 4}, {-1, 0}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        ParamValues p;
        if (c.count) p.set("count", Value::scalar(*c.count));
        const SceneFrame f = draw({e}, p);
        EXPECT_EQ(f.boxes.size(), c.drawn);
        ASSERT_EQ(f.items.size(), c.drawn);
        for (std::size_t i = 0; i < c.drawn; ++i) {
            EXPECT_EQ(f.items[i].texture, fmt::format("b{}", i));
            EXPECT_FLOAT_EQ(f.items[i].rect[0], 12.0f * i);
        }
    }
    // A stretched axis moves both edges by the step.
    Element wide = image("w", {0, 0}, {0, 0});
    wide.anchors = {{0, 0}, {1, 0}};
    wide.repeat = Repeat{"count", 12, {5, 0}};
    ParamValues p;
    p.set("count", Value::scalar(2));
    const SceneFrame f = draw({wide}, p);
    ASSERT_EQ(f.boxes.size(), 2u);
    expect_rect(f.boxes[1].rect, {5, 0, 645, 0});
    // A copy made for one instance must carry a default Repeat, or drawing it would repeat it
    // again.
    EXPECT_EQ(Element::repeat_instance(wide, 1).repeat, Repeat{});
}

TEST(DrawScene, HostileRepeatsAreCutWithinBoundedMemory) {
    // Repeats that ask for more than a frame may hold: each frame stops at
    // its caps and says which it reached first.
    auto repeated = [](Element e, std::uint32_t max) {
        e.repeat = Repeat{"n", max, {1, 0}};
        return e;
    };
    struct Case {
        const char* what;
        Element element;
        std::vector<std::pair<std::string, float>> params;
        // Zero boxes marks the case where the item count is checked as a range and the box count
        // is not checked.
        std::size_t boxes, items;
        std::string cut;
    };
    const std::string full = fmt::format("more than {} items in one frame: the rest is not drawn", MAX_FRAME_ITEMS);
    // Uncut, this would give 1000 parents with 1000 children each, 1000 + 1000000 items. The pair
    // of nine-digit numbers below would give nine times that.
    Element parent = repeated(image("p", {0, 0}, {1, 1}), 1000);
    parent.children.push_back(repeated(image("c", {0, 0}, {1, 1}), 1000));
    Element digits = repeated(number("v", 9), 1000);
    digits.children.push_back(repeated(number("v", 9), 1000));
    const std::vector<Case> cases = {
        {"within the caps", repeated(image("a", {0, 0}, {1, 1}), 12), {{"n", 12.0f}}, 12, 12, ""},
        {"a billion instances", repeated(image("a", {0, 0}, {1, 1}), 4294967295u), {{"n", 1e9f}},
         MAX_REPEAT, MAX_REPEAT, fmt::format("repeat of 1000000000 instances cut to {}", MAX_REPEAT)},
        {"a thousand of a thousand", parent, {{"n", 1000.0f}}, MAX_FRAME_ITEMS, MAX_FRAME_ITEMS, full},
        {"digits of a thousand of a thousand", digits, {{"n", 1000.0f}, {"v", 123456789.0f}}, 0, 0, full},
    };
    // Counts failures and prints them instead of using EXPECT macros, because a failed expectation
    // inside the child process would not reach the test's own result.
    const auto run = [&] {
        int failures = 0;
        for (const Case& c : cases) {
            ParamValues p;
            for (const auto& [name, value] : c.params) p.set(name, Value::scalar(value));
            const SceneFrame f = draw({c.element}, p);
            // Digits come nine to an element: the last one may pass the cap by fewer than nine.
            const bool counts = c.boxes == 0 ? f.items.size() >= MAX_FRAME_ITEMS && f.items.size() < MAX_FRAME_ITEMS + 9
                                             : f.boxes.size() == c.boxes && f.items.size() == c.items;
            if (!counts || f.cut != c.cut) {
                std::fprintf(stderr, "%s: %zu boxes, %zu items, cut \"%s\"\n", c.what, f.boxes.size(), f.items.size(),
                             f.cut.c_str());
                ++failures;
            }
        }
        return failures;
    };
    // The child has 256 MiB of address space and must leave with code 0, so running out of memory
    // fails the test as surely as a wrong count. The empty pattern accepts whatever was printed.
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 256u << 20}, run), ::testing::ExitedWithCode(0), "");
}

TEST(DrawScene, HostileScenesAreBoundedWhenReadAndDrawn) {
    // Scene texts that multiply one value many times, or hold many records:
    // the reader refuses what passes its caps, and a frame drawn at the
    // params' defaults stops at its text budget; read and drawn in a child
    // limited in address space and CPU time.
    const std::string unwrap = "#![enable(unwrap_variant_newtypes)]\n";
    // The value goes between the quotes unescaped, so it must hold no quote or backslash.
    const auto text_param = [](std::string_view name, std::string_view value) {
        return fmt::format("(name: \"{}\", value: Text(\"{}\"))", name, value);
    };
    const auto scalar_param = [](std::string_view name, float value) {
        return fmt::format("(name: \"{}\", value: Scalar({}), range: (0.0, 100000.0))", name, value);
    };
    // more is placed directly after the size field and has to begin with its own comma.
    const auto image_of = [](std::string_view texture, std::string_view more = "") {
        return fmt::format("(kind: Image(texture: \"{}\"), size: (1.0, 1.0){})", texture, more);
    };
    const auto scene = [&](const std::vector<std::string>& params, const std::string& elements) {
        std::string p;
        for (const std::string& x : params) p += x + ", ";
        return fmt::format("{}(params: [{}], elements: [{}])", unwrap, p, elements);
    };
    // Together with a param of 100,000 characters this asks for 10,000,000,000 bytes from a scene
    // text of about 400 KB.
    std::string uses;
    for (int i = 0; i < 100000; ++i) uses += "{a}";
    // Every name is modest on its own, but 5000 of 1000 bytes make 5,000,000 bytes of text in one
    // frame, so this aims at the frame's budget and not at the limit for a single text.
    std::string many_images;
    for (int i = 0; i < 5000; ++i) many_images += image_of("{b}") + ", ";
    std::string template_uses;
    for (int i = 0; i < 1000; ++i) template_uses += "{d}";
    template_uses += std::string(2u << 20, 'x');
    // The keys descend from 1000000, the reverse of the order wanted. The cap has to stop the read
    // before such a list is stored and sorted.
    std::string keys;
    for (int i = 0; i < 1000000; ++i) keys += fmt::format("({}.0, 1.0), ", 1000000 - i);
    // 256 keys, again from high to low, but few enough to be read; they show that the reader sorts
    // them.
    std::string few_keys;
    for (int i = 0; i < 256; ++i) few_keys += fmt::format("({}.0, {}.0), ", 256 - i, i);
    // 6,291,456 entries of three characters. Each would become a whole Element, many times the
    // size of its text, which is what the element cap guards against.
    std::string empties;
    for (std::size_t i = 0; i < (6u << 20); ++i) empties += "(),";

    struct Case {
        const char* what;
        std::string text;
        std::string error;  // the reader's message after the position; empty: read
        std::string cut;    // the frame's
    };
    // The two cut messages tell the limits apart: one for the text of a whole frame, one for a
    // single expanded text. The repeated long name is expected to meet the first, the long
    // numerals template the second.
    const std::string text_full =
        fmt::format("more than {} bytes of text in one frame: the rest is not drawn", MAX_FRAME_TEXT_BYTES);
    const std::string too_long = fmt::format("a text longer than {} bytes: not drawn", MAX_EXPANDED_TEXT);
    const std::vector<Case> cases = {
        {"a 100 KB text used 100,000 times in one name",
         scene({text_param("a", std::string(100000, 'a'))}, image_of(uses)), "", too_long},
        {"a 1000-byte name on 5000 images", scene({text_param("b", std::string(1000, 'b'))}, many_images), "",
         text_full},
        {"a 4 MB name repeated 1000 times",
         scene({scalar_param("n", 1000.0f)},
               image_of(std::string(4u << 20, 't'), ", repeat: (count: \"n\", max: 1000, step: (1.0, 0.0))")),
         "", text_full},
        {"a 2 MB numerals template",
         scene({scalar_param("v", 123.0f)}, fmt::format("(kind: Number(value: \"v\", numerals: \"{}\"))", template_uses)),
         "", too_long},
        {"a driver of a million keys",
         scene({}, fmt::format("(drivers: [(value: \"x\", keys: [{}])])", keys)),
         fmt::format("more than {} keys in one driver", MAX_DRIVER_KEYS), ""},
        {"unsorted keys on a 1000-repeat element",
         scene({scalar_param("n", 1000.0f)},
               image_of("k", fmt::format(", repeat: (count: \"n\", max: 1000, step: (1.0, 0.0)), drivers: [(value: \"n\", "
                                         "keys: [{}])]",
                                         few_keys))),
         "", ""},
        {"12 MB of empty elements", scene({}, empties),
         fmt::format("more than {} elements in one scene", MAX_SCENE_ELEMENTS), ""},
    };
    const auto run = [&] {
        int failures = 0;
        for (const Case& c : cases) {
            auto parsed = Scene::parse(c.text);
            const std::string error = parsed ? std::string() : parsed.error();
            // With no error expected the text must parse. Otherwise the message must end as given,
            // after the position that the reader puts in front; a text that parsed by mistake has
            // an empty message and fails here too.
            if (c.error.empty() ? !parsed : !error.ends_with(": " + c.error)) {
                std::fprintf(stderr, "%s: read \"%s\"\n", c.what, error.c_str());
                ++failures;
                continue;
            }
            // Refused as expected, so there is no scene to draw.
            if (!parsed) continue;
            // Looks at the drivers of the root elements, which is where these scenes put them.
            for (const Element& e : parsed->elements)
                for (const Driver& d : e.drivers)
                    if (!std::is_sorted(d.keys.begin(), d.keys.end(),
                                        [](const Pair& a, const Pair& b) { return a[0] < b[0]; })) {
                        std::fprintf(stderr, "%s: keys not sorted when read\n", c.what);
                        ++failures;
                    }
            const ParamValues params(*parsed);
            // Drawn as a match draws it, frame after frame.
            for (int frame = 0; frame < 3; ++frame) {
                // The same frame is drawn three times from one scene, so a budget that carried
                // over from one frame to the next would show as a different cut.
                const SceneFrame f = draw_scene(*parsed, {640.0f, 480.0f}, params, false);
                if (f.cut != c.cut) {
                    std::fprintf(stderr, "%s: %zu items, %zu text bytes, cut \"%s\"\n", c.what, f.items.size(),
                                 f.text_bytes, f.cut.c_str());
                    ++failures;
                    break;
                }
            }
        }
        return failures;
    };
    // 1 GiB of address space and 60 seconds of CPU time for the cases together, since one child
    // runs them one after another.
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 1024u << 20, .cpu_seconds = 60}, run),
                ::testing::ExitedWithCode(0), "");
}

// A scene of many drivers on a repeated element: a frame samples at most
// its budget of drivers and says where it stopped, the instances share the
// element's drivers (nothing copied per instance), and a NaN key is refused
// when read; frames drawn in a child limited in CPU time and memory.
TEST(DrawScene, ManyDriversOnARepeatedElementStayWithinTheFrameBudget) {
    const std::string unwrap = "#![enable(unwrap_variant_newtypes)]\n";
    std::string drivers;
    // The values cycle through v0 to v6, of which v0 alone is a param of the scene, so most
    // drivers name an input that does not exist. The last key differs from driver to driver.
    for (int i = 0; i < 3000; ++i)
        drivers += fmt::format("(value: \"v{}\", property: X, keys: [(0.0, 0.0), (0.5, 1.0), (1.0, {}.0)]), ", i % 7, i);
    const std::string element = fmt::format(
        "(kind: Image(texture: \"t#\"), size: (1.0, 1.0), repeat: (count: \"n\", max: 1000, step: (1.0, 0.0)), "
        "drivers: [{}])",
        drivers);
    const std::string text = fmt::format(
        "{}(params: [(name: \"n\", value: Scalar(1000.0), range: (0.0, 1000.0)), (name: \"v0\", value: Scalar(0.25))], "
        "elements: [{}])",
        unwrap, element);
    // The NaN stands between two good keys, so the refusal has to come from reading that key and
    // not from the ends of the list.
    const std::string nan_key = fmt::format(
        "{}(elements: [(drivers: [(value: \"v\", keys: [(0.0, 0.0), (NaN, 1.0), (1.0, 2.0)])])])", unwrap);
    const auto run = [&] {
        int failures = 0;
        // Compares the end of the message, since the position in the text comes first.
        if (auto refused = Scene::parse(nan_key); refused || !refused.error().ends_with("`keys` takes finite numbers, not NaN")) {
            std::fprintf(stderr, "a NaN key: %s\n", refused ? "read" : refused.error().c_str());
            ++failures;
        }
        auto parsed = Scene::parse(text);
        // Nothing is left to draw without a scene, so this counts as one more failure and ends the
        // run.
        if (!parsed) {
            std::fprintf(stderr, "read: %s\n", parsed.error().c_str());
            return failures + 1;
        }
        const ParamValues params(*parsed);
        // The whole instances that the budget covers at 3000 samples each; a budget of 10000 would
        // allow three, t0 to t2. An instance whose drivers do not fit must add no item.
        const std::size_t fit = MAX_FRAME_DRIVER_SAMPLES / 3000;
        const std::string cut =
            fmt::format("more than {} driver samples in one frame: the rest is not drawn", MAX_FRAME_DRIVER_SAMPLES);
        // Drawn as a match draws it, frame after frame.
        for (int frame = 0; frame < 200; ++frame) {
            const SceneFrame f = draw_scene(*parsed, {640.0f, 480.0f}, params, false);
            if (f.cut != cut || f.items.size() != fit || f.items.back().texture != fmt::format("t{}", fit - 1)) {
                std::fprintf(stderr, "frame %d: %zu items, cut \"%s\"\n", frame, f.items.size(), f.cut.c_str());
                return failures + 1;
            }
        }
        return failures;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 1024u << 20, .cpu_seconds = 20}, run),
                ::testing::ExitedWithCode(0), "");
}

// Repeat instances drawn without copies read as the copies would: "#" is
// the outermost repeat's index throughout its subtree, a nested repeat's
// count keeps its "#", and only the instance itself moves by the step.
TEST(DrawScene, NestedRepeatsTakeTheOutermostIndex) {
    Element outer = image("o#", {0, 0}, {10, 10});
    outer.repeat = Repeat{"n", 12, {20, 0}};
    outer.show_if = "show#";
    Element inner = image("i#", {0, 0}, {2, 2});
    // The count is looked up under the literal name "m#", which is why the test sets a param of
    // that name. The driver's "d#" does take the outer index and becomes d0 or d1.
    inner.repeat = Repeat{"m#", 12, {0, 5}};
    inner.drivers = {Driver{"d#", Property::Y, {{0, 0}, {1, 100}}}};
    outer.children = {inner};
    ParamValues p;
    p.set("n", Value::scalar(2));
    p.set("m#", Value::scalar(2));
    p.set("show0", Value::flag(true));
    p.set("show1", Value::flag(true));
    // Only d1 is set, so the inner elements move down by 100 in the second outer instance and stay
    // in place in the first.
    p.set("d1", Value::scalar(1));
    const SceneFrame f = draw({outer}, p);
    std::vector<std::string> names;
    for (const DrawItem& item : f.items) names.push_back(item.texture);
    // The inner names carry the outer index twice over, i0 i0 and i1 i1, and not the index of
    // their own repeat.
    EXPECT_EQ(names, (std::vector<std::string>{"o0", "i0", "i0", "o1", "i1", "i1"}));
    ASSERT_EQ(f.boxes.size(), 6u);
    expect_rect(f.boxes[0].rect, {0, 0, 10, 10});
    expect_rect(f.boxes[2].rect, {0, 5, 2, 7});
    expect_rect(f.boxes[3].rect, {20, 0, 30, 10});
    // The last inner instance: 20 from the outer step, then 100 from the driver plus 5 from its
    // own step, with a size of 2.
    expect_rect(f.boxes[5].rect, {20, 105, 22, 107});
    // The same as drawing the copies that repeat_instance makes.
    Scene copies;
    for (std::uint32_t i = 0; i < 2; ++i) copies.elements.push_back(Element::repeat_instance(outer, i));
    const SceneFrame g = draw_scene(copies, {640.0f, 480.0f}, p, false);
    ASSERT_EQ(g.items.size(), f.items.size());
    for (std::size_t i = 0; i < f.items.size(); ++i) {
        EXPECT_EQ(g.items[i].texture, f.items[i].texture);
        EXPECT_EQ(g.items[i].rect, f.items[i].rect) << i;
    }
}

TEST(DrawScene, EmptyImagesAndHiddenElements) {
    // A fill of zero draws no picture for the element, but its box and its child remain.
    Element empty_fill = image("t", {0, 0}, {10, 10});
    std::get<Image>(empty_fill.kind).fill = 0.0f;
    empty_fill.children = {image("child", {0, 0}, {5, 5})};
    // The name expands to nothing because the param is not set: the element gets a box and no
    // item.
    Element empty_name = image("{nothing}", {0, 0}, {10, 10});
    Element hidden = image("h", {0, 0}, {10, 10});
    hidden.hidden = true;
    hidden.children = {image("hc", {0, 0}, {5, 5})};
    const SceneFrame shown = draw({empty_fill, empty_name, hidden});
    // Five boxes: three roots and two children. Three items: child, h and hc, since the hidden
    // flag has no effect while hide_hidden is false.
    EXPECT_EQ(shown.boxes.size(), 5u);
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[0].texture, "child");
    // With hide_hidden on, the hidden element and its child lose their items but keep their boxes,
    // marked as not visible, so box indices stay the same in both modes.
    const SceneFrame studio = draw({empty_fill, empty_name, hidden}, {}, true);
    EXPECT_EQ(studio.boxes.size(), 5u);
    ASSERT_EQ(studio.items.size(), 1u);
    EXPECT_FALSE(studio.boxes[3].visible);
    EXPECT_FALSE(studio.boxes[4].visible);
}

// Every picture a scene shows is named, whatever area and fill its drivers
// leave it; what it does not show is not.
TEST(DrawScene, EveryShownPictureIsNamedWhateverItsSize) {
    Element empty_fill = image("fill", {0, 0}, {10, 10});
    std::get<Image>(empty_fill.kind).fill = 0.0f;
    Element no_width = image("narrow", {0, 0}, {0, 10});
    Element driven = image("driven", {0, 0}, {10, 10});
    // Both keys hold -10, so the height is driven to the same negative value whatever g is.
    driven.drivers = {Driver{"g", Property::Height, {{0.0f, -10.0f}, {1.0f, -10.0f}}}};
    Element unshown = image("unshown", {0, 0}, {10, 10});
    // Names a param that is not set, which counts as not shown.
    unshown.show_if = "off";
    Element empty_name = image("{nothing}", {0, 0}, {10, 10});
    Scene s;
    s.elements = {empty_fill, no_width, driven, unshown, empty_name};
    ParamValues p;
    p.set("g", Value::scalar(0.5f));
    // None of the five gives an item in an ordinary frame; draw_every_shown then has to name the
    // first three, in scene order.
    EXPECT_TRUE(draw_scene(s, s.design, p, false).items.empty());
    std::vector<std::string> named;
    for (const DrawItem& item : draw_every_shown(s, p).items) named.push_back(item.texture);
    EXPECT_EQ(named, (std::vector<std::string>{"fill", "narrow", "driven"}));
}

TEST(DrawScene, LayersSortStably) {
    Element a = image("a", {0, 0}, {10, 10});
    a.layer = 60;
    Element b = image("b", {0, 0}, {10, 10});
    b.layer = 52;
    Element c = image("c", {0, 0}, {10, 10});
    c.layer = 52;
    a.children = {image("child", {0, 0}, {5, 5})};
    // The child's layer counts for itself and not within its parent, so it is drawn before b and c
    // although its parent comes last.
    a.children[0].layer = 1;
    const SceneFrame f = draw({a, b, c});
    std::string order;
    for (const DrawItem& i : f.items) order += i.texture + " ";
    // b and c share layer 52 and keep their order in the scene; an unstable sort could swap them.
    EXPECT_EQ(order, "child b c a ");
}

TEST(NumberItems, DigitsValuesAndJustify) {
    struct Case {
        float value;
        std::uint32_t digits;
        std::string_view text;
    };
    // Halves round up, so 39.5 gives 040; negative and NaN values read as zero; 1234 in three
    // digits stops at 999. A digit count of 0 still shows one digit, and 12 is held to nine.
    const Case cases[] = {{39.5f, 3, "040"}, {0.4f, 3, "000"}, {-2, 3, "000"},       {1234, 3, "999"},
                          {7, 0, "7"},       {1e12f, 12, "999999999"}, {std::nanf(""), 2, "00"}};
    for (const Case& c : cases) {
        Element e = number("v", c.digits);
        // With this template the texture name is the digit itself, so joining the names spells the
        // number shown.
        std::get<Number>(e.kind).numerals = "{d}";
        ParamValues p;
        p.set("v", Value::scalar(c.value));
        std::string text;
        for (const DrawItem& i : draw({e}, p).items) text += i.texture;
        EXPECT_EQ(text, c.text) << c.value;
    }
    // A template without {d} gives the same texture for each digit, here with a value that is not
    // set.
    Element plain = number("missing", 3);
    std::get<Number>(plain.kind).numerals = "digit";
    for (const DrawItem& i : draw({plain}).items) EXPECT_EQ(i.texture, "digit");
    // The challenge clock: the row is exactly as wide as its element.
    const Scene chal = builtin("challenge");
    const SceneFrame f = draw_scene(chal, {640.0f, 480.0f}, ParamValues(chal), false);
    // Finds the clock by its place, second from the end, so adding boxes at the end of the
    // challenge scene means changing this index and the one below.
    const ElementBox& clock = f.boxes[f.boxes.size() - 2];
    const auto first = std::find_if(f.items.begin(), f.items.end(), [&](const DrawItem& i) {
        return i.element == f.boxes.size() - 2;
    });
    ASSERT_NE(first, f.items.end());
    EXPECT_NEAR(first->rect[0], clock.rect[0], 1e-3f);
    // With justify 0 the row starts at the element's left edge, with 1 it ends at the right edge,
    // 200. The value is not set, yet both digits are drawn.
    for (float justify : {0.0f, 1.0f}) {
        Element e = number("v", 2);
        e.size = {200, 100};
        std::get<Number>(e.kind).justify = justify;
        const SceneFrame g = draw({e});
        ASSERT_EQ(g.items.size(), 2u);
        if (justify == 0.0f) EXPECT_NEAR(g.items[0].rect[0], 0.0f, 1e-3f);
        else EXPECT_NEAR(g.items[1].rect[2], 200.0f, 1e-3f);
    }
}

TEST(BuiltinScenes, ChallengeButtonsAndMatchMovements) {
    const Scene chal = builtin("challenge");
    struct Case {
        float passes;
        std::size_t buttons;
    };
    // No passes give no buttons, 20 stops at 12, and 7.6 rounds to 8, where the last button is the
    // empty one because the eighth pass is not complete.
    for (const Case c : {Case{0, 0}, Case{20, 12}, Case{7.6f, 8}}) {
        ParamValues p(chal);
        p.set("passes", Value::scalar(c.passes));
        std::size_t n = 0;
        std::string last;
        for (const DrawItem& i : draw_scene(chal, {640, 480}, p, false).items) {
            if (i.texture.starts_with("Challenge_button")) {
                ++n;
                last = i.texture;
            }
        }
        EXPECT_EQ(n, c.buttons) << c.passes;
        if (c.passes == 7.6f) EXPECT_EQ(last, "Challenge_button_empty");
    }

    const Scene match = builtin("match");
    // Compares whole texture names, so a name with a team folder must be given in full.
    auto find = [](const SceneFrame& f, std::string_view name) {
        std::vector<DrawItem> out;
        for (const DrawItem& i : f.items) {
            if (i.texture == name) out.push_back(i);
        }
        return out;
    };
    for (float power : {0.0f, 1.0f}) {
        ParamValues p(match);
        p.set("power.left", Value::scalar(power));
        p.set("power.right", Value::scalar(power));
        const SceneFrame f = draw_scene(match, {640, 480}, p, false);
        const auto left = find(f, "KRO_GUI_GlimletLeft");
        const auto right = find(f, "KRO_GUI_GlimletRight");
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(right.size(), 1u);
        // The track runs from 177.5 to 404.28 of the 640-wide bar.
        const float tip = 177.5f + power * 226.78125f;
        EXPECT_NEAR(left[0].rect[0], tip - 5.821875f, 1e-3f);
        // The right side is the mirror image, measured from 640, with its own offset from the tip.
        // At power 0 its right edge is 640 - (177.5 - 8.409375) = 470.909375.
        EXPECT_NEAR(right[0].rect[2], 640.0f - (tip - 8.409375f), 1e-3f);
        const auto bars = find(f, "teams/England/KRO_GUI_GlimletBar");
        // At power 0 the bar has no width and leaves no item; at 1 it covers the full track of
        // 226.78125.
        if (power == 0.0f) {
            EXPECT_TRUE(bars.empty());
        } else {
            ASSERT_EQ(bars.size(), 1u);
            EXPECT_NEAR(bars[0].rect[2] - bars[0].rect[0], 226.78125f, 1e-3f);
        }
    }
    ParamValues game(match);
    // Setting this flag takes the left glimlet away and brings two glows in its place.
    game.set("seeker_game", Value::flag(true));
    const SceneFrame f = draw_scene(match, {640, 480}, game, false);
    EXPECT_TRUE(find(f, "KRO_GUI_GlimletLeft").empty());
    EXPECT_EQ(find(f, "glimlet_glow").size(), 2u);
}

// One line per draw item at the default params.
std::string dump(const Scene& scene, Pair viewport) {
    const SceneFrame f = draw_scene(scene, viewport, ParamValues(scene), false);
    std::string out;
    for (const DrawItem& i : f.items) {
        out += fmt::format("{} rect {:.3f} {:.3f} {:.3f} {:.3f} uv {:.4f} {:.4f} {:.4f} {:.4f} colour {:.3f} {:.3f} {:.3f} {:.3f} box {} layer {}\n",
                           i.texture, i.rect[0], i.rect[1], i.rect[2], i.rect[3], i.uv[0], i.uv[1], i.uv[2], i.uv[3],
                           i.colour[0], i.colour[1], i.colour[2], i.colour[3], i.element, i.layer);
    }
    return out;
}

TEST(BuiltinScenes, DrawItemsAtTheDefaultsMatchTheGoldenDumps) {
    for (std::string_view name : {"match", "challenge"}) {
        const std::string got = dump(builtin(name), {1920.0f, 1080.0f});
        const std::string path = fmt::format("{}/golden/{}_items.txt", KRO_HUD_TESTS_DIR, name);
        // Setting the variable, to whatever value, rewrites the file first, so the comparison
        // below then passes by itself. The temporary stream is closed at the end of the statement,
        // before the file is read back.
        if (std::getenv("KRO_HUD_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << got;
        // Binary on both sides, so line ends are compared as written. A file that cannot be opened
        // leaves want empty, and the comparison fails and prints the path.
        std::ifstream in(path, std::ios::binary);
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(got, want.str()) << path;
    }
}

}  // namespace
}  // namespace kro_hud
